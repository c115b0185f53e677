// "MIDI Instrument": MIDI channels become voices with bend, pressure and brightness; a channel's new
// note replaces its voice; the frame's limit; the queue's limit; messages from a (fake) MIDI port.
#include "ExternalTrackerRig.h"

#include "modules/framework/api/RenderComponentInterface.h"
#include "modules/framework/drawing/KeyState.h"
#include "modules/framework/hosting/BuiltInProcessors.h"
#include "ui/View.h"
#include "ui/platform/FakeMidiInputDevices.h"
#include "modules/trackers/TrackerProcessors.h"

#include <gtest/gtest.h>

namespace strumvex::test
{
using juce::MidiMessage;

// Follows one voice through its whole life on channel 3, one block per step. The rig queues the
// messages and the module handles them in the block that follows, so each frame already shows
// their effect.
TEST (ExternalTrackerModule, ANoteBendsWithTheWheelAndEndsAtItsNoteOff)
{
    ExternalTrackerRig rig;
    OstinelFrame* frame = rig.Block ({ MidiMessage::noteOn (3, 60, (juce::uint8) 100) });
    ASSERT_NE (frame, nullptr);
    EXPECT_EQ (frame->flags, ExternalTrackerModule::kFlags);
    ASSERT_EQ (frame->numVoices, 1);
    const int id = frame->voices[0].id;
    // The voice is in the frame of the very block that took its note-on, and that block counts as
    // its first.
    EXPECT_EQ (frame->voices[0].age, 1);
    EXPECT_EQ (frame->voices[0].GetPitch(), 60.0f);
    // Until channel pressure arrives, the level is the note-on's velocity, unscaled.
    EXPECT_EQ (frame->voices[0].GetNewestLevel(), 100.0f);
    // A MIDI voice belongs to no string.
    EXPECT_EQ (frame->voices[0].stringIndex, -1);
    EXPECT_EQ (rig.module->GetChannelVoice (3), id);

    // The wheel rests at 8192, so 12288 is 4096 of 8192 steps up, half the upward range. The pitch
    // rises from 60 to 84, which makes the full range 48 semitones. Controller 74 sets the
    // brightness, its top value 127 giving 1.0, and the pressure of 40 takes the place of the
    // velocity as level.
    frame = rig.Block ({ MidiMessage::pitchWheel (3, 12288), MidiMessage::controllerEvent (3, 74, 127),
                         MidiMessage::channelPressureChange (3, 40) });
    ASSERT_EQ (frame->numVoices, 1);
    EXPECT_EQ (frame->voices[0].id, id);
    EXPECT_EQ (frame->voices[0].GetPitch(), 84.0f);
    EXPECT_EQ (frame->voices[0].GetNewestLevel(), 40.0f);
    EXPECT_EQ (frame->voices[0].GetNewestBrightness(), 1.0f);
    EXPECT_EQ (rig.module->GetDisplay().count, 1);
    EXPECT_EQ (rig.module->GetDisplay().pitches[0], 84.0f);

    // Another channel's wheel moves nothing here; the note-off ends the voice.
    frame = rig.Block ({ MidiMessage::pitchWheel (4, 0) });
    EXPECT_EQ (frame->voices[0].GetPitch(), 84.0f);
    frame = rig.Block ({ MidiMessage::noteOff (3, 60) });
    EXPECT_EQ (frame->numVoices, 0);
    // 0 stands for a channel that holds no voice.
    EXPECT_EQ (rig.module->GetChannelVoice (3), 0);
}

TEST (ExternalTrackerModule, ASecondNoteOnReplacesItsChannelsVoice)
{
    ExternalTrackerRig rig;
    OstinelFrame* frame = rig.Block ({ MidiMessage::noteOn (1, 40, (juce::uint8) 90), MidiMessage::noteOn (2, 45, (juce::uint8) 90) });
    ASSERT_EQ (frame->numVoices, 2);
    const int first = frame->voices[0].id;
    // The old voice of channel 1 leaves the frame and the new one joins at the end, so the index
    // of a voice may change from block to block while its id does not.
    frame = rig.Block ({ MidiMessage::noteOn (1, 43, (juce::uint8) 70) });
    ASSERT_EQ (frame->numVoices, 2);
    EXPECT_EQ (frame->voices[0].note, 45) << "the other channel's voice moves down, in order";
    EXPECT_EQ (frame->voices[1].note, 43);
    EXPECT_NE (frame->voices[1].id, first);
    // A note-on of velocity 0 is a note-off.
    frame = rig.Block ({ MidiMessage::noteOn (1, 43, (juce::uint8) 0) });
    ASSERT_EQ (frame->numVoices, 1);
    EXPECT_EQ (frame->voices[0].note, 45);
}

TEST (ExternalTrackerModule, ANinthNoteTakesAnIdButMakesNoVoice)
{
    ExternalTrackerRig rig;
    std::vector<MidiMessage> eight;
    for (int c = 1; c <= 8; ++c)
        eight.push_back (MidiMessage::noteOn (c, 40 + c, (juce::uint8) 80));
    // Channels 1 to 8 hold notes 41 to 48 and fill the frame.
    ASSERT_EQ (rig.Block (eight)->numVoices, 8);
    const int before = NextVoiceId();
    OstinelFrame* frame = rig.Block ({ MidiMessage::noteOn (9, 70, (juce::uint8) 80), MidiMessage::noteOn (10, 1, (juce::uint8) 80) });
    EXPECT_EQ (frame->numVoices, 8);
    EXPECT_EQ (rig.module->GetChannelVoice (9), 0);
    // NextVoiceId itself takes an id: the two refused notes took before + 1 and before + 2, so
    // this call gets before + 3.
    EXPECT_EQ (NextVoiceId(), before + 3) << "both refused notes took an id";
    // Notes 0 and 1 make no voice even with room.
    frame = rig.Block ({ MidiMessage::noteOff (1, 41), MidiMessage::noteOn (11, 1, (juce::uint8) 80) });
    EXPECT_EQ (frame->numVoices, 7);
}

TEST (ExternalTrackerModule, AFullQueueDropsItsOldestMessage)
{
    // With 1999 more messages the queue holds exactly 2000 and the note-on survives. With 2000
    // more, the 2001st pushes out the oldest, which is the note-on, and no voice appears.
    for (const int extra : { 1999, 2000 })
    {
        ExternalTrackerRig rig;
        rig.module->QueueMessage (MidiMessage::noteOn (1, 60, (juce::uint8) 80));
        for (int i = 0; i < extra; ++i)
            rig.module->QueueMessage (MidiMessage::controllerEvent (2, 1, i % 128));
        EXPECT_EQ (rig.module->GetQueuedMessages(), std::min (1 + extra, 2000));
        const int voices = rig.Block()->numVoices;
        EXPECT_EQ (voices, extra == 1999 ? 1 : 0) << 1 + extra << " messages";
    }
}

TEST (ExternalTrackerModule, MessagesFromAMidiPortBecomeVoices)
{
    // Declared ahead of the rig, so the ports outlive the module that listens to them.
    FakeMidiInputDevices ports ({ "Guitar Pickup" });
    ExternalTrackerRig rig;
    rig.module->SelectDevice ("Guitar Pickup");
    ASSERT_EQ (ports.Send ("Guitar Pickup", { MidiMessage::noteOn (6, 52, (juce::uint8) 64), MidiMessage::pitchWheel (6, 4096) }), 1);
    OstinelFrame* frame = rig.Block();
    ASSERT_EQ (frame->numVoices, 1);
    // 4096 lies 4096 steps below the wheel's centre, half the downward range, hence 24 semitones
    // down.
    EXPECT_EQ (frame->voices[0].GetPitch(), 52.0f - 24.0f);
    // Messages of no channel (system messages) are passed over.
    ports.Send ("Guitar Pickup", { MidiMessage::midiClock(), MidiMessage::noteOff (6, 52) });
    EXPECT_EQ (rig.Block()->numVoices, 0);
}

TEST (ExternalTrackerModule, FaceOpensTheDeviceListAndChoosesTheTracking)
{
    struct KeepingRender : RenderComponentInterface
    {
        int GetRedrawMode() const override { return 0; }
        // The render takes ownership of each view it is handed.
        void OpenView (View* view) override { views.emplace_back (view); }
        int32_t GetFrameNumber() const override { return 0; }
        std::vector<std::unique_ptr<View>> views;
    } render;
    // The rig is destroyed before the render declared above it, so views still held at the end
    // would outlive their module.
    ExternalTrackerRig rig;
    auto& tracking = rig.module->GetTrackingSelector();
    EXPECT_EQ (tracking.GetItemName (0), "Hardware MIDI");
    EXPECT_EQ (tracking.GetItemName (1), "Strumvex");
    tracking.DoAction (1);
    EXPECT_EQ (tracking.SelectedIndex(), 1);

    MouseState mouse;
    KeyState keys;
    rig.module->DrawWithKeys (Sprite (400, 300), mouse, keys, &render);
    EXPECT_TRUE (render.views.empty());
    // The request is a flag that the next draw takes up: it opens one view and lowers the flag, so
    // later draws do not open another.
    rig.module->deviceViewRequested.store (true);
    rig.module->DrawWithKeys (Sprite (400, 300), mouse, keys, &render);
    EXPECT_EQ (render.views.size(), 1u);
    EXPECT_FALSE (rig.module->deviceViewRequested.load());
    render.views.clear(); // the views go before the module they show
}

TEST (ExternalTrackerModule, TheNameMakesItsProcessor)
{
    RegisterTrackerProcessors();
    TestHost host;
    QuietLogger logger;
    // Host, logger and engine are declared before the processor and so outlive it.
    OstinelEngine engine { logger };
    juce::PluginDescription description;
    juce::String error;
    auto processor = CreateBuiltInProcessor (host.api, "MIDI Instrument", LoadData {}, engine, 1, description, error);
    ASSERT_NE (processor, nullptr) << error;
    // The factory returns a base pointer, so the cast checks which class the name really made.
    EXPECT_NE (dynamic_cast<ExternalTrackerProcessor*> (processor.get()), nullptr);
    EXPECT_EQ (host.api.GetInstrumentKind(), 10);
}
} // namespace strumvex::test
