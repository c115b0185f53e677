#include "ui/atlas/PixelOperations.h"

#include "ui/atlas/SpriteRasterizer.h"

#include "PixelBytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>

namespace strumvex
{
namespace
{
using test::Bytes;
using test::bytesAt;

int byteAt (const juce::Image& image, int x, int y)
{
    return bytesAt (image, x, y)[0];
}

juce::Image makeImage (bool single, int w, int h)
{
    return juce::Image (single ? juce::Image::SingleChannel : juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
}

// Draws one region of w x h at the image's origin.
juce::Image draw (bool single, int w, int h, const std::function<void (DrawList&)>& record, float pixelScale = 1.0f)
{
    DrawList list;
    list.Region (0, 0, w, h);
    record (list);
    juce::Image image = makeImage (single, w, h);
    SpriteRasterizer::RenderIntoImage (list, image, pixelScale, nullptr);
    return image;
}

int levelByte (double level)
{
    return (int) std::floor (level * 255.0 + 0.5);
}
} // namespace

TEST (PixelOperations, LightRectangleWritesItsLevel)
{
    const auto argb = draw (false, 10, 10, [] (DrawList& l) { l.LightRectangle (0, 0, 1, 1, 1.0f); });
    EXPECT_EQ (bytesAt (argb, 4, 4), (Bytes { 0xff, 0xff, 0xff, 0xff }));

    // Pixel box (2, 2, 5, 5) of a 10 x 10 region; single channel takes the level byte alone.
    const auto single = draw (true, 10, 10, [] (DrawList& l) { l.LightRectangle (0.2f, 0.2f, 0.5f, 0.5f, 0.5f); });
    EXPECT_EQ (byteAt (single, 2, 2), 128);
    EXPECT_EQ (byteAt (single, 6, 6), 128);
    EXPECT_EQ (byteAt (single, 7, 7), 0);
    EXPECT_EQ (byteAt (single, 1, 2), 0);

    // Under a pixel of width or height nothing is written.
    const auto thin = draw (true, 10, 10, [] (DrawList& l) { l.LightRectangle (0, 0, 0.05f, 1, 1.0f); });
    EXPECT_EQ (byteAt (thin, 0, 5), 0);
}

TEST (PixelOperations, LightRingModes)
{
    // A 40 x 40 region, ring from radius 10 to 16 around the middle.
    const auto ring = [] (bool single, uint8_t mode) {
        return draw (single, 40, 40, [mode] (DrawList& l) { l.LightRing (0.5f, 0.5f, 0.25f, 0.4f, mode); });
    };
    const auto whole = ring (true, 1);
    EXPECT_EQ (byteAt (whole, 20, 6), 128);  // top
    EXPECT_EQ (byteAt (whole, 20, 33), 128); // bottom
    EXPECT_EQ (byteAt (whole, 6, 20), 128);  // left
    EXPECT_EQ (byteAt (whole, 20, 20), 0);   // inside
    EXPECT_EQ (byteAt (whole, 1, 1), 0);     // outside

    // Mode 0 leaves a gap around the bottom; just left of it the ring is brightest, and it fades
    // clockwise (the top is half way).
    const auto arc = ring (true, 0);
    EXPECT_EQ (byteAt (arc, 20, 33), 0);
    EXPECT_GT (byteAt (arc, 10, 29), 240);
    EXPECT_NEAR (byteAt (arc, 20, 6), levelByte (1.0 - (1.26 * 0.5 - 0.135)), 3);
    EXPECT_LT (byteAt (arc, 28, 31), 25);

    // On colour layers all four bytes carry the level.
    const auto colour = ring (false, 2);
    const Bytes top = bytesAt (colour, 20, 6);
    EXPECT_NEAR (top[0], 128, 3);
    EXPECT_EQ (top[0], top[1]);
    EXPECT_EQ (top[0], top[2]);
    EXPECT_EQ (top[0], top[3]);
}

TEST (PixelOperations, LightEllipseOnlyOnLightLayers)
{
    const auto argb = draw (false, 20, 20, [] (DrawList& l) { l.LightEllipse (0, 0, 1, 1, 1.0f); });
    EXPECT_EQ (bytesAt (argb, 10, 10), (Bytes { 0, 0, 0, 0 }));

    const auto single = draw (true, 20, 20, [] (DrawList& l) { l.LightEllipse (0, 0, 1, 1, 1.0f); });
    EXPECT_EQ (byteAt (single, 10, 10), 255);
    EXPECT_EQ (byteAt (single, 0, 10), 0); // on the ellipse's edge: (0 - 0.5)^2 is not below 0.25
    EXPECT_EQ (byteAt (single, 1, 10), 255);
    EXPECT_EQ (byteAt (single, 1, 1), 0); // a corner

    // A box one pixel high has no inside.
    const auto flat = draw (true, 20, 20, [] (DrawList& l) { l.LightEllipse (0, 0.5f, 1, 0.05f, 1.0f); });
    for (int x = 0; x < 20; ++x)
        ASSERT_EQ (byteAt (flat, x, 10), 0);
}

TEST (PixelOperations, ColorWheelCentreAndBorder)
{
    const float hue = 0.3f;
    const auto wheel = draw (false, 100, 100, [hue] (DrawList& l) { l.ColorWheel (hue, 0.9f, 0.9f); });
    const CanvasColor centre = CanvasColor::FromHSV (hue, 0.25f, 0.5f, 1.0f);
    // Stored blue, red, green, alpha: the bitmap program reads them back as red, green, blue.
    EXPECT_EQ (bytesAt (wheel, 50, 50), (Bytes { centre.b, centre.r, centre.g, 255 }));
    const Bytes marker { 0x37, 0x37, 0x37, 0xff };
    for (const auto& [x, y] : { std::pair { 0, 0 }, { 4, 50 }, { 95, 50 }, { 50, 4 }, { 50, 99 }, { 99, 99 } })
        EXPECT_EQ (bytesAt (wheel, x, y), marker) << x << ", " << y;
    // Just inside the border lies the hue ring.
    const Bytes ring = bytesAt (wheel, 5, 50);
    EXPECT_NE (ring, marker);
    EXPECT_EQ (ring[3], 255);

    // A single-channel layer has no room for its pixels: untouched.
    const auto single = draw (true, 100, 100, [] (DrawList& l) { l.ColorWheel (0.3f, 0.9f, 0.9f); });
    EXPECT_EQ (byteAt (single, 50, 50), 0);
    EXPECT_EQ (byteAt (single, 0, 0), 0);
}

TEST (PixelOperations, KeyboardKeysAndKeepingTheLargerValue)
{
    // Seven white keys across 70 pixels; row 6 of 20 lies in the black keys' reach.
    const auto keys = draw (false, 70, 20, [] (DrawList& l) { l.Keyboard (48, 60, 0.0f, 1.0f); });
    EXPECT_EQ (bytesAt (keys, 10, 6)[0], 255);              // the black key between white keys 1 and 2
    EXPECT_EQ (bytesAt (keys, 30, 6)[0], levelByte (0.1));  // no black key between white keys 3 and 4
    EXPECT_GT (bytesAt (keys, 5, 10)[0], 140);              // the middle of the first white key
    EXPECT_EQ (bytesAt (keys, 10, 18)[0], levelByte (0.1)); // the gap between white keys below the black ones
    for (int x = 0; x < 70; ++x)
        ASSERT_EQ (bytesAt (keys, x, 0)[3], 255);

    // Drawing a dark octave over a light layer keeps the lighter bytes.
    DrawList list;
    list.Region (0, 0, 70, 20);
    list.LightRectangle (0, 0, 1, 1, 200.0f / 255.0f);
    list.Keyboard (48, 60, 0.0f, 0.0f);
    juce::Image image = makeImage (false, 70, 20);
    SpriteRasterizer::RenderIntoImage (list, image, 1.0f, nullptr);
    EXPECT_EQ (bytesAt (image, 10, 6), (Bytes { 200, 200, 200, 255 }));
}

TEST (PixelOperations, HeightRectangleBevelRings)
{
    // 100 x 20, bevel depth by = -0.5: ten rings following y, each half a pixel lower and one
    // shorter than the one before, at levels (i / 9)^0.5.
    const auto bevel = draw (false, 100, 20, [] (DrawList& l) { l.HeightRectangle (0, 0, 1, 1, 0, 0, -0.5f, 0, 1); });
    const auto ringByte = [] (int i) { return 255.0 * std::sqrt (i / 9.0); };
    // Row k lies wholly in ring 2k and half in ring 2k + 1.
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR (bytesAt (bevel, 50, k)[2], 0.5 * (ringByte (2 * k) + ringByte (2 * k + 1)), 2.0) << k;
    EXPECT_EQ (bytesAt (bevel, 50, 10)[2], 255); // the innermost ring, level 1
    EXPECT_NEAR (bytesAt (bevel, 50, 19)[2], 0.5 * (ringByte (0) + ringByte (1)), 2.0);
}

TEST (PixelOperations, HeightRoundedBoxOfOneRingIsItsFirstLevel)
{
    // Depth 0.1 of a 10 pixel high box: one ring.
    const auto box = draw (false, 40, 10, [] (DrawList& l) { l.HeightRoundedBox (0, 0, 1, 1, 0.1f, 0.6f, 1.0f); });
    EXPECT_EQ (bytesAt (box, 20, 5)[2], levelByte (0.6));
}

TEST (PixelOperations, HeightEllipseLinesNeedAFineScaleOrAStrongMode)
{
    struct Case
    {
        float mode;
        float pixelScale;
        bool draws;
    };
    const Case cases[] = { { 0.2f, 1.0f, false }, { 0.2f, 0.5f, true }, { 0.3f, 1.0f, true }, { 0.5f, 1.0f, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        SCOPED_TRACE (c.pixelScale);
        const auto image = draw (
            false, 40, 20, [&] (DrawList& l) { l.HeightMetalBrush (0, 0, 1, 1, c.mode, 1.0f); }, c.pixelScale);
        int lit = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x)
                lit += bytesAt (image, x, y)[3] > 0 ? 1 : 0;
        EXPECT_EQ (lit > 0, c.draws);
    }
}

TEST (PixelOperations, RidgeWritesTheFirstByteOfEachRow)
{
    // 11 rows: sin(pi r / 10), flattened above 0.8, as 0..9.
    const auto ridge = draw (false, 4, 11, [] (DrawList& l) { l.CylinderShade (0, 0, 1, 1, 0.0f); });
    const int expected[] = { 0, 3, 6, 8, 9, 9, 9, 8, 6, 3, 0 };
    for (int r = 0; r < 11; ++r)
    {
        EXPECT_EQ (bytesAt (ridge, 1, r), (Bytes { (uint8_t) expected[r], 0, 0, 0 })) << r;
    }
}

// Boxes and regions that reach beyond the image: every write stays inside (checked under ASan).
TEST (PixelOperations, WritesStayInsideTheRegionAndTheImage)
{
    const std::function<void (DrawList&)> operations[] = {
        [] (DrawList& l) { l.LightRectangle (-0.5f, -0.5f, 3, 3, 1.0f); },
        [] (DrawList& l) { l.LightEllipse (0.5f, 0.5f, 2, 2, 1.0f); },
        [] (DrawList& l) { l.CylinderShade (-1, -1, 5, 5, 0.0f); },
        [] (DrawList& l) { l.LightRing (0.5f, 0.5f, 0, 3, 1); },
        [] (DrawList& l) { l.ColorWheel (0, 0.5f, 0.5f); },
        [] (DrawList& l) { l.Keyboard (0, 0, 0, 1); },
        [] (DrawList& l) { l.HeightRectangle (0, 0, 1, 1, 0.1f, 3.0e7f, 3.0e7f, 0, 1); },
        [] (DrawList& l) { l.HeightRoundedBox (0, 0, 1, 1, 1.0e9f, 0, 1); },
    };
    for (bool single : { false, true })
    {
        for (size_t i = 0; i < std::size (operations); ++i)
        {
            SCOPED_TRACE (i);
            // A region of 30 x 30 at (10, 10) in a 32 x 32 image; the area left of and above it stays clear.
            DrawList list;
            list.Region (10, 10, 30, 30);
            operations[i](list);
            juce::Image image = makeImage (single, 32, 32);
            SpriteRasterizer::RenderIntoImage (list, image, 1.0f, nullptr);
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x)
                    if (x < 10 || y < 10)
                        ASSERT_EQ (bytesAt (image, x, y), (Bytes { 0, 0, 0, 0 })) << x << ", " << y;

            // The same in an image of the region's own size, drawn as a batch.
            std::vector<juce::Image> images;
            std::vector<SpriteRasterizer::Rect> rects;
            SpriteRasterizer::RenderBatch (list, images, rects, single, 1.0f, nullptr);
            ASSERT_EQ (images.size(), 1u);
        }
    }
}
} // namespace strumvex
