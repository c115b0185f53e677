// The spectral front end and the highway tracker allocate nothing per block once prepared: every
// list a block fills is reserved at construction. This binary counts the allocations of the calling
// thread; it is a binary of its own because the counting operator new replaces the whole program's.

#include "common/CountingAllocator.h"

#include "modules/framework/api/MotherModuleAPI.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/framework/voice/PitchFrequency.h"
#include "modules/trackers/DFTModule.h"
#include "modules/trackers/HighwayTrackerModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace strumvex
{
namespace
{
constexpr double kRate = 48000.0;

// Decaying harmonic tones struck 100 ms apart, then silence.
std::vector<float> Notes (const std::vector<double>& pitches)
{
    std::vector<float> x ((size_t) (1.5 * kRate), 0.0f);
    for (size_t n = 0; n < pitches.size(); ++n)
    {
        const double f = PitchToFrequency (pitches[n]);
        for (size_t i = 0; i < (size_t) (1.0 * kRate); ++i)
        {
            const double t = (double) i / kRate - 0.05 - 0.1 * (double) n;
            if (t < 0.0)
                continue;
            for (int k = 1; k <= 10; ++k)
                x[i] += (float) (0.1 * std::exp (-t * (1.0 + 0.5 * k)) / k * std::sin (2.0 * M_PI * f * k * t));
        }
    }
    return x;
}

TEST (HighwayAllocation, BlocksAllocateNothingOncePrepared)
{
    MotherModuleAPI api { nullptr, "test", 6 };
    DFTModule dft (api);
    HighwayTrackerModule highway (api, &dft, 6);
    dft.Prepare (false, (int) kRate, 0);
    highway.Prepare (false, (int) kRate, 0);
    AudioBus bus;
    MonoBlock& mono = bus.MakeMono();
    bus.sampleCount = 256;
    mono.count = 256;

    const std::vector<double> pitches { 45, 50, 55, 60, 65, 59 };
    const auto x = Notes (pitches);
    OstinelFrame recognised;
    int mostVoices = 0;
    allocations = 0;
    counting = true;
    for (size_t s = 0, block = 0; s + 256 <= x.size(); s += 256, ++block)
    {
        std::copy_n (x.data() + s, 256, mono.samples);
        // Every note is reported young for a while, together with a near note that could replace it.
        recognised.numVoices = 0;
        for (size_t n = 0; n < pitches.size() && recognised.numVoices < 8; ++n)
        {
            const int started = (int) ((0.05 + 0.1 * (double) n) * kRate / 256.0) + 4;
            const int age = (int) block - started + 1;
            if (age >= 1 && age <= 9)
            {
                recognised.AddVoice (100 + (int) n, -1, (int) pitches[n], 50.0f, false);
                recognised.voices[recognised.numVoices - 1].age = age;
                recognised.AddVoice (200 + (int) n, -1, (int) pitches[n] + 2, 50.0f, false);
                recognised.voices[recognised.numVoices - 1].age = age;
            }
        }
        dft.hintPitch = 45.0f;
        dft.hintAge = (int) (block % 6);
        dft.Process (bus, nullptr, nullptr);
        mostVoices = std::max (mostVoices, highway.Process (bus, &recognised, nullptr)->numVoices);
    }
    counting = false;
    EXPECT_GE (mostVoices, 4);
    EXPECT_EQ (allocations, 0);
}
} // namespace
} // namespace strumvex
