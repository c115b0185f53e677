/*
 * Records the look of knobs, switches, panels and labels as shapes in the colour, height and light
 * lists of a texture. Coordinates are fractions of the face, with y growing downwards. Routines
 * for a whole face clear the layers first, while parts such as Recess, Caption and the columns add
 * to what is there. A list keeps its current colour until the next SetColor or SetGradient, and
 * shapes are recorded in painting order, so moving a line can recolour or hide others. Knob angles
 * come from KnobAngle and are drawn by radialLine, which keeps rings, ticks and pointers aligned.
 */
#include "modules/framework/drawing/WidgetRoutines.h"

#include <cmath>
#include <string>

namespace strumvex::WidgetRoutines
{
namespace
{
constexpr float pi = 3.14159265358979323846f;
// The bottom gap of the knob arc, as a pie segment from 3.2 pi back to 2.8 pi.
constexpr float gapFrom = 3.2f * pi;
// KnobAngle (1) is 2.8 pi, and KnobAngle (0) plus a full turn is 3.2 pi. The 0.4 pi between them
// is what the 1.6 pi sweep leaves open, so these limits must change together with KnobAngle.
constexpr float gapTo = 2.8f * pi;

// Affects the shapes recorded next in this one list; the other layers keep their own current
// colour.
void grey (DrawList& list, float level)
{
    list.SetColor (ColorGrey (level));
}

const CanvasColor black = CanvasColor::FromBytes (0, 0, 0, 255);
const CanvasColor white = CanvasColor::FromBytes (255, 255, 255, 255);

// Treats null and the empty string alike, so neither makes room for a label.
bool hasText (const char* text)
{
    return text != nullptr && *text != 0;
}

// A line along a radius of the knob arc at angle a, from radius r1 to r2 about (cx, cy).
void radialLine (DrawList& list, float cx, float cy, float a, float r1, float r2, float thickness)
{
    // Angle 0 points straight up and angles grow clockwise, because y runs downwards: at pi / 2
    // the line lies to the right of the centre.
    const float s = std::sin (a), c = std::cos (a);
    list.Line (cx + r1 * s, cy - r1 * c, cx + r2 * s, cy - r2 * c, thickness);
}

// Builds a vertical gradient through x = 0.5. p2 places the middle stop in percent and has to lie
// between 0 and 100; k goes to ShadeColor for all three colours, so the whole gradient shades
// together.
Gradient shadedStops (float y1, float y2, int p2, CanvasColor c1, CanvasColor c2, CanvasColor c3, float k)
{
    Gradient g;
    g.stopCount = 3;
    g.x1 = 0.5f;
    g.y1 = y1;
    g.x2 = 0.5f;
    g.y2 = y2;
    g.positions[0] = 0;
    g.positions[1] = (uint8_t) p2;
    g.positions[2] = 100;
    g.colors[0] = DrawList::ShadeColor (c1, k);
    g.colors[1] = DrawList::ShadeColor (c2, k);
    g.colors[2] = DrawList::ShadeColor (c3, k);
    return g;
}

CanvasColor rgb (int r, int g, int b, int a = 255)
{
    return CanvasColor::FromBytes (r, g, b, a);
}

// Reached for the labels ' ' and '4' alone, and it expects layers that Switch has already cleared.
void roundSwitch (TextureLayers t, char label, bool pressed, bool enabled, const Canvas2::Style& style)
{
    const uint8_t ringMode = label == '4' ? 4 : 0;
    t.height.HeightRectangle (0, 0, 1, 1, 0.5f, 0.8f, 0, 1);
    grey (t.colour, style.backgroundColor);
    t.colour.Rectangle (0, 0, 1, 1, 0);
    t.light.LightRectangle (0, 0, 1, 1, 0);
    float brush;
    // A pressed cap gets an extra grey disc in the height layer and a metal brush level of 0.2
    // instead of 1, so the two states differ in relief; the colour layer is the same for both.
    if (pressed)
    {
        t.height.HeightRectangle (0.2f, 0.2f, 0.6f, 0.6f, 0.5f, 0.3f, 0.2f, 0.5f);
        grey (t.height, 0.4f);
        t.height.RoundedRectangle (0.28f, 0.28f, 0.44f, 0.44f, 0.5f, 0);
        brush = 0.2f;
    }
    else
    {
        t.height.HeightRectangle (0.2f, 0.2f, 0.6f, 0.6f, 0.5f, 0.3f, 0.2f, 1);
        brush = 1.0f;
    }
    t.height.HeightMetalBrush (0.28f, 0.28f, 0.44f, 0.44f, 0.5f, brush);
    if (style.flat)
    {
        grey (t.colour, style.knobColor);
        t.colour.Ellipse (0.15f, 0.15f, 0.7f, 0.7f, 0.03f);
        grey (t.colour, style.backgroundColor + 0.1f);
        t.colour.RoundedRectangle (0.33f, 0.33f, 0.34f, 0.34f, 0.1f, 0);
    }
    else
    {
        grey (t.colour, 0);
        t.colour.RoundedRectangle (0.2f, 0.2f, 0.6f, 0.6f, 0.5f, 0.05f);
        grey (t.colour, 0.15f);
        t.colour.RoundedRectangle (0.24f, 0.24f, 0.52f, 0.52f, 0.5f, 0);
        grey (t.colour, style.knobColor);
        t.colour.RoundedRectangle (0.28f, 0.28f, 0.44f, 0.44f, 0.5f, 0);
    }
    // The label '4' takes precedence over the flat style. The enabled flag has an effect just in
    // the flat case below, where it switches the light of the middle square between 1 and 0.
    if (ringMode == 4)
        t.light.LightRing (0.5f, 0.5f, 0.375f, 0.5f, 4);
    else if (style.flat)
    {
        t.light.LightRing (0.5f, 0.5f, 0.32f, 0.375f, 1);
        t.light.LightRectangle (0.34f, 0.34f, 0.32f, 0.32f, enabled ? 1.0f : 0.0f);
    }
    else
        t.light.LightRing (0.5f, 0.5f, 0.31f, 0.385f, 1);
}

// Draws the button body first and then the symbol that the label stands for. The order matters,
// since the symbol lies within the area the body covers.
void pushButton (TextureLayers t, char label, bool pressed, const Canvas2::Style& style)
{
    // The '#' button goes without the dark light base, the relief and the outline; its own case
    // below supplies a colour disc and a light disc instead.
    const bool plain = label == '#';
    if (! plain)
    {
        t.light.LightRectangle (0, 0, 1, 1, 0);
        if (! style.flat)
        {
            grey (t.colour, style.backgroundColor);
            t.colour.Ellipse (0.1f, 0.1f, 0.8f, 0.8f, 0);
            float brush;
            if (pressed)
            {
                t.height.SetColor (black);
                t.height.Ellipse (0.22f, 0.22f, 0.56f, 0.56f, 0);
                brush = 0.2f;
            }
            else
            {
                t.height.HeightRectangle (0, 0, 1, 1, 0.5f, 0.5f, 0, 0.7f);
                brush = 0.65f;
            }
            t.height.HeightMetalBrush (0.22f, 0.22f, 0.56f, 0.56f, 0.5f, brush);
            grey (t.colour, 0.3f);
            t.colour.Ellipse (0.19f, 0.19f, 0.62f, 0.62f, 0);
        }
    }
    t.colour.SetColor (black);
    if (! plain && ! style.flat)
        t.colour.RoundedRectangle (0.2f, 0.2f, 0.6f, 0.6f, 0.5f, 0.05f);
    grey (t.colour, 0.3f);
    t.colour.RoundedRectangle (0.2f, 0.2f, 0.6f, 0.6f, 0.5f, 0);
    if (style.flat && ! plain)
    {
        grey (t.colour, 0.2f);
        t.colour.Ellipse (0.2f, 0.2f, 0.6f, 0.6f, 0.01f);
    }

    // 'S' leaves the bare body, '#', 'O' and '>' are drawn as shapes, and any other character is
    // written as a letter. The shapes of 'O' and '>' go into all three layers with the same
    // geometry, so that paint, relief and light coincide.
    switch (label)
    {
        case 'S':
            break;
        case '#':
            grey (t.colour, style.backgroundColor + 0.05f);
            t.colour.RoundedRectangle (0.2f, 0.2f, 0.6f, 0.6f, 0.5f, 0);
            grey (t.light, 0.5f);
            t.light.Ellipse (0.2f, 0.2f, 0.6f, 0.6f, 0);
            break;
        case 'O':
            grey (t.light, 0.5f);
            t.light.Ellipse (0.35f, 0.35f, 0.3f, 0.3f, 0);
            grey (t.colour, 0.2f);
            t.colour.Ellipse (0.35f, 0.35f, 0.3f, 0.3f, 0);
            grey (t.height, pressed ? 0.3f : 0.5f);
            t.height.Ellipse (0.35f, 0.35f, 0.3f, 0.3f, 0);
            break;
        case '>':
            t.light.Triangle (0.41f, 0.33f, 0.41f, 0.68f, 0.69f, 0.5f, ColorGrey (0.5f));
            t.colour.Triangle (0.41f, 0.33f, 0.41f, 0.68f, 0.69f, 0.5f, ColorGrey (0.2f));
            t.height.Triangle (0.41f, 0.33f, 0.41f, 0.68f, 0.69f, 0.5f, ColorGrey (pressed ? 0.0f : 0.5f));
            break;
        default:
        {
            // Text takes a C string, so the single character gets a terminating zero.
            const char text[2] = { label, 0 };
            t.colour.SetColor (black);
            t.colour.Text (text, 0.25f, 0.25f, 0.5f, 0.5f, 1, 1);
            break;
        }
    }
}
} // namespace

// Runs clockwise over 288 degrees: 0 gives 1.2 pi at the lower left, 0.5 gives 2 pi, straight up,
// and 1 gives 2.8 pi at the lower right. Values outside 0 to 1 are not clamped and run into the
// gap.
float KnobAngle (float value)
{
    return 1.2f * pi + 1.6f * pi * value;
}

// Works from the back to the front: relief and background, the ring, the cap, then pointer, label
// and value text. In the raised style the disc at the end covers the middle of the dark one before
// it, leaving a dark rim.
void Knob (TextureLayers t, float v, bool showValue, const Canvas2::Style& style, const char* label,
           const char* valueText, int steps)
{
    const bool flat = style.flat;
    // The sign of steps plays no part here, so -5 and 5 give the same five positions.
    const int n = std::abs (steps);
    // Snaps the pointer to the nearest step: with 5 steps, v = 0.3 becomes lround (1.2) / 4 =
    // 0.25. Below two steps the value passes through, which also avoids dividing by 0.
    const float shown = n >= 2 ? (float) std::lround ((float) (n - 1) * v) / (float) (n - 1) : v;
    // d is the knob's diameter, e its left edge and g its top edge. With a label the knob shrinks
    // to make room below, and e + d / 2 remains 0.5, which is why the pointer can use 0.5 as its
    // centre.
    float d = 1.0f, e = 0.0f, g = 0.0f;
    if (hasText (label))
    {
        d = flat ? 0.6f : 0.8f;
        e = flat ? 0.2f : 0.1f;
        g = flat ? 0.1f : 0.0f;
    }

    t.Clear();
    if (! flat)
    {
        // The relief leaves out g, which is 0 whenever the style is not flat. Give the raised
        // style an offset and these two lines need it too.
        t.height.HeightRectangle (e, 0, d, d, 0.5f, 0.4f, 0.01f, 0.97f);
        t.height.HeightRectangle (e + 0.18f * d, 0.19f * d, 0.64f * d, 0.64f * d, 0.5f, -0.4f, 0.6f, 1);
    }
    grey (t.colour, style.backgroundColor);
    t.colour.Rectangle (0, 0, 1, 1, 0);
    if (! flat)
    {
        t.colour.Ellipse (e, g, d, d, 0);
        grey (t.colour, 0);
        t.colour.Ellipse (e + 0.12f * d, g + 0.12f * d, 0.76f * d, 0.76f * d, 0);
    }
    t.light.LightRectangle (0, 0, 1, 1, 0);
    if (flat)
        t.light.LightRing (e + 0.5f * d, g + 0.5f * d, 0.35f * d, 0.44f * d, 0);
    else
        t.light.LightRing (e + 0.5f * d, g + 0.5f * d, 0.4f * d, 0.49f * d, 0);
    if (! flat)
    {
        grey (t.colour, style.backgroundColor);
        t.colour.Ellipse (e + 0.2f * d, g + 0.2f * d, 0.6f * d, 0.6f * d, 0);
    }
    else
    {
        grey (t.colour, style.knobColor);
        t.colour.Ellipse (e + 0.1f * d, g + 0.1f * d, 0.8f * d, 0.8f * d, 0.05f * d);
        grey (t.colour, style.backgroundColor + 1.0f);
        t.colour.PieSegment (e + 0.06f * d, g + 0.06f * d, 0.88f * d, 0.88f * d, gapFrom, gapTo, 0.8f);
    }

    const float angle = KnobAngle (shown);
    // The raised knob shows its pointer regardless of showValue, while the flat one draws it just
    // together with the value.
    if (! flat)
    {
        grey (t.colour, style.labelColor);
        radialLine (t.colour, 0.5f, g + 0.5f * d, angle, 0.4f * d, 0.32f * d, 0.05f);
    }
    else if (showValue)
    {
        grey (t.colour, style.knobColor);
        radialLine (t.colour, 0.5f, g + 0.5f * d, angle, 0.525f * d, 0.375f * d, 0.04f);
    }

    // Tests for null and not for empty text, so an empty label keeps the knob at full size and
    // still reaches Text.
    if (label != nullptr)
    {
        grey (t.colour, style.labelColor);
        t.colour.Text (label, 0, flat ? 0.65f : 0.75f, 1, 0.25f, 1, style.font);
    }

    if (showValue)
    {
        grey (t.colour, style.knobTextColor);
        // Without a text of its own the knob shows v in percent, not the snapped value: v = 0.3
        // with 5 steps reads 30 while the pointer stands at 0.25.
        if (valueText != nullptr)
            t.colour.Text (valueText, 0.1f, 0.25f * d + g, 0.8f, 0.5f * d, 2, style.font);
        else
            t.colour.Text (std::to_string (std::lround (100.0f * v)).c_str(), 0.1f, 0.25f * d + g, 0.8f, 0.5f * d, 1, style.font);
    }
}

// Chooses among four layouts, raised or flat and with or without a label. Their numbers are
// written out one by one, so a change of proportion has to be carried through ring, cap and lamp
// of the same branch.
void KnobFace (TextureLayers t, bool lit, const Canvas2::Style& style, const char* label)
{
    const bool labelled = hasText (label);
    t.Clear();
    grey (t.colour, style.backgroundColor);
    t.colour.Rectangle (0, 0, 1, 1, 0);
    if (! style.flat && ! labelled)
    {
        t.light.LightRing (0.5f, 0.5f, 0.36f, 0.48f, 0);
        grey (t.height, 0.2f);
        t.height.Ellipse (0.15f, 0.15f, 0.7f, 0.7f, 0);
        t.height.HeightMetalBrush (0.2f, 0.2f, 0.6f, 0.6f, 0.5f, 0);
        grey (t.height, 0.1f);
        t.height.Ellipse (0.35f, 0.35f, 0.3f, 0.3f, 0);
        // Three discs painted over one another: a slightly darker rim, a slightly lighter cap and
        // a centre in the background colour, where the lamp of a lit knob sits.
        grey (t.colour, style.knobColor - 0.05f);
        t.colour.Ellipse (0.15f, 0.15f, 0.7f, 0.7f, 0);
        grey (t.colour, style.knobColor + 0.05f);
        t.colour.Ellipse (0.2f, 0.2f, 0.6f, 0.6f, 0);
        grey (t.colour, style.backgroundColor);
        t.colour.Ellipse (0.35f, 0.35f, 0.3f, 0.3f, 0);
        if (lit)
            t.light.LightEllipse (0.37f, 0.37f, 0.26f, 0.26f, 1);
    }
    else if (! style.flat)
    {
        t.light.LightRing (0.5f, 0.5f, 0.2112f, 0.288f, 0);
        grey (t.height, 0.2f);
        t.height.Ellipse (0.3f, 0.3f, 0.4f, 0.4f, 0);
        t.height.HeightMetalBrush (0.356f, 0.356f, 0.288f, 0.288f, 0.5f, 0);
        grey (t.height, 0.1f);
        t.height.Ellipse (0.42f, 0.42f, 0.16f, 0.16f, 0);
        grey (t.colour, style.knobColor - 0.05f);
        t.colour.Ellipse (0.3f, 0.3f, 0.4f, 0.4f, 0);
        grey (t.colour, style.knobColor + 0.05f);
        t.colour.Ellipse (0.34f, 0.34f, 0.32f, 0.32f, 0);
        grey (t.colour, style.backgroundColor);
        t.colour.Ellipse (0.42f, 0.42f, 0.16f, 0.16f, 0);
        if (lit)
            t.light.LightEllipse (0.436f, 0.436f, 0.128f, 0.128f, 1);
    }
    else if (! labelled)
    {
        t.light.LightRing (0.5f, 0.5f, 0.315f, 0.375f, 0);
        grey (t.colour, style.knobColor);
        t.colour.Ellipse (0.15f, 0.15f, 0.7f, 0.7f, 0.045f);
        if (lit)
            t.light.LightEllipse (0.29f, 0.29f, 0.42f, 0.42f, 1);
        grey (t.colour, style.backgroundColor);
        t.colour.PieSegment (0.06f, 0.06f, 0.88f, 0.88f, gapFrom, gapTo, 0.7f);
    }
    else
    {
        // The centre moves up to y = 0.4 here. The cap spans 0.16 to 0.64, which leaves the label
        // its place from 0.65 down.
        t.light.LightRing (0.5f, 0.4f, 0.21f, 0.264f, 0);
        grey (t.colour, style.knobColor);
        t.colour.Ellipse (0.26f, 0.16f, 0.48f, 0.48f, 0.03f);
        if (lit)
            t.light.LightEllipse (0.404f, 0.304f, 0.192f, 0.192f, 1);
        // Painted last in the background colour, this cuts the bottom gap out of the finished
        // circle.
        grey (t.colour, style.backgroundColor);
        t.colour.PieSegment (0.236f, 0.136f, 0.528f, 0.528f, gapFrom, gapTo, 0.5f);
    }
    if (labelled)
    {
        grey (t.colour, style.labelColor);
        t.colour.Text (label, 0, style.flat ? 0.65f : 0.75f, 1, 0.25f, 1, 1);
    }
}

// Builds the relief first, then splits the ring at the angles of low and high, and finally lays
// light ticks along the range. The small disc at the end covers the middle of the painted
// segments.
void RingKnob (TextureLayers t, float low, float high, bool dome, bool hideRange)
{
    t.Clear();
    t.height.HeightRectangle (0, 0, 1, 1, 0.5f, 0.3f, 0, 1);
    if (dome)
        t.height.HeightRoundedBox (0.15f, 0.15f, 0.7f, 0.7f, 0.2f, 0, 1);
    else
        t.height.HeightRectangle (0.15f, 0.15f, 0.7f, 0.7f, 0.5f, 0.2f, 0, 1);
    t.height.HeightMetalBrush (0.25f, 0.25f, 0.5f, 0.5f, 0.5f, 0.85f);
    t.height.HeightRectangle (0.25f, 0.25f, 0.5f, 0.5f, 0.5f, 0.5f, 1, 0);
    t.colour.SetColor (CanvasColor::FromBytes (128, 128, 128, 255));
    t.colour.Ellipse (0, 0, 1, 1, 0);
    const float a = KnobAngle (low), b = KnobAngle (high);
    if (! hideRange)
    {
        // From low plus a full turn back to high is the part outside the range. For low = 0 and
        // high = 1 it runs from 3.2 pi to 2.8 pi, just the bottom gap. Setting hideRange leaves
        // out this light and nothing else.
        t.light.SetColor (white);
        t.light.PieSegment (0, 0, 1, 1, a + 2.0f * pi, b, 0.75f);
    }
    grey (t.colour, 0.33f);
    t.colour.PieSegment (0, 0, 1, 1, a + 2.0f * pi, b, 0.75f);
    // Without the added turn the same two angles enclose the range itself, painted lighter than
    // the rest.
    grey (t.colour, 0.5f);
    t.colour.PieSegment (0, 0, 1, 1, a, b, 0.75f);
    // Both ends are included, so 42 ticks divide the range into 41 equal parts.
    for (int k = 0; k <= 41; ++k)
    {
        const float tick = a + (float) k * (b - a) / 41.0f;
        // Green falls from 255 at low to 0 at high while red stays at 128: k = 20 gives lround
        // (130.6) = 131. The colour tells a tick's place within the range, not its absolute angle.
        t.light.SetColor (CanvasColor::FromBytes (128, (int) std::lround ((1.0f - (float) k / 41.0f) * 255.0f), 0, 255));
        radialLine (t.light, 0.5f, 0.5f, tick, 0.39f, 0.505f, 0.063854f);
    }
    grey (t.colour, 0.25f);
    t.colour.Ellipse (0.4f, 0.4f, 0.2f, 0.2f, 0);
}

void SmallKnob (TextureLayers t, bool lit, const Canvas2::Style& style)
{
    t.Clear();
    t.light.LightRectangle (0, 0, 1, 1, 0);
    grey (t.colour, 0.35f);
    t.colour.Ellipse (0.05f, 0.05f, 0.9f, 0.9f, 0);
    if (! style.flat && lit)
    {
        t.height.HeightRectangle (0, 0, 1, 1, 0.5f, 0.5f, 0, 0.5f);
        grey (t.height, 0.2f);
        t.height.Ellipse (0.2f, 0.2f, 0.6f, 0.6f, 0);
    }
    grey (t.height, 0.1f);
    t.height.Rectangle (0, 0, 1, 1, 0);
    t.light.LightRing (0.5f, 0.5f, 0.15f, 0.35f, 0);
}

// Clears once for both helpers, which just add shapes. The enabled flag goes to the round switch
// alone; push buttons look the same either way.
void Switch (TextureLayers t, char label, bool pressed, bool enabled, const Canvas2::Style& style)
{
    t.Clear();
    if (label == ' ' || label == '4')
        roundSwitch (t, label, pressed, enabled, style);
    else
        pushButton (t, label, pressed, style);
}

void DisplayPanel (TextureLayers t, const Canvas2::Style& style, bool pressed)
{
    t.Clear();
    float level = style.backgroundColor;
    // Pressing darkens a flat panel and brightens a raised one: a background of 0.2 becomes 0.175
    // or 0.25.
    if (pressed)
        level += style.flat ? -0.025f : 0.05f;
    grey (t.colour, level);
    t.colour.RoundedRectangle (0, 0, 1, 1, 0.1f, 0);
    t.light.LightRectangle (0, 0, 1, 1, 0.5f);
}

void SlotPanel (TextureLayers t, bool selected, const Canvas2::Style& style)
{
    t.Clear();
    if (style.flat)
    {
        grey (t.colour, style.backgroundColor + 0.15f);
        t.colour.RoundedRectangle (0.02f, 0.05f, 0.96f, 0.9f, 0.1f, 0);
        grey (t.colour, 0.1f);
        t.colour.RoundedRectangle (0.02f, 0.05f, 0.96f, 0.9f, 0.1f, 0.05f);
        t.light.LightRectangle (0.02f, 0.05f, 0.96f, 0.9f, 0);
        // The strip is centred on the panel, since 0.473 plus half of 0.054 is 0.5. A selected
        // slot gets a white bar over the same strip in the colour layer, so change both rectangles
        // together.
        t.light.LightRectangle (0.02f, 0.473f, 0.96f, 0.054f, 1);
        if (selected)
        {
            t.colour.SetColor (white);
            t.colour.Rectangle (0.02f, 0.473f, 0.96f, 0.054f, 0);
        }
        return;
    }
    t.height.HeightRectangle (0, 0, 1, 1, 0.1f, 0, 0.3f, 0, 1);
    t.height.HeightRectangle (0, 0.0667f, 1, 0.8667f, 0.1f, 0, 0.5f, 1, 0.1f);
    grey (t.colour, style.backgroundColor + 0.1f);
    t.colour.RoundedRectangle (0.02f, 0, 0.96f, 1, 0.1f, 0);
    grey (t.colour, style.backgroundColor);
    t.colour.Rectangle (0.02f, 0.9f, 0.96f, 0.1f, 0);
    t.light.LightRectangle (0.02f, 0.1f, 0.96f, 0.8f, 1);
    // In the raised style the middle bar is recorded in either case; selection just turns it from
    // black to light grey.
    grey (t.colour, selected ? 0.8f : 0.0f);
    t.colour.Rectangle (0, 0.47f, 1, 0.06f, 0);
}

void FlatPanel (TextureLayers t)
{
    t.Clear();
    grey (t.colour, 0.25f);
    t.colour.Rectangle (0, 0, 1, 1, 0);
    t.light.LightRectangle (0, 0, 1, 1, 0.5f);
}

// Adds to an existing face without clearing it, so call it after the background has been drawn.
void Recess (TextureLayers t, float x, float y, float w, float h)
{
    t.height.LightRectangle (x, y, w, h, 0);
    t.light.LightRectangle (x, y, w, h, 0);
    grey (t.colour, 0.15f);
    t.colour.RoundedRectangle (x, y, w, h, 0.05f, 0);
}

void CircleButton (TextureLayers t, const char* text, const Canvas2::Style& style)
{
    t.Clear();
    grey (t.colour, 0.15f);
    t.colour.Ellipse (0, 0, 1, 1, 0);
    grey (t.colour, style.labelColor);
    t.colour.Ellipse (0.03f, 0.03f, 0.94f, 0.94f, 0.03f);
    t.light.LightEllipse (0, 0, 1, 1, 0.5f);
    t.colour.Text (text, 0, 0.25f, 1, 0.5f, 1, 1);
}

void Button (TextureLayers t, const char* text, bool highlighted, const Canvas2::Style& style, int alignment, int font)
{
    t.Clear();
    // Highlighting works through contrast: the plate loses 0.025 and the text gains 0.3. With a
    // background of 0.2 and a label colour of 0.9, the pair goes from 0.225 and 0.6 to 0.2 and
    // 0.9.
    grey (t.colour, style.backgroundColor + (highlighted ? 0.0f : 0.025f));
    t.colour.RoundedRectangle (0, 0, 1, 1, 0.05f, 0);
    t.light.LightRectangle (0, 0, 1, 1, 0.5f);
    if (hasText (text))
    {
        grey (t.colour, style.labelColor - (highlighted ? 0.0f : 0.3f));
        t.colour.Text (text, 0, 0, 1, 1, alignment, font);
    }
}

// A part of a larger face, so nothing is cleared. The flat style returns early after a black
// outline, while the raised one adds a lighter inner plate and a cylinder shade.
void InsetFrame (TextureLayers t, float x, float y, float w, float h, const Canvas2::Style& style)
{
    grey (t.colour, style.backgroundColor);
    t.colour.RoundedRectangle (x, y, w, h, 0.05f, 0);
    if (style.flat)
    {
        t.colour.SetColor (black);
        t.colour.RoundedRectangle (x + 0.01f * w, y + 0.01f * h, 0.98f * w, 0.98f * h, 0.05f, 0.01f);
        t.light.LightRectangle (x + 0.01f, y + 0.01f * h, 0.98f * w, 0.98f * h, 0);
        return;
    }
    // Leaves 5 percent of the height free above and below: y = 0 and h = 1 give a plate from 0.05
    // to 0.95.
    const float iy = y + 0.05f * h, ih = 0.9f * h;
    t.light.LightRectangle (x, iy, w, ih, 0);
    grey (t.colour, style.backgroundColor + 0.2f);
    t.colour.RoundedRectangle (x, iy, w, ih, 0.05f, 0);
    t.height.CylinderShade (x, iy, w, ih, 0.15f);
}

void LabelBox (TextureLayers t, const char* text, float greyLevel, int alignment, const Canvas2::Style& style, bool filled, float s)
{
    // The same text already recorded means there is nothing to do, which saves recording on every
    // frame. A change of grey, style or text height alone therefore has no effect until the
    // texture is cleared.
    if (t.colour.ContainsText (text))
        return;
    t.Clear();
    if (! style.flat)
        t.height.HeightRectangle (0, 0, 1, 1, 0.2f, 0.3f, 0, 0.35f);
    if (filled)
    {
        grey (t.colour, 0.5f);
        t.colour.RoundedRectangle (0, 0, 1, 1, 0.1f, 0);
        t.light.LightRectangle (0, 0, 1, 1, 0.02f);
    }
    else
    {
        grey (t.colour, greyLevel);
        t.colour.Rectangle (0, 0, 1, 1, 0);
    }
    t.colour.SetColor (white);
    // Centres the text vertically with a nudge of 0.02 downwards: s = 0.2 gives a box from 0.12 to
    // 0.92.
    t.colour.Text (text, 0.05f, 0.5f * s + 0.02f, 0.9f, 1.0f - s, alignment, 0);
    t.colour.SetUniform (0);
}

// Uses the left third of the face, up to 0.33, and leaves the rest empty. It skips recording for a
// known text just as LabelBox does, so a change of selected or dark alone is not picked up either.
void LabelBoxNarrow (TextureLayers t, const char* text, float greyLevel, int n, const Canvas2::Style& style, bool filled,
                     bool selected, bool dark, float s)
{
    if (t.colour.ContainsText (text))
        return;
    t.Clear();
    // n must not be 0. It divides the corner size, so n = 2 gives k = 0.05, and further down it
    // also goes to Text where other routines pass the alignment.
    const float k = 0.1f / (float) n;
    CanvasColor textColour;
    if (filled)
    {
        grey (t.colour, greyLevel);
        t.colour.RoundedRectangle (0, 0, 0.33f, 1, 0, 0);
        grey (t.light, 0.1f);
        if (dark)
            t.light.RoundedRectangle (0, 0, 0.33f, 1, 0, 0);
        else
            t.light.RoundedRectangle (0.0066f, 0.1f, 0.3168f, 0.8f, 0.2f, 0);
        // Recorded after the dim light and over the same inset box, so the white replaces it for a
        // selected label.
        if (selected)
        {
            t.light.SetColor (white);
            t.light.RoundedRectangle (0.0066f, 0.1f, 0.3168f, 0.8f, 0.2f, 0);
        }
        textColour = dark ? CanvasColor::FromBytes (128, 128, 128) : CanvasColor::FromBytes (48, 48, 48);
    }
    else
    {
        grey (t.colour, greyLevel);
        t.colour.Rectangle (0, 0, 0.33f, 1, 0);
        textColour = ColorGrey (0.9f);
    }
    t.colour.SetColor (textColour);
    t.colour.Text (text, 0.0165f, 0.5f * s + 0.02f, 0.297f, 1.0f - s, n, 0);
    if (style.flat)
    {
        grey (t.colour, 0.5f);
        t.colour.RoundedRectangle (0.02f, 0.02f, 0.29f, 0.96f, k, 0.04f);
    }
    else
        t.height.HeightRectangle (0, 0, 0.33f, 1, 2.0f * k, 3.0f * k, 0, 0.5f);
    t.colour.SetUniform (0);
}

void PlainLabel (TextureLayers t, const char* text)
{
    if (t.colour.ContainsText (text))
        return;
    // Clears two layers and leaves the light list as it was, unlike the routines that call
    // t.Clear().
    t.colour.Clear();
    t.height.Clear();
    t.colour.SetColor (CanvasColor::FromBytes (96, 96, 96));
    t.colour.Rectangle (0, 0, 1, 1, 0);
    t.colour.ColorText (text, 0, 0, 1, 1, CanvasColor::FromBytes (34, 34, 34));
}

void TwoLabelKey (TextureLayers t, bool active, const Canvas2::Style& style, const char* label, const char* alternative)
{
    t.Clear();
    grey (t.colour, 0.1f);
    t.colour.RoundedRectangle (0, 0, 1, 1, 0.2f, 0);
    grey (t.colour, style.labelColor);
    // The active flag decides which text is shown and changes nothing else about the key.
    t.colour.Text (active ? alternative : label, 0, 0.1f, 1, 0.8f, 1, 1);
    t.light.LightRectangle (0, 0, 1, 1, 0.5f);
}

bool TabIfEmpty (TextureLayers t, const char* text)
{
    // Recorded once in the life of the content: a new text has no effect until the layers are
    // cleared. The result lets the caller add its own parts just when the tab was newly made.
    if (! t.IsEmpty())
        return false;
    t.colour.SetColor (CanvasColor::FromBytes (128, 128, 128));
    t.colour.Rectangle (0, 0, 1, 1, 0);
    grey (t.height, 0.5f);
    t.height.Rectangle (0, 0, 1, 1, 0);
    t.height.HeightRectangle (0.02f, 0, 0.96f, 1, 0.01f, 0.03f, 0.5f, 0.48f);
    t.colour.SetColor (CanvasColor::FromBytes (112, 112, 112));
    t.colour.RoundedRectangle (0.02f, 0, 0.96f, 1, 0.01f, 0);
    t.colour.ColorText (text, 0, 0.01f, 1, 0.16f, CanvasColor::FromBytes (48, 48, 48));
    // Repeats the letters in the height layer at 0.1, against about 0.5 around them, so they sit
    // lower than the surface. Position and size must match the coloured text above.
    t.height.ColorText (text, 0, 0.01f, 1, 0.16f, ColorGrey (0.1f));
    t.height.HeightMetalBrush (0, 0.73f, 1, 0.27f, 0, 0.45f);
    t.colour.SetUniform (0);
    return true;
}

void Title (TextureLayers t, const char* text)
{
    t.Clear();
    grey (t.colour, 0.35f);
    t.colour.RoundedRectangle (0, 0, 1, 1, 0.1f, 0);
    grey (t.colour, 0.1f);
    t.colour.Text (text, 0, 0, 1, 1, 2, 1);
}

void Header (TextureLayers t, const char* text, const Canvas2::Style& style)
{
    t.Clear();
    t.light.LightRectangle (0.01f, 0.01f, 0.98f, 0.98f, 0);
    grey (t.colour, 0.1f);
    t.colour.RoundedRectangle (0, 0, 1, 1, 0.1f, 0);
    // The two halves overlap between 0.5 and 0.53, so no seam opens at the middle, and both
    // gradients meet at grey 93.
    t.colour.SetGradient (Gradient::VerticalGreys (0.0f, 0.5f, 10, 170, 112, 93));
    t.colour.RoundedRectangle (0.01f, 0.01f, 0.98f, 0.52f, 0.1f, 0);
    t.colour.SetGradient (Gradient::VerticalGreys (0.5f, 1.0f, 90, 93, 86, 56));
    t.colour.RoundedRectangle (0.01f, 0.5f, 0.98f, 0.48f, 0.1f, 0);
    if (hasText (text))
    {
        grey (t.colour, style.flat ? style.knobTextColor : 0.15f);
        t.colour.Text (text, 0.05f, 0, 0.9f, 1, 1, 1);
    }
}

void ArrowButton (TextureLayers t, float x, float y, float w, float h, float a, float b, bool flat)
{
    if (flat)
    {
        grey (t.colour, 0.55f);
        t.colour.RoundedRectangle (x, y + 0.02f * h, w, h, 0.05f, 0);
    }
    else
        t.height.HeightRectangle (x, y + 0.02f * h, w, h, 0.05f, 0.9f, 0.9f, 1, 0);
    // The tip lies at height b and the base at 1 - b, running from a to 1 - a. With a = 0.3 and b
    // = 0.2 the arrow points up from a base of 0.3 to 0.7; a b above 0.5 turns it to point down.
    t.colour.Triangle (x + w / 2.0f, y + b * h, x + (1.0f - a) * w, y + (1.0f - b) * h, x + a * w, y + (1.0f - b) * h,
                       ColorGrey (0.25f));
}

void ColorWheel (TextureLayers t, float hue, float saturationMark, float valueMark)
{
    t.Clear();
    t.colour.ColorWheel (hue, saturationMark, valueMark);
}

// Sets no colour itself, unlike InstrumentLogo.
void Svg (TextureLayers t, const char* path, float x, float y, float w, float h)
{
    t.colour.SvgPath (path, x, y, w, h);
}

void InstrumentLogo (TextureLayers t, int kind, float x, float y, float w, float h, float greyLevel)
{
    grey (t.colour, greyLevel);
    t.colour.SvgPath (InstrumentSilhouette (kind), x, y, w, h);
}

void Caption (TextureLayers t, const char* text, float x, float y, float w, float h, float greyLevel)
{
    grey (t.colour, greyLevel);
    // An exact 0 asks for the default: at x = 0.1 the width becomes 0.9, up to the right edge, and
    // the height 0.05.
    t.colour.Text (text, x, y, w == 0.0f ? 1.0f - x : w, h == 0.0f ? 0.05f : h, 1, 1);
}

void TwoColumns (TextureLayers t, const char* left, const char* right, float y, float m)
{
    grey (t.colour, 0.1f);
    // The columns meet in the middle and m is the outer margin: m = 0.05 gives 0.05 to 0.5 and 0.5
    // to 0.95.
    t.colour.Text (left, m, y, 0.5f - m, 0.05f, 1, 1);
    t.colour.Text (right, 0.5f, y, 0.5f - m, 0.05f, 1, 1);
}

void ThreeColumns (TextureLayers t, const char* t1, const char* t2, const char* t3, float y, float m)
{
    grey (t.colour, 0.1f);
    // What the two margins leave is split evenly: m = 0.05 gives d = 0.3 and columns starting at
    // 0.05, 0.35 and 0.65.
    const float d = (1.0f - 2.0f * m) / 3.0f;
    t.colour.Text (t1, m, y, d, 0.05f, 1, 1);
    t.colour.Text (t2, m + d, y, d, 0.05f, 1, 1);
    t.colour.Text (t3, m + 2.0f * d, y, d, 0.05f, 1, 1);
}
void SteppedGauge (DrawList& c, int n, float value, CanvasColor below, CanvasColor above)
{
    // Spreads n ticks over 5 radians, so 11 ticks stand 0.5 apart. A single tick gets step 0 and
    // stays at the start, which avoids dividing by 0; with n = 0 no tick is drawn.
    const float step = n > 1 ? 5.0f / (float) (n - 1) : 0.0f;
    for (int k = 0; k < n; ++k)
    {
        const float fraction = n > 1 ? (float) k / (float) (n - 1) : 0.0f;
        // A tick exactly at the value counts as reached: with 11 ticks and value 0.5, ticks 0 to 5
        // take the colour below and 6 to 10 the one above.
        c.SetColor (fraction <= value ? below : above);
        radialLine (c, 0.5f, 0.51f, 1.2f * pi + (float) k * step, 0.4f, 0.5f, 0.038462f);
    }
    c.ColorEllipse (0.1f, 0.14f, 0.8f, 0.8f, 0, rgb (0, 0, 0, 64));
    c.ColorEllipse (0.15f, 0.16f, 0.7f, 0.7f, 0, rgb (128, 128, 128));
    Gradient cap = shadedStops (0.5f, 0.9f, 80, rgb (69, 69, 69), rgb (64, 64, 64), rgb (48, 48, 48), 0);
    cap.radial = 1;
    c.SetGradient (cap);
    c.Ellipse (0.1525f, 0.165f, 0.7f, 0.7f, 0);
    c.SetColor (rgb (255, 255, 255, 96));
    // Uses the 5 radian sweep of the ticks and not KnobAngle, whose 1.6 pi is slightly more.
    // Change one and the pointer no longer meets its tick.
    radialLine (c, 0.5f, 0.51f, 1.2f * pi + 5.0f * value, 0.1f, 0.33f, 0.05f);
}

void TextDisplay (DrawList& c, const char* text)
{
    c.ColorRoundedRectangle (0.015f, 0.03f, 0.97f, 0.98f, 0.05f, 0, rgb (20, 20, 20));
    Gradient plate;
    plate.stopCount = 2;
    plate.x1 = 0.5f;
    plate.y1 = 0.5f;
    plate.x2 = 0.5f;
    // The gradient ends below the face, so the plate shows just the beginning of the fade and
    // stays close to the lighter grey.
    plate.y2 = 1.85f;
    plate.colors[0] = ColorGrey (0.6f);
    plate.colors[1] = ColorGrey (0.6f / 1.4f);
    plate.positions[1] = 100;
    c.SetGradient (plate);
    c.RoundedRectangle (0.02f, 0.05f, 0.96f, 0.9f, 0.05f, 0);
    c.SetColor (black);
    c.Text (text, 0.02f, 0.05f, 0.96f, 0.95f, 1, 1);
}

// The colour itself is not drawn; its alpha merely decides between a relief in the height layer
// and a dark plate in the colour layer. The relief takes its corner sizes from k as LabelBoxNarrow
// does.
void ReliefOrPlate (TextureLayers t, CanvasColor colour, float k)
{
    if (colour.a != 0)
        t.height.HeightRectangle (0, 0, 1, 1, 2.0f * k, 3.0f * k, 0, 0.5f);
    else
        t.colour.ColorRoundedRectangle (0.02f, 0.02f, 1, 1, k, 0, DrawList::ShadeColor (rgb (48, 48, 48), 0.5f));
}

void DarkPanel (DrawList& c, float k)
{
    // The upper half ends in the colour the lower half begins with, and the rectangles overlap by
    // 0.02, so the join does not show. The highlight on the top edge comes last and is not shaded
    // by k.
    c.SetGradient (shadedStops (0.0f, 0.5f, 15, rgb (96, 96, 100), rgb (69, 69, 71), rgb (64, 64, 66), k));
    c.Rectangle (0, 0, 1, 0.52f, 0);
    c.SetGradient (shadedStops (0.5f, 1.0f, 85, rgb (64, 64, 66), rgb (48, 48, 51), rgb (37, 37, 38), k));
    c.Rectangle (0, 0.5f, 1, 0.5f, 0);
    c.ColorRectangle (0, 0, 1, 0.01f, 0, rgb (112, 112, 112));
    c.SetUniform (DrawList::uniformX);
}

// Draws in the list's current colour, so the caller sets that first.
void CloseIcon (DrawList& c)
{
    c.Ellipse (0.1f, 0.1f, 0.8f, 0.8f, 0.03f);
    c.Line (0.21f, 0.21f, 0.78f, 0.78f, 0.08f);
    c.Line (0.78f, 0.21f, 0.21f, 0.78f, 0.08f);
}

void ScanLinePanel (DrawList& c, float k)
{
    c.SetGradient (shadedStops (0.0f, 0.5f, 10, rgb (16, 0, 0), rgb (221, 0, 0), rgb (221, 0, 0), k));
    c.Rectangle (0, 0, 1, 0.52f, 0);
    c.SetGradient (shadedStops (0.5f, 1.0f, 90, rgb (221, 0, 0), rgb (221, 0, 0), rgb (16, 0, 0), k));
    c.Rectangle (0, 0.5f, 1, 0.5f, 0);
    c.SetColor (rgb (204, 0, 0));
    // The lines run from 0.05 to 0.935. At a spacing of 0.015 and a thickness of 0.005, two thirds
    // of the gradient remain visible between them. k shades the gradient but not the lines.
    for (int line = 0; line < 60; ++line)
    {
        const float y = 0.05f + 0.015f * (float) line;
        c.Line (0, y, 1, y, 0.005f);
    }
}

void RingKnobWithPointer (TextureLayers t, float low, float high, bool dome, bool hideRange, float value, bool large)
{
    // Has to come first, because RingKnob clears the layers. The cap and the pointer are then
    // added on top.
    RingKnob (t, low, high, dome, hideRange);
    grey (t.colour, large ? 0.9f : 0.8f);
    t.colour.Ellipse (0.21f, 0.21f, 0.58f, 0.58f, 0);
    t.colour.SetColor (black);
    t.colour.Ellipse (0.15f, 0.15f, 0.7f, 0.7f, 0.03f);
    const float angle = KnobAngle (value);
    const float inner = large ? 0.1f : 0.15f;
    t.height.SetColor (rgb (255, 0, 0));
    // The pointer is recorded with the same angle, radii and thickness in all three layers, so
    // relief, paint and light coincide. A large knob's pointer reaches further in, to 0.1 instead
    // of 0.15.
    radialLine (t.height, 0.5f, 0.5f, angle, 0.32f, inner, 0.08f);
    t.colour.SetColor (rgb (144, 144, 144));
    radialLine (t.colour, 0.5f, 0.5f, angle, 0.32f, inner, 0.08f);
    t.light.SetColor (white);
    radialLine (t.light, 0.5f, 0.5f, angle, 0.32f, inner, 0.08f);
}

void DarkenedRoundedRectangle (DrawList& c, float a, float b, float corner, CanvasColor fill)
{
    // Leaves a margin of 5 percent within a box of a by b at the origin: a = 1 and b = 0.5 give x
    // = 0.05, y = 0.025, a width of 0.9 and a height of 0.45.
    c.ColorRoundedRectangle (0.05f * a, 0.05f * b, 0.9f * a, 0.9f * b, corner, 0, DrawList::ShadeColor (fill, 0.5f));
}
} // namespace strumvex::WidgetRoutines
