#pragma once
// A rectangle in window pixels, optionally showing a texture. Views and modules receive one for
// their whole area each frame and derive the sprites of their parts from it.
#include "modules/framework/drawing/drawlist/CanvasColor.h"
#include "modules/framework/drawing/drawlist/DrawList.h"

#include <cstdint>

namespace strumvex
{
struct MouseState;
class Texture;

// A rectangle in fractions of a parent sprite or of a texture.
struct Bounds
{
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
};

struct Sprite
{
    float x = 0.0f, y = 0.0f;
    float ww = 0.0f, hh = 0.0f;
    Texture* texture = nullptr;
    float meter = 0.0f;
    // 0 an ordinary sprite; 1 to 3 a curve record (see Curve); 4 a shape record.
    uint8_t kind = 0;
    CanvasColor colour;
    // Curve records only: the caller's points, which stay the caller's.
    const PointF* points = nullptr;

    Sprite() = default;
    Sprite (int32_t w, int32_t h) : ww ((float) w), hh ((float) h) {}

    // Relative placement. A size s > 0 is a fraction of this sprite's size, s < 0 an absolute
    // size of -s pixels, s = 0 zero; positions are fractions of this sprite's size.
    Sprite At (float fx, float fy, float w, float h) const;
    static Sprite TexturedAt (const Sprite& parent, Texture* texture, float fx, float fy, float w, float h);
    static Sprite Sub (const Sprite& parent, float fx, float fy, float w, float h);
    static Sprite Sub (const Sprite& parent, const Bounds& bounds) { return Sub (parent, bounds.x, bounds.y, bounds.w, bounds.h); }

    Sprite Scale (float s) const;
    Sprite ScaleX (float s) const;
    Sprite ScaleY (float s) const;
    Sprite Left (float s) const;
    Sprite Right (float s) const;
    Sprite Top (float s) const;
    Sprite Bottom (float s) const;
    Sprite SliceX (float a, float b) const;
    Sprite SliceY (float a, float b) const;
    Sprite Column (int32_t i, int32_t n) const;
    Sprite Row (float i, float n) const;
    Sprite RowRounded (float i, float n) const;
    Sprite Moved (float fx, float fy) const;
    Sprite Intersection (const Sprite& other) const;
    Sprite ResizedToWidth (int32_t w) const;
    Sprite SquareOf (int32_t size) const;

    // Aspect fitting; a is the wanted width / height, and 0 leaves the sprite as it is.
    float Aspect() const;
    Sprite FitAspect (float a) const;
    Sprite FitAspectLeft (float a) const;
    Sprite FitAspectRight (float a) const;
    Sprite FitAspectTop (float a) const;
    Sprite FitAspectBottom (float a) const;

    // Coordinates and hit tests.
    PointF Relative (float px, float py) const;
    float RelativeX (float px) const;
    float RelativeY (float py) const;
    PointF RelativeTo (const Sprite& other, float fx, float fy) const;
    PointF RelativeCenter (const Sprite& other) const;
    PointF RelativeMouse (const MouseState& mouse, bool withDrag) const;
    float FromCenterX (float px) const;
    float FromCenterY (float py) const;
    float AbsFromCenterX (float px) const;
    float AbsFromCenterY (float py) const;
    float DistanceFromCenter (float px, float py) const;
    bool Contains (int32_t px, int32_t py) const;
    bool IsValid() const;
    bool Intersects (const Sprite& other) const;
    float AngleAbove (float px, float py) const;
    float DistanceToDiagonal (float px, float py, bool& above) const;
    uint64_t Hash() const;

    // Returns a copy and tells its texture, if any, the size it is shown at.
    Sprite WithTextureSize() const;

    // Fills record as a curve entry for the module API's line drawing: x and y hold the range
    // values low and high, ww the point count and hh the thickness.
    static void Curve (Sprite& record, uint8_t kind, const PointF* points, int32_t count, float thickness, float low, float high);
    int32_t CurveCount() const { return (int32_t) ww; }
    float CurveThickness() const { return hh; }
    float CurveLow() const { return x; }
    float CurveHigh() const { return y; }
};

bool Over (const MouseState& mouse, const Sprite& sprite);

// Size conversions of relative placement; the fallback is used without a sprite.
float ToPixelsX (const Sprite* sprite, float f, float fallback);
float ToPixelsY (const Sprite* sprite, float f, float fallback);
float ToPixelsW (const Sprite* sprite, float f, float fallback);
float ToPixelsH (const Sprite* sprite, float f, float fallback);
float SizeFromRelative (const Sprite* sprite, float s);
float SizeFromRelativeHeight (const Sprite* sprite, float s);

// Colour picker over a colour-wheel texture: while the mouse is pressed over the sprite, the hue
// ring sets the hue and the inner square the two marks (the wheel is redrawn then). Answers the
// picked colour, whose saturation runs a quarter below the vertical mark.
CanvasColor ColorWheelPick (const Sprite& sprite, const MouseState& mouse, float& hue, float& saturationMark, float& valueMark);
} // namespace strumvex
