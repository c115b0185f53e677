/*
 * Checks that frame timings are bounded and smoothed, and that the averages are rounded when read.
 */
#include "ui/gl/FrameStats.h"

#include <gtest/gtest.h>

namespace strumvex
{
TEST (FrameStats, RatesAreRoundedForTheDisplay)
{
    FrameStats stats;
    stats.SetAverages (59.6, 1234.5);
    int render = 0, frame = 0;
    stats.Get (render, frame);
    EXPECT_EQ (render, 1200);
    EXPECT_EQ (frame, 60);
}

TEST (FrameStats, GapsContributeBoundedSamples)
{
    struct Case
    {
        double dt;
        double sample;
    };
    const Case cases[] = { { 3.0, 1.0 }, { 0.001, 200.0 }, { 0.0, 200.0 }, { 0.02, 50.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.dt);
        FrameStats stats;
        stats.SetAverages (100.0, 0.0);
        stats.FrameStarted (c.dt);
        // The sample is 1 / dt held between 1 and 200, weighted by a hundredth: 0.02 s gives 50,
        // so 100 becomes 99.5.
        EXPECT_NEAR (stats.GetFrameRateAverage(), 99.0 + 0.01 * c.sample, 1e-9);
    }
    // The published rate never drops below 1.
    FrameStats idle;
    EXPECT_EQ (idle.FrameStarted (5.0), 1);
}
} // namespace strumvex
