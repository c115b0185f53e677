/*
 * Checks a block-based pitch shifter at two levels: the stream, which takes blocks in and hands
 * delayed blocks out, and the wrapper, which smooths the shift and decides whether a block is
 * processed at all. In the stream, Process has to come before ReadBlock for every block, and a
 * fixed latency of silence precedes the output. The wrapper needs Build and then Prepare at the
 * same rate before it runs. Underrun count and FIFO level show whether output keeps pace with
 * input.
 */
#include "dsp/RubberBandPitchShifter.h"
#include "dsp/RubberBandStream.h"

#include "common/SignalMeasures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace strumvex
{
namespace
{
constexpr int kBlock = RubberBandStream::kBlockLength;

// Runs a signal through the stream in blocks at a fixed shift; returns the output.
std::vector<float> Shift (RubberBandStream& stream, const std::vector<float>& x, float semitones)
{
    std::vector<float> out;
    float block[kBlock];
    // Only whole blocks are sent; a shorter remainder at the end is dropped, so the output can be
    // shorter than x.
    for (size_t i = 0; i + kBlock <= x.size(); i += kBlock)
    {
        std::copy_n (x.begin() + (long) i, kBlock, block);
        // The same buffer serves both ways: Process takes the input from it, then ReadBlock
        // overwrites it with output.
        stream.Process (block, semitones);
        stream.ReadBlock (block);
        out.insert (out.end(), block, block + kBlock);
    }
    return out;
}
} // namespace

TEST (RubberBandStream, SilentForItsLatencyAfterEveryStart)
{
    for (int rate : { 44100, 48000 })
    {
        RubberBandStream stream (1, rate);
        EXPECT_EQ (stream.GetLatency(), 2816) << rate;
        const auto x = test::Sine (440.0, 0.5, rate, 16384);
        // The first pass uses the stream as constructed, the second after Reset, which must bring
        // back the same silent start with nothing left from the first signal.
        for (int start = 0; start < 2; ++start)
        {
            if (start == 1)
                stream.Reset();
            const auto y = Shift (stream, x, 0.0f);
            const auto latency = (size_t) stream.GetLatency();
            // (The resampler's window reaches a few samples ahead of the signal, some 250 dB down.)
            EXPECT_LT (test::Peak (std::vector<float> (y.begin(), y.begin() + (long) latency)), 1.0e-9f) << rate;
            EXPECT_GT (test::Peak (y, latency + 2048), 0.3f) << rate;
            EXPECT_EQ (stream.GetUnderruns(), 0);
        }
    }
}

TEST (RubberBandStream, UnshiftedOutputIsTheInputDelayedByTheLatency)
{
    RubberBandStream stream (1, 48000);
    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    std::vector<float> x (128 * 300, 0.0f);
    // A burst of noise matches itself at one lag only, while a sine would match again after each
    // period. It ends at sample 7680, so even at the largest lag of 8000 it stays inside the 38400
    // samples.
    for (size_t i = 128 * 40; i < 128 * 60; ++i)
        x[i] = noise (random);
    const auto y = Shift (stream, x, 0.0f);
    EXPECT_EQ (test::BestLag (x, y, 8000), stream.GetLatency());
}

TEST (RubberBandStream, ShiftsByTheIntervalUpToAnOctave)
{
    struct Case
    {
        float semitones;
        double hz;
    };
    // Shifts beyond 12 semitones either way are cut to an octave: 20 gives 880 Hz like 12, and -30
    // gives 220 Hz like -12.
    for (const auto& c : { Case { 12.0f, 880.0 }, Case { -12.0f, 220.0 }, Case { 20.0f, 880.0 }, Case { -30.0f, 220.0 },
                           Case { 7.0f, 440.0 * std::pow (2.0, 7.0 / 12.0) } })
    {
        RubberBandStream stream (1, 48000);
        const auto y = Shift (stream, test::Sine (440.0, 0.5, 48000.0, 96000), c.semitones);
        EXPECT_NEAR (test::ZeroCrossingFrequency (y, 48000.0, 48000), c.hz, 0.01 * c.hz) << c.semitones;
    }
}

TEST (RubberBandPitchShifter, SmoothsPerBlockAndPassesOtherBlocks)
{
    RubberBandPitchShifter shifter;
    shifter.Build (48000);
    shifter.Prepare (40, 48000);
    ASSERT_TRUE (shifter.IsRunning());
    float block[kBlock] {};
    for (int b = 0; b < 20; ++b)
        shifter.Process (block, kBlock, 12.0f);
    // Each block closes 5 percent of the gap: 12 * (1 - 0.95^20) is about 7.70.
    EXPECT_NEAR (shifter.GetSmoothedShift(), 7.70f, 0.005f);

    // A 64-sample block is left alone and does not move the stream or the smoothing.
    const int fifo = shifter.GetStream()->GetFifoLevel();
    float shortBlock[64];
    std::fill_n (shortBlock, 64, 0.25f);
    shifter.Process (shortBlock, 64, -12.0f);
    EXPECT_EQ (shortBlock[63], 0.25f);
    EXPECT_EQ (shifter.GetStream()->GetFifoLevel(), fifo);
    // Had the short block counted, one step towards -12 would have brought the value down to about
    // 6.71, well outside the tolerance.
    EXPECT_NEAR (shifter.GetSmoothedShift(), 7.70f, 0.005f);

    // Prepared at a rate it is not built for, whole blocks pass untouched.
    shifter.Prepare (40, 44100);
    EXPECT_FALSE (shifter.IsRunning());
    std::fill_n (block, kBlock, 0.5f);
    shifter.Process (block, kBlock, 12.0f);
    EXPECT_EQ (block[0], 0.5f);
}

TEST (RubberBandPitchShifter, KeepsUpThroughChangingShifts)
{
    // Ten seconds of a new random target every block: the cushion never runs dry.
    RubberBandPitchShifter shifter;
    shifter.Build (48000);
    shifter.Prepare (40, 48000);
    std::mt19937 random (11);
    // The range goes past the octave limit on both sides, so targets that get cut are part of the
    // run.
    std::uniform_real_distribution<float> target (-14.0f, 14.0f);
    float block[kBlock];
    double phase = 0.0;
    for (int b = 0; b < 10 * 48000 / kBlock; ++b)
    {
        for (float& v : block)
        {
            phase += 196.0 / 48000.0;
            v = 0.5f * (float) std::sin (2.0 * M_PI * phase);
        }
        shifter.Process (block, kBlock, target (random));
    }
    EXPECT_EQ (shifter.GetStream()->GetUnderruns(), 0);
    // Staying below this level leaves room for one more block, so the output is neither starved
    // nor about to overflow at the end of the run.
    EXPECT_LT (shifter.GetStream()->GetFifoLevel(), RubberBandStream::kFifoLength - kBlock);
}
} // namespace strumvex
