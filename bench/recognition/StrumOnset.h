#pragma once
// The hardest frames of the guitar recognisers: the onset of a six-string strum at 48 kHz, where every
// note's evidence rises at once. The counter "core_share" is the time per block as a share of the block's
// 5.33 ms.

#include "modules/framework/voice/OstinelFrame.h"
#include "recognition/RecognitionProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace strumvex
{

constexpr double strumRate = 48000.0;

// 50 ms of silence, then an E major chord strummed low to high, the strings 8 ms apart.
inline std::vector<float> strumOnset (size_t count)
{
    const double notes[] = { 82.41, 123.47, 164.81, 207.65, 246.94, 329.63 };
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> noise (-0.002f, 0.002f);
    std::vector<float> x (count);
    for (size_t i = 0; i < count; ++i)
    {
        double v = 0.0;
        for (int s = 0; s < 6; ++s)
        {
            const double t = (double) i / strumRate - 0.05 - 0.008 * s;
            if (t < 0.0)
                continue;
            for (int k = 1; k <= 10; ++k)
                v += std::exp (-t * (1.0 + 0.4 * k)) / k * std::sin (2.0 * M_PI * notes[s] * k * t);
        }
        x[i] = (float) (0.08 * v) + noise (rng);
    }
    return x;
}

/** Feeds the onset and its first 100 ms in 256-sample blocks, over and over. */
inline void RunStrumBlocks (benchmark::State& state, RecognitionProcessor& recogniser)
{
    OstinelFrame voices;
    const auto x = strumOnset ((size_t) (0.2 * strumRate));
    size_t at = 0;
    for (auto _ : state)
    {
        if (at + 256 > x.size())
            at = 0;
        RecognitionFrame result;
        benchmark::DoNotOptimize (recogniser.Process (x.data() + at, 256, nullptr, &voices, &result));
        at += 256;
        benchmark::ClobberMemory();
    }
    state.counters["core_share"] = benchmark::Counter ((double) state.iterations() * 256.0 / strumRate,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace strumvex
