// The guitar tracker's face on recorded draw lists: the two wheels, the knob textures and the loud-input
// colour of the gain knob.
#include "modules/trackers/TrackerRig.h"
#include "modules/framework/drawing/Texture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace strumvex
{
namespace
{
using FaceRig = test::TrackerRigWith<test::RecordingModuleAPI>;

// Both helpers below use this one size, so a fraction of the face given to strumvex2At lands on
// the control that draw laid out there.
const Sprite kStrumvex2Face (400, 300);

void draw (FaceRig& rig, MouseState mouse = {})
{
    // Records pile up from draw to draw unless cleared, and a test must see those of its own frame
    // alone.
    rig.moduleApi.ClearDrawRecords();
    rig.module->Draw (kStrumvex2Face, mouse, nullptr);
}

// Turns fractions of the face into whole pixels, so (0.3, 0.70) on the 400 by 300 face is about
// (120, 210).
MouseState strumvex2At (float fx, float fy)
{
    MouseState m;
    m.mx = (int) (fx * kStrumvex2Face.ww);
    m.my = (int) (fy * kStrumvex2Face.hh);
    return m;
}
} // namespace

TEST (Strumvex2ModuleFace, LowestStringWheelFollowsTheHostNoteWithinItsNames)
{
    FaceRig rig;
    auto& wheel = rig.module->GetStringTuningSelector();
    // host string note, selected index
    const std::pair<int, int> cases[] = { { 28, 0 }, { 36, 0 }, { 40, 4 }, { 71, 35 }, { 80, 35 } };
    // Item 0 is note 36 and item 35 is note 71, so the index is the note less 36, held within 0 to
    // 35: 40 gives 4, 28 gives 0 and 80 gives 35. No draw comes between setting the note and
    // asking for the index.
    for (const auto& [note, index] : cases)
    {
        rig.host.api.SetStringTuning (0, note);
        EXPECT_EQ (wheel.SelectedIndex(), index) << note;
    }
    EXPECT_EQ (wheel.GetItemName (0), "C2");
    EXPECT_EQ (wheel.GetItemName (4), "E2");
    EXPECT_EQ (wheel.GetItemName (13), "C#3");
    EXPECT_EQ (wheel.GetItemName (35), "B4");
    // Item 36 would be note 72, one past the last name, and reads as a dash.
    EXPECT_EQ (wheel.GetItemName (36), "-");

    rig.host.api.SetStringTuning (0, 28);
    draw (rig);
    EXPECT_TRUE (rig.module->GetTuningTexture()->ContainsText ("C2"));
    EXPECT_EQ (wheel.currentlyDrawnIndex, 0);

    // 80 names an item the wheel does not offer: it stays where it was.
    rig.host.api.SetStringTuning (0, 80);
    // Clearing the flag makes this draw count as a first one. The position must still be the 0
    // left by the draw at note 28, although SelectedIndex answers 35 for note 80.
    wheel.initialised = false;
    draw (rig);
    EXPECT_DOUBLE_EQ (wheel.scroller.GetPosition(), 0.0);

    // Item 2 is note 36 + 2 = 38, which has to reach both the host's tuning and the module's own
    // copy.
    wheel.DoAction (2);
    EXPECT_EQ (rig.host.api.GetStringTuning (0), 38);
    EXPECT_EQ (rig.module->GetStringNote (0), 38);
}

TEST (Strumvex2ModuleFace, ChoosingAModelStoresItsValueAndReleasesACable)
{
    FaceRig rig;
    auto& tables = rig.host.services.player.tables;
    // The source holds 0.9, well away from the 0.5 that item 1 stores, so a write that went
    // through the cable to its source would show.
    tables.GetRow (5)[3].SetValue (0.9f);
    ModulationDesc cable = ModulationDesc::Generic (ModulationDesc::SOURCED);
    cable.source = &tables.GetRow (5)[3];
    cable.sourceHost = 5;
    cable.sourceParameter = 3;
    // Without a cable in place the check that the kind is no longer SOURCED would pass for
    // nothing.
    ASSERT_TRUE (tables.SetModulation (FaceRig::kHost, Strumvex2Module::kModel, cable));

    rig.module->GetPolyphonySelector().DoAction (1);
    const ModulationDesc& model = rig.renderRow()[Strumvex2Module::kModel];
    EXPECT_NE (model.kind, ModulationDesc::SOURCED);
    EXPECT_FLOAT_EQ ((float) model.Value(), 0.5f);
    EXPECT_FLOAT_EQ ((float) tables.GetRow (5)[3].Value(), 0.9f) << "the cable's source keeps its value";
    EXPECT_EQ (rig.module->GetPolyphonySelector().SelectedIndex(), 1);

    // The fifth entry asks for an index past the last model.
    const char* names[] = { "Monophonic", "No Bends", "Expressive", "Experimental", "-" };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (rig.module->GetPolyphonySelector().GetItemName (i), names[i]);

    // Hovering the wheel explains the model.
    draw (rig, strumvex2At (0.3f, 0.70f));
    // An assertion, because back() on an empty vector is undefined.
    ASSERT_FALSE (rig.moduleApi.infoTexts.empty());
    EXPECT_EQ (rig.moduleApi.infoTexts.back(), std::make_pair (std::string ("Polyphonic tracking with no bends"), false));
}

TEST (Strumvex2ModuleFace, KnobTexturesCarryTheirCaptionsAndValues)
{
    // The noise floor runs from -90 to -70 dB and the gain reads 20 dB times the value, so 0.5
    // shows 10dB. A null valueText means that no dB figure may appear.
    struct Case
    {
        int parameter;
        float value;
        const char* caption;
        const char* valueText;
    } cases[] = {
        { 8, 0.0f, "NOISE FLOOR", "-90dB" },
        { 8, 1.0f, "NOISE FLOOR", "-70dB" },
        { 2, 0.5f, "INPUT GAIN", "10dB" },
        { 2, 0.0f, "INPUT GAIN", "0dB" },
        { 6, 0.3f, "GATE", nullptr },
    };
    for (const auto& c : cases)
    {
        FaceRig rig;
        rig.renderRow()[c.parameter].SetValue (c.value);
        Texture* texture = rig.moduleApi.CreateTexture (1);
        rig.module->RenderParameterTexture (c.parameter, texture, false);
        EXPECT_TRUE (texture->ContainsText (c.caption)) << c.parameter << " " << c.value;
        if (c.valueText != nullptr)
            EXPECT_TRUE (texture->ContainsText (c.valueText)) << c.parameter << " " << c.value;
        else
            EXPECT_FALSE (texture->ContainsText ("dB")) << c.parameter;
    }
    FaceRig rig;
    Texture* texture = rig.moduleApi.CreateTexture (1);
    // Parameter 4 gets no knob picture, so the texture passed in must stay empty.
    rig.module->RenderParameterTexture (4, texture, false);
    EXPECT_TRUE (texture->IsEmpty());
}

TEST (Strumvex2ModuleFace, TheGainKnobTurnsRedAboveMinusSixDbfs)
{
    // input sample value, red expected
    const std::pair<float, bool> cases[] = { { 0.9f, true }, { 0.45f, false }, { 0.0f, false } };
    for (const auto& [value, red] : cases)
    {
        FaceRig rig;
        // Has to precede the block: without a rate the module drops the block and its level stays
        // 0, so the knob could not turn red.
        rig.module->PrepareWorker (48000);
        std::vector<float> x (256, value);
        // The RMS of a constant block is its value: 0.9 is about -0.9 dBFS and 0.45 about -6.9,
        // either side of the limit near 0.5.
        rig.analyse (x.data());
        draw (rig);
        const Texture* gainTexture = rig.module->GetParameterTexture (Strumvex2Module::kInputGain);
        bool found = false;
        for (const auto& record : rig.moduleApi.GetDrawRecords())
        {
            if (record.texture != gainTexture)
                continue;
            // Guards against a face that never drew the knob, where the colour check would not run
            // at all.
            found = true;
            const bool isRed = record.colour.a == 255 && record.colour.r == 208 && record.colour.g == 64 && record.colour.b == 64;
            EXPECT_EQ (isRed, red) << value;
        }
        EXPECT_TRUE (found) << value;
        // Only the knob is tinted.
        for (const auto& record : rig.moduleApi.GetDrawRecords())
            if (record.texture == rig.module->GetParameterTexture (Strumvex2Module::kGate))
                EXPECT_NE (record.colour.r, 208) << value;
    }
}
} // namespace strumvex
