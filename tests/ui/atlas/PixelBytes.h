#pragma once
// Reading rasterised pixels back byte by byte.
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>

namespace strumvex::test
{
using Bytes = std::array<uint8_t, 4>;

// The four bytes of an ARGB pixel as they lie in memory (B, G, R, A), or the one byte of a
// single-channel pixel in the first place.
inline Bytes bytesAt (const juce::Image& image, int x, int y)
{
    const juce::Image::BitmapData data (image, x, y, 1, 1);
    const uint8_t* p = data.getPixelPointer (0, 0);
    if (data.pixelStride == 1)
        return { p[0], 0, 0, 0 };
    return { p[0], p[1], p[2], p[3] };
}
} // namespace strumvex::test
