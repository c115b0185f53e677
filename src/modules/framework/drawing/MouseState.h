#pragma once
// The pointer as every control sees it in one frame. The render component fills it once per frame;
// views and module faces receive it by reference in drawing order, and a control that handles an
// event may clear justPressed or set mute so that later controls of the frame leave it alone.
//
// Hit tests use the press position (mx, my): a control keeps a drag that leaves its area.
// Header-only, so that user code modules can use it without linking the host.
#include "modules/framework/drawing/Sprite.h"

#include <cstdint>
#include <cstdlib>

namespace strumvex
{
struct MouseState
{
    int32_t dragging = 0;     // a button is held and the pointer moved since the press
    int32_t mx = 0, my = 0;   // window pixels; while dragging, where the press began
    int32_t dx = 0, dy = 0;   // while dragging, offset from the press (y grows downwards)
    int32_t ddx = 0, ddy = 0; // movement since the previous frame
    int32_t pressed = 0;      // a button is held
    int32_t rightButton = 0;  // the held or dragging button is the right one
    int32_t justPressed = 0;  // the frame a press begins; the first handler clears it
    int32_t clicks = 0;       // > 0 on the frame a click (press, release, no drag) ends
    bool clickReleaseWasRight = false;
    int32_t dragRelease = 0;    // the frame a drag ends
    bool mute = false;          // a control took this frame's pointer input
    float wx = 0.0f, wy = 0.0f; // wheel movement of this frame
    float lastwy = 0.0f;        // wy of the previous frame
    int32_t timeHeld = 0;       // frames the button has been held

    // Left and top edges inside, right and bottom edges outside.
    bool Over (const Sprite& s) const { return OverX (s) && OverY (s); }
    bool OverX (const Sprite& s) const { return inside ((float) mx, s.x, s.ww); }
    bool OverY (const Sprite& s) const { return inside ((float) my, s.y, s.hh); }
    // The same tests for the point dragged to (press position plus drag offset).
    bool DragOver (const Sprite& s) const { return DragOverX (s) && DragOverY (s); }
    bool DragOverX (const Sprite& s) const { return inside ((float) (mx + dx), s.x, s.ww); }
    bool DragOverY (const Sprite& s) const { return inside ((float) (my + dy), s.y, s.hh); }

    // The pointer (with the drag offset while dragging) in the sprite's relative coordinates.
    PointF RelativePosition (const Sprite& s) const { return { RelativeX (s), RelativeY (s) }; }
    float RelativeX (const Sprite& s) const { return relative ((float) (mx + (dragging != 0 ? dx : 0)), s.x, s.ww); }
    float RelativeY (const Sprite& s) const { return relative ((float) (my + (dragging != 0 ? dy : 0)), s.y, s.hh); }
    // The drag offset relative to the sprite's size; answers whether the press lies over the sprite.
    bool RelativeDrag (const Sprite& s, PointF& position, PointF& offset) const
    {
        position = RelativePosition (s);
        offset = { s.ww != 0.0f ? (float) dx / s.ww : 0.0f, s.hh != 0.0f ? (float) dy / s.hh : 0.0f };
        return Over (s);
    }

    bool Click() const { return ! mute && clicks > 0; }
    bool IsDragging (bool leftButton) const { return dragging != 0 && (leftButton ? rightButton == 0 : rightButton != 0); }
    bool IsDraggingVertically (bool leftButton) const { return IsDragging (leftButton) && std::abs (dx) < std::abs (dy); }
    bool IsDraggingHorizontally (bool leftButton) const { return IsDragging (leftButton) && std::abs (dx) > std::abs (dy); }
    bool IsDraggingAnyButton() const { return dragging != 0; }

private:
    static bool inside (float p, float origin, float size) { return p >= origin && p < origin + size; }
    static float relative (float p, float origin, float size) { return size != 0.0f ? (p - origin) / size : 0.0f; }
};
} // namespace strumvex
