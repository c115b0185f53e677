// The base tracker's face on recorded draw lists: its caption, the wheel's names, the knob captions
// and the help text over each knob.
#include "modules/trackers/BowedTrackerRig.h"

#include "modules/framework/drawing/Texture.h"
#include "modules/trackers/FinalTracker3Module.h"
#include "modules/trackers/FinalTrackerModule.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
const Sprite kBaseFace (400, 300);

// Takes fractions of the face rather than pixels, so the positions in the test don't depend on the
// sprite's size. The casts drop any part of a pixel.
MouseState faceAt (float fx, float fy)
{
    MouseState m;
    m.mx = (int) (fx * kBaseFace.ww);
    m.my = (int) (fy * kBaseFace.hh);
    return m;
}
} // namespace

TEST (BaseTrackerModuleFace, CaptionsWheelNamesAndTheHelpOverEachKnob)
{
    // The default rig is the bowed tracker and the second one is type 20, so both kinds of stage
    // get rendered.
    test::BowedTrackerRig rig, bass (20);
    rig.module->RenderFace ("Arcvane 3");
    EXPECT_TRUE (rig.module->GetFaceTexture()->ContainsText ("VELMORA"));
    // The base's face ends with the stage's: a grey panel over the stage's own texture, each time.
    bass.module->RenderFace ("Lowvane");
    // Each module builds just one kind of stage, so each has to be asked through its own getter;
    // the other one returns null.
    for (Texture* own : { rig.module->GetFinalStage3()->GetOwnFaceTexture(), bass.module->GetFinalStage()->GetOwnFaceTexture() })
    {
        ASSERT_NE (own, nullptr);
        EXPECT_GT (own->GetLayer (0).GetSize(), 0);
    }
    // Rendering adds to the stage's layer instead of clearing it first, so a second identical pass
    // must exactly double its size.
    const int once = rig.module->GetFinalStage3()->GetOwnFaceTexture()->GetLayer (0).GetSize();
    rig.module->RenderFace ("Arcvane 3");
    EXPECT_EQ (rig.module->GetFinalStage3()->GetOwnFaceTexture()->GetLayer (0).GetSize(), 2 * once);

    const std::pair<int, const char*> captions[] = { { 0, "?" }, { 2, "INPUT GAIN" }, { 6, "GATE" }, { 8, "NOISE FLOOR" } };
    for (const auto& [parameter, caption] : captions)
    {
        Texture* texture = rig.module->GetParameterTexture (parameter);
        ASSERT_NE (texture, nullptr);
        rig.module->RenderParameterTexture (parameter, texture, false);
        EXPECT_TRUE (texture->ContainsText (caption)) << caption;
    }

    // A spot near the top edge, away from the three knob positions below. The wheel's name is put
    // in its texture by Draw, so Draw has to run before parameter 3 is checked.
    MouseState away = faceAt (0.5f, 0.05f);
    rig.module->Draw (kBaseFace, away, nullptr);
    EXPECT_TRUE (rig.module->GetParameterTexture (3)->ContainsText ("C2 CELLO"));

    struct Case
    {
        float x, y;
        const char* help;
    };
    const Case cases[] = {
        { 0.25f, 0.66f, "Leave this at 0 dB and use the gain on your interface instead! Make sure you can play the full "
                        "dynamic range, but without clipping." },
        { 0.75f, 0.88f, "Notes will trigger when the indicator is above the gate. Set this low for low latency and high "
                        "responsiveness." },
        { 0.25f, 0.88f, "Set input gain first. Experimental: Below this noise floor, notes will not be tracked." },
    };
    for (const auto& c : cases)
    {
        MouseState over = faceAt (c.x, c.y);
        rig.module->Draw (kBaseFace, over, nullptr);
        EXPECT_TRUE (rig.module->GetOverlayTexture()->ContainsText (c.help)) << c.help;
    }
    // The last case's help was drawn just before this, so it is the text that would linger if the
    // overlay were not renewed on each Draw.
    rig.module->Draw (kBaseFace, away, nullptr);
    EXPECT_FALSE (rig.module->GetOverlayTexture()->ContainsText (cases[2].help));
}
} // namespace strumvex
