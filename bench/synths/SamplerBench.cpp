// Cost of one 128-sample block at 48 kHz of the sampler with eight looping voices over three layers
// (primary and legato regions, brightness filter). A block lasts 2.67 ms, so 10 % of one core is
// about 267 us per block.
#include "modules/synths/sampler/SamplerPlayback.h"

#include "modules/synths/sampler/LoopingSampleGroup.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

namespace
{
using namespace strumvex;

void samplerEightVoices (benchmark::State& state)
{
    SamplerPlayback playback;
    for (int layer = 0; layer < 3; ++layer)
        playback.SetLayerGroup (layer, LoopingSampleGroup (36 + layer, 4, 48000, 48000.0f));
    ModulationDesc strike, pressure, brightness, glide, balance;
    strike.SetValue (0.7f);
    pressure.SetValue (0.8f);
    brightness.SetValue (0.6f);
    glide.SetValue (0.5f);
    balance.SetValue (0.5f);
    const SamplerParameters parameters { &strike, &pressure, &brightness, &glide, &balance, 0.0f };
    constexpr int kFrames = 64;
    std::array<OstinelFrame, kFrames> frames;
    for (int b = 0; b < kFrames; ++b)
        for (int v = 0; v < 8; ++v)
        {
            const int note = 40 + 4 * v;
            auto& voice = frames[(size_t) b].voices[frames[(size_t) b].numVoices++];
            voice = OstinelFrame::Voice (v + 1, note, (float) note + 0.3f * std::sin (0.25f * b + v), 70.0f, 0.5f,
                                         false, v % 6);
            voice.age = b + 1;
        }
    AudioBus bus;
    bus.sampleCount = 128;
    int b = 0;
    for (auto _ : state)
    {
        playback.Process (bus, frames[(size_t) b], parameters, 48000.0);
        benchmark::DoNotOptimize (bus.MakeStereo().left[127]);
        b = (b + 1) % kFrames;
    }
    state.counters["core_share"] = benchmark::Counter (128.0 / 48000.0, benchmark::Counter::kIsIterationInvariantRate
                                                                            | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (samplerEightVoices);
