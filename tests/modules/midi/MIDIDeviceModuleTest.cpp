// The MIDI Device module fed from input ports on threads of their own: held notes as voices merged
// into the passing frame, learning and latching controller rows, which inputs it lists and opens,
// and its state text.
#include "modules/midi/MIDIDeviceModule.h"
#include "modules/midi/MidiTestFrames.h"
#include "modules/midi/platform/FakeMidiInputDevices.h"

#include "modules/common/ModuleHostFakes.h"
#include "modules/framework/api/SecretModuleAPI.h"
#include "settings/ByteBuffer.h"
#include "settings/TextTreeParser.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
using test::FakeMidiInputDevices;

constexpr PluginHostID kHost = 40;

struct Fixture
{
    explicit Fixture (const std::string& state = {}) : host (juce::AudioProcessor::wrapperType_Standalone), moduleApi (&host.api, kHost)
    {
        if (! state.empty())
        {
            const std::string slot = "MIDI Device : MIDIDeviceProcessor\n{\n" + state + "\n}\n";
            TextTreeParser parser (slot.data(), (int) slot.size());
            tree = parser.ParseNode();
        }
        load.settings = tree.get();
        module = std::make_unique<MIDIDeviceModule> (moduleApi, nullptr, load);
    }
    OstinelFrame& Block()
    {
        host.services.player.PublishRow (kHost);
        OstinelFrame* out = module->ProcessFrame (&input);
        module->ObserveFrame (out);
        return *out;
    }
    std::string Saved()
    {
        ByteBuffer text;
        module->Save (text, nullptr);
        std::string lines;
        for (char c : text.ToText())
            if (c != ' ')
                lines += c;
        return lines;
    }

    juce::ScopedJuceInitialiser_GUI messageThread;
    test::TestHost host;
    SecretModuleAPI moduleApi;
    std::unique_ptr<TextTreeNode> tree;
    LoadData load;
    std::unique_ptr<MIDIDeviceModule> module;
    OstinelFrame input;
};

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
    Fixture f;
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

    ports.Send ("Keys", { On (60, 0) });   // velocity 0 ends the note
    f.input = sequence.Next ({});
    EXPECT_TRUE (Notes (f.Block()).empty());
}

TEST (MIDIDeviceModule, ANoteThatMakesNoVoiceLeavesTheOthersAlone)
{
    FakeMidiInputDevices ports ({ "Keys" });
    Fixture f;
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

TEST (MIDIDeviceModule, AWaitingRowLearnsTheNextControllerAndTheWheelShowsIt)
{
    FakeMidiInputDevices ports ({ "Keys" });
    Fixture f;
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
    Fixture f;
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
    Fixture f;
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

TEST (MIDIDeviceModule, StateKeepsTheDeviceAndTheShownControllerRows)
{
    FakeMidiInputDevices ports ({ "Keys" });
    {
        Fixture f;
        f.module->SelectDevice ("Keys");
        f.module->SetControllerRow (0, 3, false);
        f.module->SetControllerRow (2, 9, true);
        f.module->SetLearnRow (1);
        f.module->SetControllerRow (5, 20, false);   // not shown, not saved
        EXPECT_EQ (f.Saved(), "device:\"Keys\"\ncc1:Modulation\n{\ncc:3\n}\ncc3:Modulation\n{\ncc:9\nlatch:2\n}\n");
    }
    Fixture loaded ("device : \"Keys\"\ncc1 : Modulation\n{\ncc : 3\n}\ncc3 : Modulation\n{\ncc : 9\nlatch : 2\n}\n"
                    "x : Modulation\n{\ncc : 300\n}\n");
    EXPECT_EQ (loaded.module->GetOpenInputNames(), (std::vector<juce::String> { "Keys" }));
    EXPECT_EQ (loaded.module->Row (0).dataCount, 3);
    EXPECT_EQ (loaded.module->Row (1).dataCount, 9);   // the second block sets the second row
    EXPECT_EQ (loaded.module->Row (1).mode, 2);
    EXPECT_EQ (loaded.module->Row (2).dataCount, 2);   // cc 300 keeps the row

    FakeMidiInputDevices quoted ({ "A\"B" });
    Fixture f;
    f.module->SelectDevice ("A\"B\nC");
    EXPECT_EQ (f.Saved().substr (0, 16), "device:\"ABC\"\ncc1");
}
} // namespace
} // namespace strumvex
