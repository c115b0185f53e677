/*
 * Checks what the widget drawing routines put into their draw lists, without rendering anything. A
 * test draws a widget into a texture or list, decodes the recorded bytes into commands with their
 * current colour, filters these by opcode or text, and compares coordinates, angles and colours.
 * By the layers read here, layer 0 holds the colour drawing, layer 1 the relief and layer 2 the
 * light. Coordinates are relative to the widget, so 0.5,0.5 is its centre and y grows downwards.
 */
#include "modules/framework/drawing/SecretTexture.h"
#include "modules/framework/drawing/drawlist/DrawListReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace strumvex
{
namespace
{
constexpr float pi = 3.14159265358979323846f;

// One decoded command with the solid colour that was current when it was drawn.
struct Decoded
{
    int op = 0;
    CanvasColor colour;
    // The command's leading bytes read as floats, at most nine. For commands with text or other
    // payload the later entries may be payload bytes, so only the fields an opcode really has mean
    // anything.
    std::vector<float> f;
    std::string text;
    // For a light ring this is its mode, which follows the floats as a single byte.
    uint8_t lastByte = 0;
    DrawCommand raw;
};

// Walks the list once and turns colour state into a property of each command, so tests can ask for
// a command's colour without tracking what came before it. SetColor commands themselves are left
// out of the result; gradient commands stay in.
std::vector<Decoded> decode (const DrawList& list)
{
    std::vector<Decoded> out;
    DrawListReader reader (list);
    DrawCommand c;
    CanvasColor current;
    while (reader.Next (c))
    {
        if (c.Op() == DrawOp::SetColor)
        {
            current = c.Colour();
            continue;
        }
        Decoded d;
        d.op = c.Op();
        d.colour = current;
        d.raw = c;
        // Float i ends at byte 1 + 4 * (i + 1), after the one opcode byte. A 21 byte command thus
        // yields five floats, since the sixth would end at 25.
        for (int i = 0; i < 9 && 1 + 4 * (i + 1) <= c.Size(); ++i)
            d.f.push_back (c.Float (i));
        d.text = std::string (c.Text());
        d.lastByte = c.ByteAt (c.Size() - 1);
        out.push_back (d);
    }
    // A truncated walk would end early and look like a shorter list, so it is reported here
    // instead of as a puzzling count in the caller.
    EXPECT_FALSE (reader.IsTruncated());
    return out;
}

std::vector<Decoded> only (const std::vector<Decoded>& commands, int op)
{
    std::vector<Decoded> out;
    for (const auto& c : commands)
        if (c.op == op)
            out.push_back (c);
    return out;
}

// Gives the first match as a pointer into the vector passed in, or null. The vector must outlive
// the pointer: tests that use it over several statements keep the decoded list in a variable,
// while one-line uses read the colour before the temporary goes away.
const Decoded* findText (const std::vector<Decoded>& commands, const std::string& text)
{
    for (const auto& c : commands)
        if (c.op == DrawOp::Text && c.text == text)
            return &c;
    return nullptr;
}

// Clockwise angle from 12 o'clock of a point seen from a centre, in 0..2 pi.
float clockAngle (float x, float y, float cx, float cy)
{
    // The arguments are x first and y negated, which turns the usual angle into a clock: straight
    // above gives atan2 (0, d) = 0 and straight right gives pi / 2. Points on the left come out
    // negative and are moved up by a full turn.
    const float a = std::atan2 (x - cx, -(y - cy));
    return a < 0 ? a + 2 * pi : a;
}

TEST (WidgetRoutines, SteppedKnobPointsAtItsStepAndReadsItsValue)
{
    Canvas2::Style style;
    SecretTexture stepped, smooth;
    // Five steps lie at 0, 0.25, 0.5, 0.75 and 1, so 0.6 snaps to 0.5 and the pointer stands
    // upright. The printed value is not snapped and still reads 60. With 0 steps the pointer turns
    // freely.
    stepped.DrawKnob (0.6f, true, style, nullptr, nullptr, 5);
    smooth.DrawKnob (0.6f, true, style, nullptr, nullptr, 0);

    const auto lines = only (decode (stepped.GetLayer (0)), DrawOp::Line);
    ASSERT_EQ (lines.size(), 1u);
    const Decoded& pointer = lines[0];
    // A pointer a hair left of vertical comes back from clockAngle rounded to 2 pi; fmod folds
    // that to 0, so both sides of vertical pass.
    EXPECT_NEAR (std::fmod (clockAngle (pointer.f[0], pointer.f[1], 0.5f, 0.5f), 2 * pi), 0.0f, 1e-4f) << "straight up, 0.5";
    // The pointer runs inwards from radius 0.4 to 0.32, first point outermost.
    EXPECT_NEAR (std::hypot (pointer.f[0] - 0.5f, pointer.f[1] - 0.5f), 0.4f, 1e-5f);
    EXPECT_NEAR (std::hypot (pointer.f[2] - 0.5f, pointer.f[3] - 0.5f), 0.32f, 1e-5f);
    EXPECT_EQ (pointer.colour, ColorGrey (style.labelColor));

    const auto steppedColour = decode (stepped.GetLayer (0));
    const Decoded* value = findText (steppedColour, "60");
    ASSERT_NE (value, nullptr);
    EXPECT_EQ (value->colour, ColorGrey (style.knobTextColor));

    const auto smoothLine = only (decode (smooth.GetLayer (0)), DrawOp::Line)[0];
    // The whole range covers 1.6 pi with 0.5 at the top, so 0.6 lies 0.1 * 1.6 pi = 0.16 pi
    // clockwise from it.
    EXPECT_NEAR (clockAngle (smoothLine.f[0], smoothLine.f[1], 0.5f, 0.5f), 0.16f * pi, 1e-4f);
}

TEST (WidgetRoutines, KnobWithAnEmptyLabelIsDrawnAtFullSize)
{
    Canvas2::Style style;
    SecretTexture bare, emptyLabel, labelled;
    bare.DrawKnob (0.3f, false, style, nullptr, nullptr, 0);
    emptyLabel.DrawKnob (0.3f, false, style, "", nullptr, 0);
    labelled.DrawKnob (0.3f, false, style, "Gain", nullptr, 0);

    const DrawList& a = bare.GetLayer (0);
    const DrawList& b = emptyLabel.GetLayer (0);
    // Has to be fatal: the comparison below reads a's length from both buffers and would run past
    // the end of a shorter b.
    ASSERT_GT (b.GetSize(), a.GetSize());
    EXPECT_EQ (std::vector<uint8_t> (a.GetData(), a.GetData() + a.GetSize()),
               std::vector<uint8_t> (b.GetData(), b.GetData() + a.GetSize()));
    const auto extra = decode (b);
    EXPECT_EQ (extra.back().op, DrawOp::Text);
    EXPECT_EQ (extra.back().text, "");
    EXPECT_EQ (extra.back().colour, ColorGrey (style.labelColor));
    // An empty label adds one colour command of 5 bytes, the opcode and four channels, and one
    // text command of 20 bytes without any characters. Everything before them is byte for byte the
    // unlabelled knob.
    EXPECT_EQ (b.GetSize() - a.GetSize(), 5 + 20);

    // A real label shrinks the knob to 0.8 and moves the ring.
    const auto ring = only (decode (labelled.GetLayer (2)), DrawOp::LightRing);
    ASSERT_EQ (ring.size(), 1u);
    EXPECT_FLOAT_EQ (ring[0].f[0], 0.5f);
    // The centre moves up from 0.5 to 0.4 and the radius becomes 0.8 * 0.4 = 0.32, so the ring
    // ends at 0.72, just above the label at 0.75.
    EXPECT_FLOAT_EQ (ring[0].f[1], 0.4f);
    EXPECT_FLOAT_EQ (ring[0].f[2], 0.32f);
    const auto labelledColour = decode (labelled.GetLayer (0));
    const Decoded* label = findText (labelledColour, "Gain");
    ASSERT_NE (label, nullptr);
    EXPECT_FLOAT_EQ (label->f[1], 0.75f);
}

TEST (WidgetRoutines, SwitchLabelsChooseTheirShape)
{
    struct Case
    {
        char label;
        int ringMode;     // -1: no light ring
        const char* text; // symbol text in the colour list, or null
        bool triangle;
    };
    // A digit or a blank shows as a ring mode in the light layer, a letter such as A as text, and
    // > as a polyline. S yields none of the three, so its row only checks what is absent.
    const Case cases[] = {
        { '4', 4, nullptr, false },
        { ' ', 1, nullptr, false },
        { 'S', -1, nullptr, false },
        { 'A', -1, "A", false },
        { '>', -1, nullptr, true },
    };
    Canvas2::Style style;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (1, c.label));
        SecretTexture t;
        t.DrawSwitch (c.label, false, true, style);
        const auto light = decode (t.GetLayer (2));
        const auto rings = only (light, DrawOp::LightRing);
        if (c.ringMode < 0)
            EXPECT_TRUE (rings.empty());
        else
        {
            ASSERT_EQ (rings.size(), 1u);
            EXPECT_EQ (rings[0].lastByte, c.ringMode);
        }
        const auto texts = only (decode (t.GetLayer (0)), DrawOp::Text);
        if (c.text == nullptr)
            EXPECT_TRUE (texts.empty());
        else
        {
            ASSERT_EQ (texts.size(), 1u);
            EXPECT_EQ (texts[0].text, c.text);
            EXPECT_EQ (texts[0].colour, CanvasColor::FromBytes (0, 0, 0, 255));
        }
        EXPECT_EQ (only (decode (t.GetLayer (0)), DrawOp::Polyline).size(), c.triangle ? 1u : 0u);
    }
}

TEST (WidgetRoutines, LabelsAreRedrawnOnlyWhenTheirTextChanges)
{
    Canvas2::Style style;
    SecretTexture box, plain;
    box.DrawLabelBox ("Gain", 0.3f, 1, style, false, 0);
    EXPECT_EQ (box.GetLayer (0).GetUniform(), 0);
    const int32_t size = box.GetLayer (0).GetSize();
    // Clears the mark left by the first drawing, so that the next check sees only what the second
    // call does.
    box.GetLayer (0).SetChanged (false);

    box.DrawLabelBox ("Gain", 0.3f, 1, style, false, 0);
    // An equal size shows that the repeated call did not append a second copy. A changed text,
    // below, replaces the old content, since Gain can no longer be found.
    EXPECT_EQ (box.GetLayer (0).GetSize(), size);
    EXPECT_FALSE (box.IsChanged());

    box.DrawLabelBox ("Mix", 0.3f, 1, style, false, 0);
    EXPECT_TRUE (box.IsChanged());
    EXPECT_TRUE (box.ContainsText ("Mix"));
    EXPECT_FALSE (box.ContainsText ("Gain"));

    plain.DrawPlainLabel ("Out");
    const int32_t plainSize = plain.GetLayer (0).GetSize();
    plain.DrawPlainLabel ("Out");
    EXPECT_EQ (plain.GetLayer (0).GetSize(), plainSize);
    EXPECT_EQ (findText (decode (plain.GetLayer (0)), "Out")->colour, CanvasColor::FromBytes (34, 34, 34));
}

TEST (WidgetRoutines, TabFaceIsDrawnOnlyIntoAnEmptyTexture)
{
    SecretTexture t;
    EXPECT_TRUE (t.DrawTabIfEmpty ("Chain"));
    const int32_t size = t.GetLayer (0).GetSize();
    // Only emptiness counts, not the text: a different caption is refused as well, and the return
    // value tells the caller that nothing was drawn. A new caption needs an empty texture first.
    EXPECT_FALSE (t.DrawTabIfEmpty ("Other"));
    EXPECT_EQ (t.GetLayer (0).GetSize(), size);
    EXPECT_EQ (findText (decode (t.GetLayer (1)), "Chain")->colour, ColorGrey (0.1f)) << "the text is embossed too";
}

TEST (WidgetRoutines, CaptionsAndColumnsFillTheRestOfTheRow)
{
    SecretTexture t;
    t.DrawCaption ("Left", 0.2f, 0.5f, 0, 0, 0.4f);
    t.DrawThreeColumns ("a", "b", "c", 0.1f, 0.05f);
    const auto texts = only (decode (t.GetLayer (0)), DrawOp::Text);
    ASSERT_EQ (texts.size(), 4u);
    // A width of 0 means the rest of the row: 1 - 0.2 = 0.8. The height of 0 is likewise replaced,
    // by 0.05.
    EXPECT_FLOAT_EQ (texts[0].f[2], 0.8f);
    EXPECT_FLOAT_EQ (texts[0].f[3], 0.05f);
    EXPECT_EQ (texts[0].colour, ColorGrey (0.4f));
    // Index 3 is the third column, as the caption comes first. It starts at 0.65 and is 0.3 wide,
    // so it ends at 0.95.
    EXPECT_FLOAT_EQ (texts[3].f[0], 0.05f + 2 * 0.3f);
    EXPECT_FLOAT_EQ (texts[3].f[2], 0.3f);
}

TEST (WidgetRoutines, HeaderPlatesCarryTheirGradients)
{
    Canvas2::Style style;
    SecretTexture t;
    t.DrawHeader ("Title", style);
    DrawListReader reader (t.GetLayer (0));
    DrawCommand c;
    std::vector<Gradient> gradients;
    while (reader.Next (c))
        if (c.Op() == DrawOp::SetGradient)
            gradients.push_back (c.GradientRecord());
    ASSERT_EQ (gradients.size(), 2u);
    // The middle stop sits at 10 in the first plate and at 90 in the second, so the first does
    // most of its shading after that stop and the second before it.
    EXPECT_EQ (gradients[0].positions[1], 10);
    EXPECT_EQ (gradients[0].colors[0], CanvasColor::FromBytes (170, 170, 170));
    EXPECT_EQ (gradients[0].colors[2], CanvasColor::FromBytes (93, 93, 93));
    EXPECT_EQ (gradients[1].positions[1], 90);
    EXPECT_EQ (gradients[1].colors[2], CanvasColor::FromBytes (56, 56, 56));
    EXPECT_FLOAT_EQ (gradients[1].y1, 0.5f);
    EXPECT_EQ (findText (decode (t.GetLayer (0)), "Title")->colour, ColorGrey (0.15f));
}

TEST (WidgetRoutines, RingKnobTicksFadeAlongTheRange)
{
    SecretTexture t;
    t.DrawRingKnob (0, 0, 1, false, true);
    const auto ticks = only (decode (t.GetLayer (2)), DrawOp::Line);
    ASSERT_EQ (ticks.size(), 42u);
    EXPECT_EQ (ticks.front().colour, CanvasColor::FromBytes (128, 255, 0, 255));
    EXPECT_EQ (ticks.back().colour, CanvasColor::FromBytes (128, 0, 0, 255));
    // The ticks run clockwise from 1.2 pi at the lower left over the top to 0.8 pi at the lower
    // right, a sweep of 1.6 pi. Green falls from 255 to 0 on the way while red stays at 128.
    EXPECT_NEAR (clockAngle (ticks.front().f[0], ticks.front().f[1], 0.5f, 0.5f), 1.2f * pi, 1e-4f);
    EXPECT_NEAR (clockAngle (ticks.back().f[0], ticks.back().f[1], 0.5f, 0.5f), 0.8f * pi, 1e-4f);
    EXPECT_TRUE (only (decode (t.GetLayer (2)), DrawOp::PieSegment).empty()) << "range hidden";
}

TEST (WidgetRoutines, FlatStyleDrawsNoRelief)
{
    Canvas2::Style flat;
    flat.flat = true;
    SecretTexture knob, face;
    knob.DrawKnob (0.5f, false, flat, "Gain", nullptr, 0);
    face.DrawKnobFace (true, flat, nullptr);
    // Size 0 means that not even a colour command reached the relief layer.
    EXPECT_EQ (knob.GetLayer (1).GetSize(), 0);
    EXPECT_EQ (face.GetLayer (1).GetSize(), 0);
    EXPECT_TRUE (only (decode (knob.GetLayer (0)), DrawOp::Line).empty()) << "no pointer unless the value is shown";
    const auto lit = only (decode (face.GetLayer (2)), DrawOp::LightEllipse);
    ASSERT_EQ (lit.size(), 1u);
    EXPECT_FLOAT_EQ (lit[0].f[2], 0.42f);
}

TEST (WidgetRoutines, InstrumentLogosArePathsOfTheirKind)
{
    SecretTexture t;
    // The negative height together with y = 1 turns the logo upside down within the same square.
    // It must reach the list with its sign, which the check of field 3 below covers.
    t.DrawInstrumentLogo (1, 0, 1, 1, -1, 0.5f);
    t.DrawInstrumentLogo (20, 0, 0, 1, 1, 0.5f);
    t.DrawInstrumentLogo (3, 0, 0, 1, 1, 0.5f);
    const auto paths = only (decode (t.GetLayer (0)), DrawOp::SvgPath);
    ASSERT_EQ (paths.size(), 3u);
    EXPECT_NE (paths[0].text, paths[1].text);
    EXPECT_NE (paths[1].text, paths[2].text);
    EXPECT_FLOAT_EQ (paths[0].f[3], -1.0f);
    for (const auto& p : paths)
    {
        // SVG path data has to begin with a move command.
        EXPECT_EQ (p.text.front(), 'M');
        EXPECT_EQ (p.colour, ColorGrey (0.5f));
    }
}
TEST (WidgetRoutines, LibraryGaugesAndPanels)
{
    DrawList gauge;
    const CanvasColor lit = CanvasColor::FromBytes (255, 200, 0), unlit = CanvasColor::FromBytes (40, 40, 40);
    WidgetRoutines::SteppedGauge (gauge, 5, 0.5f, lit, unlit);
    const auto lines = only (decode (gauge), DrawOp::Line);
    ASSERT_EQ (lines.size(), 6u) << "five ticks and the pointer";
    // Tick k stands for k / 4, so at 0.5 ticks 0 to 2 are lit and 3 and 4 are not. The pointer is
    // the sixth line and is not compared here.
    const CanvasColor expected[] = { lit, lit, lit, unlit, unlit };
    for (int k = 0; k < 5; ++k)
    {
        EXPECT_EQ (lines[(size_t) k].colour, expected[k]) << "tick " << k;
        EXPECT_NEAR (clockAngle (lines[(size_t) k].f[0], lines[(size_t) k].f[1], 0.5f, 0.51f),
                     std::fmod (1.2f * pi + 1.25f * (float) k, 2 * pi), 1e-4f);
    }

    DrawList panel;
    WidgetRoutines::DarkPanel (panel, 1);
    // The panel looks the same along x, which lets a texture use an atlas cell of any width.
    EXPECT_EQ (panel.GetUniform(), DrawList::uniformX);
    DrawListReader reader (panel);
    DrawCommand c;
    ASSERT_TRUE (reader.Next (c));
    EXPECT_EQ (c.GradientRecord().colors[0], CanvasColor::FromBytes (48, 48, 50));
}
} // namespace
} // namespace strumvex
