#pragma once
// Turns the draw lists queued in an atlas batch into pixels: each region's layer is drawn with
// juce::Graphics into a software image, the colour, height and light layers of lit textures are
// folded into one RGBA pixel (height in byte 0, light in byte 1, the colour's red and alpha in bytes 2
// and 3), and the finished images go to an upload callback that the OpenGL server supplies.
//
// The lists are walked command by command with the draw-list reader, which knows every command's
// length: a list cut short ends the walk, commands not drawn here are skipped whole, operations
// before the first Region draw nothing, and every write stays inside its image. Texts are laid out by
// TextLayout (and drawn only when fonts are given), bevels and per-pixel fields by PixelOperations.
// Render thread only.
#include "ui/atlas/AtlasBatch.h"

#include "modules/framework/drawing/drawlist/DrawListReader.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

namespace strumvex
{
class RasterFonts;

class SpriteRasterizer
{
public:
    using Rect = AtlasBatch::Rect;
    // Uploads the rectangle's size of an image's top-left corner to that place of the atlas texture.
    using Upload = std::function<void (int atlasIndex, const juce::Image& image, const Rect& place)>;

    static constexpr int atlasSize = 4096;

    // Rasterises and uploads the batch's pending lists. A full rebuild (the renderer's request or the
    // batch's own flag) redraws the whole atlas; otherwise only the queued regions are drawn. flat
    // leaves the height layer out. False, uploading nothing, when there are no colour or bitmap
    // regions; otherwise uploaded is set. The caller empties the lists afterwards.
    static bool UpdateAtlas (AtlasBatch& batch, int atlasIndex, float pixelScale, bool flat, RasterFonts* fonts,
                             uint8_t& fullRebuild, uint8_t& uploaded, const Upload& upload);

    // Draws a whole list into an image whose coordinates are atlas coordinates: each Region clears
    // its rectangle, clips to it and starts again from the default fill.
    static void RenderIntoImage (const uint8_t* data, int32_t size, juce::Image& image, float pixelScale, RasterFonts* fonts);
    static void RenderIntoImage (const DrawList& list, juce::Image& image, float pixelScale, RasterFonts* fonts)
    {
        RenderIntoImage (list.GetData(), list.GetSize(), image, pixelScale, fonts);
    }

    // Draws each region of a list into an image of its own (single-channel or ARGB) and appends the
    // image and the region's rectangle. A region larger than the atlas is cut to it; an empty region
    // gets a null image.
    static void RenderBatch (const uint8_t* data, int32_t size, std::vector<juce::Image>& images, std::vector<Rect>& rects,
                             bool singleChannel, float pixelScale, RasterFonts* fonts);
    static void RenderBatch (const DrawList& list, std::vector<juce::Image>& images, std::vector<Rect>& rects,
                             bool singleChannel, float pixelScale, RasterFonts* fonts)
    {
        RenderBatch (list.GetData(), list.GetSize(), images, rects, singleChannel, pixelScale, fonts);
    }

    // Executes one drawing command inside the region at (x0, y0) of size w x h.
    static void Execute (const DrawCommand& command, juce::Image& image, juce::Graphics& g, int x0, int y0, int w, int h,
                         float pixelScale, RasterFonts* fonts);
};
} // namespace strumvex
