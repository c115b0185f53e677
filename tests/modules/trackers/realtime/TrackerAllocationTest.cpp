// The trackers' block analyses allocate nothing per block once prepared: every list a block fills is
// reserved at construction. This binary counts the allocations of the calling thread; it is a binary of
// its own because the counting operator new replaces the whole program's (so one file holds the checks).

#include "common/CountingAllocator.h"

#include "modules/framework/api/MotherModuleAPI.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/framework/voice/PitchFrequency.h"
#include "common/material/BowedToneRenderer.h"
#include "modules/common/ModuleHostFakes.h"
#include "modules/framework/api/SecretModuleAPI.h"
#include "modules/trackers/BaseTrackerModule.h"
#include "modules/trackers/DFTModule.h"
#include "modules/trackers/HighwayTrackerModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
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

// The bowed-string tracker's analysis, both final stages, on bowed notes that start, move, stop and
// overlap; the first block prepares the front end.
TEST (BowedTrackerAllocation, BlocksAllocateNothingAfterTheFirst)
{
    test::Phrase phrase;
    phrase.notes.push_back ({ 0.1, 1.0, 43, 0.8f, -1, { { 0.5, 0.0 }, { 0.501, 0.6 } } });
    phrase.notes.push_back ({ 0.6, 1.4, 55 });
    phrase.notes.push_back ({ 1.5, 1.9, 67 });
    phrase.duration = 2.2;
    const auto x = test::BowedToneRenderer (9).render (phrase, 48000);

    for (int type : { 30, 20 })
    {
        test::TestHost host;
        SecretModuleAPI api (&host.api, 1);
        auto module = std::make_unique<BaseTrackerModule> (api, type, 28, 83, true);
        module->PrepareWorker (48000);
        AudioBus bus;
        MonoBlock& mono = bus.MakeMono();
        bus.sampleCount = 256;
        mono.count = 256;
        std::copy_n (x.data(), 256, mono.samples);
        ASSERT_NE (module->ProcessBlock256 (bus), nullptr); // prepares the front end

        int mostVoices = 0;
        allocations = 0;
        counting = true;
        for (size_t at = 256; at + 256 <= x.size(); at += 256)
        {
            std::copy_n (x.data() + at, 256, mono.samples);
            mostVoices = std::max (mostVoices, module->ProcessBlock256 (bus)->numVoices);
        }
        counting = false;
        EXPECT_GE (mostVoices, 1) << type;
        EXPECT_EQ (allocations, 0) << type;
        module->Stop();
    }
}
} // namespace
} // namespace strumvex
