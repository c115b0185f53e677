// The monophonic recogniser on its worker thread allocates nothing per frame once its analysis lists have
// reached their working size. This binary counts the allocations of the calling thread; it is a binary
// of its own because the counting operator new replaces the one of the whole program.

#include "common/CountingAllocator.h"

#include "modules/framework/voice/OstinelFrame.h"
#include "recognition/GuitarMonoRecognitionProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace strumvex
{
namespace
{
/** A decaying harmonic tone of 0.4 s at hz, then as much silence. */
std::vector<float> noteThenSilence(double hz, double rate)
{
    std::vector<float> x((size_t) (0.8 * rate), 0.0f);
    for (size_t i = 0; i < x.size() / 2; ++i)
    {
        const double t = (double) i / rate;
        for (int k = 1; k <= 10; ++k)
            x[i] += (float) (0.4 * std::exp(-t * (1.0 + 0.5 * k)) / k * std::sin(2.0 * M_PI * hz * k * t));
    }
    return x;
}

TEST(MonoRecognitionAllocation, FramesAllocateNothingAfterTheFirstNote)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        GuitarMonoRecognitionProcessor recogniser(10, rate);
        recogniser.SetTrackingParameters(2, 2);
        OstinelFrame voices;
        const auto x = noteThenSilence(110.0, rate);
        auto play = [&] {
            int frames = 0;
            for (size_t s = 0; s + 256 <= x.size(); s += 256)
            {
                RecognitionFrame result;
                frames += recogniser.Process(x.data() + s, 256, nullptr, &voices, &result) ? 1 : 0;
            }
            return frames;
        };
        play();
        allocations = 0;
        counting = true;
        const int frames = play();
        counting = false;
        EXPECT_GT(frames, 100) << rate;
        EXPECT_EQ(allocations, 0) << rate;
    }
}
} // namespace
} // namespace strumvex
