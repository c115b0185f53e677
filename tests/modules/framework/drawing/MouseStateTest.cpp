// The pointer record's hit tests and drag queries, which every control of a frame relies on.
#include "modules/framework/drawing/MouseState.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
Sprite mouseBox (float x, float y, float w, float h)
{
    Sprite s;
    s.x = x;
    s.y = y;
    s.ww = w;
    s.hh = h;
    return s;
}

TEST (MouseState, StartsAllZero)
{
    const MouseState m;
    EXPECT_EQ (m.dragging + m.mx + m.my + m.dx + m.dy + m.ddx + m.ddy + m.pressed + m.rightButton + m.justPressed + m.clicks
                   + m.dragRelease + m.timeHeld,
               0);
    EXPECT_FALSE (m.mute || m.clickReleaseWasRight);
    EXPECT_EQ (m.wx + m.wy + m.lastwy, 0.0f);
}

// The box spans x 10 to 40 and y 20 to 60, and the far edges belong to the neighbour. Pixel 39,59
// is therefore the last one inside, and each failing case crosses a single edge: 40 the right, 60
// the bottom, 9 the left, 19 the top.
TEST (MouseState, LeftAndTopEdgesAreInsideRightAndBottomOutside)
{
    const Sprite s = mouseBox (10, 20, 30, 40);
    struct Case
    {
        int x, y;
        bool over;
    };
    const Case cases[] = { { 10, 20, true }, { 39, 59, true }, { 40, 30, false }, { 20, 60, false }, { 9, 30, false }, { 20, 19, false } };
    for (const auto& c : cases)
    {
        MouseState m;
        m.mx = c.x;
        m.my = c.y;
        EXPECT_EQ (m.Over (s), c.over) << c.x << "," << c.y;
    }
}

TEST (MouseState, ADragKeepsItsControlThroughThePressPosition)
{
    const Sprite knob = mouseBox (100, 100, 20, 20);
    MouseState m;
    // While dragging, mx and my hold the press position and dx and dy the distance moved since.
    // The press at 110,110 lies on the knob, but the pointer is now at 110,160, below its bottom
    // edge at 120. Over looks at the press and still matches; DragOver looks at the pointer and
    // fails on y alone.
    m.mx = 110;
    m.my = 110;
    m.dragging = 1;
    m.pressed = 1;
    m.dx = 0;
    m.dy = 50;
    EXPECT_TRUE (m.Over (knob));
    EXPECT_FALSE (m.DragOver (knob));
    EXPECT_TRUE (m.DragOverX (knob));
    EXPECT_FALSE (m.DragOverY (knob));
    // The relative position follows the pointer while dragging.
    EXPECT_FLOAT_EQ (m.RelativeY (knob), 3.0f);
    PointF at, offset;
    // The offset is the drag distance in units of the sprite's size: 50 / 20 = 2.5. RelativeY
    // above adds the press position to it: 10 / 20 + 2.5 = 3.
    EXPECT_TRUE (m.RelativeDrag (knob, at, offset));
    EXPECT_FLOAT_EQ (offset.y, 2.5f);
}

TEST (MouseState, AMutedFrameHasNoClickForAnyone)
{
    MouseState m;
    m.clicks = 1;
    EXPECT_TRUE (m.Click());
    // The click count stays at 1, so mute alone makes Click answer false.
    m.mute = true;
    EXPECT_FALSE (m.Click());
}

TEST (MouseState, DragDirectionNeedsTheButtonAndAClearAxis)
{
    struct Case
    {
        int rightButton, dx, dy;
        bool leftVertical, rightVertical, leftHorizontal;
    };
    // The longer axis wins regardless of sign, so -6,2 is horizontal, and the tie 4,4 is neither.
    // The bool argument picks the button: true asks about a left drag, false about a right one,
    // which is why the second case answers only to false.
    const Case cases[] = {
        { 0, 1, 5, true, false, false },
        { 1, 1, 5, false, true, false },
        { 0, 4, 4, false, false, false },
        { 0, -6, 2, false, false, true },
    };
    for (const auto& c : cases)
    {
        MouseState m;
        m.dragging = 1;
        m.rightButton = c.rightButton;
        m.dx = c.dx;
        m.dy = c.dy;
        EXPECT_EQ (m.IsDraggingVertically (true), c.leftVertical);
        EXPECT_EQ (m.IsDraggingVertically (false), c.rightVertical);
        EXPECT_EQ (m.IsDraggingHorizontally (true), c.leftHorizontal);
        // This holds even for the tie, because it depends on neither the axis nor the button.
        EXPECT_TRUE (m.IsDraggingAnyButton());
    }
}
} // namespace
} // namespace strumvex
