// The MIDI Control module's texts: its rows in the patch and the preferences file, written and read
// back, with damaged and unexpected values.
#include "modules/midi/ControlTestKit.h"
#include "ui/platform/FakeMidiInputDevices.h"

#include "settings/AppDataFolder.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
using test::ControlFixture;
using test::FakeMidiInputDevices;

// Checks that the MIDI Control rows survive as patch text and the device settings as a preferences
// file, and that bad values fall back. The order of calls matters: the fake ports and the fixture
// come first, then WritePreferences, then Make, since the module takes its devices and patch
// controllers from the file when it is built. Saved returns the row text and writes the
// preferences file as well, so ReadPreferences is called only after it. Lines removes the writer's
// padding before texts are compared.
void WritePreferences (const std::string& text, bool standalone = true)
{
    GetAppDataFolder ("Preferences");
    ASSERT_EQ (WriteAppDataTextFile (MIDIControlModule::PreferencesPath (standalone), text, true), "");
}

// The standalone and the plug-in builds use different files, chosen by the flag. A missing file
// reads as an empty string, so a comparison fails instead of crashing.
std::string ReadPreferences (bool standalone = true)
{
    return GetAppDataFolderFile ("Preferences").getChildFile (standalone ? "midicontrol.txt" : "midicontroldaw.txt").loadFileAsString().toStdString();
}

// The settings writer pads a line's end with the indentation of the next; compared without it, and
// with plain line feeds.
std::string Lines (const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        // Carriage returns are dropped before the line feed is handled, so blanks in front of
        // either kind of line end are trimmed: "a  \r\n" becomes "a\n".
        if (c == '\r')
            continue;
        if (c == '\n')
            while (! out.empty() && out.back() == ' ')
                out.pop_back();
        out += c;
    }
    return out;
}

// The number in a key is the row index plus one, whatever the row's kind. Row 5 is set to learn
// and writes no block, so the keys go from cc5 straight to strike7.
TEST (MIDIControlModuleState, DefaultRowsAreWrittenAsBlocksAndVoiceRowsByKind)
{
    ControlFixture f;
    auto& m = f.Make();
    // Sets the last row, index 9, to controller 9 with latching, which the text shows as cc10 with
    // "latch : 2". The other controller rows write no latch line.
    m.SetControllerRow (9, 9, true, 0.25f, 0.75f, -0.5f);
    m.SetLearnRow (5);
    EXPECT_EQ (Lines (f.Saved()),
               "cc1 : Modulation\n{\n   cc : 64\n   floor : 0.00\n   ceil : 0.50\n   curve : 0.00\n}\n"
               "cc2 : Modulation\n{\n   cc : 1\n   floor : 0.00\n   ceil : 0.50\n   curve : 0.00\n}\n"
               "cc3 : Modulation\n{\n   cc : 2\n   floor : 0.00\n   ceil : 0.50\n   curve : 0.00\n}\n"
               "cc4 : Modulation\n{\n   cc : 3\n   floor : 0.00\n   ceil : 0.50\n   curve : 0.00\n}\n"
               "cc5 : Modulation\n{\n   cc : 4\n   floor : 0.00\n   ceil : 0.50\n   curve : 0.00\n}\n"
               "strike7 : StrikeModulation\n{\n   floor : 0.00\n   ceil : 0.50\n   curve : 0.00\n}\n"
               "pressure8 : PressureModulation\n{\n   floor : 0.00\n   ceil : 0.50\n   curve : 0.00\n}\n"
               "brightness9 : BrightnessModulation\n{\n   floor : 0.00\n   ceil : 0.50\n   curve : 0.00\n}\n"
               "cc10 : Modulation\n{\n   cc : 9\n   latch : 2\n   floor : 0.25\n   ceil : 0.75\n   curve : -0.50\n}\n");
}

TEST (MIDIControlModuleState, RowsLoadByPositionWithDamagedValuesReadAsZero)
{
    // Holds a state text, the one row to look at and the values expected there; a row that a block
    // failed to change must still show its defaults.
    struct Case
    {
        const char* name;
        std::string state;
        int row;
        int kind, controller, latch;
        float floor, ceil, curve;
    };
    // Blocks one line per value, as the settings writer puts them.
    auto block = [] (const std::string& header, const std::string& lines) { return header + "\n{\n" + lines + "\n}\n"; };
    // Five valid blocks used as filler, to push the block under test to position 6 or, taken
    // twice, past the tenth and last row.
    std::string five;
    for (int i = 0; i < 5; ++i)
        five += block ("b : Modulation", "cc : 1");
    // A block without a cc line takes its zero-based position as the controller. At position 6
    // that is 5, which is valid, so its floor of 0.1 is loaded. At position 1 it is 0, which is
    // refused, so the whole block is skipped and the row keeps controller 64 and floor 0.
    const Case cases[] = {
        { "sole cc3 block", block ("cc3 : Modulation", "cc : 20"), 0, 110, 20, 0, 0.0f, 0.5f, 0.0f },
        { "no cc at position 6", five + block ("x : Modulation", "floor : 0.10"), 5, 110, 5, 0, 0.1f, 0.5f, 0.0f },
        { "no cc at position 1 is skipped", block ("x : Modulation", "floor : 0.10"), 0, 110, 64, 0, 0.0f, 0.5f, 0.0f },
        { "cc 128 is skipped", block ("x : Modulation", "cc : 128"), 0, 110, 64, 0, 0.0f, 0.5f, 0.0f },
        { "negative cc is skipped", block ("x : Modulation", "cc : -3"), 0, 110, 64, 0, 0.0f, 0.5f, 0.0f },
        { "latch 1 loads plain", block ("x : Modulation", "cc : 7\nlatch : 1"), 0, 110, 7, 0, 0.0f, 0.5f, 0.0f },
        { "latch 2", block ("x : Modulation", "cc : 7\nlatch : 2"), 0, 110, 7, 2, 0.0f, 0.5f, 0.0f },
        { "ceil not a number", block ("x : Modulation", "cc : 7\nceil : x"), 0, 110, 7, 0, 0.0f, 0.0f, 0.0f },
        { "ceil nan", block ("x : Modulation", "cc : 7\nceil : nan"), 0, 110, 7, 0, 0.0f, 0.0f, 0.0f },
        { "negative floor", block ("x : Modulation", "cc : 7\nfloor : -0.25"), 0, 110, 7, 0, -0.25f, 0.5f, 0.0f },
        { "later line wins", block ("x : Modulation", "cc : 7\ncurve : 0.3\ncurve : -0.4"), 0, 110, 7, 0, 0.0f, 0.5f, -0.4f },
        { "pressure", block ("p : PressureModulation", "floor : 0.2\nceil : 0.9"), 0, 2, 0, 0, 0.2f, 0.9f, 0.0f },
        { "unknown type", block ("x : Wobble", "cc : 3"), 0, 110, 64, 0, 0.0f, 0.5f, 0.0f },
        { "eleventh block ignored", five + five + block ("k : Modulation", "cc : 50"), 9, 110, 1, 0, 0.0f, 0.5f, 0.0f },
    };
    for (const auto& c : cases)
    {
        ControlFixture f;
        auto& m = f.Make (c.state);
        const auto& d = m.Row (c.row);
        EXPECT_EQ (d.kind, c.kind) << c.name;
        // Controller and latch mean something only for controller rows; for other kinds the
        // numbers in the table are fillers and are not compared.
        if (c.kind == ModulationDesc::CONTROLLER)
        {
            EXPECT_EQ (d.dataCount, c.controller) << c.name;
            EXPECT_EQ (d.mode, c.latch) << c.name;
            // The row must point at the history the processor keeps for that controller, the
            // latched one for latch 2 and the plain one otherwise. A right number with the wrong
            // pointer would follow the wrong values.
            EXPECT_EQ (d.data, c.latch == 2 ? m.GetProcessor().LatchedHistory (c.controller) : m.GetProcessor().History (c.controller)) << c.name;
        }
        EXPECT_FLOAT_EQ (d.low, c.floor) << c.name;
        EXPECT_FLOAT_EQ (d.high, c.ceil) << c.name;
        EXPECT_FLOAT_EQ (d.curve, c.curve) << c.name;
    }
}

TEST (MIDIControlModuleState, PreferencesRoundTripByteForByte)
{
    // Pads is present but not named in the preferences, so it shows that only listed devices are
    // opened.
    FakeMidiInputDevices ports ({ "Dev", "Keys", "Pads" });
    const std::string text = "midicontrol : MIDI Control\n{\n"
                             "   device : MIDI Device\n   {\n      name : \"Dev\"\n      channel : 3\n      program change : enabled\n   }\n"
                             "   device : MIDI Device\n   {\n      name : \"Keys\"\n   }\n"
                             "   prev patch : 21\n   next patch : 22\n}\n";
    ControlFixture f;
    WritePreferences (text);
    auto& m = f.Make();
    EXPECT_EQ (m.GetOpenInputNames(), (std::vector<juce::String> { "Dev", "Keys" }));
    EXPECT_EQ (m.GetTables()->ChannelOf ("Dev"), 3);
    EXPECT_TRUE (m.GetTables()->ProgramChangeOf ("Dev"));
    EXPECT_EQ (m.GetProcessor().previousPatchController.load(), 21);
    // Called for its side effect of writing the preferences file; the row text it returns is not
    // needed.
    f.Saved();
    const std::string written = ReadPreferences();
    EXPECT_EQ (Lines (written), text);

    // Read back and written again: the same bytes.
    f.module.reset();
    // The first module is gone by now, so the new one can know the settings only from the file.
    // Comparing the raw bytes also shows that the padding does not grow with each save.
    f.Make();
    f.Saved();
    EXPECT_EQ (ReadPreferences(), written);
}

TEST (MIDIControlModuleState, PreferenceValuesOutsideTheirRangesFallBack)
{
    struct Case
    {
        const char* name;
        std::string lines;
        int previous, next;
        bool fromHost;
        std::vector<juce::String> open;
    };
    // Patch controllers outside the range, or not plain numbers, fall back to 14 and 15, each on
    // its own: 127 is accepted for the previous patch while the next one keeps 15. A channel added
    // to a device name is taken off before the port is looked up, so "Dev (4)" opens "Dev".
    const Case cases[] = {
        { "prev 0, next 200", "prev patch : 0\nnext patch : 200", 14, 15, false, {} },
        { "not numbers", "prev patch : x\nnext patch : \"5\"", 14, 15, false, {} },
        { "host block in the standalone", "device : MIDI Device { name : \"MIDI control from DAW\" }", 14, 15, true, {} },
        { "channel in the name", "device : MIDI Device { name : \"Dev (4)\" }", 14, 15, false, { "Dev" } },
        { "absent device", "device : MIDI Device { name : \"Gone\" }\nprev patch : 127", 127, 15, false, {} },
    };
    FakeMidiInputDevices ports ({ "Dev" });
    for (const auto& c : cases)
    {
        ControlFixture f;
        // One file is shared by all cases, so each has to write its own text before its module is
        // made.
        WritePreferences ("midicontrol : MIDI Control\n{\n" + c.lines + "\n}\n");
        auto& m = f.Make();
        EXPECT_EQ (m.GetProcessor().previousPatchController.load(), c.previous) << c.name;
        EXPECT_EQ (m.GetProcessor().nextPatchController.load(), c.next) << c.name;
        EXPECT_EQ (m.IsFromHost(), c.fromHost) << c.name;
        EXPECT_EQ (m.GetOpenInputNames(), c.open) << c.name;
    }
}

TEST (MIDIControlModuleState, ThePluginBuildsKeepTheirOwnPreferencesAndWriteTheHostFirst)
{
    FakeMidiInputDevices ports ({ "Dev" });
    // The wrapper type makes the fixture act as a plug-in build, which selects the other
    // preferences file and adds the host as an input.
    ControlFixture f (juce::AudioProcessor::wrapperType_VST3);
    auto& m = f.Make();
    m.SelectDevice (AbstractMIDIInputModule::kAnyController);
    f.Saved();
    EXPECT_EQ (Lines (ReadPreferences (false)),
               "midicontrol : MIDI Control\n{\n   device : MIDI Device\n   {\n      name : \"MIDI control from DAW\"\n   }\n"
               "   device : MIDI Device\n   {\n      name : \"Dev\"\n   }\n   prev patch : 14\n   next patch : 15\n}\n");
    // A plug-in build must not touch the standalone's settings, so that file must not even be
    // created.
    EXPECT_FALSE (GetAppDataFolderFile ("Preferences").getChildFile ("midicontrol.txt").exists());
}

TEST (MIDIControlModuleState, QuotesAndLineBreaksInADeviceNameCannotAddSettings)
{
    // If copied as it is, this name would close its own string and block and add a "prev patch"
    // line. Without quotes and line breaks it becomes "Evil }prev patch : 99{", which stays inside
    // the quotes.
    FakeMidiInputDevices ports ({ "Evil\" }\r\nprev patch : 99\n{" });
    ControlFixture f;
    auto& m = f.Make();
    m.SelectDevice (AbstractMIDIInputModule::kAnyController);
    f.Saved();
    const std::string text = ReadPreferences();
    EXPECT_NE (text.find ("name : \"Evil }prev patch : 99{\""), std::string::npos) << text;
    // Reading the written file back is the real proof: the controller is still the default 14 and
    // not the 99 from the name.
    ControlFixture again;
    again.Make();
    EXPECT_EQ (again.module->GetProcessor().previousPatchController.load(), 14);
}

TEST (MIDIControlModuleState, AnUnwritablePreferencesFileIsShownAndTheRowsAreStillSaved)
{
    ControlFixture f;
    auto& m = f.Make();
    // A plain file takes the place of the folder, so nothing can be created beneath it. The folder
    // has to be deleted first, because a file cannot replace it while it exists.
    const juce::File blocker = GetAppDataFolderFile ("").getChildFile ("Preferences");
    blocker.deleteRecursively();
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));
    // The failed write must not cost the patch its rows, so the returned text is checked as well
    // as the message.
    const std::string saved = f.Saved();
    EXPECT_EQ (saved.rfind ("cc1 : Modulation", 0), 0u);
    EXPECT_EQ (f.moduleApi.GetPatchName(), "Could not write file: " + blocker.getChildFile ("midicontrol.txt").getFullPathName().toStdString());
    (void) m;
}
} // namespace
} // namespace strumvex
