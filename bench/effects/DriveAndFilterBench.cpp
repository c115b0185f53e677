// Cost of one 128-sample stereo block at 48 kHz of "Overdrive" (the 2x oversampled shaper bank) and
// "WOOG Filter", and of a mono block through "Pitch Shifter", each with its knobs at their defaults
// (no player: the modules read their defaults). A block lasts 2.67 ms; core_share is the part of one
// core the work takes.
#include "modules/effects/BungeeModule.h"
#include "modules/effects/OverdriveModule.h"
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

template <typename Module>
void block (benchmark::State& state, bool stereoBus)
{
    MotherModuleAPI api (nullptr, "Strumvex 3", 6);
    ModuleHostProcessor processor (api, "Effect", 5);
    auto* module = new Module (processor.GetModuleAPI(), LoadData());
    processor.SetModule (module);
    module->Prepare (false, 48000, 128);

    constexpr int kBlocks = 64;
    static float input[kBlocks][128];
    for (int b = 0; b < kBlocks; ++b)
        for (int i = 0; i < 128; ++i)
        {
            const double t = (double) (b * 128 + i) / 48000.0;
            input[b][i] = (float) (0.5 * std::exp (-8.0 * t) * (std::sin (2.0 * M_PI * 196.0 * t) + 0.5 * std::sin (2.0 * M_PI * 392.0 * t)));
        }
    AudioBus bus;
    OstinelFrame frame;
    int b = 0;
    for (auto _ : state)
    {
        bus.sampleCount = 128;
        if (stereoBus)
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

void overdriveStereo (benchmark::State& state)
{
    block<OverdriveModule> (state, true);
}
void woogFilterStereo (benchmark::State& state)
{
    block<WernerMoogModule> (state, true);
}
void pitchShifterMono (benchmark::State& state)
{
    block<BungeeModule> (state, false);
}
} // namespace

BENCHMARK (overdriveStereo);
BENCHMARK (woogFilterStereo);
BENCHMARK (pitchShifterMono);
