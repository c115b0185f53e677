/*
 * Drives the ladder filter one sample at a time with a step, silence and a harsh mixed signal,
 * checking its coefficient, its settling and its stability. Each run starts from a new filter
 * whose sample rate is set before the first call.
 */
#include "dsp/LadderLowpass.h"

#include <gtest/gtest.h>

#include <cmath>

namespace strumvex
{
namespace
{
LadderLowpass Filter (double rate)
{
    LadderLowpass f;
    f.sampleRate = rate;
    return f;
}
} // namespace

TEST (LadderLowpass, UnitStepRisesMonotonicallyToOne)
{
    auto f = Filter (44100.0);
    const double first[3] = { 0.0050, 0.0325, 0.0999 };
    double previous = 0.0;
    for (int i = 0; i < 2000; ++i)
    {
        const double y = f.Process (1.0, 5000.0, 0.0);
        // The coefficient is tan (pi * 5000 / 44100), about 0.37206.
        if (i == 0)
            EXPECT_NEAR (f.g, 0.37206, 5e-6);
        if (i < 3)
            EXPECT_NEAR (y, first[i], 1e-4) << i; // four decimals
        ASSERT_GE (y, previous) << i;
        previous = y;
    }
    EXPECT_NEAR (previous, 1.0, 1e-6);
}

TEST (LadderLowpass, SilenceStaysExactlyZero)
{
    auto f = Filter (48000.0);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (f.Process (0.0, 1200.0, 1.0), 0.0);
}

TEST (LadderLowpass, CutoffAtOrAboveHalfTheRateStaysStable)
{
    // At 22050 Hz the tangent has its pole, and at 30000 Hz it would be negative; the check that g
    // is positive catches an unlimited cutoff.
    for (const double fc : { 22050.0, 24000.0, 30000.0, 1e6 })
    {
        auto f = Filter (44100.0);
        double peak = 0.0;
        for (int i = 0; i < 4000; ++i)
        {
            // A sine plus a square wave that flips every 50 samples, never above 1.5 in size.
            const double x = std::sin (0.3 * i) + ((i / 50) % 2 == 0 ? 0.5 : -0.5);
            const double y = f.Process (x, fc, 0.9);
            ASSERT_TRUE (std::isfinite (y)) << fc << " at " << i;
            peak = std::max (peak, std::fabs (y));
        }
        EXPECT_LT (peak, 10.0) << fc;
        EXPECT_GT (f.g, 0.0) << fc;
    }
}
} // namespace strumvex
