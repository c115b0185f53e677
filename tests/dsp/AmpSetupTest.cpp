/*
 * Feeds constants, silence and sines through AmpSetup and judges the output, then reads the
 * responses of its low-pass and tone stack directly. RunAmp keeps one amp's state from block to
 * block, so every signal starts on a freshly built amp. The response tests process no audio: they
 * choose a frequency or move a control and compare magnitudes.
 */
#include "dsp/AmpSetup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace strumvex
{
namespace
{
constexpr double kPi = 3.141592653589793;

// Blocks of 128 through the setup.
std::vector<float> RunAmp (AmpSetup& amp, const std::vector<float>& in)
{
    std::vector<float> out (in.size());
    for (size_t start = 0; start < in.size(); start += 128)
    {
        // The last block may be short: 4800 samples make 37 full blocks and one of 64.
        const int n = (int) std::min<size_t> (128, in.size() - start);
        amp.Process (in.data() + start, out.data() + start, n);
    }
    return out;
}

// Share of the signal's power outside the fundamental at f (one second at the rate, the last half).
double Distortion (const std::vector<float>& y, double f, double rate)
{
    // Skipping the first half keeps the start-up transient out. Of 24000 samples at 48 kHz, the
    // 12000 left hold 250 whole periods of 1 kHz, so harmonics and a constant offset add nothing
    // to re and im.
    const size_t from = y.size() / 2;
    double power = 0.0, re = 0.0, im = 0.0;
    for (size_t i = from; i < y.size(); ++i)
    {
        power += (double) y[i] * y[i];
        re += y[i] * std::cos (2.0 * kPi * f * (double) i / rate);
        im += y[i] * std::sin (2.0 * kPi * f * (double) i / rate);
    }
    const double n = (double) (y.size() - from);
    // A sine of amplitude A gives re * re + im * im = (A * n / 2) squared, so this comes to A * A
    // / 2, its mean power, whatever the phase.
    const double fundamental = 2.0 * (re * re + im * im) / (n * n);
    const double total = power / n;
    return (total - fundamental) / total;
}
} // namespace

TEST (AmpSetup, DirectCurrentSettlesToSilence)
{
    AmpSetup amp (48000);
    const auto y = RunAmp (amp, std::vector<float> (48000, 0.5f));
    for (size_t i = 40000; i < y.size(); ++i)
        ASSERT_NEAR (y[i], 0.0f, 1e-3f) << i;
    AmpSetup quiet (48000);
    const auto z = RunAmp (quiet, std::vector<float> (4800, 0.0f));
    for (size_t i = 0; i < z.size(); ++i)
        ASSERT_NEAR (z[i], 0.0f, 1e-4f) << "the operating point is found at construction, at " << i;
}

TEST (AmpSetup, RisingLevelsDistortMoreAndRepeatBitForBit)
{
    const double rate = 48000.0;
    double previous = -1.0;
    for (const float level : { 0.01f, 0.3f, 3.0f, 10.0f, 30.0f })
    {
        std::vector<float> in (24000);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = level * (float) std::sin (2.0 * kPi * 1000.0 * (double) i / rate);
        // Two new amps per level: nothing carries over from the quieter run, and equal outputs
        // show that the result depends on the input alone.
        AmpSetup a (48000), b (48000);
        const auto y = RunAmp (a, in);
        ASSERT_EQ (y, RunAmp (b, in)) << level;
        for (float v : y)
            ASSERT_TRUE (std::isfinite (v)) << level;
        const double d = Distortion (y, 1000.0, rate);
        EXPECT_GT (d, previous) << level;
        previous = d;
    }
    EXPECT_GT (previous, 0.05);
}

TEST (AmpSetup, AntiAliasLowPassIsDownTwentyDecibelsAtThirtyKilohertz)
{
    AmpSetup amp (44100);
    // The response is taken at twice the amp's rate, where 30 kHz still exists; at 44.1 kHz it
    // would fold down to 14.1 kHz.
    const double doubled = 88200.0;
    EXPECT_LE (20.0 * std::log10 (amp.GetLowPass().Magnitude (30000.0, doubled)), -20.0);
    EXPECT_NEAR (amp.GetLowPass().Magnitude (1000.0, doubled), 1.0, 1e-3);
    EXPECT_NEAR (20.0 * std::log10 (amp.GetLowPass().Magnitude (17000.0, doubled)), -3.01, 0.05);
}

TEST (AmpSetup, TonePositionsShapeTheStackAndAreClamped)
{
    AmpSetup amp (48000);
    amp.SetLow (0.0f);
    const double bassBefore = amp.GetToneStack().Magnitude (80.0);
    amp.SetLow (1.0f);
    EXPECT_GT (amp.GetToneStack().Magnitude (80.0), 3.0 * bassBefore);
    // Low stays at 1 from here on, so the drop at 6 kHz comes from the high control alone.
    const double trebleBefore = amp.GetToneStack().Magnitude (6000.0);
    amp.SetHigh (0.0f);
    EXPECT_LT (amp.GetToneStack().Magnitude (6000.0), 0.7 * trebleBefore);
    amp.SetMiddle (7.0f);
    EXPECT_EQ (amp.GetToneStack().GetMiddle(), 1.0f);
    amp.SetMiddle (-1.0f);
    EXPECT_EQ (amp.GetToneStack().GetMiddle(), 0.0f);
    EXPECT_EQ (amp.GetToneStack().GetBass(), 1.0f);
}
} // namespace strumvex
