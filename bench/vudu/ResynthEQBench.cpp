// The resynthesis equaliser: one 128-sample block at 48 kHz with six sounding voices. "share" is the
// block's cost as a part of the 2.67 ms the block lasts.
#include "modules/framework/modulation/DeepBuffer.h"
#include "modules/vudu/ResynthEQ.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
using namespace strumvex;
constexpr int kEqBlock = 128;
constexpr int kEqRate = 48000;

void ResynthSixVoices (benchmark::State& state)
{
    ResynthEQ eq (kEqRate);
    DeepBuffer deep;
    deep.resynthesize = true;
    // Run once with no shift and once with -12, so the two results show what shifting costs.
    deep.pitchShift = (float) state.range (0);
    OstinelFrame frame;
    const int notes[6] = { 40, 45, 50, 55, 59, 64 };
    for (int v = 0; v < 6; ++v)
        frame.voices[frame.numVoices++] = OstinelFrame::Voice (v + 1, notes[v], (float) notes[v], 100.0f, 0.5f, false, v);
    std::vector<float> input (kEqRate);
    for (size_t i = 0; i < input.size(); ++i)
    {
        double x = 0.0;
        // Six harmonics at 0.05 / h add up to at most 0.1225 per note and 0.735 for all six notes,
        // so the input stays below full scale. The highest partial, six times note 64, is near
        // 1978 Hz.
        for (int n : notes)
            for (int h = 1; h <= 6; ++h)
                x += 0.05 / h * std::sin (2.0 * 3.141592653589793 * h * 6.875 * std::exp2 ((n + 3) / 12.0) * (double) i / kEqRate);
        input[i] = (float) x;
    }
    StereoBlock out;
    float levels[2] {};
    size_t at = 0;
    const auto block = [&] {
        // The input is written into the deep buffer's own block, which Process then receives both
        // directly and as part of deep.
        std::copy_n (input.data() + at, kEqBlock, deep.block.samples);
        at = (at + kEqBlock) % (input.size() - kEqBlock);
        out.count = kEqBlock;
        eq.Process (deep.block, deep, frame, out, levels);
        // Each voice is updated with the pitches it already has, so the notes go on sounding
        // unchanged from block to block instead of standing still in the frame.
        for (int v = 0; v < frame.numVoices; ++v)
            frame.voices[v].Update (frame.voices[v].sourcePitch, frame.voices[v].GetPitch(), 100.0f, 0.5f);
    };
    // Untimed blocks first, so that the start from empty state is not measured.
    for (int i = 0; i < 20; ++i)
        block();
    for (auto _ : state)
    {
        block();
        benchmark::DoNotOptimize (out.left[0]);
    }
    // Seconds of sound per second of measured time, inverted: a value of 1 would mean that a block
    // takes as long to compute as it lasts.
    state.counters["share"] = benchmark::Counter ((double) state.iterations() / (kEqRate / (double) kEqBlock),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (ResynthSixVoices)->Arg (0)->Arg (-12)->Unit (benchmark::kMicrosecond);
} // namespace
