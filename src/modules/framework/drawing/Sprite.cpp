/*
 * Does the arithmetic for laying out rectangles and testing points against them. The placement
 * methods leave their source alone and return a changed copy, so they can be chained; At and the
 * slices drop the texture, while scaling, rows, columns and aspect fitting carry it along.
 * Variants build on one core: Sub and TexturedAt on At, the sided fits on FitAspect, centre
 * distances on FromCenterX and FromCenterY. TexturedAt, WithTextureSize and ColorWheelPick also
 * act on the texture the sprite points to.
 */
#include "modules/framework/drawing/Sprite.h"
#include "modules/framework/drawing/MouseState.h"
#include "modules/framework/drawing/Texture.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
namespace
{
constexpr float pi = 3.14159265358979323846f;

// With a parent of 200, 0.25 gives 50 and -30 gives 30 pixels. NaN fails both tests and ends as 0.
float sizeFrom (float s, float parentSize)
{
    if (s > 0.0f)
        return s * parentSize;
    if (s < 0.0f)
        return -s;
    return 0.0f;
}
} // namespace

// For x = 100 and ww = 200, At (0.5, 0, 0.25, -16) starts at x = 200 and is 50 wide and 16 high.
// Kind, colour and meter are still inherited; Sub resets them.
Sprite Sprite::At (float fx, float fy, float w, float h) const
{
    Sprite r = *this;
    r.x = x + fx * ww;
    r.y = y + fy * hh;
    r.ww = sizeFrom (w, ww);
    r.hh = sizeFrom (h, hh);
    r.texture = nullptr;
    r.points = nullptr;
    return r;
}

// Sub has cleared the texture, so it is set afterwards, and the texture is told its size in
// pixels. A null texture just gives a bare rectangle.
Sprite Sprite::TexturedAt (const Sprite& parent, Texture* texture, float fx, float fy, float w, float h)
{
    Sprite r = Sub (parent, fx, fy, w, h);
    r.texture = texture;
    if (texture != nullptr)
        texture->SetSize (r.ww, r.hh);
    return r;
}

Sprite Sprite::Sub (const Sprite& parent, float fx, float fy, float w, float h)
{
    Sprite r = parent.At (fx, fy, w, h);
    r.kind = 0;
    r.colour = {};
    r.meter = 0.0f;
    return r;
}

Sprite Sprite::Scale (float s) const
{
    return ScaleX (s).ScaleY (s);
}

// Shrinks or grows about the centre: x = 10, ww = 100 and s = 0.5 give x = 35 and ww = 50.
Sprite Sprite::ScaleX (float s) const
{
    Sprite r = *this;
    r.ww = ww * s;
    r.x = x + (ww - r.ww) / 2.0f;
    return r;
}

Sprite Sprite::ScaleY (float s) const
{
    Sprite r = *this;
    r.hh = hh * s;
    r.y = y + (hh - r.hh) / 2.0f;
    return r;
}

Sprite Sprite::Left (float s) const
{
    return SliceX (0.0f, s);
}

Sprite Sprite::Right (float s) const
{
    return SliceX (1.0f - s, s);
}

Sprite Sprite::Top (float s) const
{
    return SliceY (0.0f, s);
}

Sprite Sprite::Bottom (float s) const
{
    return SliceY (1.0f - s, s);
}

// The second argument is a width, not an end: SliceX (0.2, 0.5) covers 0.2 to 0.7. The texture is
// dropped because it belongs to the whole area.
Sprite Sprite::SliceX (float a, float b) const
{
    Sprite r = *this;
    r.x = x + a * ww;
    r.ww = b * ww;
    r.texture = nullptr;
    return r;
}

Sprite Sprite::SliceY (float a, float b) const
{
    Sprite r = *this;
    r.y = y + a * hh;
    r.hh = b * hh;
    r.texture = nullptr;
    return r;
}

// Column 2 of 4 in a width of 200 starts at 100 and is 50 wide. n must not be 0. Unlike SliceX,
// the copy keeps its texture.
Sprite Sprite::Column (int32_t i, int32_t n) const
{
    Sprite r = *this;
    r.x = x + (float) i * ww / (float) n;
    r.ww = ww / (float) n;
    return r;
}

Sprite Sprite::Row (float i, float n) const
{
    Sprite r = *this;
    r.y = y + i * hh / n;
    r.hh = hh / n;
    return r;
}

// Rounds the offset but not the height: with hh = 100 and n = 3, rows 1 and 2 start at 33 and 67
// and stay 33.33 high.
Sprite Sprite::RowRounded (float i, float n) const
{
    Sprite r = Row (i, n);
    r.y = y + (float) std::lround (i * hh / n);
    return r;
}

Sprite Sprite::Moved (float fx, float fy) const
{
    Sprite r = *this;
    r.x = x + fx * ww;
    r.y = y + fy * hh;
    return r;
}

// Disjoint sprites give a negative size: 0 to 10 against 20 to 30 yields x = 20 and ww = -10,
// which IsValid rejects. Check before using the result.
Sprite Sprite::Intersection (const Sprite& other) const
{
    Sprite r = *this;
    r.x = std::max (x, other.x);
    r.y = std::max (y, other.y);
    r.ww = std::min (x + ww, other.x + other.ww) - r.x;
    r.hh = std::min (y + hh, other.y + other.hh) - r.y;
    return r;
}

// Keeps the centre to within whole-pixel rounding: 100 by 50 resized to 200 becomes 200 by 100,
// moved 50 left and 25 up.
Sprite Sprite::ResizedToWidth (int32_t w) const
{
    Sprite r = *this;
    const float oldWidth = std::trunc (ww);
    // Below one pixel of width there is no proportion to scale by: the height stays.
    const float newHeight = oldWidth >= 1.0f ? (float) std::lround ((float) w / oldWidth * hh) : hh;
    r.x = x - (float) std::lround (((float) w - ww) / 2.0f);
    r.y = y - (float) std::lround ((newHeight - std::trunc (hh)) / 2.0f);
    r.ww = (float) w;
    r.hh = newHeight;
    return r;
}

Sprite Sprite::SquareOf (int32_t size) const
{
    Sprite r = *this;
    r.x = x + (ww - (float) size) / 2.0f;
    r.y = y + (hh - (float) size) / 2.0f;
    r.ww = r.hh = (float) size;
    return r;
}

// The 0 for a flat sprite fits FitAspect, which takes 0 as leave unchanged.
float Sprite::Aspect() const
{
    return std::abs (hh) < 0.001f ? 0.0f : ww / hh;
}

Sprite Sprite::FitAspect (float a) const
{
    if (a == 0.0f)
        return *this;
    Sprite r = *this;
    // The sprite is wider than wanted, so width is cut; otherwise height. 200 by 100 with a = 1
    // becomes 100 by 100, moved 50 right; with a = 4 it becomes 200 by 50, moved 25 down.
    if (a < ww / hh)
    {
        r.ww = hh * a;
        r.x = x + (ww - r.ww) / 2.0f;
    }
    else
    {
        r.hh = ww / a;
        r.y = y + (hh - r.hh) / 2.0f;
    }
    return r;
}

Sprite Sprite::FitAspectLeft (float a) const
{
    Sprite r = FitAspect (a);
    // FitAspect copies ww untouched unless it cut the width, so exact comparison is enough to
    // tell. If the height was cut, the vertical centring stays.
    if (r.ww != ww)
        r.x = x;
    return r;
}

Sprite Sprite::FitAspectRight (float a) const
{
    Sprite r = FitAspect (a);
    if (r.ww != ww)
        r.x = x + ww - r.ww;
    return r;
}

Sprite Sprite::FitAspectTop (float a) const
{
    Sprite r = FitAspect (a);
    if (r.hh != hh)
        r.y = y;
    return r;
}

Sprite Sprite::FitAspectBottom (float a) const
{
    Sprite r = FitAspect (a);
    if (r.hh != hh)
        r.y = y + hh - r.hh;
    return r;
}

PointF Sprite::Relative (float px, float py) const
{
    return { RelativeX (px), RelativeY (py) };
}

// Not clamped: points left of the sprite give negative values and points beyond it more than 1.
// The width must not be 0.
float Sprite::RelativeX (float px) const
{
    return (px - x) / ww;
}

float Sprite::RelativeY (float py) const
{
    return (py - y) / hh;
}

PointF Sprite::RelativeTo (const Sprite& other, float fx, float fy) const
{
    return Relative (other.x + fx * other.ww, other.y + fy * other.hh);
}

PointF Sprite::RelativeCenter (const Sprite& other) const
{
    return RelativeTo (other, 0.5f, 0.5f);
}

PointF Sprite::RelativeMouse (const MouseState& mouse, bool withDrag) const
{
    float px = (float) mouse.mx, py = (float) mouse.my;
    if (withDrag && mouse.dragging != 0)
    {
        px += (float) mouse.dx;
        py += (float) mouse.dy;
    }
    return Relative (px, py);
}

float Sprite::FromCenterX (float px) const
{
    return px - (x + ww / 2.0f);
}

float Sprite::FromCenterY (float py) const
{
    return py - (y + hh / 2.0f);
}

float Sprite::AbsFromCenterX (float px) const
{
    return std::abs (FromCenterX (px));
}

float Sprite::AbsFromCenterY (float py) const
{
    return std::abs (FromCenterY (py));
}

float Sprite::DistanceFromCenter (float px, float py) const
{
    return std::hypot (FromCenterX (px), FromCenterY (py));
}

// Both edges count, unlike in Over: for x = 10 and ww = 5, pixel 15 is contained here but not
// there.
bool Sprite::Contains (int32_t px, int32_t py) const
{
    return x <= (float) px && (float) px <= x + ww && y <= (float) py && (float) py <= y + hh;
}

bool Sprite::IsValid() const
{
    const auto positionValid = [] (float v) { return v == v && v >= -80000.0f && v <= 80000.0f; };
    const auto sizeValid = [] (float v) { return v == v && v >= 0.0f && v <= 20480.0f; };
    return positionValid (x) && positionValid (y) && sizeValid (ww) && sizeValid (hh);
}

// Compares whole pixels and counts touching as overlap: 0 to 10 meets a sprite starting at 10.7,
// since both edges truncate to 10.
bool Sprite::Intersects (const Sprite& other) const
{
    const auto overlaps = [] (float a, float aSize, float b, float bSize) {
        return std::trunc (a) <= std::trunc (b + bSize) && std::trunc (b) <= std::trunc (a + aSize);
    };
    return overlaps (x, ww, other.x, other.ww) && overlaps (y, hh, other.y, other.hh);
}

float Sprite::AngleAbove (float px, float py) const
{
    const float dx = FromCenterX (px), dy = FromCenterY (py);
    if (dy >= 0.0f)
        return dx > 0.0f ? pi : 0.0f;
    if (dx == 0.0f)
        return 0.0f;
    return std::atan (dy / dx) + (dx > 0.0f ? pi : 0.0f);
}

float Sprite::DistanceToDiagonal (float px, float py, bool& above) const
{
    const float lengthSquared = ww * ww + hh * hh;
    // t is the point's projection on the diagonal from top left to bottom right, clamped so that
    // the distance is to the segment. In a 100 by 100 sprite at the origin, (50, 0) gives t = 0.5
    // and distance 50.
    float t = lengthSquared > 0.0f ? ((px - x) * ww + (py - y) * hh) / lengthSquared : 0.0f;
    t = std::clamp (t, 0.0f, 1.0f);
    above = ww != 0.0f && py < y + (px - x) * hh / ww;
    return std::hypot (px - (x + t * ww), py - (y + t * hh));
}

uint64_t Sprite::Hash() const
{
    const float sum = x + y + ww + hh + (float) reinterpret_cast<uintptr_t> (texture) + meter + (float) colour.r
                      + (float) colour.g + (float) colour.b + (float) colour.a;
    // Converting a negative, huge or NaN float to an unsigned integer is undefined: keep it in range.
    if (! (sum > 0.0f))
        return 0;
    // The limit lies just under 2 to the power 64, about 1.845e19, so the cast cannot overflow.
    return sum >= 1.8e19f ? UINT64_MAX : (uint64_t) sum;
}

Sprite Sprite::WithTextureSize() const
{
    if (texture != nullptr)
        texture->SetSize (ww, hh);
    return *this;
}

// Reuses the rectangle fields for other values, so layout methods make no sense on the record;
// read it with the Curve accessors. The points are not copied and must outlive it.
void Sprite::Curve (Sprite& record, uint8_t kind, const PointF* points, int32_t count, float thickness, float low, float high)
{
    record.kind = kind;
    record.points = points;
    record.texture = nullptr;
    record.ww = (float) count;
    record.hh = thickness;
    record.x = low;
    record.y = high;
}

// Half open, so of two adjoining sprites just one claims a pixel on the shared edge.
bool Over (const MouseState& mouse, const Sprite& sprite)
{
    const auto mx = (float) mouse.mx, my = (float) mouse.my;
    return mx >= sprite.x && mx < sprite.x + sprite.ww && my >= sprite.y && my < sprite.y + sprite.hh;
}

float ToPixelsX (const Sprite* sprite, float f, float fallback)
{
    return sprite != nullptr ? sprite->x + f * sprite->ww : fallback * f;
}

float ToPixelsY (const Sprite* sprite, float f, float fallback)
{
    return sprite != nullptr ? sprite->y + f * sprite->hh : fallback * f;
}

float ToPixelsW (const Sprite* sprite, float f, float fallback)
{
    return sprite != nullptr ? f * sprite->ww : fallback * f;
}

float ToPixelsH (const Sprite* sprite, float f, float fallback)
{
    return sprite != nullptr ? f * sprite->hh : fallback * f;
}

// Without a sprite even an absolute size such as -30 gives 0.
float SizeFromRelative (const Sprite* sprite, float s)
{
    return sprite == nullptr ? 0.0f : sizeFrom (s, sprite->ww);
}

float SizeFromRelativeHeight (const Sprite* sprite, float s)
{
    return sprite == nullptr ? 0.0f : sizeFrom (s, sprite->hh);
}

CanvasColor ColorWheelPick (const Sprite& sprite, const MouseState& mouse, float& hue, float& saturationMark, float& valueMark)
{
    const PointF p = sprite.RelativeMouse (mouse, true);
    const float u = p.x - 0.5f, w = p.y - 0.5f;
    // The hit test uses the mouse position without the drag offset, while p includes it.
    if (Over (mouse, sprite) && mouse.pressed != 0)
    {
        const float d2 = u * u + w * w;
        bool changed = false;
        // Beyond a radius of about 0.354 is the hue ring, within 0.3 the marks; the band between
        // changes nothing.
        if (d2 > 0.125f)
        {
            hue = std::atan2 (u, w) / pi * 0.5f;
            changed = true;
        }
        else if (d2 < 0.09f)
        {
            // Maps -0.3 to 0.3 onto 0 to 1: u = 0.15 gives 0.75.
            valueMark = (u / 0.3f + 1.0f) * 0.5f;
            saturationMark = (w / 0.3f + 1.0f) * 0.5f;
            changed = true;
        }
        if (changed && sprite.texture != nullptr)
            sprite.texture->DrawColorWheel (hue, saturationMark, valueMark);
    }
    return CanvasColor::FromHSV (hue, saturationMark - 0.25f, valueMark, 1.0f);
}
} // namespace strumvex
