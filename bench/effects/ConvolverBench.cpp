// A 3-second stereo impulse response at 48 kHz in 128-sample blocks (2.67 ms each) through the
// convolver processor, against a plain FFT overlap-add of the whole response per block.
// Counters: "realtime" = wall time per block on the calling (audio) thread / block duration;
// "realtime_all_threads" = process CPU time per block (audio thread and the tail threads) / block
// duration; "vs_overlap_add" = our wall time per block / the overlap-add's.
#include "modules/effects/ConvolverProcessor.h"
#include "dsp/AlignedFloatBuffer.h"
#include "dsp/FFTCore.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <random>
#include <vector>

namespace
{
using namespace strumvex;

// Convolves a signal with the same three-second stereo response in two ways and compares the cost
// per block. BM_PlainOverlapAdd does it with one large transform and leaves its time in
// overlapAddSecondsPerBlock, which BM_ConvolverProcessor later divides its own time by. The order
// of registration therefore matters: the plain version has to run first for the comparison to
// appear. Both read a steady clock around their loops and divide by the block's duration, so a
// "realtime" of 1 means a block takes as long to compute as to play.
constexpr double kRate = 48000.0;
constexpr int kBlock = 128;
constexpr int kLength = 3 * 48000;
constexpr double kBlockSeconds = kBlock / kRate;

juce::AudioBuffer<float> roomResponse()
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    juce::AudioBuffer<float> ir (2, kLength);
    // The noise fades from full level to e^-3, about 0.05 or -26 dB, at the end. The generator
    // runs on from one channel to the next, so left and right differ.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < kLength; ++i)
            ir.setSample (ch, i, d (rng) * std::exp (-3.0f * (float) i / (float) kLength));
    return ir;
}

// CPU time of the whole process, summed over its threads. The difference of two readings can
// exceed the wall time when threads work in parallel.
double processSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

// Zero means the overlap-add has not run yet. The library may call a benchmark several times while
// it looks for an iteration count, and the last call's value stays.
double overlapAddSecondsPerBlock = 0.0;

// Each block: zero-padded to the next power of two above block + response, one forward transform,
// one product with the response's spectrum, one inverse, added into a running output.
void BM_PlainOverlapAdd (benchmark::State& state)
{
    const auto ir = roomResponse();
    // The full result of one block is 128 + 144000 - 1 = 144127 samples. 131072 is too short, so N
    // becomes 262144; a shorter transform would wrap the end of the tail onto its start.
    int N = 1;
    while (N < kBlock + kLength - 1)
        N <<= 1;
    FFTCoreSetup* setup = FFTCoreNewSetup (N, 0);
    AlignedFloatBuffer work ((uint32_t) N), frame ((uint32_t) N), spectrum ((uint32_t) N), product ((uint32_t) N),
        result ((uint32_t) N);
    std::vector<AlignedFloatBuffer> irSpectra;
    std::vector<std::vector<float>> tails (2, std::vector<float> ((size_t) N, 0.0f));
    for (int ch = 0; ch < 2; ++ch)
    {
        std::fill (frame.data, frame.data + N, 0.0f);
        std::copy (ir.getReadPointer (ch), ir.getReadPointer (ch) + kLength, frame.data);
        irSpectra.emplace_back ((uint32_t) N);
        FFTCoreTransformUnordered (setup, frame.data, irSpectra.back().data, work.data, 0);
    }
    std::vector<float> input (kBlock, 0.25f), output (kBlock);
    size_t position = 0;
    const auto start = std::chrono::steady_clock::now();
    int64_t blocks = 0;
    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            std::fill (frame.data, frame.data + N, 0.0f);
            std::copy (input.begin(), input.end(), frame.data);
            FFTCoreTransformUnordered (setup, frame.data, spectrum.data, work.data, 0);
            // The convolve step adds to what product already holds, so the previous channel's
            // result must be cleared first. The factor 1 / N makes up for the gain of an unscaled
            // forward and inverse pair.
            std::fill (product.data, product.data + N, 0.0f);
            FFTCoreConvolveAccumulate (setup, spectrum.data, irSpectra[(size_t) ch].data, product.data, 1.0f / (float) N);
            FFTCoreTransformUnordered (setup, product.data, result.data, work.data, 1);
            auto& tail = tails[(size_t) ch];
            for (int i = 0; i < N; ++i)
                tail[(position + (size_t) i) % (size_t) N] += result.data[i];
            // These 128 slots are finished, because later blocks start further on in the ring.
            // Each is zeroed once read, since the ring comes round to it again and adds into it.
            for (int i = 0; i < kBlock; ++i)
            {
                float& slot = tail[(position + (size_t) i) % (size_t) N];
                output[(size_t) i] = slot;
                slot = 0.0f;
            }
        }
        // N is a multiple of the block size, so the position returns to exactly 0 after 262144 /
        // 128 = 2048 blocks.
        position = (position + kBlock) % (size_t) N;
        benchmark::DoNotOptimize (output.data());
        ++blocks;
    }
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    overlapAddSecondsPerBlock = seconds / (double) std::max<int64_t> (1, blocks);
    state.counters["realtime"] = overlapAddSecondsPerBlock / kBlockSeconds;
    FFTCoreDestroySetup (setup);
}
BENCHMARK (BM_PlainOverlapAdd)->Unit (benchmark::kMicrosecond)->MinTime (2.0);

void BM_ConvolverProcessor (benchmark::State& state)
{
    const auto ir = roomResponse();
    ConvolverProcessor processor (ir, (int) kRate);
    processor.setPlayConfigDetails (2, 2, kRate, kBlock);
    processor.prepareToPlay (kRate, kBlock);
    juce::AudioBuffer<float> block (2, kBlock);
    juce::MidiBuffer midi;
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> d (-0.5f, 0.5f);
    // Both clocks start after the processor is built and prepared, which keeps the setup out of
    // the figures. Filling the block with noise inside the loop is counted.
    const double cpuStart = processSeconds();
    const auto start = std::chrono::steady_clock::now();
    int64_t blocks = 0;
    for (auto _ : state)
    {
        // processBlock works in place, so without new input each block would be the previous
        // output.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i)
                block.setSample (ch, i, d (rng));
        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        ++blocks;
    }
    const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    const double cpu = processSeconds() - cpuStart;
    const double n = (double) std::max<int64_t> (1, blocks);
    state.counters["realtime"] = wall / n / kBlockSeconds;
    state.counters["realtime_all_threads"] = cpu / n / kBlockSeconds;
    // Left out when the overlap-add was not run, for example when a filter selects this benchmark
    // alone; the division would be by zero.
    if (overlapAddSecondsPerBlock > 0.0)
        state.counters["vs_overlap_add"] = (wall / n) / overlapAddSecondsPerBlock;
}
BENCHMARK (BM_ConvolverProcessor)->Unit (benchmark::kMicrosecond)->MinTime (2.0);
} // namespace
