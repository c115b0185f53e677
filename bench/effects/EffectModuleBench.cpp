// Cost of one 128-sample stereo block at 48 kHz of the delay, flanger, chorus, tube amp, overdrive and
// WOOG filter modules, and of a mono block through the pitch shifter (knobs at their defaults: without
// a player the modules read them). A block lasts 2.67 ms: 1 % of one core is about 27 us, 10 % about
// 267 us.
#include "modules/effects/ATKChorusModule.h"
#include "modules/effects/ATKDelayModule.h"
#include "modules/effects/BungeeModule.h"
#include "modules/effects/MDAFlangerModule.h"
#include "modules/effects/OverdriveModule.h"
#include "modules/effects/PreAmpModule.h"
#include "modules/effects/WernerMoogModule.h"
#include "modules/framework/api/MotherModuleAPI.h"
#include "modules/framework/hosting/ModuleHostProcessor.h"
#include "modules/framework/voice/AudioBus.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

namespace
{
using namespace strumvex;

template <typename Module, bool Stereo = true>
void stereoBlock (benchmark::State& state)
{
    MotherModuleAPI api (nullptr, "Strumvex 3", 6);
    ModuleHostProcessor processor (api, "Effect", 5);
    auto* module = new Module (processor.GetModuleAPI(), LoadData());
    processor.SetModule (module);
    module->Prepare (false, 48000, 128);

    // A plucked-string-like input, loud enough to drive the amp: decaying partials, 64 blocks.
    constexpr int kBlocks = 64;
    static float input[kBlocks][128];
    for (int b = 0; b < kBlocks; ++b)
        for (int i = 0; i < 128; ++i)
        {
            const double t = (double) (b * 128 + i) / 48000.0;
            input[b][i] = (float) (0.5 * std::exp (-8.0 * t) * (std::sin (2.0 * 3.14159 * 196.0 * t) + 0.5 * std::sin (2.0 * 3.14159 * 392.0 * t)));
        }
    AudioBus bus;
    OstinelFrame frame;
    int b = 0;
    for (auto _ : state)
    {
        bus.sampleCount = 128;
        if (Stereo)
        {
            auto& stereo = bus.MakeStereo();
            stereo.count = 128;
            std::copy_n (input[b], 128, stereo.left);
            std::copy_n (input[b], 128, stereo.right);
        }
        else
            std::copy_n (input[b], 128, bus.MakeMono().samples);
        benchmark::DoNotOptimize (module->Process (bus, &frame, nullptr));
        benchmark::DoNotOptimize (bus.layout);
        b = (b + 1) % kBlocks;
    }
    state.counters["core_share"] = benchmark::Counter (128.0 / 48000.0, benchmark::Counter::kIsIterationInvariantRate
                                                                            | benchmark::Counter::kInvert);
}

void delayBlock (benchmark::State& state)
{
    stereoBlock<ATKDelayModule> (state);
}
void flangerBlock (benchmark::State& state)
{
    stereoBlock<MDAFlangerModule> (state);
}
void chorusBlock (benchmark::State& state)
{
    stereoBlock<ATKChorusModule> (state);
}
void tubeAmpBlock (benchmark::State& state)
{
    stereoBlock<PreAmpModule> (state);
}
void overdriveBlock (benchmark::State& state)
{
    stereoBlock<OverdriveModule> (state);
}
void woogFilterBlock (benchmark::State& state)
{
    stereoBlock<WernerMoogModule> (state);
}
void pitchShifterMonoBlock (benchmark::State& state)
{
    stereoBlock<BungeeModule, false> (state);
}
} // namespace

BENCHMARK (overdriveBlock);
BENCHMARK (woogFilterBlock);
BENCHMARK (pitchShifterMonoBlock);
BENCHMARK (delayBlock);
BENCHMARK (flangerBlock);
BENCHMARK (chorusBlock);
BENCHMARK (tubeAmpBlock);
