// The knob captions and value texts of the transformers and the retuning module, and a headless
// draw of each face.
#include "modules/machines/ChordShifterModule.h"
#include "modules/machines/RetuningModule.h"
#include "modules/machines/StringRetuningModule.h"
#include "modules/machines/TransposeModule.h"

#include "modules/common/MachineTestKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace strumvex::test
{
namespace
{
using Make = std::function<std::unique_ptr<OstinelModule> (ModuleAPI&)>;

// Wraps the constructor of one module class in a common function type, so that a table can list
// different classes side by side. The empty LoadData leaves each module at its defaults.
template <typename Module>
Make maker()
{
    return [] (ModuleAPI& api) { return std::make_unique<Module> (api, LoadData()); };
}
} // namespace

TEST (TransformerFaces, KnobsShowTheirCaptionAndSignedAmount)
{
    struct Case
    {
        const char* name;
        Make make;
        int parameter;
        float value;
        std::vector<std::string> texts;
    };
    // Values are knob positions from 0 to 1. For string semitones 22 / 48 stands for 22 - 24 = -2,
    // and for cents 0.9 stands for 90 - 50 = +40. Zero is shown without a sign, and a muted
    // shifter knob shows X. The retuning knobs start at E, so parameter 7, seven semitones higher,
    // is B.
    const Case cases[] = {
        { "transposer semitones", maker<TransposeModule>(), 1, 1.0f, { "SEMITONES", "+12" } },
        { "transposer cents", maker<TransposeModule>(), 2, 0.0f, { "CENTS", "-50" } },
        { "transposer octaves", maker<TransposeModule>(), 3, 0.25f, { "OCTAVES", "-1" } },
        { "shifter heel", maker<ChordShifterModule>(), 2, 0.2f, { "SEMITONES", "-8" } },
        { "shifter muted toe", maker<ChordShifterModule>(), 19, 0.0f, { "SEMITONES", "X" } },
        { "shifter middle", maker<ChordShifterModule>(), 8, 0.5f, { "SEMITONES", "0" } },
        { "string semitones", maker<StringRetuningModule>(), 8, 22.0f / 48.0f, { "SEMITONES", "-2" } },
        { "string cents", maker<StringRetuningModule>(), 14, 0.9f, { "CENTS", "+40" } },
        { "degree of twelve", maker<RetuningModule>(), 0, 0.5f, { "E" } },
        { "degree of twelve, sharp", maker<RetuningModule>(), 7, 1.0f, { "B" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MachineHost host;
        auto module = c.make (host.api);
        // No publish is needed, because the knobs are drawn from the drawing row.
        host.drawingRow()[c.parameter].SetValue (c.value);
        Texture* texture = module->GetParameterTexture (c.parameter);
        module->RenderParameterTexture (c.parameter, texture, true);
        // The whole list is compared, so a missing, extra or reordered text fails too.
        EXPECT_EQ (textsOf (texture), c.texts);
    }
}

TEST (TransformerFaces, RetuningDegreesShowOffOrTheirDistanceInCents)
{
    MachineHost host;
    RetuningModule retuning (host.api, LoadData());
    retuning.SetNotesInScale (19);
    // With 19 notes one step is 1200 / 19 = 63.16 cents. Degree 2 would lie at 126, but the
    // position 0.75 raises it by half a step: 2.5 * 63.16 = 157.9, shown as 158.
    host.drawingRow()[2].SetValue (0.75f);
    // A low of 0 turns the degree off, which is shown as x instead of a distance.
    host.drawingRow()[4].low = 0.0f;
    const std::pair<int, const char*> cases[] = { { 0, "0" }, { 1, "63" }, { 2, "158" }, { 4, "x" } };
    for (const auto& [degree, text] : cases)
    {
        Texture* texture = retuning.GetParameterTexture (degree);
        retuning.RenderParameterTexture (degree, texture, false);
        EXPECT_EQ (firstTextOf (texture), text) << degree;
    }
}

// Each face shows its title and the knobs of its own parameters (each drawn into its texture), with the
// pointer up and pressed on it.
TEST (TransformerFaces, EveryFaceDrawsHeadless)
{
    // The set holds the parameter numbers expected as knobs on the face. Numbers left out, such as
    // 1 on the chord shifter or 0 on the transposer, are not looked for.
    struct Case
    {
        const char* name;
        Make make;
        std::set<int> knobs;
    };
    const Case cases[] = {
        { "transposer", maker<TransposeModule>(), { 1, 2, 3 } },
        { "chord shifter", maker<ChordShifterModule>(), { 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 } },
        { "string retuning", maker<StringRetuningModule>(), { 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 } },
        { "retuning", maker<RetuningModule>(), { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MachineHost host;
        auto module = c.make (host.api);
        module->RenderFace ("Title");
        EXPECT_EQ (textsOf (module->GetTitleTexture()), std::vector<std::string> { "Title" });
        // The knob textures are filled before the face is drawn, since Draw only places them and
        // the check for blank knobs below reads their content. All 20 parameters are rendered,
        // including those without a knob in the table.
        for (int p = 0; p < 20; ++p)
            module->RenderParameterTexture (p, module->GetParameterTexture (p), false);
        MouseState mouse;
        mouse.mx = 150;
        mouse.my = 200;
        for (const bool pressed : { false, true })
        {
            // Both flags are set together, which is the first frame of a click.
            mouse.pressed = pressed ? 1 : 0;
            mouse.justPressed = pressed ? 1 : 0;
            // Cleared for each pass, so that knobs recorded with the pointer up can't count for
            // the pressed one.
            host.api.ClearDrawRecords();
            module->Draw (Sprite (300, 400), mouse, nullptr);
            std::set<int> shown;
            // A draw record is matched to its knob by the texture pointer. The null check keeps a
            // record without a texture from matching a parameter that has none.
            for (const Sprite& record : host.api.GetDrawRecords())
                for (const int p : c.knobs)
                    if (record.texture != nullptr && record.texture == module->GetParameterTexture (p))
                    {
                        shown.insert (p);
                        EXPECT_GT (record.texture->GetLayer (0).GetSize(), 0) << "knob " << p << " is drawn blank";
                    }
            // Comparing whole sets makes a failure list the knobs that were drawn, which shows the
            // missing ones.
            EXPECT_EQ (shown, c.knobs) << (pressed ? "pressed" : "up");
        }
    }
}
} // namespace strumvex::test
