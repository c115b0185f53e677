// Cost of one 128-sample block at 48 kHz of the JX10 and DX10 modules with eight gliding voices:
// encoding the frame change into MIDI and rendering it. A block lasts 2.67 ms, so 5 % of one core is
// about 133 us per block.
#include "modules/framework/api/MotherModuleAPI.h"
#include "modules/framework/hosting/ModuleHostProcessor.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/synths/DX10SynthModule.h"
#include "modules/synths/JX10SynthModule.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

namespace
{
using namespace strumvex;

template <typename Module>
void eightVoiceBlock (benchmark::State& state)
{
    MotherModuleAPI api (nullptr, "Strumvex 3", 6);
    ModuleHostProcessor processor (api, "Synth", 5);
    auto* module = new Module (processor.GetModuleAPI(), LoadData());
    processor.SetModule (module);
    module->Prepare (false, 48000, 128);

    constexpr int kFrames = 64;
    std::array<OstinelFrame, kFrames> frames;
    for (int b = 0; b < kFrames; ++b)
        for (int v = 0; v < 8; ++v)
        {
            const int note = 40 + 4 * v;
            const float pitch = (float) note + 0.3f * std::sin (0.25f * (float) b + (float) v);
            auto& voice = frames[(size_t) b].voices[frames[(size_t) b].numVoices++];
            voice = OstinelFrame::Voice (v + 1, note, pitch, 70.0f, 0.5f, false, v % 6);
            voice.age = b + 1;
        }

    AudioBus bus;
    bus.sampleCount = 128;
    int b = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (module->Process (bus, &frames[(size_t) b], nullptr));
        benchmark::DoNotOptimize (bus.stereo->left[127]);
        b = (b + 1) % kFrames;
    }
    state.counters["core_share"] = benchmark::Counter (128.0 / 48000.0, benchmark::Counter::kIsIterationInvariantRate
                                                                            | benchmark::Counter::kInvert);
}

void jx10EightVoices (benchmark::State& state)
{
    eightVoiceBlock<JX10SynthModule> (state);
}
void dx10EightVoices (benchmark::State& state)
{
    eightVoiceBlock<DX10SynthModule> (state);
}
} // namespace

BENCHMARK (jx10EightVoices);
BENCHMARK (dx10EightVoices);
