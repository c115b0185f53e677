// Cost of one 128-sample block at 48 kHz of the output stage's pitch shifters: six per-string
// stretchers at +2 semitones, and one streaming shifter gliding between 0 and +7. A block lasts
// 2.67 ms; core_share is the part of one core the work takes.
#include "dsp/RubberBandPitchShifter.h"
#include "dsp/MonoStretcher.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

namespace
{
using namespace strumvex;

constexpr int kBlocks = 256;

// A plucked-string-like tone at the given note, 256 blocks.
std::array<std::array<float, 128>, kBlocks> Tone (double note)
{
    std::array<std::array<float, 128>, kBlocks> x {};
    const double hz = 440.0 * std::pow (2.0, (note - 69.0) / 12.0);
    for (int b = 0; b < kBlocks; ++b)
        for (int i = 0; i < 128; ++i)
        {
            const double t = (double) (b * 128 + i) / 48000.0;
            x[(size_t) b][(size_t) i] = (float) (0.4 * std::exp (-1.5 * t) * (std::sin (2.0 * M_PI * hz * t) + 0.4 * std::sin (4.0 * M_PI * hz * t)));
        }
    return x;
}

void SetShare (benchmark::State& state)
{
    state.counters["core_share"] = benchmark::Counter (128.0 / 48000.0, benchmark::Counter::kIsIterationInvariantRate
                                                                            | benchmark::Counter::kInvert);
}

void sixStretchersAtPlusTwo (benchmark::State& state)
{
    constexpr int kNotes[6] = { 40, 45, 50, 55, 59, 64 };
    std::array<MonoStretcher, 6> stretchers;
    std::array<std::array<std::array<float, 128>, kBlocks>, 6> tones;
    for (size_t s = 0; s < 6; ++s)
    {
        stretchers[s].Prepare (kNotes[s], 48000);
        tones[s] = Tone (kNotes[s]);
    }
    std::array<float, 128> block;
    int b = 0;
    for (auto _ : state)
    {
        for (size_t s = 0; s < 6; ++s)
        {
            block = tones[s][(size_t) b];
            stretchers[s].Process (block.data(), 128, (float) kNotes[s], 2.0f);
            benchmark::DoNotOptimize (block[127]);
        }
        b = (b + 1) % kBlocks;
    }
    SetShare (state);
}

void streamGlidingToPlusSeven (benchmark::State& state)
{
    RubberBandPitchShifter shifter;
    shifter.Build (48000);
    shifter.Prepare (40, 48000);
    const auto tone = Tone (52);
    std::array<float, 128> block;
    int b = 0, n = 0;
    for (auto _ : state)
    {
        block = tone[(size_t) b];
        shifter.Process (block.data(), 128, (n / 200) % 2 == 0 ? 7.0f : 0.0f);
        benchmark::DoNotOptimize (block[127]);
        b = (b + 1) % kBlocks;
        ++n;
    }
    SetShare (state);
}
} // namespace

BENCHMARK (sixStretchersAtPlusTwo);
BENCHMARK (streamGlidingToPlusSeven);
