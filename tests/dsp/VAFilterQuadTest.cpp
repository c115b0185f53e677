/*
 * Drives a ladder filter with steps and sines and compares its settled gain, its saturated output
 * and its coefficients with values worked out by hand. The ladder helper sets the fields first and
 * then computes the coefficients, and the gain helpers take the filter by value, so a measurement
 * leaves the caller's copy untouched. The last test compares the ladder's first stage with a stage
 * that computes its own coefficients.
 */
#include "dsp/VAFilterQuad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace strumvex
{
namespace
{
// The ladder as its owners set it up: every stage and the ladder at the rate, low-pass stages.
VAFilterQuad Ladder (double rate, double cutoff, int type, double resonance, double drive, double boost)
{
    VAFilterQuad q;
    for (auto& s : q.stages)
    {
        s.sampleRate = rate;
        s.lowPassOut = true;
    }
    q.sampleRate = rate;
    q.samplePeriod = 1.0 / rate;
    q.cutoff = cutoff;
    q.type = type;
    q.SetResonance (resonance);
    // The update must follow the cutoff and resonance it reads; set later, they would count only
    // from the next update.
    q.UpdateCoefficients();
    q.drive = drive;
    q.driveBoost = boost;
    q.Reset();
    return q;
}

// Peak output over the second half of a sine run through the ladder.
double SineGain (VAFilterQuad q, double frequency, double rate)
{
    double peak = 0.0;
    const int n = 48000;
    for (int i = 0; i < n; ++i)
    {
        const double y = q.Process (std::sin (2.0 * M_PI * frequency * i / rate));
        // Skipping the first half keeps the start-up transient out of the peak.
        if (i > n / 2)
            peak = std::max (peak, std::abs (y));
    }
    return peak;
}

// The input is a constant 1, so the last output is the gain itself once the filter has settled.
double DcGain (VAFilterQuad q)
{
    double y = 0.0;
    for (int i = 0; i < 20000; ++i)
        y = q.Process (1.0);
    return y;
}
} // namespace

TEST (VAFilterQuad, FourPoleLowPassPassesDcAndStopsTenKilohertz)
{
    auto q = Ladder (48000.0, 1000.0, 0, 0.0, 0.0, 0.0);
    EXPECT_NEAR (DcGain (q), 1.0, 1e-6);
    EXPECT_LT (20.0 * std::log10 (SineGain (q, 10000.0, 48000.0)), -40.0);
}

TEST (VAFilterQuad, DcGainOfEveryResponse)
{
    // Type 9 is expected to pass DC like types 0 and 1, while 2 to 5 block it.
    const std::pair<int, double> cases[] = { { 0, 1.0 }, { 1, 1.0 }, { 2, 0.0 }, { 3, 0.0 }, { 4, 0.0 }, { 5, 0.0 }, { 9, 1.0 } };
    for (auto [type, gain] : cases)
        EXPECT_NEAR (DcGain (Ladder (48000.0, 1000.0, type, 0.0, 0.0, 0.0)), gain, 1e-6) << type;
    // The high-pass lets a tone far above the cutoff through.
    EXPECT_NEAR (SineGain (Ladder (48000.0, 100.0, 4, 0.0, 0.0, 0.0), 5000.0, 48000.0), 1.0, 0.05);
}

TEST (VAFilterQuad, DriveSaturatesTheMix)
{
    // drive 0.1 and boost 1 give d = 2.1: every output is tanhf (3.5 * (y * d)) of the linear output.
    auto driven = Ladder (48000.0, 500.0, 0, 0.1, 0.1, 1.0);
    auto plain = Ladder (48000.0, 500.0, 0, 0.1, 0.0, 0.0);
    for (int i = 0; i < 2000; ++i)
    {
        const double x = 0.8 * std::sin (0.01 * i) + 0.3 * std::sin (0.37 * i);
        const double y = plain.Process (x);
        // The comparison is exact, so the rounding order matters: 2.1f widened to double, the
        // product taken in double, then narrowed to float for the tanh.
        ASSERT_EQ (driven.Process (x), (double) std::tanh (3.5f * (float) (y * (double) 2.1f))) << i;
    }
    // A drive between 0.01 and 1 mixes the linear and the saturated output.
    auto half = Ladder (48000.0, 500.0, 0, 0.0, 0.5, 0.0);
    auto linear = Ladder (48000.0, 500.0, 0, 0.0, 0.0, 0.0);
    for (int i = 0; i < 200; ++i)
    {
        const double y = linear.Process (1.0);
        EXPECT_EQ (half.Process (1.0), (1.0f - 0.5f) * y + 0.5f * std::tanh (3.5f * (float) y)) << i;
    }
}

TEST (VAFilterQuad, ResonanceIsClamped)
{
    struct Case
    {
        double resonance, modulation, k;
    };
    // The expected k is 3.88 times resonance plus modulation held to 0..1: 0.5 + 1.0 is held to 1
    // and gives 3.88, 0.1 - 1.0 is held to 0.
    const Case cases[] = { { 0.1, 0.0, 0.388 }, { 2.0, 0.0, 3.88 }, { 0.5, 1.0, 3.88 }, { 0.1, -1.0, 0.0 } };
    for (const auto& c : cases)
    {
        auto q = Ladder (48000.0, 1000.0, 0, c.resonance, 0.0, 0.0);
        q.resonanceMod = c.modulation;
        q.UpdateCoefficients();
        EXPECT_NEAR (q.k, c.k, 1e-12) << c.resonance << " " << c.modulation;
    }
}

TEST (VAFilterQuad, UpdateRunsOnlyWhenSomethingChanged)
{
    auto q = Ladder (48000.0, 1000.0, 0, 0.0, 0.0, 0.0);
    const double alpha = q.stages[0].alpha;
    // A marker value: if the next update ran, it would overwrite the 0.5.
    q.stages[0].alpha = 0.5;
    q.UpdateCoefficients();
    EXPECT_EQ (q.stages[0].alpha, 0.5) << "same cutoff, no modulation: skipped";
    // Setting the resonance to the value it already has still makes the next update run.
    q.SetResonance (0.0);
    q.UpdateCoefficients();
    EXPECT_EQ (q.stages[0].alpha, alpha);
    q.cutoff = 2000.0;
    q.UpdateCoefficients();
    EXPECT_GT (q.stages[0].alpha, alpha);
}

TEST (VAOnePoleFilter, StageUpdateMatchesTheLadder)
{
    auto q = Ladder (44100.0, 3000.0, 0, 0.0, 0.0, 0.0);
    VAOnePoleFilter stage;
    stage.cutoff = 3000.0;
    stage.sampleRate = 44100.0;
    stage.UpdateCoefficients();
    EXPECT_DOUBLE_EQ (stage.alpha, q.stages[0].alpha);
    // Low-pass plus high-pass give the stage's input back.
    VAOnePoleFilter high = stage;
    // The copy is taken before any tick, so both stages start from the same state and differ only
    // in the output they return.
    high.lowPassOut = false;
    for (int i = 0; i < 50; ++i)
    {
        const double x = std::sin (0.3 * i);
        EXPECT_NEAR (stage.Tick (x) + high.Tick (x), x, 1e-12);
    }
}
} // namespace strumvex
