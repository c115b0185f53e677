// The Expressive voice follower per 256-sample block at 48 kHz: the DFTModule's three spectra plus
// the highway tracker with six voices sounding and eight young recognised notes near them, so that
// every block runs the widest search (the voices as they are, and each voice removed and replaced by
// every near note). The counter "core_share" is the time per block as a share of the block's 5.33 ms;
// "voices" is how many voices sounded at the end.

#include "modules/framework/api/MotherModuleAPI.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/framework/voice/PitchFrequency.h"
#include "modules/trackers/DFTModule.h"
#include "modules/trackers/HighwayTrackerModule.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
using namespace strumvex;

constexpr double kHighwayRate = 48000.0;
constexpr int kHighwayBlock = 256;

// Ten seconds of six steady strings a fourth apart (no octaves among them); every frequency is a
// multiple of 0.1 Hz, so the buffer loops without a seam.
std::vector<float> SixStrings()
{
    const double pitches[] { 40, 45, 50, 55, 60, 65 };
    std::vector<float> x ((size_t) (10.0 * kHighwayRate));
    for (const double p : pitches)
    {
        const double f = std::round (PitchToFrequency (p) * 10.0) / 10.0;
        for (int k = 1; k <= 11; ++k)
        {
            const double w = 2.0 * M_PI * k * f / kHighwayRate;
            for (size_t i = 0; i < x.size(); ++i)
                x[i] += (float) (0.05 / k * std::sin (w * (double) i));
        }
    }
    return x;
}

void Recognised (OstinelFrame& frame, const double* pitches, int count, int age)
{
    frame = OstinelFrame();
    for (int i = 0; i < count; ++i)
    {
        frame.AddVoice (5000 + i, -1, (int) pitches[i], 100.0f, false);
        frame.voices[frame.numVoices - 1].age = age;
    }
}

void DFTAndHighwayBlock (benchmark::State& state)
{
    MotherModuleAPI api { nullptr, "bench", 6 };
    DFTModule dft (api);
    HighwayTrackerModule highway (api, &dft, 6);
    dft.Prepare (false, (int) kHighwayRate, 0);
    highway.Prepare (false, (int) kHighwayRate, 0);
    const auto x = SixStrings();
    AudioBus bus;
    MonoBlock& mono = bus.MakeMono();
    bus.sampleCount = kHighwayBlock;
    mono.count = kHighwayBlock;

    size_t at = 0;
    OstinelFrame recognised, none;
    auto block = [&] (OstinelFrame& input) {
        if (at + kHighwayBlock > x.size())
            at = 0;
        std::copy_n (x.data() + at, kHighwayBlock, mono.samples);
        at += kHighwayBlock;
        dft.Process (bus, nullptr, nullptr);
        return highway.Process (bus, &input, nullptr);
    };

    // The strings sound for a moment, the recognisers report them, and they settle.
    const double strings[] { 40, 45, 50, 55, 60, 65 };
    for (int b = 0; b < 16; ++b)
        block (none);
    Recognised (recognised, strings, 6, 1);
    block (recognised);
    for (int b = 0; b < 100; ++b)
        block (none);

    // Young notes a little way from the voices: each is a replacement candidate for some voice.
    const double near[] { 42, 47, 52, 57, 62, 67, 43, 48 };
    Recognised (recognised, near, 8, 5);
    const OstinelFrame* out = nullptr;
    for (auto _ : state)
    {
        out = block (recognised);
        benchmark::DoNotOptimize (out);
        benchmark::ClobberMemory();
    }
    state.counters["voices"] = out != nullptr ? out->numVoices : -1;
    state.counters["core_share"] = benchmark::Counter ((double) state.iterations() * kHighwayBlock / kHighwayRate,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK (DFTAndHighwayBlock);
