// The MIDI Device module fed from input ports on threads of their own: held notes as voices merged
// into the passing frame, learning and latching controller rows, which inputs it lists and opens,
// and its device choice.
#include "modules/midi/DeviceTestKit.h"
#include "modules/midi/MidiTestFrames.h"
#include "ui/platform/FakeMidiInputDevices.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
using test::FakeMidiInputDevices;
using DeviceFixture = test::DeviceFixture;

std::vector<int> Notes (const OstinelFrame& frame)
{
    std::vector<int> notes;
    for (int v = 0; v < frame.numVoices; ++v)
        notes.push_back (frame.voices[v].note);
    return notes;
}

juce::MidiMessage On (int note, int velocity = 100)
{
    return juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity);
}

juce::MidiMessage Off (int note)
{
    return juce::MidiMessage::noteOff (1, note);
}

TEST (MIDIDeviceModule, HeldNotesBecomeVoicesBesideTheIncomingOnes)
{
    FakeMidiInputDevices ports ({ "Keys" });
    DeviceFixture f;
    f.module->SelectDevice ("Keys");
    test::FrameSequence sequence;
    f.input = sequence.Next ({ { 7, 40, 40.0f, 0 } });
    f.input.controllers = { { 11, 64 } };
    ports.Send ("Keys", { On (60, 90) });
    const auto& first = f.Block();
    EXPECT_EQ (Notes (first), (std::vector<int> { 40, 60 }));
    EXPECT_EQ (first.controllers, f.input.controllers);
    const int id = first.voices[1].id;
    EXPECT_EQ (first.voices[1].startLevel, 90.0f);
    EXPECT_EQ (first.voices[1].GetPitch(), 60.0f);

    // Pressed again without a release: a new voice under a new id replaces the first.
    ports.Send ("Keys", { On (60, 50) });
    f.input = sequence.Next ({ { 7, 40, 40.0f, 0 } });
    const auto& again = f.Block();
    ASSERT_EQ (Notes (again), (std::vector<int> { 40, 60 }));
    EXPECT_NE (again.voices[1].id, id);
    EXPECT_EQ (again.voices[1].startLevel, 50.0f);

    ports.Send ("Keys", { On (60, 0) }); // velocity 0 ends the note
    f.input = sequence.Next ({});
    EXPECT_TRUE (Notes (f.Block()).empty());
}

TEST (MIDIDeviceModule, ANoteThatMakesNoVoiceLeavesTheOthersAlone)
{
    FakeMidiInputDevices ports ({ "Keys" });
    DeviceFixture f;
    f.module->SelectDevice ("Keys");
    std::vector<juce::MidiMessage> eight;
    for (int n = 60; n < 68; ++n)
        eight.push_back (On (n));
    ports.Send ("Keys", eight);
    EXPECT_EQ (f.Block().numVoices, 8);
    // A ninth note and a note below 2 are refused; their note-offs end nothing.
    ports.Send ("Keys", { On (70), On (1), Off (70), Off (1) });
    const auto& frame = f.Block();
    EXPECT_EQ (Notes (frame), (std::vector<int> { 60, 61, 62, 63, 64, 65, 66, 67 }));
    ports.Send ("Keys", { Off (67), On (70) });
    EXPECT_EQ (Notes (f.Block()), (std::vector<int> { 60, 61, 62, 63, 64, 65, 66, 70 }));
}

// Raw bytes from a port are not bound to seven bits: a note or controller number above 127 is no
// note or controller. Each one below would stand for a held note or a mapped controller if its top
// bit were dropped (200 for 72, 188 for 60, 192 for 64), so it must leave them alone.
TEST (MIDIDeviceModule, NoteAndControllerNumbersAbove127FromRawBytesAreIgnored)
{
    FakeMidiInputDevices ports ({ "Keys" });
    DeviceFixture f;
    f.module->SelectDevice ("Keys");
    f.module->SetControllerRow (0, 64, false);
    ports.Send ("Keys", { On (60), On (72), juce::MidiMessage::controllerEvent (1, 64, 32) });
    ASSERT_EQ (Notes (f.Block()), (std::vector<int> { 60, 72 }));
    const double row = f.module->Row (0).Value();

    const juce::MidiMessage raw[] = {
        juce::MidiMessage (0x90, 200, 100),
        juce::MidiMessage (0x80, 200, 0),
        juce::MidiMessage (0x90, 188, 0),
        juce::MidiMessage (0x80, 255, 64),
        juce::MidiMessage (0x90, 128, 90),
        juce::MidiMessage (0xB0, 192, 127),
    };
    for (const auto& m : raw)
    {
        SCOPED_TRACE (m.getDescription().toStdString() + " bytes " + juce::String::toHexString (m.getRawData(), m.getRawDataSize()).toStdString());
        ports.Send ("Keys", { m });
        EXPECT_EQ (Notes (f.Block()), (std::vector<int> { 60, 72 }));
        EXPECT_EQ (f.module->Row (0).Value(), row);
    }
    // The held notes still end by their own note-offs.
    ports.Send ("Keys", { Off (60), Off (72) });
    EXPECT_TRUE (Notes (f.Block()).empty());
}

TEST (MIDIDeviceModule, AWaitingRowLearnsTheNextControllerAndTheWheelShowsIt)
{
    FakeMidiInputDevices ports ({ "Keys" });
    DeviceFixture f;
    f.module->SelectDevice ("Keys");
    auto& wheel = f.module->GetWheel (1);
    wheel.DoAction (0);
    EXPECT_EQ (f.module->Row (1).Value(), 1.0);
    f.Block();
    ports.Send ("Keys", { juce::MidiMessage::controllerEvent (3, 7, 127) });
    f.Block();
    EXPECT_EQ (wheel.GetItemName (wheel.SelectedIndex()), "CC 007");
    EXPECT_EQ (f.module->Row (1).Value(), 1.0);
    EXPECT_EQ (f.module->Row (0).dataCount, 64);
}

TEST (MIDIDeviceModule, ALatchedPedalRowFlipsOnPressesOnly)
{
    FakeMidiInputDevices ports ({ "Keys" });
    DeviceFixture f;
    f.module->SelectDevice ("Keys");
    f.module->SetControllerRow (0, 64, true);
    const int pedal[] = { 127, 0, 127, 0 };
    const double expected[] = { 1.0, 1.0, 0.0, 0.0 };
    for (int i = 0; i < 4; ++i)
    {
        ports.Send ("Keys", { juce::MidiMessage::controllerEvent (1, 64, pedal[i]) });
        f.Block();
        EXPECT_EQ (f.module->Row (0).Value(), expected[i]) << i;
    }
}

TEST (MIDIDeviceModule, ProductPortsAreNeverOpenedAndOnlyPrefixesHideThem)
{
    FakeMidiInputDevices ports ({ "Keys", "sTRUMVEX x", "My Strumvex Port", "Pads" });
    DeviceFixture f;
    EXPECT_EQ (f.module->GetDeviceNames(),
               (std::vector<std::string> { "No MIDI Controller", "Keys", "My Strumvex Port", "Pads", "Any MIDI Controller" }));
    f.module->GetDeviceSelector().DoAction (2);
    EXPECT_EQ (f.module->GetDeviceName(), "My Strumvex Port");
    EXPECT_TRUE (f.module->GetOpenInputNames().empty());
    EXPECT_EQ (f.module->GetDeviceSelector().SelectedIndex(), 2);
    f.module->GetDeviceSelector().DoAction (4);
    EXPECT_EQ (f.module->GetOpenInputNames(), (std::vector<juce::String> { "Keys", "My Strumvex Port", "Pads" }));

    // Under "Any" a changed list opens again: a new port is taken in.
    ports.SetNames ({ "Keys", "Drums" });
    f.module->PollDeviceList();
    EXPECT_EQ (f.module->GetOpenInputNames(), (std::vector<juce::String> { "Keys", "Drums" }));
}

} // namespace
} // namespace strumvex
