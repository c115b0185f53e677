// The frame, bus and modulation operations that run on the audio thread must not allocate once their
// buffers exist. Every allocation of this test binary passes through the counting operator new of
// common/CountingAllocator.h; it only counts while a check is open on the calling thread.
#include "modules/framework/voice/AudioBus.h"
#include "modules/framework/voice/HarmonicMeasurement.h"
#include "modules/framework/modulation/ModulationTables.h"
#include "modules/common/ModuleHostFakes.h"
#include "modules/framework/hosting/ModuleHostProcessor.h"
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/hosting/ThreadedOstinelModule.h"

#include "common/CountingAllocator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace strumvex
{
namespace
{
// Zeroes the shared counter, opens it for the duration of the call and returns what it gathered.
// The work is taken by value, so copying the callable happens before counting starts. Calls must
// not be nested, since the inner one would reset the count and close it early.
template <typename Work>
int AllocationsOf (Work work)
{
    allocations = 0;
    counting = true;
    work();
    counting = false;
    return allocations;
}

TEST (AudioThreadAllocation, BlockWorkAllocatesNothing)
{
    // Everything a block needs exists before the block.
    std::vector<float> noise (ModulationDesc::kNoiseTableSize, 0.25f);
    std::vector<float> spectrum (4096, 1.0f);
    float controller[64] {};
    ModulationTables tables;
    ModulationDesc wobble (ModulationDesc::WOBBLE, noise.data());
    ModulationDesc envelope (ModulationDesc::EXP_ENVELOPE);
    ModulationDesc adsr (ModulationDesc::ADSR);
    ModulationDesc cc (ModulationDesc::CONTROLLER);
    // The descriptor is pointed at the local array, which therefore has to live as long as cc is
    // evaluated.
    cc.data = controller;
    ModulationDesc sine (ModulationDesc::SINE);
    // Feeds the sine from entry 0 of row 1, the entry that receives the STRIKE descriptor on the
    // next line.
    sine.highInput = &tables.GetRow (1)[0];
    ASSERT_TRUE (tables.SetModulation (1, 0, ModulationDesc (ModulationDesc::STRIKE)));
    ASSERT_TRUE (tables.SetModulation (1, 1, sine));
    ASSERT_TRUE (tables.Connect (1, 1, 2, 0));
    // Sized for the full table before publishing, because PublishTo gets only a bare pointer to
    // write through.
    std::vector<ModulationDesc> processing (ModulationTables::kNumEntries);
    tables.PublishTo (processing.data());

    OstinelFrame source, own, copy;
    for (int v = 0; v < 6; ++v)
        source.AddVoice (v + 1, v, 40 + v, 30.0f, false);
    source.AgeVoices();
    source.controllers.assign (4, { 1, 2 });
    // Room for 16 is set aside now, so the four controller changes copied inside the counted part
    // find their space.
    copy.controllers.reserve (16);
    std::vector<int> touched;
    // Reserved for the highest possible number of voices; the clear() in the loop keeps this
    // capacity.
    touched.reserve (OstinelFrame::kMaxVoices);

    AudioBus bus;
    bus.sampleCount = 128;
    // All three layouts are made once here, so the same calls in the counted loop meet buffers
    // that already exist.
    bus.MakeMono();
    bus.MakeStrings();
    bus.MakeStereo();
    float mono[256];
    float out[128];

    const int count = AllocationsOf ([&] {
        // The first pass merges six voices into an empty frame, the later ones meet voices that
        // are already there, so both paths are counted.
        for (int block = 0; block < 3; ++block)
        {
            own.MergeFrame (source, touched);
            // Has to follow the merge and precede the clear: touched holds the voices of this
            // block's merge, and whatever is not listed is removed.
            own.RemoveVoicesNotIn (touched);
            touched.clear();
            own.AgeVoices();
            copy = own;
            copy.CopyControllersFrom (source);
            UpdateVoiceFromSpectrum (own.voices[0], 45.0f, spectrum.data(), 4096, 0.1f, 1.0f, 1.03f);
            MeasureHarmonicsMax (own.voices[1], spectrum.data(), spectrum.data(), 4096, 0.1, 1.0, nullptr);

            const auto* voice = &own.voices[0];
            for (const ModulationDesc* d : { &wobble, &envelope, &adsr, &cc, &processing[200], &processing[101] })
            {
                // The start position moves on by one block each time: 0, 128, 256.
                d->EvaluateVoice (voice, out, 128, 128 * block, 44100.0f, 3.0f);
                d->Value();
                d->NeedsVoice();
            }

            bus.MakeStrings().FadeIn();
            bus.MakeStereo();
            bus.MakeMono();
            bus.GetMono (mono);
        }
    });
    EXPECT_EQ (count, 0);
    // Shows that the merges did real work, and that repeating them neither doubled nor lost a
    // voice.
    EXPECT_EQ (own.numVoices, 6);

#ifndef STRUMVEX_SANITIZER_OWNS_NEW
    // The counter itself works.
    EXPECT_EQ (AllocationsOf ([] { std::vector<int> grows (10); }), 1);
#endif
}

// A tracker whose frames carry a voice and controller changes, as real trackers' frames do.
class VoiceTracker : public ThreadedOstinelModule
{
public:
    explicit VoiceTracker (ModuleAPI& api) : ThreadedOstinelModule (api, kindThreadedTracker, 1, true)
    {
        frame.AddVoice (1, 0, 40, 30.0f, false);
        frame.controllers.assign (8, { 7, 100 });
    }
    // Stops the worker here and not only in the base class, because made and frame are destroyed
    // before the base destructor runs.
    ~VoiceTracker() override { Stop(); }
    void PrepareWorker (int) override {}
    // Hands out the address of its own member each time, so the tracker keeps ownership and
    // producing a frame costs no allocation.
    OstinelFrame* ProcessBlock256 (AudioBus&) override
    {
        ++made;
        return &frame;
    }
    // Atomic because the test thread polls it while the worker counts.
    std::atomic<int> made { 0 };

private:
    OstinelFrame frame;
};

TEST (AudioThreadAllocation, ThreadedTrackerBlocksAllocateNothing)
{
    test::TestHost host;
    VoiceTracker tracker (host.api);
    tracker.Prepare (false, 44100, 128);
    AudioBus bus;
    bus.sampleCount = 128;
    bus.MakeMono();
    int frames = 0;
    // Counting is tied to the calling thread, so this measures Process() and not what the worker
    // does.
    const int count = AllocationsOf ([&] {
        for (int block = 0; block < 16; ++block)
        {
            const OstinelFrame* out = tracker.Process (bus, nullptr, nullptr);
            frames = out->numVoices;
            // Give the worker time for its frame, as the host's block period would.
            const int made = tracker.made.load();
            // Two blocks of 128 samples fill one of 256, so only odd blocks wait for a new frame.
            // The wait ends after 200 tries of at least 1 ms, so a stalled worker cannot hang the
            // test.
            for (int wait = 0; wait < 200 && (block % 2 == 1) && tracker.made.load() == made; ++wait)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });
    EXPECT_EQ (count, 0);
    // The last block carried the worker's voice, so frames really crossed between the threads.
    EXPECT_EQ (frames, 1);
}

// A module that passes its frame on, as most processing modules do after their own work.
class PassModule : public OstinelModule
{
public:
    explicit PassModule (ModuleAPI& api) : OstinelModule (api, kindOther) {}
    void ObserveFrame (OstinelFrame*) override { ++observed; }
    int observed = 0;
};

TEST (AudioThreadAllocation, HostProcessorBlocksAllocateNothingOncePrepared)
{
    test::TestHost host;
    ModuleHostProcessor processor (host.api, "Pass", 5);
    // Built with the processor's own API, so the processor has to exist first. The pointer is kept
    // to read the counter at the end.
    auto* module = new PassModule (processor.GetModuleAPI());
    processor.SetModule (module);
    AudioBus bus;
    bus.MakeMono();
    bus.sampleCount = 128;
    OstinelFrame frame;
    // One block runs uncounted, so that whatever is set up on first use is already in place.
    ProcessHostBlock (processor, bus, &frame, nullptr, 48000);
    EXPECT_EQ (AllocationsOf ([&] {
                   for (int i = 0; i < 10; ++i)
                       ProcessHostBlock (processor, bus, &frame, nullptr, 48000);
               }),
               0);
    // One block outside the counter and ten inside: the module took part in all of them.
    EXPECT_EQ (module->observed, 11);
}
} // namespace
} // namespace strumvex
