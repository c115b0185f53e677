// A slot's blocks on the audio thread, under the audio-thread guard: once its processor has been
// prepared, nothing allocates, takes a lock that waits, starts a thread or makes a blocking call. A
// hosted plug-in's own doings (its framework's wrapper allocates in its blocks) are left to it; the
// host's side of every block is counted.
#include "SlotTestSupport.h"

#include "common/AudioThreadGuard.h"
#include "modules/framework/hosting/ExternalVSTProcessor.h"
#include "modules/midi/ExternalVSTModule.h"

#include <gtest/gtest.h>

namespace strumvex::test
{
namespace
{
// Events of ten blocks after the first (which prepares the processor and makes the bus's buffers),
// voices starting and ending and the main switch moved half-way; each block runs between.
template <typename Between>
int eventsOfBlocks (SlotRig& rig, Between&& between)
{
    MonoBus block;
    OstinelFrame in, empty;
    in.AddVoice (31, -1, 48, 20.0f, false);
    rig.manager.Process (block.bus, 0, 48000, &in, nullptr);
    return OnAudioThread ([&] {
        for (int i = 1; i <= 10; ++i)
        {
            if (i == 5)
                rig.setProcessingValue (3, 0, 0.5f);
            between (i);
            block.fill (0.3f);
            rig.manager.Process (block.bus, i, 48000, i % 2 == 0 ? &in : &empty, nullptr);
            rig.manager.AcceptsStringAudio (3);
        }
    });
}
} // namespace

TEST (SlotAudioThread, AGainSlotDoesNothingTheAudioThreadMustNot)
{
    SlotRig rig;
    rig.setProcessingValue (3, 0, 1.0f);
    ASSERT_EQ (rig.load ("Gain"), "");
    EXPECT_EQ (eventsOfBlocks (rig, [] (int) {}), 0) << AudioThreadGuard::Report();
}

// A VST3 plug-in, its gain turned through a learned knob in every block: the host's side (the module,
// the slot and the framework's hosting wrapper) allocates nothing. The framework's VST3 host takes
// locks of its own in every block: its event lists' (only the audio thread takes them, so they never
// wait), and, with a parameter change, the message manager's, to ask whether this is the message
// thread: a learned knob that stays put adds nothing to a block. (Its VST 2 host makes a channel table on the heap in every block for a plug-in that
// declares 32 channels or more, as the test plug-in's VST 2 wrapper does, so that format is not
// checked here.)
#ifdef STRUMVEX_GAIN_ECHO_BUNDLE
TEST (SlotAudioThread, AHostedPluginsBlocksAllocateNothingOnTheHostsSide)
{
    if (! AudioThreadGuard::Counts())
        GTEST_SKIP() << "the sanitizer's runtime owns the allocator";
    SlotRig rig;
    const auto description = DescriptionOfBundle (STRUMVEX_GAIN_ECHO_BUNDLE);
    ASSERT_EQ (description.name, "Gain Echo");
    ASSERT_EQ (rig.loadOnLoaderThread (description), "");
    auto processor = rig.manager.GetProcessor();
    auto* external = dynamic_cast<ExternalVSTProcessor*> (processor.get());
    ASSERT_NE (external, nullptr);
    auto* module = dynamic_cast<ExternalVSTModule*> (external->GetModule());
    ASSERT_NE (module, nullptr);
    rig.publishParameters (3);
    rig.setProcessingValue (3, 0, 1.0f);
    ASSERT_TRUE (AudioThreadGuard::ExcuseLibrary ("Gain Echo.so"));
    const int unlearned = eventsOfBlocks (rig, [] (int) {});
    // The knob learned and cabled to a source that holds still.
    module->AssignParameter (0, 0, "Gain", 0.5f);
    rig.publishParameters (3);
    rig.setProcessingValue (3, 0, 1.0f);
    ModulationDesc steady (ModulationDesc::CONSTANT);
    steady.SetValue (0.75f);
    auto& knob = rig.host.services.player.processing[3 * 100 + ExternalVSTModule::kFirstMapped];
    knob.kind = ModulationDesc::SOURCED;
    knob.source = &steady;
    const int learned = eventsOfBlocks (rig, [] (int) {});
    EXPECT_EQ (learned, unlearned) << AudioThreadGuard::Report();
    // The cable taken off again: the face's values go through.
    rig.publishParameters (3);
    rig.setProcessingValue (3, 0, 1.0f);

    eventsOfBlocks (rig, [&] (int i) { module->GetParameterQueue().Push (0, (float) i / 10.0f); });
    const int allocations = AudioThreadGuard::Allocations();
    const auto report = AudioThreadGuard::Report();
    AudioThreadGuard::ExcuseLibrary ("");
    EXPECT_EQ (allocations, 0) << report;
    // The last value reached the plug-in.
    EXPECT_NEAR (external->GetInstance()->getParameters()[0]->getValue(), 1.0f, 1e-6f);

    processor.reset();
    ASSERT_EQ (rig.load ("Gain"), "");
    rig.engine.Update();
}
#endif
} // namespace strumvex::test
