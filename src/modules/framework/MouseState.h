#pragma once
// The mouse as the views see it in one frame: written by the render switch's mouse handlers,
// copied once per frame by the render loop, read by the views and the sprites' hit tests.
#include <cstdint>

namespace strumvex
{
struct MouseState
{
    int32_t dragging = 0;
    int32_t mx = 0, my = 0; // window pixels
    int32_t dx = 0, dy = 0; // drag offset
    int32_t pressed = 0;
    int32_t rightButton = 0;
    int32_t justPressed = 0;
    int32_t click = 0;
    uint8_t clickReleaseWasRight = 0;
    int32_t dragRelease = 0;
    float wx = 0.0f, wy = 0.0f; // wheel
};
} // namespace strumvex
