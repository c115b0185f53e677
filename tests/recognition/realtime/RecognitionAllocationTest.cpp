// The recognisers on their worker thread allocate nothing per frame once their analysis lists have reached
// their working size. This binary counts the allocations of the calling thread; it is a binary
// of its own because the counting operator new replaces the one of the whole program.

#include "common/CountingAllocator.h"

#include "modules/framework/voice/OstinelFrame.h"
#include "recognition/GuitarMonoRecognitionProcessor.h"
#include "recognition/GuitarRecognitionProcessor7.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace strumvex
{
namespace
{
/** Decaying harmonic tones of 0.4 s at the frequencies, struck 20 ms apart, then as much silence. */
std::vector<float> notesThenSilence (std::vector<double> hz, double rate)
{
    std::vector<float> x ((size_t) (0.8 * rate), 0.0f);
    for (size_t n = 0; n < hz.size(); ++n)
        for (size_t i = 0; i < x.size() / 2; ++i)
        {
            const double t = (double) i / rate - 0.02 * (double) n;
            if (t < 0.0)
                continue;
            for (int k = 1; k <= 10; ++k)
                x[i] += (float) (0.4 * std::exp (-t * (1.0 + 0.5 * k)) / k * std::sin (2.0 * M_PI * hz[n] * k * t));
        }
    return x;
}

TEST (RecognitionAllocation, FramesAllocateNothingAfterTheFirstNotes)
{
    struct Case
    {
        const char* what;
        std::function<std::unique_ptr<RecognitionProcessor> (double)> make;
        std::vector<double> hz;
    } cases[] = {
        // clang-format off
        { "monophonic", [](double rate) { return std::make_unique<GuitarMonoRecognitionProcessor>(10, rate); },
          { 110.0 } },
        { "polyphonic", [](double rate) { return std::make_unique<GuitarRecognitionProcessor7>(StringTuning(), (int) rate); },
          { 82.41, 123.47, 164.81, 207.65 } },
        // clang-format on
    };
    for (const auto& c : cases)
        for (double rate : { 44100.0, 48000.0 })
        {
            const auto recogniser = c.make (rate);
            recogniser->SetTrackingParameters (2, 2);
            OstinelFrame voices;
            const auto x = notesThenSilence (c.hz, rate);
            auto play = [&] {
                int frames = 0;
                for (size_t s = 0; s + 256 <= x.size(); s += 256)
                {
                    RecognitionFrame result;
                    frames += recogniser->Process (x.data() + s, 256, nullptr, &voices, &result) ? 1 : 0;
                }
                return frames;
            };
            play();
            allocations = 0;
            counting = true;
            const int frames = play();
            counting = false;
            EXPECT_GT (frames, 100) << c.what << " " << rate;
            EXPECT_EQ (allocations, 0) << c.what << " " << rate;
        }
}
} // namespace
} // namespace strumvex
