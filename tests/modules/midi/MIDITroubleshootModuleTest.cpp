// The troubleshooter shows what its encoder sends on channels 1..8: note, bend, velocity, pressure
// and CC 74 per channel, placed over the note columns of its face.
#include "modules/midi/MIDITroubleshootModule.h"
#include "modules/midi/MidiTestFrames.h"

#include "modules/common/ModuleHostFakes.h"
#include "modules/framework/api/SecretModuleAPI.h"
#include "modules/framework/voice/AudioBus.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
using test::FrameSequence;
using test::TestVoice;

constexpr PluginHostID kTroubleshootHost = 12;

// Runs one troubleshooter without an engine: the constructor prepares it for 128-sample blocks and
// publishes its modulation row, so a test can call Block at once.
struct TroubleshootFixture
{
    TroubleshootFixture() : moduleApi (&host.api, kTroubleshootHost), module (moduleApi, nullptr)
    {
        bus.sampleCount = 128;
        module.Prepare (false, 48000, 128);
        Publish();
    }
    void Publish()
    {
        host.services.player.PublishRow (kTroubleshootHost);
    }
    ModulationDesc* RenderRow() { return host.services.player.GetRenderModulations (kTroubleshootHost); }
    // Builds the next frame of the sequence, then calls ProcessFrame before Process on that same
    // frame. The frame is kept in a member, so the returned pointer can be compared with &input
    // after the call; the next Block overwrites it.
    OstinelFrame* Block (const std::vector<TestVoice>& voices)
    {
        input = sequence.Next (voices);
        module.ProcessFrame (&input);
        return module.Process (bus, &input, nullptr);
    }
    // Declaration order matters: moduleApi takes the address of host.api and module takes
    // moduleApi, so each must be built before its user and destroyed after it.
    test::TestHost host;
    SecretModuleAPI moduleApi;
    MIDITroubleshootModule module;
    AudioBus bus;
    FrameSequence sequence;
    OstinelFrame input;
};

TEST (MIDITroubleshootModule, ShowsAQuarterToneAboveNote52OnChannel2)
{
    TroubleshootFixture f;
    // The voices pass on unchanged.
    EXPECT_EQ (f.Block ({ { 1, 52, 52.5f, 0 } }), &f.input);
    const auto& entry = f.module.Entry (2);
    EXPECT_EQ (entry.note, 52);
    // Bend reads in semitones from the note: pitch 52.5 less note 52 gives 0.5.
    EXPECT_NEAR (entry.bend, 0.5f, 0.01f);
    EXPECT_GT (entry.velocity, 0.0f);
    EXPECT_NEAR (f.module.RingCentre (2).x, 0.656f, 0.001f);
    for (int c : { 1, 3, 4, 5, 6, 7, 8 })
        EXPECT_EQ (f.module.Entry (c).note, 0) << c;
}

TEST (MIDITroubleshootModule, ChannelsAboveEightAreNotShown)
{
    {
        // The second voice on string 0 gets channel 9.
        TroubleshootFixture f;
        // Both voices name string 0. The first takes channel 2 and is shown; the second falls
        // outside the eight entries, which leaves a count of 1.
        f.Block ({ { 1, 52, 52.0f, 0 }, { 2, 57, 57.0f, 0 } });
        int shown = 0;
        for (int c = 1; c <= 8; ++c)
            shown += f.module.Entry (c).note != 0 ? 1 : 0;
        EXPECT_EQ (shown, 1);
        EXPECT_EQ (f.module.Entry (2).note, 52);
    }
    {
        TroubleshootFixture f;
        f.module.GetFormatSelector().DoAction (0);
        // The wheel index counts from 0, so 8 selects channel 9.
        f.module.GetChannelSelector().DoAction (8); // channel 9
        f.Publish();
        f.Block ({ { 1, 52, 52.0f, 0 } });
        f.Block ({ { 1, 52, 52.0f, 0 } });
        for (int c = 1; c <= 8; ++c)
            EXPECT_EQ (f.module.Entry (c).note, 0) << c;
    }
}

TEST (MIDITroubleshootModule, ANoteOffEndsTheNoteButKeepsTheChannelsExpression)
{
    TroubleshootFixture f;
    // Brightness and pressure start above zero, so finding brightness unchanged after the note-off
    // cannot pass merely because it was zero all along.
    f.RenderRow()[AbstractMIDIOutputModule::kBrightness].SetValue (0.5f);
    f.RenderRow()[AbstractMIDIOutputModule::kPressure].SetValue (0.25f);
    f.Publish();
    f.Block ({ { 1, 52, 52.5f, 0 } });
    // Copied by value, because the next block changes the entry.
    const auto before = f.module.Entry (2);
    EXPECT_GT (before.brightness, 0.0f);
    EXPECT_GT (before.pressure, 0.0f);
    f.Block ({});
    const auto& after = f.module.Entry (2);
    EXPECT_EQ (after.note, 0);
    EXPECT_EQ (after.bend, before.bend);
    EXPECT_EQ (after.brightness, before.brightness);
}
} // namespace
} // namespace strumvex
