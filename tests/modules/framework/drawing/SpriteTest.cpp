/*
 * Checks sprite geometry, hit tests and colour conversion, mostly through one table whose rows
 * pair a deferred call with the numbers it must give. Small helpers flatten rectangles, colours
 * and bools into float lists, so one loop can compare them all with one tolerance. The two tests
 * after the table cover calls with side effects: placing a textured sprite sets the size of its
 * texture, and picking from the colour wheel updates hue, saturation and value in place while the
 * button is down.
 */
#include "modules/framework/drawing/SecretTexture.h"
#include "modules/framework/drawing/Sprite.h"
#include "modules/framework/drawing/MouseState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace strumvex
{
namespace
{
using Values = std::vector<float>;

Sprite spriteBox (float x, float y, float w, float h)
{
    Sprite s;
    s.x = x;
    s.y = y;
    s.ww = w;
    s.hh = h;
    return s;
}

// The order is x, y, width, height, which is how the expected lists of the table have to be read.
Values rect (const Sprite& s)
{
    return { s.x, s.y, s.ww, s.hh };
}

// The order is red, green, blue, alpha, each as 0 to 255. The table's tolerance is far below one
// step, so colours must match exactly.
Values bytes (CanvasColor c)
{
    return { (float) c.r, (float) c.g, (float) c.b, (float) c.a };
}

Values flag (bool b)
{
    return { b ? 1.0f : 0.0f };
}

// The call is stored as a function, not as a result, so it runs inside the loop, where a failure
// is reported with the row's name.
struct GeometryCase
{
    const char* name;
    std::function<Values()> actual;
    Values expected;
};

TEST (Sprite, PlacementFittingHitTestsAndColours)
{
    // The offset origin and unequal sides show up a mixed-up axis or a forgotten origin. At (0.5,
    // 0, -20, 0) gives x = 10 + 0.5 * 100 = 60, and its negative width means 20 absolute pixels
    // instead of a fraction. Column (2, 4) starts at 10 + 2 * 25 = 60.
    const Sprite s100x50 = spriteBox (10, 10, 100, 50);
    const Sprite square = spriteBox (0, 0, 100, 100);
    // At 3:1 this sprite is wider than the aspect of 2 asked for below, so fitting narrows it to
    // 200 and leaves 100 to share out. The square is too high for that aspect and gets lowered to
    // 50 instead. Both branches need their own sprite.
    const Sprite wide = spriteBox (0, 0, 300, 100);
    const float nan = std::nanf ("");
    // Rows capture the sprites above by reference, so those must outlive the loop. RowRounded (1,
    // 3) on a height of 10 rounds the position 3.33 to 3 but keeps the height 10 / 3.
    // ResizedToWidth scales about the centre: 100 to 200 doubles the height to 100 and moves the
    // corner to -50,-25; below one pixel of width there is no usable ratio, so the height stays.
    // Intersects still counts a gap of 0.7 as touching, but not one of 1.2.
    const std::vector<GeometryCase> cases = {
        // Relative placement.
        { "At with an absolute width", [&] { return rect (s100x50.At (0.5f, 0, -20, 0)); }, { 60, 10, 20, 0 } },
        { "At with fractions", [&] { return rect (s100x50.At (0.1f, 0.2f, 0.5f, 0.5f)); }, { 20, 20, 50, 25 } },
        { "Right", [&] { return rect (s100x50.Right (0.25f)); }, { 85, 10, 25, 50 } },
        { "Bottom", [&] { return rect (s100x50.Bottom (0.2f)); }, { 10, 50, 100, 10 } },
        { "Column", [&] { return rect (s100x50.Column (2, 4)); }, { 60, 10, 25, 50 } },
        { "RowRounded", [&] { return rect (spriteBox (0, 0, 10, 10).RowRounded (1, 3)); }, { 0, 3, 10, 10.0f / 3 } },
        { "Scale about the centre", [&] { return rect (square.Scale (0.5f)); }, { 25, 25, 50, 50 } },
        { "Intersection", [&] { return rect (square.Intersection (spriteBox (50, 60, 100, 100))); }, { 50, 60, 50, 40 } },
        { "SquareOf keeps the centre", [&] { return rect (s100x50.SquareOf (20)); }, { 50, 25, 20, 20 } },
        { "ResizedToWidth", [&] { return rect (spriteBox (0, 0, 100, 50).ResizedToWidth (200)); }, { -50, -25, 200, 100 } },
        // clang-format off
        { "ResizedToWidth below one pixel keeps the height", [&] { return rect (spriteBox (0, 0, 0.5f, 40).ResizedToWidth (10)); },
          { -5, 0, 10, 40 } },
        // clang-format on
        // Aspect fitting.
        { "FitAspect lowers", [&] { return rect (square.FitAspect (2)); }, { 0, 25, 100, 50 } },
        { "FitAspect narrows", [&] { return rect (wide.FitAspect (2)); }, { 50, 0, 200, 100 } },
        { "FitAspect 0", [&] { return rect (wide.FitAspect (0)); }, { 0, 0, 300, 100 } },
        { "FitAspectLeft", [&] { return rect (wide.FitAspectLeft (2)); }, { 0, 0, 200, 100 } },
        { "FitAspectRight", [&] { return rect (wide.FitAspectRight (2)); }, { 100, 0, 200, 100 } },
        { "FitAspectTop", [&] { return rect (square.FitAspectTop (2)); }, { 0, 0, 100, 50 } },
        { "FitAspectBottom", [&] { return rect (square.FitAspectBottom (2)); }, { 0, 50, 100, 50 } },
        { "FitAspectBottom narrowing centres", [&] { return rect (wide.FitAspectBottom (2)); }, { 50, 0, 200, 100 } },
        { "Aspect", [&] { return Values { wide.Aspect() }; }, { 3 } },
        { "Aspect of a flat sprite", [&] { return Values { spriteBox (0, 0, 10, 0.0005f).Aspect() }; }, { 0 } },
        // Coordinates and hit tests.
        { "Relative", [&] { const PointF p = s100x50.Relative (60, 20); return Values { p.x, p.y }; }, { 0.5f, 0.2f } },
        // clang-format off
        { "RelativeCenter", [&] { const PointF p = square.RelativeCenter (spriteBox (10, 20, 20, 20)); return Values { p.x, p.y }; },
          { 0.2f, 0.3f } },
        // clang-format on
        { "RelativeMouse with drag",
          [&] {
              // Press position plus drag gives the pointer: 10 + 40 = 50 on each axis, the middle
              // of the square. Without the drag the answer would be 0.1.
              MouseState m;
              m.mx = 10;
              m.my = 10;
              m.dx = 40;
              m.dy = 40;
              m.dragging = 1;
              const PointF p = square.RelativeMouse (m, true);
              return Values { p.x, p.y };
          },
          { 0.5f, 0.5f } },
        { "DistanceFromCenter", [&] { return Values { square.DistanceFromCenter (53, 54) }; }, { 5 } },
        { "Contains includes both edges",
          [&] { return Values { flag (s100x50.Contains (10, 10))[0], flag (s100x50.Contains (110, 60))[0], flag (s100x50.Contains (111, 60))[0] }; },
          { 1, 1, 0 } },
        { "IsValid",
          [&] {
              // Each entry after the first breaks one rule: a width above 20480, a coordinate that
              // is not a number, a y of -80001 and a negative width.
              return Values { flag (spriteBox (0, 0, 20480, 1).IsValid())[0], flag (spriteBox (0, 0, 20481, 1).IsValid())[0],
                              flag (spriteBox (nan, 0, 1, 1).IsValid())[0], flag (spriteBox (0, -80001, 1, 1).IsValid())[0],
                              flag (spriteBox (0, 0, -1, 1).IsValid())[0] };
          },
          { 1, 0, 0, 0, 0 } },
        { "Intersects touching edges", [&] { return flag (square.Intersects (spriteBox (100.7f, 0, 10, 10))); }, { 1 } },
        { "Intersects apart", [&] { return flag (square.Intersects (spriteBox (101.2f, 0, 10, 10))); }, { 0 } },
        // clang-format off
        { "AngleAbove", [&] { return Values { square.AngleAbove (60, 60), square.AngleAbove (40, 60), square.AngleAbove (40, 40) }; },
          { 3.14159265f, 0, 0.78539816f } },
        // clang-format on
        { "DistanceToDiagonal",
          [&] {
              // The two flags start with the opposite of the expected result, which proves that
              // the call writes them in both directions.
              bool above = false, beyondAbove = true;
              const float d = square.DistanceToDiagonal (100, 0, above);
              // The diagonal ends at the corners. The point 130,140 is measured to the corner
              // 100,100, giving 50 from the sides 30 and 40, and not to the endless line, which
              // passes only about 7 away.
              const float beyond = square.DistanceToDiagonal (130, 140, beyondAbove);
              return Values { d, flag (above)[0], beyond, flag (beyondAbove)[0] };
          },
          { 70.7106781f, 1, 50, 0 } },
        // clang-format off
        { "SizeFromRelative", [&] { return Values { SizeFromRelative (&s100x50, 0.5f), SizeFromRelative (&s100x50, -7), SizeFromRelative (nullptr, 0.5f) }; },
          { 50, 7, 0 } },
        // clang-format on
        // Colours.
        { "FromHSV red", [] { return bytes (CanvasColor::FromHSV (0, 1, 1, 1)); }, { 255, 0, 0, 255 } },
        { "FromHSV green", [] { return bytes (CanvasColor::FromHSV (1.0f / 3.0f, 1, 1, 1)); }, { 0, 255, 0, 255 } },
        { "FromHSV wraps negative hues", [] { return bytes (CanvasColor::FromHSV (-0.25f, 1, 1, 1)); },
          bytes (CanvasColor::FromHSV (0.75f, 1, 1, 1)) },
        { "FromHSV 0.75 is violet", [] { return bytes (CanvasColor::FromHSV (0.75f, 1, 1, 1)); }, { 128, 0, 255, 255 } },
        // clang-format off
        { "FromHSV negative saturation is grey", [] { return bytes (CanvasColor::FromHSV (0.3f, -0.5f, 0.5f, 0.5f)); },
          { 128, 128, 128, 128 } },
        // clang-format on
        { "CanvasColor from floats", [] { return bytes (CanvasColor (1.2f, -0.1f, 0.5f, 1)); }, { 255, 0, 128, 255 } },
        { "ColorGrey clamps", [] { return bytes (ColorGrey (1.3f)); }, { 255, 255, 255, 255 } },
        { "Color from ARGB", [] { return bytes (Color (0x80102030u)); }, { 16, 32, 48, 128 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const Values actual = c.actual();
        // Must come before the inner loop, which indexes both lists by the length of the actual
        // one. A mismatch ends the whole test, so later rows are not run.
        ASSERT_EQ (actual.size(), c.expected.size());
        for (size_t i = 0; i < actual.size(); ++i)
            EXPECT_NEAR (actual[i], c.expected[i], 1e-4f) << "value " << i;
    }
}

TEST (Sprite, TexturedAtTellsTheTextureItsSize)
{
    SecretTexture texture;
    const Sprite parent = spriteBox (0, 0, 200, 100);
    // The texture gets the placed sprite's size and not the parent's: half of 200 x 100 is 100 x
    // 50.
    const Sprite s = Sprite::TexturedAt (parent, &texture, 0.5f, 0, 0.5f, 0.5f);
    EXPECT_EQ (s.texture, &texture);
    EXPECT_EQ (texture.GetWidth(), 100);
    EXPECT_EQ (texture.GetHeight(), 50);
}

TEST (Sprite, ColorWheelPickAtTheCentreSetsBothMarks)
{
    SecretTexture wheel;
    Sprite s = spriteBox (0, 0, 100, 100);
    s.texture = &wheel;
    MouseState mouse;
    // At the exact centre the pick sets saturation and value to 0.5 each and leaves hue alone,
    // which is why hue still equals 0.3 in the colour below.
    mouse.mx = 50;
    mouse.my = 50;
    mouse.pressed = 1;
    float hue = 0.3f, sat = 0.9f, value = 0.1f;
    const CanvasColor picked = ColorWheelPick (s, mouse, hue, sat, value);
    EXPECT_FLOAT_EQ (sat, 0.5f);
    EXPECT_FLOAT_EQ (value, 0.5f);
    // The returned colour is made with saturation 0.25, while sat itself reports 0.5. The two
    // differ, so a caller should not rebuild the colour directly from sat.
    EXPECT_EQ (picked, CanvasColor::FromHSV (0.3f, 0.25f, 0.5f, 1));
    EXPECT_TRUE (wheel.IsChanged()) << "the wheel is redrawn with the new marks";

    // On the hue ring straight above the centre: atan2 (0, -0.45) turns half a revolution.
    mouse.my = 5;
    ColorWheelPick (s, mouse, hue, sat, value);
    EXPECT_FLOAT_EQ (hue, 0.5f);

    // Released: nothing changes.
    mouse.pressed = 0;
    // This point lies on the same ring at another angle, so a held button would move hue away from
    // 0.5.
    mouse.mx = 95;
    mouse.my = 50;
    ColorWheelPick (s, mouse, hue, sat, value);
    EXPECT_FLOAT_EQ (hue, 0.5f);
}
} // namespace
} // namespace strumvex
