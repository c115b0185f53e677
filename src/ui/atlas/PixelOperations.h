#pragma once
// The rasteriser's operations that shape the height and light layers of lit textures and draw a few
// procedural pictures: bevels and rings of grey levels through juce::Graphics, and per-pixel fields
// (light rings and boxes, a colour wheel, a piano octave, a low ridge) written straight into the
// image. Direct writes never leave the region nor the image. Render thread only.
#include "modules/framework/drawing/drawlist/DrawListReader.h"

#include <juce_graphics/juce_graphics.h>

namespace strumvex
{
struct PixelRegion
{
    int x0 = 0, y0 = 0, w = 0, h = 0;
};

// Whether the command is one of these operations.
bool IsPixelOperation (uint8_t op);

// Executes one of them in the region of the image that g draws into.
void DrawPixelOperation (const DrawCommand& command, juce::Image& image, juce::Graphics& g, const PixelRegion& region,
                         float pixelScale);
} // namespace strumvex
