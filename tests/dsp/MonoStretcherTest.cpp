/*
 * Checks a pitch shifter that edits a mono signal in place, through its public calls and the ring
 * it exposes. Each test makes its own stretcher and calls Prepare before anything else, because
 * the ring lengths depend on the sample rate. An impulse, sines and noisy random tones go through
 * in 128-sample calls, and the tests read back delay, frequency, smoothed shift or ring fill. A
 * note of 0 stands for an unknown pitch; other notes count as MIDI numbers, so 45 is 110 Hz.
 */
#include "dsp/MonoStretcher.h"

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
// Runs a signal through in 128-sample calls at a fixed note and shift; returns the output.
std::vector<float> Stretch (MonoStretcher& s, std::vector<float> x, float note, float semitones)
{
    // x is taken by value and overwritten piece by piece, so the caller's signal stays as it was.
    // The last call is shortened when the size is not a multiple of 128.
    for (size_t i = 0; i < x.size(); i += 128)
        s.Process (x.data() + i, (int) std::min<size_t> (128, x.size() - i), note, semitones);
    return x;
}
} // namespace

TEST (MonoStretcher, LengthsFollowTheLowEString)
{
    struct Case
    {
        int rate;
        int keep, insert, drop;
    };
    // The three lengths are 1.5, 2 and 3 periods of 82.41 Hz, rounded: at 44100 Hz a period is
    // about 535.1 samples, which gives 803, 1070 and 1605.
    for (const auto& c : { Case { 44100, 803, 1070, 1605 }, Case { 48000, 874, 1165, 1747 } })
    {
        MonoStretcher s;
        s.Prepare (64, c.rate);
        const auto& ring = s.GetRing();
        EXPECT_EQ (ring.keepLength, c.keep) << c.rate;
        EXPECT_EQ (ring.insertThreshold, c.insert) << c.rate;
        EXPECT_EQ (ring.dropThreshold, c.drop) << c.rate;
        EXPECT_EQ (ring.fill, c.keep + 100);
        EXPECT_EQ (ring.readPosition, (float) c.keep);
    }
}

TEST (MonoStretcher, NoShiftIsADelayOfNinetyNineSamples)
{
    // A shift of 0.09 semitones either way counts as none: the smoothed shift stays exactly 0 and
    // the impulse comes out whole, not spread over neighbouring samples.
    for (float small : { 0.0f, 0.09f, -0.09f })
    {
        MonoStretcher s;
        s.Prepare (40, 48000);
        std::vector<float> x (512, 0.0f);
        x[0] = 1.0f;
        const auto y = Stretch (s, x, 0.0f, small);
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (y[(size_t) i], i == 99 ? 1.0f : 0.0f) << "sample " << i << " shift " << small;
        EXPECT_EQ (s.GetSmoothedShift(), 0.0f);
    }
}

TEST (MonoStretcher, ShiftIsSmoothedOncePerCallAndLimited)
{
    MonoStretcher s;
    s.Prepare (40, 44100);
    float block[128] {};
    for (int i = 0; i < 20; ++i)
        s.Process (block, 128, 0.0f, 12.0f);
    // Each call moves 5 percent of the way to the target: 12 * (1 - 0.95^20) is about 7.70.
    EXPECT_NEAR (s.GetSmoothedShift(), 7.70f, 0.005f);
}

TEST (MonoStretcher, ShiftsAKnownPitchByTheInterval)
{
    struct Case
    {
        float semitones;
        double expected;
    };
    for (const auto& c : { Case { 12.0f, 220.0 }, Case { -12.0f, 55.0 }, Case { 7.0f, 110.0 * std::pow (2.0, 7.0 / 12.0) },
                           Case { 40.0f, 440.0 } }) // beyond 24 semitones: 24
        for (int rate : { 44100, 48000 })
        {
            MonoStretcher s;
            s.Prepare (45, rate);
            const auto y = Stretch (s, test::Sine (110.0, 0.5, rate, (size_t) rate * 2), 45.0f, c.semitones);
            const double f = test::ZeroCrossingFrequency (y, rate, (size_t) rate);
            // A semitone is about 5.9 percent, so a tolerance of 3 percent still tells
            // neighbouring semitones apart.
            EXPECT_NEAR (f, c.expected, 0.03 * c.expected) << c.semitones << " at " << rate;
        }
}

TEST (MonoStretcher, ShiftsWithoutAKnownPitchBySimilarity)
{
    for (float semitones : { 5.0f, -5.0f })
    {
        MonoStretcher s;
        s.Prepare (45, 48000);
        const auto y = Stretch (s, test::Sine (196.0, 0.5, 48000.0, 96000), 0.0f, semitones);
        const double expected = 196.0 * std::pow (2.0, semitones / 12.0);
        EXPECT_NEAR (test::ZeroCrossingFrequency (y, 48000.0, 48000), expected, 0.03 * expected) << semitones;
    }
}

TEST (MonoStretcher, RingStaysInsideThroughRandomShifts)
{
    for (int rate : { 44100, 48000, 96000 })
    {
        MonoStretcher s;
        s.Prepare (40, rate);
        std::mt19937 random (7);
        std::uniform_real_distribution<float> shift (-24.0f, 24.0f), noise (-0.5f, 0.5f), note (20.0f, 90.0f);
        float block[128];
        int maxFill = 0;
        double phase = 0.0;
        for (int b = 0; b < 10 * rate / 128; ++b)
        {
            const float semitones = shift (random);
            const float n = note (random);
            const double hz = 440.0 * std::pow (2.0, (n - 69.0) / 12.0);
            for (float& v : block)
            {
                // The phase runs on across blocks, so a new note changes the frequency without a
                // jump in the waveform.
                phase += hz / rate;
                v = (float) std::sin (2.0 * M_PI * phase) * 0.5f + 0.1f * noise (random);
            }
            // Every third block hides the note, so one run keeps switching between known and
            // unknown pitch.
            s.Process (block, 128, b % 3 == 0 ? 0.0f : n, semitones);
            maxFill = std::max (maxFill, s.GetRing().fill);
            ASSERT_LT (s.GetRing().fill, MonoStretcher::kRingLength) << "rate " << rate << " block " << b;
            // A NaN fails this check too, since both comparisons are false for it.
            for (float v : block)
                ASSERT_TRUE (v > -100.0f && v < 100.0f);
        }
        // The ring lengths grow with the sample rate, so this tighter bound is left out at 96 kHz.
        if (rate <= 48000)
            EXPECT_LT (maxFill, 4800) << rate;
    }
}
} // namespace strumvex
