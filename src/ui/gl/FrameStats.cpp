/*
 * Keeps two running averages in which a new sample weighs one hundredth, so a change of pace shows
 * over some hundred frames.
 */
#include "ui/gl/FrameStats.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
int FrameStats::FrameStarted (double dt)
{
    // Outside 0.005 to 1 second the sample is pinned, which also replaces the infinity that a dt
    // of zero gives.
    double sample = 1.0 / dt;
    if (dt > 1.0)
        sample = 1.0;
    else if (dt < 0.005)
        sample = 200.0;
    const double average = 0.99 * frameRateAverage.load (std::memory_order_relaxed) + 0.01 * sample;
    frameRateAverage.store (average, std::memory_order_relaxed);
    return std::max (1, (int) std::floor (average + 0.5));
}

void FrameStats::FrameRendered (double elapsed)
{
    if (! (elapsed > 0.0))
        return; // a frame too short to measure would make the average infinite for good
    const double sample = 1.0 / elapsed;
    renderRateAverage.store (0.99 * renderRateAverage.load (std::memory_order_relaxed) + 0.01 * sample, std::memory_order_relaxed);
}

void FrameStats::Get (int& renderRate, int& frameRate) const
{
    frameRate = (int) std::floor (frameRateAverage.load (std::memory_order_relaxed) + 0.5);
    // 1260 becomes 12.6, rounds to 13 and is shown as 1300.
    renderRate = (int) std::floor (renderRateAverage.load (std::memory_order_relaxed) / 100.0 + 0.5) * 100;
}
} // namespace strumvex
