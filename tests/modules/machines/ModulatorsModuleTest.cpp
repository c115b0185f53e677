/*
 * Checks a module that owns four modulators: their saved form, their kinds, the cables into their
 * inputs and the values they produce. Parameters 0 to 3 of the host's row are the modulators, and
 * four input parameters for each follow from 4 on. Tests edit the drawing row through selectors,
 * SetModulatorPoint or Connect. LinkInputs then ties a modulator to its inputs, and publishing the
 * rows makes the result visible on the processing side.
 */
#include "modules/machines/ModulatorsModule.h"

#include "modules/common/MachineTestKit.h"
#include "modules/framework/modulation/EngineBeatClock.h"

#include <gtest/gtest.h>

namespace strumvex::test
{
namespace
{
using D = ModulationDesc;

// The search resumes one character after each hit, so overlapping hits count too: "aa" occurs
// twice in "aaa".
int occurrences (const std::string& text, const std::string& piece)
{
    int n = 0;
    for (size_t at = text.find (piece); at != std::string::npos; at = text.find (piece, at + 1))
        ++n;
    return n;
}

std::unique_ptr<ModulatorsModule> makeOn (MachineHost& host, const std::string& text)
{
    return makeMachine<ModulatorsModule> (host, text);
}

TEST (Modulators, AFreshModuleSavesFourBlocksWithThreeValuesAndReloadsEqual)
{
    MachineHost host;
    auto module = makeMachine<ModulatorsModule> (host);
    const std::string text = savedText (*module);
    EXPECT_EQ (occurrences (text, " : Modulator"), 4) << text;
    for (const char* kind : { "kind : Strike", "kind : Pressure", "kind : Brightness", "kind : Wobble" })
        EXPECT_EQ (occurrences (text, kind), 1) << kind;
    EXPECT_EQ (occurrences (text, "y0 : "), 4);
    EXPECT_EQ (occurrences (text, "y1 : "), 4);
    EXPECT_EQ (occurrences (text, "y2 : "), 4);
    EXPECT_EQ (occurrences (text, "y3 : "), 0);
    // Wobble is the fourth modulator, and its row entry points at a noise table that belongs to
    // the module. The reloaded module must likewise point at its own table and not at the first
    // one's.
    EXPECT_EQ (host.drawingRow()[3].noiseTable, module->NoiseTable());

    MachineHost other;
    auto again = makeOn (other, text);
    EXPECT_EQ (savedText (*again), text);
    EXPECT_EQ (other.drawingRow()[3].noiseTable, again->NoiseTable());
}

TEST (Modulators, ACabledInputSavesAsACableBlockAndReconnects)
{
    MachineHost host;
    auto module = makeMachine<ModulatorsModule> (host);
    // Input 1 of modulator 2 is parameter 4 + 2 * 4 + 1 = 13, the index read back below.
    ASSERT_TRUE (host.api.Connect (5, 0, host.hostId, module->InputParameter (2, 1)));
    const std::string text = savedText (*module);
    EXPECT_NE (text.find ("y1 : Cable"), std::string::npos) << text;

    MachineHost other;
    auto again = makeOn (other, text);
    // The cable is saved by host and parameter number, so it can be restored in another host even
    // though no module was built for host 5.
    const ModulationSourcePosition source = other.api.FindModulationSource (other.drawingRow()[13]);
    EXPECT_EQ (source.host, 5);
    EXPECT_EQ (source.parameter, 0);
    EXPECT_EQ (savedText (*again), text);
}

// The order of the blocks picks the modulator, not their keys, and a fifth block is left over.
// Point names map to fields: y0 is scale, x1 is attackTime and y3 is curve. The unknown key zz is
// skipped. Kind names are case-sensitive, and an unknown one such as "Sourced" gives ZERO, the
// same as "Off".
TEST (Modulators, LoadTakesTheFirstFourBlocksAndReadsEveryKindName)
{
    MachineHost host;
    auto module = makeOn (host, "a : Modulator { kind : Sawtooth\ny0 : 0.25 }\n"
                                "b : Modulator { kind : Staccato }\n"
                                "c : Modulator { y0 : 0.5 }\n"
                                "d : Modulator { kind : ADSR\nx1 : 0.4\ny3 : 0.7\nzz : 3 }\n"
                                "e : Modulator { kind : Sine }\n");
    const D* row = host.drawingRow();
    EXPECT_EQ (row[0].kind, D::SAW);
    EXPECT_FLOAT_EQ (row[0].scale, 0.25f);
    EXPECT_EQ (row[1].kind, D::STACCATO);
    EXPECT_EQ (module->GetSelector (1).SelectedIndex(), 0) << "Staccato has no wheel item";
    EXPECT_EQ (row[2].kind, D::BRIGHTNESS) << "a block without kind leaves its modulator";
    EXPECT_EQ (row[3].kind, D::ADSR);
    EXPECT_FLOAT_EQ (row[3].attackTime, 0.4f);
    EXPECT_FLOAT_EQ (row[3].curve, 0.7f);

    // clang-format off
    const std::pair<const char*, int> names[] = { { "Off", D::ZERO }, { "Scalar", D::ZERO }, { "Sawtooth", D::SAW },
                                                  { "Mux", D::MUX }, { "Sourced", D::ZERO }, { "sine", D::ZERO } };
    // clang-format on
    for (const auto& [name, kind] : names)
        EXPECT_EQ (ModulatorsModule::ParseModulationKind (name), kind) << name;
}

TEST (Modulators, ChoosingAKindRemovesTheInputCables)
{
    MachineHost host;
    auto module = makeMachine<ModulatorsModule> (host);
    // Parameter 13 is input 1 of modulator 2, the modulator whose kind changes next.
    ASSERT_TRUE (host.api.Connect (5, 0, host.hostId, 13));
    module->GetSelector (2).DoAction (8);
    EXPECT_EQ (host.drawingRow()[2].kind, D::SINE);
    EXPECT_EQ (host.drawingRow()[13].kind, D::NONE);
    // A source host of -1 means that no cable is attached.
    EXPECT_EQ (host.api.FindModulationSource (host.drawingRow()[13]).host, -1);
    EXPECT_EQ (module->GetSelector (2).SelectedIndex(), 8);
    EXPECT_EQ (module->GetSelector (2).GetItemName (11), "INVERT");
}

TEST (Modulators, ASineAtFrequencyZeroMakesOneCyclePerSixteenBeatsThroughACable)
{
    MachineHost host;
    auto module = makeMachine<ModulatorsModule> (host);
    module->GetSelector (0).DoAction (8);
    D& sine = host.drawingRow()[0];
    // Point 0 sets the frequency, while the heights of points 1 and 2 set the two ends of the
    // swing, 0.2 and 0.8.
    ModulatorsModule::SetModulatorPoint (sine, D::SINE, 0, 0.0f, 0.0f);
    ModulatorsModule::SetModulatorPoint (sine, D::SINE, 1, 0.5f, 0.2f);
    ModulatorsModule::SetModulatorPoint (sine, D::SINE, 2, 0.5f, 0.8f);
    module->LinkInputs (0);
    ASSERT_TRUE (host.api.Connect (host.hostId, 0, 7, 3));
    // The cable is read from the processing side, so the rows are published after both the linking
    // and the connecting.
    host.publishRows();
    const D& cable = host.host.api.GetProcessModulations (7)[3];
    // The values follow 0.5 - 0.3 * cos (2 * pi * beat / 16): 0.2 at beat 0, 0.5 at beat 4, 0.8 at
    // beat 8 and back to 0.2 at beat 16.
    const std::pair<double, float> expected[] = { { 0.0, 0.2f }, { 4.0, 0.5f }, { 8.0, 0.8f }, { 12.0, 0.5f }, { 16.0, 0.2f } };
    for (const auto& [beat, value] : expected)
    {
        PublishEngineBeatClock (beat);
        EXPECT_NEAR (cable.Value(), value, 1.0e-4) << beat;
    }
    PublishEngineBeatClock (4.0);
}

// Each case moves one point of a fresh description and then reads attackTime, scale and low. A
// field the point does not control keeps its starting value of 0.25, 1.0 or 0.5. Limits depend on
// the kind: a height of -0.5 becomes 0 for WOBBLE but stays for STRIKE, and ADSR raises -0.3 to
// 0.01. EXP_ENVELOPE_B pins its heights, so 0.7 becomes 0.01 at point 0 and 0.2 becomes 1 at point
// 1.
TEST (Modulators, PointsAreClampedToTheirKindsRanges)
{
    struct Case
    {
        int kind, point;
        float x, y;
        float x1, y0, y1;
    };
    const Case cases[] = {
        { D::ADSR, 1, 1.7f, 1.4f, 1.0f, 1.0f, 1.0f },
        { D::ADSR, 1, -0.3f, -0.2f, 0.01f, 1.0f, 0.01f },
        { D::WOBBLE, 0, 0.0f, -0.5f, 0.25f, 0.0f, 0.5f },
        { D::STRIKE, 0, 0.0f, -0.5f, 0.25f, -0.5f, 0.5f },
        { D::STRIKE, 1, -1.0f, 2.0f, 0.0f, 1.0f, 1.0f },
        { D::EXP_ENVELOPE_B, 0, 0.0f, 0.7f, 0.25f, 0.01f, 0.5f },
        { D::EXP_ENVELOPE_B, 1, 0.5f, 0.2f, 0.5f, 1.0f, 1.0f },
        { D::STACCATO, 0, 0.3f, 0.3f, 0.25f, 1.0f, 0.5f },
    };
    for (const auto& c : cases)
    {
        D d = D::Generic (D::ZERO);
        ModulatorsModule::SetModulatorPoint (d, c.kind, c.point, c.x, c.y);
        EXPECT_EQ (d.kind, c.kind);
        EXPECT_FLOAT_EQ (d.attackTime, c.x1) << c.kind << " " << c.point;
        EXPECT_FLOAT_EQ (d.scale, c.y0) << c.kind << " " << c.point;
        EXPECT_FLOAT_EQ (d.low, c.y1) << c.kind << " " << c.point;
    }
}

TEST (Modulators, ACableBackIntoItsOwnModulatorIsNotLinked)
{
    MachineHost host;
    auto module = makeMachine<ModulatorsModule> (host);
    module->GetSelector (0).DoAction (7); // a fresh MUX without links yet
    // Connect accepts the loop. It is LinkInputs that leaves the looping input null, while the
    // input without a cable is still linked to its own row entry.
    ASSERT_TRUE (host.api.Connect (host.hostId, 0, host.hostId, 4));
    module->LinkInputs (0);
    const D& mux = host.drawingRow()[0];
    EXPECT_EQ (mux.scaleInput, nullptr);
    EXPECT_EQ (mux.lowInput, &host.drawingRow()[5]);
    // With the loop cut, the stored scale of 1.0 stands in for the first input: (1.0 + 0.5) / 2 =
    // 0.75.
    EXPECT_NEAR (mux.Value(), (1.0 + 0.5) / 2.0, 1.0e-6) << "evaluation ends with the stored values";
}

TEST (Modulators, ObservedAgeUsesADefaultRateBeforePrepareAndTheWobbleGoesWithTheModule)
{
    MachineHost host;
    {
        auto module = makeMachine<ModulatorsModule> (host);
        OstinelFrame frame;
        addVoice (frame, 1, 60);
        stepVoices (frame);
        module->ObserveFrame (&frame);
        // One step makes the voice one block old, and 128 samples at the default 44100 Hz last
        // about 2.90 ms. The same age at 48000 Hz gives about 2.67 ms.
        EXPECT_NEAR (module->ObservedAgeMs(), 128.0 / 44100.0 * 1000.0, 1.0e-9);
        module->Prepare (false, 48000, 128);
        module->ObserveFrame (&frame);
        EXPECT_NEAR (module->ObservedAgeMs(), 128.0 / 48.0, 1.0e-9);
    }
    // The host's row outlives the module, so destruction has to clear the entry or it would keep
    // pointing at a freed noise table.
    EXPECT_EQ (host.drawingRow()[3].kind, D::ZERO);
    EXPECT_EQ (host.drawingRow()[3].noiseTable, nullptr);
}
} // namespace
} // namespace strumvex::test
