/*
 * Turns float levels, integer channels, hue-saturation-value triples and packed words into
 * four-byte colours. The float constructor rounds and clamps each channel itself, while the other
 * conversions end in FromBytes, which clamps to 0..255, so out-of-range input saturates instead of
 * wrapping.
 */
#include "modules/framework/drawing/drawlist/CanvasColor.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
namespace
{
uint8_t channelFromLevel (float level)
{
    // Only NaN differs from itself; it has to go before the clamp, which would pass it on to an
    // undefined cast.
    if (! (level == level))
        return 0;
    const float scaled = std::round (level * 255.0f);
    return (uint8_t) std::clamp (scaled, 0.0f, 255.0f);
}

uint8_t clampByte (long value)
{
    return (uint8_t) std::clamp (value, 0L, 255L);
}
} // namespace

CanvasColor::CanvasColor (float red, float green, float blue, float alpha)
    : r (channelFromLevel (red)), g (channelFromLevel (green)), b (channelFromLevel (blue)), a (channelFromLevel (alpha))
{
}

CanvasColor CanvasColor::FromBytes (int red, int green, int blue, int alpha)
{
    CanvasColor c;
    c.r = clampByte (red);
    c.g = clampByte (green);
    c.b = clampByte (blue);
    c.a = clampByte (alpha);
    return c;
}

// Splits the hue circle into six sectors; in each, one channel holds V, one holds P and the third
// ramps through Q or T. Hue 0.5 with full saturation and value gives sector 3 and t near 0, so P
// is 0, Q and V are 255 and the result is cyan.
CanvasColor CanvasColor::FromHSV (float h, float s, float v, float alpha)
{
    // Non-finite inputs would make the sector index undefined; treat them as 0.
    if (! std::isfinite (h)) h = 0.0f;
    if (! std::isfinite (s)) s = 0.0f;
    if (! std::isfinite (v)) v = 0.0f;
    if (! std::isfinite (alpha)) alpha = 0.0f;

    const long A = std::lround (std::clamp (alpha * 255.0f, 0.0f, 255.0f));
    const float vScaled = std::clamp (v * 255.0f, 0.0f, 255.0f);
    const long V = std::lround (vScaled);
    if (s <= 0.0f)
        return FromBytes ((int) V, (int) V, (int) V, (int) A);

    const float sat = std::min (s, 1.0f);
    // The tiny offset puts exact sector boundaries into the upper sector.
    const float f = (h - std::floor (h)) * 6.0f + 0.00001f;
    const int sector = (int) std::floor (f);
    const float t = f - (float) sector;
    // P, Q and T start from the unrounded vScaled, so each channel is rounded once and not twice.
    const long P = std::lround ((1.0f - sat) * vScaled);
    const long Q = std::lround ((1.0f - sat * t) * vScaled);
    const long T = std::lround ((1.0f - sat * (1.0f - t)) * vScaled);

    long r, g, b;
    switch (sector)
    {
        case 0:
            r = V;
            g = T;
            b = P;
            break;
        case 1:
            r = Q;
            g = V;
            b = P;
            break;
        case 2:
            r = P;
            g = V;
            b = T;
            break;
        case 3:
            r = P;
            g = Q;
            b = V;
            break;
        case 4:
            r = T;
            g = P;
            b = V;
            break;
        default:
            r = V;
            g = P;
            b = Q;
            break;
    }
    return FromBytes ((int) r, (int) g, (int) b, (int) A);
}

CanvasColor ColorGrey (float level)
{
    if (! (level == level))
        level = 0.0f;
    level = std::clamp (level, 0.0f, 1.0f);
    const int grey = (int) std::lroundf (level * 255.0f);
    return CanvasColor::FromBytes (grey, grey, grey, 255);
}

// Alpha sits in the top byte, so a word written without it is fully transparent; 0x80FF0000 gives
// red 255 with alpha 128.
CanvasColor Color (uint32_t argb)
{
    return CanvasColor::FromBytes ((int) ((argb >> 16) & 0xff), (int) ((argb >> 8) & 0xff), (int) (argb & 0xff),
                                   (int) ((argb >> 24) & 0xff));
}
} // namespace strumvex
