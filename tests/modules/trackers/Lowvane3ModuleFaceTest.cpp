// The "Lowvane 3" face on recorded draw lists: knob captions and value texts, the grey gate knob while the
// block's salience would open the gate, the title, the help picture and the two wheels.
#include "modules/trackers/Lowvane3Module.h"
#include "modules/trackers/ResonatorTrackerRig.h"
#include "modules/framework/drawing/Texture.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
using Rig = test::ResonatorTrackerRig<Lowvane3Module>;

const Sprite kLowvaneFace (400, 300);

// Runs one draw of the module and leaves its records in the rig's moduleApi for drawnGrey to read.
// No block is analysed here, so whatever state the face depends on must be set up before the call.
void drawLowvane (Rig& rig)
{
    MouseState mouse;
    // Records of an earlier draw would otherwise be searched along with this one's.
    rig.moduleApi.ClearDrawRecords();
    rig.module->Draw (kLowvaneFace, mouse, nullptr);
}

// Finds the texture by pointer identity, not by content. A texture that was not drawn fails the
// test through the expectation and returns false, so a false result alone does not prove the knob
// was drawn in colour.
bool drawnGrey (Rig& rig, const Texture* texture)
{
    bool found = false, grey = false;
    for (const auto& record : rig.moduleApi.GetDrawRecords())
        if (record.texture == texture)
        {
            found = true;
            // With several records of the same texture the last one decides.
            grey = record.colour == CanvasColor::FromBytes (128, 128, 128, 255);
        }
    EXPECT_TRUE (found);
    return grey;
}
} // namespace

TEST (Lowvane3ModuleFace, KnobTexturesCarryTheirCaptionsAndValueTexts)
{
    // A null valueText means that no "dB" may appear on the knob. The gain rows pin both ends and
    // the middle: 0 gives -10dB, 0.5 gives 0dB and 1 gives 10dB.
    struct Case
    {
        int parameter;
        float value;
        const char* caption;
        const char* valueText;
    } cases[] = {
        { 2, 0.0f, "INPUT GAIN", "-10dB" },
        { 2, 0.5f, "INPUT GAIN", "0dB" },
        { 2, 1.0f, "INPUT GAIN", "10dB" },
        { 8, 0.0f, "NOISE FLOOR", "-90dB" },
        { 8, 1.0f, "NOISE FLOOR", "-70dB" },
        { 6, 0.3f, "GATE", nullptr },
        { 0, 0.3f, "?", nullptr },
    };
    for (const auto& c : cases)
    {
        // A new rig for each row keeps one row's parameter value out of the next.
        Rig rig;
        rig.renderRow()[c.parameter].SetValue (c.value);
        Texture* texture = rig.moduleApi.CreateTexture (1);
        rig.module->RenderParameterTexture (c.parameter, texture, false);
        EXPECT_TRUE (texture->ContainsText (c.caption)) << c.parameter << " " << c.value;
        if (c.valueText != nullptr)
            EXPECT_TRUE (texture->ContainsText (c.valueText)) << c.parameter << " " << c.value;
        else
            EXPECT_FALSE (texture->ContainsText ("dB")) << c.parameter;
    }
    // Parameter 4 has no knob picture: rendering it must leave the texture empty.
    Rig rig;
    Texture* texture = rig.moduleApi.CreateTexture (1);
    rig.module->RenderParameterTexture (4, texture, false);
    EXPECT_TRUE (texture->IsEmpty());
}

TEST (Lowvane3ModuleFace, TheGateKnobIsGreyExactlyWhileTheBlocksSalienceExceedsAFifthOfTheGate)
{
    // Quiet enough that a gate above five times its salience stays below 1.
    const auto tone = test::HarmonicTone (41.2, 48000, 0.3, 0.01);
    const std::vector<float> silence (tone.size(), 0.0f);
    // material, gate relative to five times the block's maximum salience (-1 below, 0 at 0, +1 above), grey
    const struct
    {
        const std::vector<float>* x;
        int gate;
        bool grey;
    } cases[] = { { &tone, -1, true }, { &tone, 1, false }, { &silence, 0, false } };
    for (const auto& c : cases)
    {
        Rig rig;
        rig.module->PrepareWorker (48000);
        // Only whole blocks of 128 are fed; a shorter remainder is dropped.
        for (size_t s = 0; s + 128 <= c.x->size(); s += 128)
            rig.analyse (c.x->data() + s);
        const float most = rig.module->GetMaximumSalience();
        // The silent row needs a salience of exactly 0, so that with the gate at 0 the two sides
        // are equal and the knob must stay ungreyed: the comparison is strict.
        EXPECT_EQ (most > 0.0f, c.x == &tone);
        // 5.5 is 5 times 1.1, the highest gate set below, so the knob value stays under 1.
        ASSERT_LT (most * 5.5f, 1.0f);
        // With a maximum salience of 0.1 the gate becomes 0.45 or 0.55. A fifth of that is 0.09,
        // which the salience exceeds, or 0.11, which it does not.
        rig.renderRow()[Lowvane3Module::kGate].SetValue (c.gate == 0 ? 0.0f : most * 5.0f * (c.gate < 0 ? 0.9f : 1.1f));
        for (int p : { Lowvane3Module::kInputGain, Lowvane3Module::kGate })
            rig.module->RenderParameterTexture (p, rig.module->GetParameterTexture (p), false);
        drawLowvane (rig);
        EXPECT_EQ (drawnGrey (rig, rig.module->GetParameterTexture (Lowvane3Module::kGate)), c.grey) << c.gate;
        EXPECT_FALSE (drawnGrey (rig, rig.module->GetParameterTexture (Lowvane3Module::kInputGain))) << "only the gate";
    }
}

TEST (Lowvane3ModuleFace, FaceTitleHelpPictureAndWheels)
{
    Rig rig;
    rig.module->RenderFace ("Lowvane 3");
    EXPECT_TRUE (rig.module->GetFaceTexture()->ContainsText ("VELMORA"));
    const auto look = rig.module->GetApperance();
    EXPECT_EQ (look.width, 2.0f);
    EXPECT_EQ (look.colour, ColorGrey (0.3f));

    // RenderFace has already run, yet the help picture is still empty: the first draw fills it.
    EXPECT_TRUE (rig.module->GetHelpTexture()->IsEmpty());
    drawLowvane (rig);
    EXPECT_FALSE (rig.module->GetHelpTexture()->IsEmpty());
    EXPECT_TRUE (rig.module->GetLowestNoteTexture()->ContainsText ("E1 BASS"));
    EXPECT_TRUE (rig.module->GetWheelTexture()->ContainsText ("DUOPHONIC"));
    rig.module->GetLowestNoteSelector().DoAction (1);
    // Cleared after the choice, so that the single draw that follows must bring the drawn index to
    // the chosen item.
    rig.module->GetLowestNoteSelector().initialised = false;
    drawLowvane (rig);
    EXPECT_EQ (rig.module->GetLowestNoteSelector().currentlyDrawnIndex, 1);
}
} // namespace strumvex
