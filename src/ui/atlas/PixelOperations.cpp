/*
 * Executes the drawing operations that need shaded shapes or computed pixels. DrawPixelOperation
 * picks one function per command, and each reads its parameters from the command by index. Boxes
 * arrive as fractions of the region and become pixels in boxOf or pixelBoxOf. The height shapes
 * paint through Graphics, which must draw into the same image, while the others write bytes inside
 * forEachPixel over an area that writableArea has cut to the image.
 */
#include "ui/atlas/PixelOperations.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr uint8_t markerGrey = 0x37;

// Keeps fractional pixels, for shapes drawn through Graphics. In a region at x0 = 100 that is 200
// wide, a left edge of 0.25 lies at 150.
juce::Rectangle<float> boxOf (const DrawCommand& c, const PixelRegion& r)
{
    return { (float) r.x0 + c.Float (0) * (float) r.w, (float) r.y0 + c.Float (1) * (float) r.h, c.Float (2) * (float) r.w,
             c.Float (3) * (float) r.h };
}

juce::Colour greyOf (float level)
{
    return juce::Colours::white.withBrightness (level);
}

// A level as a byte; levels beyond 0..1 saturate.
uint8_t levelByte (double level)
{
    const double v = std::floor (level * 255.0 + 0.5);
    // The negated comparison also sends NaN to 0, which a cast to a byte could not handle.
    if (! (v > 0.0))
        return 0;
    return v >= 255.0 ? 255 : (uint8_t) v;
}

// Callers round first; the cast here only truncates. The limit keeps huge values within int and
// lets pixelBoxOf add a position and a size without overflow.
int roundedInt (double v)
{
    constexpr double limit = 1.0e8;
    return (int) std::clamp (v, -limit, limit);
}

// The box in whole pixels, trimmed by one where it reaches one past the region.
struct PixelBox
{
    int x = 0, y = 0, w = 0, h = 0;
};

// Position and size are rounded separately, so together they can overrun the region by one. In a
// region 5 wide, a box from 0.5 with width 0.5 rounds to x = 3 and w = 3, ends at 6 and is trimmed
// to w = 2. Larger overruns are left for the callers to cut with writableArea.
PixelBox pixelBoxOf (const DrawCommand& c, const PixelRegion& r)
{
    PixelBox b;
    b.x = roundedInt (std::floor ((double) r.x0 + c.Float (0) * (double) r.w + 0.5));
    b.y = roundedInt (std::floor ((double) r.y0 + c.Float (1) * (double) r.h + 0.5));
    b.w = roundedInt (std::floor (c.Float (2) * (double) r.w + 0.5));
    b.h = roundedInt (std::floor (c.Float (3) * (double) r.h + 0.5));
    if (b.x + b.w > r.x0 + r.w)
        --b.w;
    if (b.y + b.h > r.y0 + r.h)
        --b.h;
    return b;
}

// Where writes may land: the region inside the image.
juce::Rectangle<int> writableArea (const juce::Image& image, const PixelRegion& r)
{
    return juce::Rectangle<int> (r.x0, r.y0, r.w, r.h).getIntersection (image.getBounds());
}

// Runs fn (pixel pointer, column, row) for every pixel of area, columns and rows relative to origin.
template <typename Fn>
void forEachPixel (juce::Image& image, const juce::Rectangle<int>& area, int originX, int originY, Fn&& fn)
{
    if (area.isEmpty())
        return;
    juce::Image::BitmapData data (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                  juce::Image::BitmapData::readWrite);
    for (int y = 0; y < data.height; ++y)
    {
        uint8_t* p = data.getLinePointer (y);
        // Columns count from the origin, not from the clipped area, so clipping does not shift a
        // pattern: with the region at x0 = -5, the first pixel inside the image is column 5.
        for (int x = 0; x < data.width; ++x, p += data.pixelStride)
            fn (p, area.getX() + x - originX, area.getY() + y - originY);
    }
}

bool isSingle (const juce::Image& image)
{
    return image.getFormat() == juce::Image::SingleChannel;
}

// Builds a bevel from nested filled boxes, each painted over the one before, so that a thin rim of
// every earlier ring stays visible. The shorter side sets the ring count, and each ring loses one
// pixel along it, half at either edge. A box 100 wide and 20 high with by = 0.5 gets 10 rings, the
// last of them 11 high.
void heightRectangle (const DrawCommand& c, juce::Graphics& g, const PixelRegion& r)
{
    const auto box = boxOf (c, r);
    const float corner = c.Float (4), bx = c.Float (5), by = c.Float (6), l0 = c.Float (7), l1 = c.Float (8);
    const int nx = roundedInt (std::round (box.getWidth() * std::abs (bx)));
    const int ny = roundedInt (std::round (box.getHeight() * std::abs (by)));
    // A single ring has no second level to step to; dividing by nx - 1 would divide by zero.
    const float stepX = nx == 1 ? 0.0f : (l1 - l0) / (float) (nx - 1);
    const float stepY = ny == 1 ? 0.0f : (l1 - l0) / (float) (ny - 1);
    const float radius = corner * std::min (box.getWidth(), box.getHeight());
    const bool alongY = box.getHeight() <= box.getWidth() || bx == 0.0f;
    // Rings past the box's own size are empty; a depth beyond it must not cost a fill per ring.
    const float extent = alongY ? box.getHeight() : box.getWidth();
    // Written as a negation so that a NaN extent is turned away too, before it is converted to a
    // ring count.
    if (! (extent < 1.0e6f))
        return;
    const int count = std::min (alongY ? ny : nx, (int) std::ceil (std::max (extent, 0.0f)) + 1);
    const float exponent = (alongY ? by : bx) < 0.0f ? 0.5f : 2.0f;
    const float step = alongY ? stepY : stepX;
    for (int i = 0; i < count; ++i)
    {
        const float fi = (float) i;
        juce::Rectangle<float> ring;
        if (alongY)
        {
            // by is not zero here, since ny would then be 0 and the loop would not run. The ratio
            // makes the inset across the width keep the proportion of bx to by.
            const float ratio = std::abs (bx) / std::abs (by);
            ring = { box.getX() + fi * 0.5f * ratio, box.getY() + fi * 0.5f, box.getWidth() - fi * ratio, box.getHeight() - fi };
        }
        else
        {
            const float ratio = std::abs (by) / std::abs (bx);
            ring = { box.getX() + fi * 0.5f, box.getY() + fi * 0.5f * ratio, box.getWidth() - fi, box.getHeight() - fi * ratio };
        }
        // The power bends the slope of the bevel and applies to the distance from l0. With l0 =
        // 0.2, l1 = 0.7, 10 rings and a positive depth, the last ring has a distance of 0.5 and a
        // level of 0.2 + 0.25 = 0.45. The sign of the depth swaps square and square root, and the
        // negative branch keeps pow away from a negative base.
        const float level = step >= 0.0f ? l0 + std::pow (step * fi, exponent) : l0 - std::pow (-step * fi, 1.0f / exponent);
        g.setColour (greyOf (level));
        g.fillRoundedRectangle (ring, radius);
    }
}

// Works like heightRectangle, but with the same inset on all sides and corners of half the shorter
// side, which gives round ends. The depth is a fraction of the height and sets the number of
// rings.
void heightRoundedBox (const DrawCommand& c, juce::Graphics& g, const PixelRegion& r)
{
    const auto box = boxOf (c, r);
    const float depth = c.Float (4), l0 = c.Float (5), l1 = c.Float (6);
    const int n = roundedInt (std::round (std::abs (depth) * box.getHeight()));
    if (n <= 0 || ! (box.getHeight() < 1.0e6f))
        return;
    const float step = n == 1 ? 0.0f : (l1 - l0) / (float) (n - 1);
    const float e = depth < 0.0f ? 0.5f : 2.0f;
    const float corner = std::min (box.getWidth(), box.getHeight()) * 0.5f;
    const int rings = std::min (n, (int) std::ceil (box.getHeight()) + 1); // later rings are empty
    for (int i = 0; i < rings; ++i)
    {
        const float fi = (float) i;
        // Here the exponents are 4 and 1. Rising from 0 to 0.8 over five rings, the last level is
        // 0.8 to the fourth, about 0.41, for a positive depth and 0.8 for a negative one; for
        // falling levels the two are swapped.
        const float level = step >= 0.0f ? l0 + std::pow (step * fi, 2.0f * e) : l0 - std::pow (-step * fi, 2.0f / e);
        g.setColour (greyOf (level));
        g.fillRoundedRectangle ({ box.getX() + fi / 2.0f, box.getY() + fi / 2.0f, box.getWidth() - fi, box.getHeight() - fi }, corner);
    }
}

void heightEllipse (const DrawCommand& c, juce::Graphics& g, const PixelRegion& r, float pixelScale)
{
    const float p = c.Float (4), q = c.Float (5);
    // Patterns with p of 0.25 or less are drawn only while pixelScale is below 0.51.
    if (! (pixelScale < 0.51f || p > 0.25f))
        return;
    const auto box = boxOf (c, r);
    const float bw = box.getWidth(), bh = box.getHeight();
    if (! (bh < 1.0e6f && bw < 1.0e6f))
        return; // one outline or line per pixel of height: keep the count bounded
    g.setColour (greyOf (q));
    // Exactly 0.5 selects concentric outlines two pixels apart; other values of p give horizontal
    // lines on every third row. A height of 20 yields outlines at k = 1, 3, 5 and 7, because at 9
    // only 2 pixels of height would be left. q serves both as grey level and, plus 0.1, as line
    // thickness.
    if (p == 0.5f)
    {
        for (int k = 1; (float) k < bh / 2.0f; k += 2)
            if (bh - 2.0f * (float) k > 2.0f)
                g.drawEllipse (box.getX() + (float) k, box.getY() + (float) k, bw - 2.0f * (float) k, bh - 2.0f * (float) k, q + 0.1f);
        return;
    }
    if (bh > 1.0f)
        for (int k = 1; (float) k < bh; k += 3)
            g.drawHorizontalLine ((int) (box.getY() + (float) k), box.getX(), box.getX() + bw);
}

// Fills a ring whose level depends on the angle. Both radii scale with the shorter side of the
// region, so the ring stays round in an oblong one.
void lightRing (const DrawCommand& c, juce::Image& image, const PixelRegion& r)
{
    const double m = std::min (r.w, r.h);
    const double cx = c.Float (0) * (double) r.w, cy = c.Float (1) * (double) r.h;
    const double inner = c.Float (2) * m, outer = c.Float (3) * m;
    const int mode = c.ByteAt (17);
    const bool single = isSingle (image);
    forEachPixel (image, writableArea (image, r), r.x0, r.y0, [&] (uint8_t* p, int i, int j) {
        const double dx = i + 0.5 - cx, dy = j + 0.5 - cy;
        const double d = std::sqrt (dx * dx + dy * dy);
        if (! (inner <= d && d <= outer))
            return;
        // t runs clockwise from the bottom: 0.25 at the left, 0.5 at the top, 0.75 at the right.
        // Since u is 1 - s, the ring is brightest where the turn begins and fades towards its end.
        const double t = (std::atan2 (dx, -dy) + pi) / (2.0 * pi);
        double s = t;
        // Stretching t pushes both ends outside 0..1, where the test on u drops them and leaves
        // the ring open at the bottom. With 1.3 the open part is 1 - 1/1.3, about 83 degrees; with
        // 1.26 it is about 74.
        if (mode == 0)
            s = single ? 1.26 * t - 0.135 : 1.3 * t - 0.15;
        const double u = 1.0 - s;
        // Mode 4 cuts narrow gaps at the quarter turns by leaving those pixels untouched.
        if (mode == 4)
            for (double gap : { 0.0, 0.25, 0.5, 0.75 })
                if (std::abs (u - gap) < 0.005)
                    return;
        if (u < 0.0 || u > 1.0)
            return;
        const uint8_t value = levelByte (u);
        if (single)
            *p = mode == 1 ? 128 : value;
        else
            std::fill_n (p, 4, value);
    });
}

void lightRectangle (const DrawCommand& c, juce::Image& image, const PixelRegion& r)
{
    // Truncates where pixelBoxOf rounds, so a box 0.9 pixels wide is dropped instead of being
    // drawn one pixel wide.
    if ((int) (c.Float (2) * (float) r.w) <= 0 || (int) (c.Float (3) * (float) r.h) <= 0)
        return;
    const auto format = image.getFormat();
    if (format != juce::Image::ARGB && format != juce::Image::SingleChannel)
        return;
    const auto b = pixelBoxOf (c, r);
    const uint8_t value = levelByte (c.Float (4));
    const auto area = juce::Rectangle<int> (b.x, b.y, b.w, b.h).getIntersection (writableArea (image, r));
    // In an ARGB image the level goes into alpha as well: 0.5 writes 128 to all four bytes,
    // replacing what was there without blending.
    forEachPixel (image, area, 0, 0, [&] (uint8_t* p, int, int) { std::fill_n (p, format == juce::Image::ARGB ? 4 : 1, value); });
}

void lightEllipse (const DrawCommand& c, juce::Image& image, const PixelRegion& r)
{
    if (! isSingle (image))
        return;
    const auto b = pixelBoxOf (c, r);
    if (b.w <= 1 || b.h <= 1)
        return; // the inscribed test divides by the box size less one
    const uint8_t value = levelByte (c.Float (4));
    const auto area = juce::Rectangle<int> (b.x, b.y, b.w, b.h).getIntersection (writableArea (image, r));
    const float rows = (float) (b.h - 1), columns = (float) (b.w - 1);
    forEachPixel (image, area, b.x, b.y, [&] (uint8_t* p, int column, int row) {
        const float v = (float) row / rows - 0.5f, u = (float) column / columns - 0.5f;
        // The strict comparison leaves out points on the rim itself: in a 5 x 5 box the middle row
        // covers columns 1 to 3.
        if (v * v + u * u < 0.25f)
            *p = value;
    });
}

void ridge (const DrawCommand& c, juce::Image& image, const PixelRegion& r)
{
    const auto b = pixelBoxOf (c, r);
    if (b.w <= 0 || b.h <= 0)
        return;
    const auto area = juce::Rectangle<int> (b.x, b.y, b.w, b.h).getIntersection (writableArea (image, r));
    forEachPixel (image, area, b.x, b.y, [&] (uint8_t* p, int, int row) {
        double v = b.h == 1 ? 0.0 : std::max (0.0, std::sin (pi * row / (double) (b.h - 1)));
        // Flattens the crest by compressing whatever exceeds 0.8: the sine's peak of 1 becomes
        // 0.933, which is written as 9, so the ridge stays within the lowest byte values.
        v = std::min (v, 0.8) + std::max (0.0, (v - 0.8) / 1.5);
        *p = (uint8_t) std::floor (v * 10.0 + 0.5);
    });
}

// Draws one octave as the brighter of two fields, white keys and black keys, scaled to lo..hi. The
// result is merged with the existing pixels by maximum, so it can brighten a picture but not
// darken it.
void keyboard (const DrawCommand& c, juce::Image& image, const PixelRegion& r)
{
    const double lo = c.Float (2), hi = c.Float (3);
    const bool single = isSingle (image);
    forEachPixel (image, writableArea (image, r), r.x0, r.y0, [&] (uint8_t* p, int column, int row) {
        const double tx = (column + 0.5) / r.w, ty = (row + 0.5) / r.h;
        // Seven periods across the width: k is 1 at each border between white keys and -1 in the
        // middle of a key. White keys therefore fade out at their borders, and black keys, built
        // from k + 1, are centred on them.
        const double k = std::cos (14.0 * pi * tx);
        const double w1 = std::min (0.7, (1.0 - k) / 2.0);
        const double w2 = std::min (0.7, (std::cos (2.0 * pi * (ty - 0.5)) + 1.0) / 2.0);
        const double white = std::max (0.1, std::sqrt (w1 * w1 * w2));
        double black = 0.0;
        if (ty <= 0.65)
        {
            const double gk = std::min (1.0, (k + 1.0) * 0.7);
            const double e = (std::cos (3.0 * pi * (ty - 0.33)) + 1.0) * 0.5;
            black = gk * gk * (e < 0.5 ? 2.0 * e : 1.0);
            if (k + 1.0 > 1.95 && black > 0.98)
                black += 0.1;
            // Finds the nearest border between white keys, shifted by 6: borders 0 to 7 give 6 to
            // 13. The remainders 2 and 6 stand for border 3 and the two ends of the octave, where
            // a piano has no black key, which leaves five.
            const int key = (int) std::floor ((tx - 1.0 / 7.0) * 7.0 + 7.0 + 0.5);
            if (key % 7 == 2 || key % 7 == 6)
                black = 0.0;
        }
        const uint8_t value = levelByte (std::max (white, black) * (hi - lo) + lo);
        if (single)
        {
            *p = std::max (*p, value); // a single-channel layer keeps the level only
            return;
        }
        for (int i = 0; i < 3; ++i)
            p[i] = std::max (p[i], value);
        p[3] = 255;
    });
}

void colourWheel (const DrawCommand& c, juce::Image& image, const PixelRegion& r)
{
    if (image.getFormat() != juce::Image::ARGB)
        return; // four bytes a pixel: a single-channel layer has no room for them
    const float hue = c.Float (0), verticalMarker = c.Float (1), horizontalMarker = c.Float (2);
    const double cx = r.w * 0.5, cy = r.h * 0.5, m = std::min (cx, cy), radius = 0.6 * m;
    const auto put = [] (uint8_t* p, CanvasColor colour) {
        p[0] = colour.b;
        p[1] = colour.r;
        p[2] = colour.g;
        p[3] = colour.a;
    };
    const CanvasColor marker = CanvasColor::FromBytes (markerGrey, markerGrey, markerGrey);
    const int w = r.w, h = r.h;
    forEachPixel (image, writableArea (image, r), r.x0, r.y0, [&] (uint8_t* p, int i, int j) {
        if (std::min ({ i, j, w - 1 - i, h - 1 - j }) < 5)
        {
            put (p, marker);
            return;
        }
        const double dx = i - cx, dy = j - cy, d2 = dx * dx + dy * dy;
        // Works outwards in bands: the inner disc up to 0.6 m, a grey band up to about 0.71 m, and
        // hue colours from there to the frame. The comparisons use squared distances to avoid a
        // root per pixel.
        if (d2 > 0.5 * m * m)
        {
            // Zero points down, 0.25 right and -0.25 left, with the two halves meeting at 0.5 and
            // -0.5 at the top. The hue tick is kept to the inner part of the ring, below about
            // 0.87 m.
            const double ringHue = std::atan2 (dx, dy) / pi * 0.5;
            if (std::abs (ringHue - hue) < 0.01 && d2 < 0.75 * m * m)
                put (p, marker);
            else
                put (p, CanvasColor::FromHSV ((float) ringHue, 0.75f, 1.0f, 1.0f));
        }
        else if (d2 >= radius * radius)
        {
            put (p, marker);
        }
        else
        {
            // u and v run from 0 to 1 across the disc's diameter. Brightness grows to the right
            // with u and saturation downwards with v, so the vertical marker belongs to v and the
            // horizontal one to u.
            const double u = (dx / radius + 1.0) * 0.5, v = (dy / radius + 1.0) * 0.5;
            if (std::abs (u - horizontalMarker) < 0.04 && std::abs (v - verticalMarker) < 0.04)
                put (p, marker);
            else
                put (p, CanvasColor::FromHSV (hue, (float) (v - 0.25), (float) u, 1.0f));
        }
    });
}
} // namespace

// A new operation needs a case both here and in DrawPixelOperation, whose switch silently ignores
// what it does not list.
bool IsPixelOperation (uint8_t op)
{
    switch (op)
    {
        case DrawOp::ColorWheel:
        case DrawOp::Keyboard:
        case DrawOp::HeightRectangle:
        case DrawOp::HeightMetalBrush:
        case DrawOp::HeightRoundedBox:
        case DrawOp::LightRing:
        case DrawOp::LightRectangle:
        case DrawOp::LightEllipse:
        case DrawOp::CylinderShade: return true;
        default: return false;
    }
}

void DrawPixelOperation (const DrawCommand& c, juce::Image& image, juce::Graphics& g, const PixelRegion& r, float pixelScale)
{
    // An empty region must stop here, because keyboard divides by its width and height.
    if (r.w <= 0 || r.h <= 0 || ! image.isValid())
        return;
    switch (c.Op())
    {
        case DrawOp::ColorWheel: colourWheel (c, image, r); break;
        case DrawOp::Keyboard: keyboard (c, image, r); break;
        case DrawOp::HeightRectangle: heightRectangle (c, g, r); break;
        case DrawOp::HeightMetalBrush: heightEllipse (c, g, r, pixelScale); break;
        case DrawOp::HeightRoundedBox: heightRoundedBox (c, g, r); break;
        case DrawOp::LightRing: lightRing (c, image, r); break;
        case DrawOp::LightRectangle: lightRectangle (c, image, r); break;
        case DrawOp::LightEllipse: lightEllipse (c, image, r); break;
        case DrawOp::CylinderShade: ridge (c, image, r); break;
        default: break;
    }
}
} // namespace strumvex
