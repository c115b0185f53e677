#pragma once
// Colours of the drawing interface: four bytes red, green, blue, alpha in that memory order.
#include <cstdint>

namespace strumvex
{
struct CanvasColor
{
    uint8_t r = 0, g = 0, b = 0, a = 0;

    CanvasColor() = default;
    // From four levels 0..1; each channel is rounded (halves away from zero) and clamped.
    CanvasColor (float red, float green, float blue, float alpha);

    static CanvasColor FromBytes (int red, int green, int blue, int alpha = 255);
    // Hue wraps for any real value; a saturation of 0 or below gives grey.
    static CanvasColor FromHSV (float hue, float saturation, float value, float alpha);

    bool operator== (const CanvasColor&) const = default;
};

// Opaque grey of a level clamped to 0..1.
CanvasColor ColorGrey (float level);
// From a 32-bit ARGB word.
CanvasColor Color (uint32_t argb);
} // namespace strumvex
