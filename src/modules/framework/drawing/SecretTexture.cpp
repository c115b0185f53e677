/*
 * Records the drawing of one texture into three lists, for colour, height and light, and keeps the
 * size and atlas data that go with them. Composite widgets hand all three lists to WidgetRoutines
 * through layers(), while simple shapes write directly to the list they concern. Size, scale
 * divisors and atlas rectangle are set separately and come together in FitsAtlasCell, which tells
 * whether the present cell is large enough. Clear empties the lists but touches none of that size
 * or atlas data.
 */
#include "modules/framework/drawing/SecretTexture.h"

#include <atomic>
#include <cmath>

namespace strumvex
{
namespace
{
// Pools are built on loader threads and on the render thread: ids come from one atomic counter.
std::atomic<int32_t> nextId { 1 };

// A list has a current colour that the next shapes use, so the callers below set it just before
// adding a shape. Without that, the shape would take the colour left by the previous one.
void greyColour (DrawList& list, float level)
{
    list.SetColor (ColorGrey (level));
}
} // namespace

// fetch_add returns the value before the increment, so the first texture gets id 1 and the next 2,
// and textures built at the same time on different threads still get different ids.
SecretTexture::SecretTexture() : id (nextId.fetch_add (1))
{
}

SecretTexture::~SecretTexture() = default;

// Only the extent goes to zero and the position stays. A texture 64 wide with divisor 1 then fails
// FitsAtlasCell, since 64 is more than 0, unless its width is exempt as uniform.
void SecretTexture::ResetAtlasSize()
{
    atlasW = 0;
    atlasH = 0;
}

Bounds SecretTexture::GetAtlasRect() const
{
    return { (float) atlasX, (float) atlasY, (float) atlasW, (float) atlasH };
}

void SecretTexture::SetAtlasRect (int32_t x, int32_t y, int32_t w, int32_t h)
{
    atlasX = x;
    atlasY = y;
    atlasW = w;
    atlasH = h;
}

// Each axis is set on its own, and zero or a negative number leaves it as it was, so this method
// never stores a 0 that FitsAtlasCell would divide by. The cap comes before the narrowing cast:
// (0, 300) keeps x and sets y to 255, where a bare cast would turn 300 into 44.
void SecretTexture::SetScaleDivisor (int x, int y)
{
    if (x > 0)
        scaleDivisorX = (uint8_t) std::min (x, 255);
    if (y > 0)
        scaleDivisorY = (uint8_t) std::min (y, 255);
}

// Any number other than 1 or 2 means the colour list, including negative ones, so there is no
// failing case.
DrawList& SecretTexture::GetLayer (int layer)
{
    // clang-format off
    return layer == 2 ? light : layer == 1 ? heightList : colour;
    // clang-format on
}

// Must keep the same numbering as the overload above, or reading a layer would give a different
// list from the one written.
const DrawList& SecretTexture::GetLayer (int layer) const
{
    // clang-format off
    return layer == 2 ? light : layer == 1 ? heightList : colour;
    // clang-format on
}

void SecretTexture::Clear()
{
    layers().Clear();
}

void SecretTexture::CopySizeFrom (const Texture& other)
{
    // A texture of another class gives null here and is ignored, because its size members are not
    // reachable through the Texture interface.
    const auto* source = dynamic_cast<const SecretTexture*> (&other);
    if (source == nullptr)
        return;
    // Only a dimension that is still 0 is filled in, each on its own: a texture of 0 by 40 copying
    // from 100 by 60 becomes 100 by 40.
    if (width == 0)
        width = source->width;
    if (height == 0)
        height = source->height;
}

void SecretTexture::SetSize (float w, float h)
{
    // Written as a negated test so that NaN is turned away too, as every comparison with it is
    // false. One bad dimension rejects both: 0.5 by 20 changes nothing.
    if (! (w >= 1.0f && h >= 1.0f))
        return;
    // An image keeps its own size once it has one.
    if (kind == bitmap && (width != 0 || height != 0))
        return;
    // The cap keeps the rounded value within int32_t, even for infinity, which becomes 1000000000.
    // Halves round away from zero, so 2.5 gives 3.
    width = (int32_t) std::lround (std::min (w, 1.0e9f));
    height = (int32_t) std::lround (std::min (h, 1.0e9f));
}

bool SecretTexture::IsEmpty() const
{
    return colour.GetSize() + heightList.GetSize() + light.GetSize() == 0;
}

// An axis flagged uniform is exempt from the size test. With width 300 and divisor 2, the 150
// pixels do not fit a cell 128 wide, so the answer is false unless uniformX is set. The division
// drops the remainder, so 257 / 2 counts as 128 and fits.
bool SecretTexture::FitsAtlasCell() const
{
    const int32_t u = colour.GetUniform();
    if (u == DrawList::uniformBoth)
        return true;
    // Height is tested first because a failure there is final, whereas a failure in width can
    // still be excused by uniformX at the end.
    if ((u & DrawList::uniformY) == 0 && height / scaleDivisorY > atlasH)
        return false;
    if (width / scaleDivisorX <= atlasW)
        return true;
    return (u & DrawList::uniformX) != 0;
}

void SecretTexture::DrawRecess (float x, float y, float w, float h) { WidgetRoutines::Recess (layers(), x, y, w, h); }
void SecretTexture::DrawCircleButton (const char* text, const Canvas2::Style& style) { WidgetRoutines::CircleButton (layers(), text, style); }

void SecretTexture::DrawButton (const char* text, bool highlighted, const Canvas2::Style& style, int alignment, int font)
{
    WidgetRoutines::Button (layers(), text, highlighted, style, alignment, font);
}

void SecretTexture::DrawInsetFrame (float x, float y, float w, float h, const Canvas2::Style& style)
{
    WidgetRoutines::InsetFrame (layers(), x, y, w, h, style);
}

void SecretTexture::DrawDisplayPanel (const Canvas2::Style& style, bool pressed) { WidgetRoutines::DisplayPanel (layers(), style, pressed); }

void SecretTexture::DrawLabelBox (const char* text, float grey, int alignment, const Canvas2::Style& style, bool filled, float textHeight)
{
    WidgetRoutines::LabelBox (layers(), text, grey, alignment, style, filled, textHeight);
}

void SecretTexture::DrawLabelBoxNarrow (const char* text, float grey, int count, const Canvas2::Style& style, bool filled,
                                        bool selected, bool dark, float textHeight)
{
    WidgetRoutines::LabelBoxNarrow (layers(), text, grey, count, style, filled, selected, dark, textHeight);
}

void SecretTexture::DrawPlainLabel (const char* text) { WidgetRoutines::PlainLabel (layers(), text); }
void SecretTexture::DrawHeader (const char* text, const Canvas2::Style& style) { WidgetRoutines::Header (layers(), text, style); }
// Records the same header as DrawHeader. The two call Header separately, so a change to one does
// not reach the other.
void SecretTexture::DrawHeaderDefault (const char* text, const Canvas2::Style& style) { WidgetRoutines::Header (layers(), text, style); }

void SecretTexture::DrawKnobFace (bool lit, const Canvas2::Style& style, const char* label)
{
    WidgetRoutines::KnobFace (layers(), lit, style, label);
}

// The unnamed first argument has no influence on what is recorded; the ring depends on the range
// and the two flags.
void SecretTexture::DrawRingKnob (float, float low, float high, bool dome, bool hideRange)
{
    WidgetRoutines::RingKnob (layers(), low, high, dome, hideRange);
}

void SecretTexture::DrawTwoLabelKey (bool active, const Canvas2::Style& style, const char* label, const char* alternativeLabel)
{
    WidgetRoutines::TwoLabelKey (layers(), active, style, label, alternativeLabel);
}

void SecretTexture::DrawKnob (float value, bool showValue, const Canvas2::Style& style, const char* label, const char* valueText, int steps)
{
    WidgetRoutines::Knob (layers(), value, showValue, style, label, valueText, steps);
}

void SecretTexture::DrawSmallKnob (bool lit, const Canvas2::Style& style) { WidgetRoutines::SmallKnob (layers(), lit, style); }

void SecretTexture::DrawSwitch (char label, bool pressed, bool enabled, const Canvas2::Style& style)
{
    WidgetRoutines::Switch (layers(), label, pressed, enabled, style);
}

void SecretTexture::DrawSlotPanel (bool selected, const Canvas2::Style& style) { WidgetRoutines::SlotPanel (layers(), selected, style); }
void SecretTexture::DrawFlatPanel() { WidgetRoutines::FlatPanel (layers()); }
bool SecretTexture::DrawTabIfEmpty (const char* text) { return WidgetRoutines::TabIfEmpty (layers(), text); }
void SecretTexture::DrawSvg (const char* path, float x, float y, float w, float h) { WidgetRoutines::Svg (layers(), path, x, y, w, h); }

void SecretTexture::DrawInstrumentLogo (int kind, float x, float y, float w, float h, float grey)
{
    WidgetRoutines::InstrumentLogo (layers(), kind, x, y, w, h, grey);
}

void SecretTexture::DrawArrowButton (float x, float y, float w, float h, float inset, float apex, bool flat)
{
    WidgetRoutines::ArrowButton (layers(), x, y, w, h, inset, apex, flat);
}

void SecretTexture::DrawTitle (const char* text) { WidgetRoutines::Title (layers(), text); }

void SecretTexture::DrawColorWheel (float hue, float saturationMark, float valueMark)
{
    WidgetRoutines::ColorWheel (layers(), hue, saturationMark, valueMark);
}

// A corner of zero or less selects the plain rectangle, so callers can pass 0 for square corners.
void SecretTexture::DrawRectangle (const Bounds& b, float corner, float thickness, float grey)
{
    greyColour (colour, grey);
    if (corner > 0.0f)
        colour.RoundedRectangle (b.x, b.y, b.w, b.h, corner, thickness);
    else
        colour.Rectangle (b.x, b.y, b.w, b.h, thickness);
}

// Adds to the light list alone and passes the level with the shape, so no current colour is set
// first.
void SecretTexture::DrawLightRectangle (const Bounds& b, float level)
{
    light.LightRectangle (b.x, b.y, b.w, b.h, level);
}

// When lit, the same outline is repeated in the light list at full level 1.0, whatever grey the
// colour list got.
void SecretTexture::DrawEllipse (const Bounds& b, float thickness, float grey, bool lit)
{
    greyColour (colour, grey);
    colour.Ellipse (b.x, b.y, b.w, b.h, thickness);
    if (lit)
    {
        greyColour (light, 1.0f);
        light.Ellipse (b.x, b.y, b.w, b.h, thickness);
    }
}

void SecretTexture::DrawTextWithFont (const char* text, const Bounds& b, float grey, int alignment, const char* fontName)
{
    greyColour (colour, grey);
    colour.TextWithFont (text, b.x, b.y, b.w, b.h, alignment, fontName);
}

void SecretTexture::DrawText (const char* text, const Bounds& b, float grey, int alignment, int font)
{
    greyColour (colour, grey);
    colour.Text (text, b.x, b.y, b.w, b.h, alignment, font);
}

// Goes through c_str(), so text after an embedded null character is not drawn.
void SecretTexture::DrawText (const std::string& text, const Bounds& b, float grey, int alignment, int font)
{
    DrawText (text.c_str(), b, grey, alignment, font);
}

// Leaves the colour list alone. A label that should show in both layers needs a DrawText call with
// the same bounds as well.
void SecretTexture::DrawLightText (const char* text, const Bounds& b, float level, int alignment, int font)
{
    greyColour (light, level);
    light.Text (text, b.x, b.y, b.w, b.h, alignment, font);
}

void SecretTexture::DrawLine (float x1, float y1, float x2, float y2, float thickness, float grey)
{
    greyColour (colour, grey);
    colour.Line (x1, y1, x2, y2, thickness);
}

// The colour travels with the call here, so the list's current colour is not set first as it is
// for DrawLine.
void SecretTexture::DrawPolyline (std::span<const PointF> points, float thickness, float grey)
{
    colour.Polyline (points, thickness, ColorGrey (grey));
}

// Height shapes go to their own list and take no grey. A control that needs both relief and colour
// has to draw into each list separately.
void SecretTexture::DrawHeightRectangle (const Bounds& b, float corner, float sx, float sy, float l0, float l1)
{
    heightList.HeightRectangle (b.x, b.y, b.w, b.h, corner, sx, sy, l0, l1);
}

void SecretTexture::DrawHeightMetalBrush (const Bounds& b, float p, float level)
{
    heightList.HeightMetalBrush (b.x, b.y, b.w, b.h, p, level);
}

void SecretTexture::DrawCaption (const char* text, float x, float y, float w, float h, float grey)
{
    WidgetRoutines::Caption (layers(), text, x, y, w, h, grey);
}

void SecretTexture::DrawTwoColumns (const char* left, const char* right, float y, float margin)
{
    WidgetRoutines::TwoColumns (layers(), left, right, y, margin);
}

void SecretTexture::DrawThreeColumns (const char* t1, const char* t2, const char* t3, float y, float margin)
{
    WidgetRoutines::ThreeColumns (layers(), t1, t2, t3, y, margin);
}
} // namespace strumvex
