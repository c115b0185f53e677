#pragma once
// Synthetic mouse states and a render component that keeps the views a face opens, for the MIDI
// modules' pop-up views. With the control fixture's 1000 x 700 canvas at 88.9 pixels per inch a unit
// is 35 pixels and a list has 20 rows of 35 pixels.
#include "modules/framework/api/RenderComponentInterface.h"
#include "modules/framework/drawing/MouseState.h"
#include "ui/View.h"

#include <memory>
#include <vector>

namespace strumvex::test
{
constexpr float kViewPpi = 88.9f;

inline MouseState MouseAt (int x, int y)
{
    MouseState m;
    m.mx = x;
    m.my = y;
    return m;
}

inline MouseState ClickAt (int x, int y)
{
    MouseState m = MouseAt (x, y);
    m.clicks = 1;
    return m;
}

inline MouseState PressAt (int x, int y)
{
    MouseState m = MouseAt (x, y);
    m.pressed = 1;
    m.justPressed = 1;
    return m;
}

// The press at (x, y) dragged by (dx, dy), button still held.
inline MouseState DragFrom (int x, int y, int dx, int dy)
{
    MouseState m = MouseAt (x, y);
    m.pressed = 1;
    m.dragging = 1;
    m.dx = dx;
    m.dy = dy;
    return m;
}

class KeepingRender : public RenderComponentInterface
{
public:
    int GetRedrawMode() const override { return 0; }
    void OpenView (View* view) override { views.emplace_back (view); }
    int32_t GetFrameNumber() const override { return frame; }

    std::vector<std::unique_ptr<View>> views;
    int32_t frame = 0;
};
} // namespace strumvex::test
