#pragma once
// The frame rate (between frame starts) and the render rate (1 / time spent inside a frame) as
// exponential averages, and their rounded forms for the statistics display. Render thread writes;
// GetFrameStats may read from another thread (each average is one atomic double).
#include <atomic>

namespace strumvex
{
class FrameStats
{
public:
    // A frame starts dt seconds after the previous one. Answers the frame rate to publish (at least 1).
    int FrameStarted (double dt);
    // The frame took elapsed seconds.
    void FrameRendered (double elapsed);

    // Frame rate rounded; render rate rounded to hundreds.
    void Get (int& renderRate, int& frameRate) const;

    void SetAverages (double frameRate, double renderRate)
    {
        frameRateAverage = frameRate;
        renderRateAverage = renderRate;
    }
    double GetFrameRateAverage() const { return frameRateAverage; }

private:
    std::atomic<double> frameRateAverage { 0.0 }, renderRateAverage { 0.0 };
};
} // namespace strumvex
