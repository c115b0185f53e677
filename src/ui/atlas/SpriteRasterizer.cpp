/*
 * Draws the command lists of an atlas batch in software and hands the finished images to the
 * upload callback. UpdateAtlas chooses between one atlas-sized redraw through RenderIntoImage and
 * a small image per queued region through RenderBatch. Both walk a list with DrawListReader and
 * pass the commands that follow a Region to Execute, which turns fractions of the region into
 * pixels. The layers are drawn separately and merged by copyChannel, so a layer must be complete
 * before its byte is copied.
 */
#include "ui/atlas/SpriteRasterizer.h"

#include "settings/TextConversion.h"
#include "ui/atlas/PixelOperations.h"
#include "ui/atlas/TextLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace strumvex
{
namespace
{
// The pixel rectangle that a command's fractions refer to. With x0 = 100 and w = 200, a stored x
// of 0.25 becomes 100 + 0.25 * 200 = 150. RenderBatch uses 0, 0 as the corner, RenderIntoImage the
// atlas position.
struct Region
{
    int x0 = 0, y0 = 0, w = 0, h = 0;

    juce::Rectangle<float> box (const DrawCommand& c) const
    {
        return { (float) x0 + c.Float (0) * (float) w, (float) y0 + c.Float (1) * (float) h, c.Float (2) * (float) w,
                 c.Float (3) * (float) h };
    }
    juce::Point<float> point (float x, float y) const { return { (float) x0 + x * (float) w, (float) y0 + y * (float) h }; }
};

float smallerSide (const juce::Rectangle<float>& box)
{
    return std::min (box.getWidth(), box.getHeight());
}

// The colour of four list bytes: red, green, blue, alpha, as the list's writer stores a CanvasColor.
juce::Colour colourAt (const DrawCommand& c, int32_t at)
{
    return juce::Colour (c.ByteAt (at), c.ByteAt (at + 1), c.ByteAt (at + 2), c.ByteAt (at + 3));
}

// Reads the stop count from byte 1, two end points as four floats from byte 2, the radial flag
// from byte 18, then five bytes per stop from byte 19: a percentage and the colour. The third stop
// starts at 19 + 5 * 2 = 29.
void setGradient (const DrawCommand& c, juce::Graphics& g, const Region& r)
{
    const int stops = c.ByteAt (1);
    if (stops == 0)
        return; // a gradient without colours keeps the current fill
    if (stops == 1)
    {
        g.setColour (colourAt (c, 19 + 1));
        return;
    }
    juce::ColourGradient gradient;
    gradient.point1 = r.point (c.F32At (2), c.F32At (6));
    gradient.point2 = r.point (c.F32At (10), c.F32At (14));
    gradient.isRadial = c.ByteAt (18) != 0;
    for (int i = 0; i < stops; ++i)
    {
        const int32_t at = 19 + 5 * i;
        // The first stop is pinned to 0 whatever its byte says, because a juce::ColourGradient
        // needs a colour at its start. Later bytes are cut at 100: 25 gives 0.25, 180 gives 1.0.
        const double position = i == 0 ? 0.0 : std::min<int> (c.ByteAt (at), 100) / 100.0;
        gradient.addColour (position, colourAt (c, at + 1));
    }
    g.setGradientFill (gradient);
}

// Every byte of the region, as far as it lies inside the image.
void fillRegionBytes (juce::Image& image, const Region& r, uint8_t value)
{
    const auto area = juce::Rectangle<int> (r.x0, r.y0, r.w, r.h).getIntersection (image.getBounds());
    if (area.isEmpty())
        return;
    juce::Image::BitmapData data (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                  juce::Image::BitmapData::readWrite);
    for (int y = 0; y < data.height; ++y)
        std::fill_n (data.getLinePointer (y), (size_t) (data.width * data.pixelStride), value);
}

// A width of exactly -1 or 0 marks a circle sized by its height; -1 also makes x the right edge
// instead of the left. In a 200 x 100 region with h = 0.5 the width becomes 0.5 * 100 / 200 =
// 0.25, or 50 pixels, equal to the height.
void ellipse (const DrawCommand& c, juce::Graphics& g, const Region& r)
{
    float x = c.Float (0), w = c.Float (2), h = c.Float (3);
    const float t = c.Float (4);
    if (w == -1.0f)
    {
        w = h * (float) r.h / (float) r.w;
        x -= w; // the circle's right edge lies at x
    }
    else if (w == 0.0f)
    {
        w = h * (float) r.h / (float) r.w;
    }
    const float pixelW = w * (float) r.w;
    const float pixelH = h == 0.0f ? pixelW : h * (float) r.h;
    const juce::Rectangle<float> box ((float) r.x0 + x * (float) r.w, (float) r.y0 + c.Float (1) * (float) r.h, pixelW, pixelH);
    if (t != 0.0f)
        g.drawEllipse (box, t * (float) (r.w + r.h) * 0.5f);
    else
        g.fillEllipse (box);
}

void svgPath (const DrawCommand& c, juce::Graphics& g, const Region& r)
{
    const std::string_view text = c.Text();
    if (text.empty())
        return;
    juce::Path path = juce::Drawable::parseSVGPath (ToJuceString (text));
    // A negative height asks for the path upside down. The flip's own offset does not matter,
    // because the fit below moves and scales the path into the target anyway.
    if (c.Float (3) < 0.0f)
        path.applyTransform (juce::AffineTransform::verticalFlip (1.0f));
    const auto box = r.box (c);
    const juce::Rectangle<float> target (box.getX(), box.getY(), std::abs (box.getWidth()), std::abs (box.getHeight()));
    path.applyTransform (path.getTransformToScaleToFit (target, true, juce::Justification (36)));
    g.fillPath (path);
}

void plot (const DrawCommand& c, juce::Graphics& g, const Region& r)
{
    const int32_t count = c.ValueCount();
    if (count <= 0)
        return;
    // Values become separate 1 x 1 dots. A value of 1 lies at the top of the box, 0 on its middle,
    // -1 at the bottom; with h = 100, a value of 0.5 is drawn 25 pixels above the middle.
    const float x = (float) r.x0 + c.Float (0) * (float) r.w;
    const float step = c.Float (2) * (float) r.w / (float) count;
    const float h = c.Float (3) * (float) r.h;
    const float middle = (float) r.y0 + c.Float (1) * (float) r.h + 0.5f * h;
    for (int32_t i = 0; i < count; ++i)
        g.fillRect (juce::Rectangle<float> (x + (float) i * step, middle - c.Value (i) * h * 0.5f, 1.0f, 1.0f));
}

void polyline (const DrawCommand& c, juce::Graphics& g, const Region& r)
{
    const int32_t count = c.PointCount();
    if (count <= 0)
        return;
    juce::Path path;
    for (int32_t i = 0; i < count; ++i)
    {
        const PointF p = c.Point (i);
        const auto at = r.point (p.x, p.y);
        if (i == 0)
            path.startNewSubPath (at);
        else
            path.lineTo (at);
    }
    // This thickness is in pixels, unlike the outlines of rectangles and ellipses, which scale.
    // Zero means a filled shape, which JUCE closes from the last point to the first.
    const float t = c.F32At (3);
    if (t == 0.0f)
        g.fillPath (path);
    else
        g.strokePath (path, juce::PathStrokeType (t, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded));
}

void pixels (const DrawCommand& c, juce::Graphics& g, const Region& r)
{
    const int32_t width = c.PixelWidth(), height = c.PixelHeight();
    if (width <= 0 || height <= 0)
        return;
    for (int32_t row = 0; row < height; ++row)
    {
        const uint8_t* p = c.PixelRow (row);
        if (p == nullptr)
            return;
        for (int32_t column = 0; column < width; ++column, p += 4)
        {
            g.setColour (juce::Colour (p[1], p[2], p[0], p[3]));
            g.fillRect (r.x0 + column, r.y0 + row, 1, 1);
        }
    }
}

// Byte `from` of every source pixel into byte `to` of the same pixel of dest, over their common area.
void copyChannel (const juce::Image& source, int from, juce::Image& dest, int to)
{
    const int w = std::min (source.getWidth(), dest.getWidth());
    const int h = std::min (source.getHeight(), dest.getHeight());
    if (w <= 0 || h <= 0)
        return;
    // Each side advances by its own pixel stride, which lets a single-channel image with one byte
    // per pixel feed an ARGB image with four.
    const juce::Image::BitmapData in (source, 0, 0, w, h);
    juce::Image::BitmapData out (dest, 0, 0, w, h, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < h; ++y)
    {
        const uint8_t* s = in.getLinePointer (y) + from;
        uint8_t* d = out.getLinePointer (y) + to;
        for (int x = 0; x < w; ++x, s += in.pixelStride, d += out.pixelStride)
            *d = *s;
    }
}

// The part of a region that lies inside the atlas texture; empty when none does.
SpriteRasterizer::Rect insideAtlas (SpriteRasterizer::Rect place)
{
    // At x = 4000 a width of 200 is cut to 4096 - 4000 = 96. A start at or beyond 4096 gives zero
    // or less, which uploadRegion skips.
    place.w = std::min (place.w, SpriteRasterizer::atlasSize - place.x);
    place.h = std::min (place.h, SpriteRasterizer::atlasSize - place.y);
    return place;
}

void uploadRegion (const SpriteRasterizer::Upload& upload, int atlasIndex, const juce::Image& image, const SpriteRasterizer::Rect& place)
{
    const auto inside = insideAtlas (place);
    if (upload && image.isValid() && inside.w > 0 && inside.h > 0)
        upload (atlasIndex, image, inside);
}

juce::Image makeImage (bool singleChannel, int w, int h)
{
    // Asks for JUCE's software type rather than the platform's default, so the pixels lie in
    // ordinary memory for the byte access in copyChannel and fillRegionBytes.
    return juce::Image (singleChannel ? juce::Image::SingleChannel : juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
}

// Region images of texture size are asked for every frame in the same few sizes; taking their
// memory from the system each time costs more than drawing them. The render thread keeps a few
// that no caller holds any more and hands them out cleared.
class RegionImagePool
{
public:
    juce::Image take (bool singleChannel, int w, int h)
    {
        if ((int64_t) w * h > maxPooledPixels)
            return makeImage (singleChannel, w, h);
        const auto format = singleChannel ? juce::Image::SingleChannel : juce::Image::ARGB;
        for (auto& image : images)
        {
            // A juce::Image is a counted handle to shared pixels, so a count of 1 means only the
            // pool still holds them. Reusing one with a higher count would overwrite a region not
            // yet merged or uploaded.
            if (image.getReferenceCount() == 1 && image.getFormat() == format && image.getWidth() == w && image.getHeight() == h)
            {
                // Commands draw over what is there, so old pixels would show wherever the new
                // region paints nothing.
                const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
                for (int y = 0; y < data.height; ++y)
                    std::memset (data.getLinePointer (y), 0, (size_t) (data.width * data.pixelStride));
                return image;
            }
        }
        juce::Image fresh = makeImage (singleChannel, w, h);
        if (images.size() >= maxImages)
            images.erase (images.begin());
        images.push_back (fresh);
        return fresh;
    }

private:
    static constexpr int64_t maxPooledPixels = 512 * 512;
    static constexpr size_t maxImages = 24;
    std::vector<juce::Image> images;
};

juce::Image makeRegionImage (bool singleChannel, int w, int h)
{
    thread_local RegionImagePool pool;
    return pool.take (singleChannel, w, h);
}
} // namespace

// The fill and font set in g carry over to later commands, so a list must be executed in order.
// The image must be the one g draws into, because some operations write its bytes directly.
void SpriteRasterizer::Execute (const DrawCommand& c, juce::Image& image, juce::Graphics& g, int x0, int y0, int w, int h,
                                float pixelScale, RasterFonts* fonts)
{
    const Region r { x0, y0, w, h };
    if (w <= 0 || h <= 0)
        return; // nothing of an empty region is visible, and its fractions have no size
    switch (c.Op())
    {
        case DrawOp::SetColor: g.setColour (colourAt (c, 1)); break;
        case DrawOp::SetGradient: setGradient (c, g, r); break;
        case DrawOp::Rectangle:
        {
            const auto box = r.box (c);
            // Zero thickness means filled. On a single-channel image that fill writes the plain
            // byte 2 over the whole region, whatever the box and current colour are.
            const float t = c.Float (4);
            if (t != 0.0f)
                g.drawRect (box, t * smallerSide (box));
            else if (image.getFormat() == juce::Image::SingleChannel)
                fillRegionBytes (image, r, 2);
            else
                g.fillRect (box);
            break;
        }
        case DrawOp::Line:
        {
            const auto from = r.point (c.Float (0), c.Float (1));
            const auto to = r.point (c.Float (2), c.Float (3));
            g.drawLine (from.x, from.y, to.x, to.y, c.Float (4) * (float) std::min (w, h));
            break;
        }
        case DrawOp::Ellipse: ellipse (c, g, r); break;
        case DrawOp::RoundedRectangle:
        {
            const auto box = r.box (c);
            const float m = smallerSide (box);
            const float t = c.Float (5);
            if (t == 0.0f)
                g.fillRoundedRectangle (box, c.Float (4) * m);
            else
                g.drawRoundedRectangle (box, c.Float (4) * m, t * m);
            break;
        }
        case DrawOp::SvgPath: svgPath (c, g, r); break;
        case DrawOp::Plot: plot (c, g, r); break;
        case DrawOp::PieSegment:
        {
            juce::Path path;
            path.addPieSegment (r.box (c), c.Float (4), c.Float (5), c.Float (6));
            g.fillPath (path);
            break;
        }
        case DrawOp::Polyline: polyline (c, g, r); break;
        case DrawOp::Pixels: pixels (c, g, r); break;
        case DrawOp::Text:
        case DrawOp::TextWithFont:
            if (fonts != nullptr)
                DrawTextCommand (c, g, x0, y0, w, h, *fonts);
            break;
        default:
            if (IsPixelOperation (c.Op()))
                DrawPixelOperation (c, image, g, { x0, y0, w, h }, pixelScale);
            // Anything else is not drawn here; the reader has already stepped over its arguments.
            break;
    }
}

void SpriteRasterizer::RenderIntoImage (const uint8_t* data, int32_t size, juce::Image& image, float pixelScale, RasterFonts* fonts)
{
    if (! image.isValid())
        return;
    juce::Graphics g (image);
    g.saveState();
    Region r;
    bool inRegion = false;
    DrawListReader reader (data, size);
    DrawCommand c;
    while (reader.Next (c))
    {
        if (c.Op() == DrawOp::Region)
        {
            r = { c.U16At (1), c.U16At (3), c.U16At (5), c.U16At (7) };
            // reduceClipRegion can only narrow the clip, so the previous region's clip must be
            // undone first; otherwise the second of two regions side by side would end up with an
            // empty clip and draw nothing.
            g.restoreState();
            g.saveState();
            image.clear ({ r.x0, r.y0, r.w, r.h });
            g.reduceClipRegion (r.x0, r.y0, r.w, r.h);
            inRegion = true;
        }
        else if (inRegion)
        {
            Execute (c, image, g, r.x0, r.y0, r.w, r.h, pixelScale, fonts);
        }
    }
}

void SpriteRasterizer::RenderBatch (const uint8_t* data, int32_t size, std::vector<juce::Image>& images, std::vector<Rect>& rects,
                                    bool singleChannel, float pixelScale, RasterFonts* fonts)
{
    std::unique_ptr<juce::Graphics> g;
    DrawListReader reader (data, size);
    DrawCommand c;
    while (reader.Next (c))
    {
        if (c.Op() == DrawOp::Region)
        {
            const int w = std::min<int> (c.U16At (5), atlasSize);
            const int h = std::min<int> (c.U16At (7), atlasSize);
            // The old Graphics goes first and stays null when the new region is empty, so that
            // region's commands are skipped instead of landing on the previous image. The null
            // image is still pushed, which keeps images and rects in step.
            g.reset();
            images.push_back (w > 0 && h > 0 ? makeRegionImage (singleChannel, w, h) : juce::Image());
            rects.push_back ({ c.U16At (1), c.U16At (3), w, h });
            if (images.back().isValid())
                g = std::make_unique<juce::Graphics> (images.back());
        }
        else if (g != nullptr)
        {
            juce::Image& image = images.back();
            Execute (c, image, *g, 0, 0, image.getWidth(), image.getHeight(), pixelScale, fonts);
        }
    }
}

bool SpriteRasterizer::UpdateAtlas (AtlasBatch& batch, int atlasIndex, float pixelScale, bool flat, RasterFonts* fonts,
                                    uint8_t& fullRebuild, uint8_t& uploaded, const Upload& upload)
{
    // Returning before fullRebuild is cleared leaves the renderer's request standing for the next
    // call that has something to draw.
    if (batch.colourList.GetSize() == 0 && batch.bitmapList.GetSize() == 0)
        return false;

    if (fullRebuild != 0 || batch.rebuild != 0)
    {
        fullRebuild = 0;
        // Whatever no region covers is uploaded as zero, so a rebuild needs the regions of all
        // sprites in the lists, not just the changed ones.
        juce::Image colour = makeImage (false, atlasSize, atlasSize);
        juce::Image heights = makeImage (true, atlasSize, atlasSize);
        if (! flat)
        {
            // The colour image doubles as the canvas for the heights: only byte 0 is kept, and the
            // image is cleared before the colours are drawn.
            RenderIntoImage (batch.heightList, colour, pixelScale, fonts);
            copyChannel (colour, 0, heights, 0);
        }
        juce::Image light = makeImage (true, atlasSize, atlasSize);
        RenderIntoImage (batch.lightList, light, pixelScale, fonts);
        colour.clear (colour.getBounds());
        RenderIntoImage (batch.colourList, colour, pixelScale, fonts);
        copyChannel (heights, 0, colour, 0);
        copyChannel (light, 0, colour, 1);
        uploadRegion (upload, atlasIndex, colour, { 0, 0, atlasSize, atlasSize });
    }
    else if (batch.colourList.GetSize() > 0)
    {
        std::vector<juce::Image> colours, heights, lights;
        std::vector<Rect> places, heightPlaces, lightPlaces;
        RenderBatch (batch.colourList, colours, places, false, pixelScale, fonts);
        if (! flat)
            RenderBatch (batch.heightList, heights, heightPlaces, false, pixelScale, fonts);
        RenderBatch (batch.lightList, lights, lightPlaces, true, pixelScale, fonts);
        // The lists are matched by index alone, so their regions must be queued in the same order:
        // the third light region goes into the third colour region whatever its position says.
        // Null images keep the indices aligned.
        for (size_t i = 0; i < colours.size(); ++i)
        {
            if (! colours[i].isValid())
                continue;
            if (i < lights.size() && lights[i].isValid())
                copyChannel (lights[i], 0, colours[i], 1);
            if (! flat && i < heights.size() && heights[i].isValid())
                copyChannel (heights[i], 0, colours[i], 0);
            uploadRegion (upload, atlasIndex, colours[i], places[i]);
        }
    }

    // Bitmaps keep all four of their own bytes. They go last because a full rebuild has just
    // overwritten the whole texture and would otherwise erase them.
    if (batch.bitmapList.GetSize() > 0)
    {
        std::vector<juce::Image> bitmaps;
        std::vector<Rect> places;
        RenderBatch (batch.bitmapList, bitmaps, places, false, pixelScale, fonts);
        for (size_t i = 0; i < bitmaps.size(); ++i)
            uploadRegion (upload, atlasIndex, bitmaps[i], places[i]);
    }
    uploaded = 1;
    return true;
}
} // namespace strumvex
