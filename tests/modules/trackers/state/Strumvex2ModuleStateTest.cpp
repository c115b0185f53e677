// The guitar tracker's module state: the "model : " and "gate : " lines it writes, the cables of its
// knobs, and the older texts it still reads.
#include "modules/trackers/TrackerRig.h"
#include "settings/ByteBuffer.h"
#include "settings/TextTreeNode.h"
#include "settings/TextTreeParser.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace strumvex
{
namespace
{
// Builds the node a module reads its settings from, with the body's lines inside one "tracker"
// block. Tests keep the returned pointer alive while LoadData refers to it.
std::unique_ptr<TextTreeNode> parseSettings (const std::string& body)
{
    const std::string text = "tracker : Tracker\n{\n" + body + "}\n";
    TextTreeParser parser (text.data(), (int) text.size());
    return parser.ParseNode();
}

// Uses EXPECT_TRUE since gtest's ASSERT macros return without a value and so can't be used in a
// function that returns a string. After a failed Save the test goes on with whatever text was
// written.
std::string saved (Strumvex2Module& module)
{
    ByteBuffer text;
    EXPECT_TRUE (module.Save (text, nullptr));
    return text.ToText();
}
} // namespace

// Each text is loaded into a new rig, so no case depends on the one before. The table also fixes
// which line wins: a model line beats "polyphony : 1", and "polyphony : 1" beats "bends : no".
TEST (Strumvex2ModuleState, LoadTakesModelAndGateAsTheTextsSayThem)
{
    // settings body, parameter 1 after Load, gate after Load (-1: the shared gate stays as it was)
    struct Case
    {
        const char* body;
        // 0 stands for Monophonic, 0.5 for SV20 and 1 for SV30. An unknown name such as SV99 gives
        // 1, as does a text with no model, polyphony or bends line.
        float model;
        float gate;
    } cases[] = {
        { "model : SV30\ngate : 0.40\n", 1.0f, 0.40f },
        { "model : SV20\n", 0.5f, -1.0f },
        { "model : Monophonic\n", 0.0f, -1.0f },
        { "model : \"SV20\"\n", 0.5f, -1.0f },
        { "model : SV99\n", 1.0f, -1.0f },
        { "polyphony : 1\nmodel : SV30\n", 1.0f, -1.0f },
        { "polyphony : 1\n", 0.0f, -1.0f },
        { "bends : no\n", 0.5f, -1.0f },
        { "polyphony : 1\nbends : no\n", 0.0f, -1.0f },
        { "polyphony : 0\nbends : yes\n", 1.0f, -1.0f },
        // Gates: every "gate" line in order, each unreadable or strange one as 0.
        { "gate : 0.25\ngate : 0.75\n", 1.0f, 0.75f },
        { "gate : loud\n", 1.0f, 0.0f },
        { "gate : 1e999\n", 1.0f, 0.0f },
        { "gate : nan\n", 1.0f, 0.0f },
        { "gate : 3\n", 1.0f, 1.0f },
        { "gate : -2\n", 1.0f, 0.0f },
        { "gate : [ 0.5, 0.6 ]\n", 1.0f, 0.0f },
        { "gate\n", 1.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        test::TrackerRig rig;
        // 0.3 is a gate no text in the table sets, so a gate left alone can be told from one that
        // was loaded.
        rig.host.api.SetGate (0.3f);
        // Starting at 0 shows that Load writes the model even when the text holds only a gate
        // line: those cases expect 1.
        rig.setModel (0.0f);
        const auto settings = parseSettings (c.body);
        ASSERT_NE (settings, nullptr) << c.body;
        LoadData load;
        load.settings = settings.get();
        EXPECT_TRUE (rig.module->Load (load)) << c.body;
        EXPECT_FLOAT_EQ ((float) rig.renderRow()[Strumvex2Module::kModel].Value(), c.model) << c.body;
        // Turns the -1 marker into the starting gate, so "model : SV20" expects 0.3 while "gate :
        // 3" expects the limit of 1.
        const float gate = c.gate < 0.0f ? 0.3f : c.gate;
        EXPECT_FLOAT_EQ (rig.host.api.GetGate(), gate) << c.body;
        // The parameter row is compared only where the text has a gate line; otherwise the check
        // covers the shared gate alone.
        if (c.gate >= 0.0f)
            EXPECT_FLOAT_EQ ((float) rig.renderRow()[Strumvex2Module::kGate].Value(), gate) << c.body;
    }
}

TEST (Strumvex2ModuleState, LoadWithoutSettingsChangesNothing)
{
    test::TrackerRig rig;
    // 0.5 differs from the 1 that a settings text without a model line would give, so falling back
    // to that default would show here.
    rig.renderRow()[Strumvex2Module::kModel].SetValue (0.5f);
    EXPECT_FALSE (rig.module->Load (LoadData {}));
    EXPECT_FLOAT_EQ ((float) rig.renderRow()[Strumvex2Module::kModel].Value(), 0.5f);
}

TEST (Strumvex2ModuleState, SaveWritesTheModelOfParameterOneAndTheGate)
{
    // Nothing is built yet in any of these: the model comes from parameter 1 alone.
    struct Case
    {
        // Need not be an exact step: 0.24 lies nearer to 0 than to 0.5 and is written as
        // Monophonic.
        float model;
        const char* text;
    } cases[] = {
        { 1.0f, "model : SV30\ngate : 0.40\n" },
        { 0.5f, "model : SV20\ngate : 0.40\n" },
        { 0.24f, "model : Monophonic\ngate : 0.40\n" },
    };
    for (const auto& c : cases)
    {
        test::TrackerRig rig;
        rig.host.api.SetGate (0.4f);
        rig.renderRow()[Strumvex2Module::kModel].SetValue (c.model);
        EXPECT_EQ (saved (*rig.module), c.text) << c.model;
        // Saving must not build an analysis as a side effect, so the code is still codeNone
        // afterwards.
        EXPECT_EQ (rig.module->GetPolyphonyCode(), Strumvex2Module::codeNone);
    }
}

// Covers the constructor's way of taking settings, where the table test above calls Load on a
// finished module.
TEST (Strumvex2ModuleState, SavedTextComesBackThroughConstruction)
{
    std::string text;
    {
        test::TrackerRig rig;
        rig.host.api.SetGate (0.4f);
        rig.renderRow()[Strumvex2Module::kModel].SetValue (1.0f);
        text = saved (*rig.module);
    }
    const auto settings = parseSettings (text);
    LoadData load;
    load.settings = settings.get();
    // This rig's gate and model are never set by hand, so the 0.4 and 1 checked below can only
    // have come from the text.
    test::TrackerRig rig (load);
    EXPECT_FLOAT_EQ ((float) rig.renderRow()[Strumvex2Module::kModel].Value(), 1.0f);
    EXPECT_FLOAT_EQ ((float) rig.renderRow()[Strumvex2Module::kGate].Value(), 0.4f);
    EXPECT_EQ (saved (*rig.module), "model : SV30\ngate : 0.40\n");
}
// Knobs cabled to rows of the MIDI Control slot (32), as host automation reaches them: each keeps its
// cable through the saved text and a new module built from it; a plain gain and floor stay unsaved.
TEST (Strumvex2ModuleState, CabledKnobsKeepTheirCablesThroughTheSavedText)
{
    // A cabled knob is written as a Cable block in place of its number. In the first case the
    // gate's 0.40 gives way to the block; in the second the gate is plain and keeps 0.40, while
    // gain and floor appear because they are cabled.
    struct Case
    {
        std::vector<std::pair<int, int>> cables; // knob, MIDI Control row
        const char* text;
    } cases[] = {
        { { { Strumvex2Module::kGate, 1 } }, "model : SV30\ngate : Cable\n{\n   host : 32   \n   parameter : 1   \n}\n" },
        { { { Strumvex2Module::kInputGain, 2 }, { Strumvex2Module::kNoiseFloor, 5 } },
          "model : SV30\ngate : 0.40\ngain : Cable\n{\n   host : 32   \n   parameter : 2   \n}\n"
          "floor : Cable\n{\n   host : 32   \n   parameter : 5   \n}\n" },
    };
    for (const auto& c : cases)
    {
        std::string text;
        {
            test::TrackerRig rig;
            rig.host.api.SetGate (0.4f);
            // The source slot and row come first, then the tracker's slot and knob. The cables are
            // made before saving, as the text is taken from the knobs' state at that moment.
            for (const auto& [knob, row] : c.cables)
                ASSERT_TRUE (rig.host.api.Connect (32, row, test::TrackerRig::kHost, knob));
            text = saved (*rig.module);
        }
        EXPECT_EQ (text, c.text);
        const auto settings = parseSettings (text);
        LoadData load;
        load.settings = settings.get();
        test::TrackerRig rig (load);
        // Taken from the second rig's player: the cable must point into the new host's rows, so
        // the check below compares addresses, not values.
        const ModulationDesc* midiControl = rig.host.services.player.GetRenderModulations (32);
        for (const auto& [knob, row] : c.cables)
        {
            const ModulationDesc& d = rig.renderRow()[knob];
            EXPECT_EQ (d.kind, ModulationDesc::SOURCED) << c.text;
            EXPECT_EQ (d.source, &midiControl[row]) << c.text;
        }
        // Saving the rebuilt module must give the same text again, so repeated saves and loads
        // don't drift.
        EXPECT_EQ (saved (*rig.module), c.text);
    }
}
} // namespace strumvex
