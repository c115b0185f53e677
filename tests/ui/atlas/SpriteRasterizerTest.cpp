/*
 * Checks the pixels that draw lists produce and the images an atlas update hands over.
 * RenderIntoImage draws the Regions at their places in a given image, RenderBatch creates images
 * for them, and UpdateAtlas combines the lists of an AtlasBatch and passes each result with its
 * place to a callback. Expected values are bytes in memory order, so red is byte 2 and alpha byte
 * 3 of an ordinary colour pixel. The later tests feed cut lists, false counts and oversized
 * Regions to the same entry points.
 */
#include "ui/atlas/SpriteRasterizer.h"

#include "PixelBytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace strumvex
{
namespace
{
using test::Bytes;
using test::bytesAt;

// Meaningful for four-byte images only: bytesAt fills this place with 0 for a single-channel
// pixel.
int alphaAt (const juce::Image& image, int x, int y)
{
    return bytesAt (image, x, y)[3];
}

juce::Image argb (int w, int h)
{
    // The true asks for a cleared image, so a pixel that nothing drew on reads as four zero bytes.
    return juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
}

juce::Image single (int w, int h)
{
    return juce::Image (juce::Image::SingleChannel, w, h, true, juce::SoftwareImageType());
}

// Draws a list whose first command is a Region into one image of the region's size.
juce::Image renderOne (const DrawList& list, bool singleChannel = false)
{
    std::vector<juce::Image> images;
    std::vector<SpriteRasterizer::Rect> rects;
    SpriteRasterizer::RenderBatch (list, images, rects, singleChannel, 1.0f, nullptr);
    EXPECT_EQ (images.size(), 1u);
    // A function that returns a value cannot use ASSERT, so the test runs on after a wrong count,
    // and front() on an empty vector must be avoided here.
    return images.empty() ? juce::Image() : images.front();
}

// Keeps what the upload callback received. A juce::Image is a reference-counted handle, so the
// stored copy keeps the pixels alive after the callback returns but shares them instead of
// duplicating them.
struct Uploaded
{
    juce::Image image;
    SpriteRasterizer::Rect place;
};

// A lit texture at (10, 10), 4 x 4: colour red 200 (blue 30), height grey 90, light 2. The lit
// program reads the colour's red as the brightness (byte 2).
void queueLitTexture (AtlasBatch& batch)
{
    batch.colourList.Region (10, 10, 4, 4);
    batch.colourList.SetColor (CanvasColor::FromBytes (200, 0, 30));
    batch.colourList.Rectangle (0, 0, 1, 1, 0);
    batch.heightList.Region (10, 10, 4, 4);
    batch.heightList.SetColor (CanvasColor::FromBytes (90, 90, 90));
    batch.heightList.Rectangle (0, 0, 1, 1, 0);
    batch.lightList.Region (10, 10, 4, 4);
    // No colour is set, since a filled rectangle on this single-channel layer writes the value 2
    // by itself.
    batch.lightList.Rectangle (0, 0, 1, 1, 0);
}

TEST (SpriteRasterizer, LitPixelsCarryHeightLightAndColour)
{
    struct Case
    {
        const char* name;
        bool fullRebuild;
        bool flat;
        SpriteRasterizer::Rect place;
        uint8_t byte0;
    };
    // Only byte 0 differs between the cases: it holds the height when not flat, the colour's own
    // blue for a flat region, and 0 for a flat full rebuild. Bytes 1 and 2 carry the light 2 and
    // the colour's red 200 throughout.
    const Case cases[] = {
        { "regions", false, false, { 10, 10, 4, 4 }, 90 },
        { "regions, flat: the colour's own blue stays", false, true, { 10, 10, 4, 4 }, 30 },
        { "full rebuild", true, false, { 0, 0, 4096, 4096 }, 90 },
        { "full rebuild, flat: no height", true, true, { 0, 0, 4096, 4096 }, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AtlasBatch batch;
        batch.rebuild = 0;
        queueLitTexture (batch);
        // Both are changed by the call: full goes in as the request for a complete rebuild and
        // comes back as 0, and uploaded comes back as 1.
        uint8_t full = c.fullRebuild ? 1 : 0, uploaded = 0;
        std::vector<Uploaded> uploads;
        ASSERT_TRUE (SpriteRasterizer::UpdateAtlas (batch, 1, 1.0f, c.flat, nullptr, full, uploaded,
                                                    [&] (int atlas, const juce::Image& image, const SpriteRasterizer::Rect& place) {
                                                        EXPECT_EQ (atlas, 1);
                                                        uploads.push_back ({ image, place });
                                                    }));
        EXPECT_EQ (uploaded, 1);
        EXPECT_EQ (full, 0);
        ASSERT_EQ (uploads.size(), 1u);
        EXPECT_EQ (uploads[0].place, c.place);
        // Both choices hit the same texel. A full rebuild delivers the whole atlas, where the
        // texture starts at (10, 10), so (11, 12) there is (1, 2) in the 4 x 4 image of the region
        // alone.
        const int x = c.place.x == 0 ? 11 : 1, y = c.place.y == 0 ? 12 : 2;
        EXPECT_EQ (bytesAt (uploads[0].image, x, y), (Bytes { c.byte0, 2, 200, 255 }));
    }
}

TEST (SpriteRasterizer, NothingQueuedUploadsNothing)
{
    AtlasBatch batch;
    // A height Region without any colour or bitmap content does not count as work. The pending
    // full request must survive such a call, so full stays 1.
    batch.heightList.Region (0, 0, 4, 4);
    uint8_t full = 1, uploaded = 0;
    int uploads = 0;
    EXPECT_FALSE (SpriteRasterizer::UpdateAtlas (batch, 0, 1.0f, false, nullptr, full, uploaded,
                                                 [&] (int, const juce::Image&, const SpriteRasterizer::Rect&) { ++uploads; }));
    EXPECT_EQ (uploads, 0);
    EXPECT_EQ (uploaded, 0);
    EXPECT_EQ (full, 1);
}

TEST (SpriteRasterizer, BitmapRegionsUploadAsDrawn)
{
    AtlasBatch batch;
    batch.rebuild = 0;
    const uint8_t pixels[] = { 10, 20, 30, 255, 40, 50, 60, 255 };
    batch.bitmapList.Region (100, 200, 2, 1);
    // One row of two pixels, 8 bytes to the row.
    batch.bitmapList.Pixels (pixels, 8, 2, 1);
    uint8_t full = 0, uploaded = 0;
    std::vector<Uploaded> uploads;
    ASSERT_TRUE (SpriteRasterizer::UpdateAtlas (batch, 0, 1.0f, false, nullptr, full, uploaded,
                                                [&] (int, const juce::Image& image, const SpriteRasterizer::Rect& place) {
                                                    uploads.push_back ({ image, place });
                                                }));
    ASSERT_EQ (uploads.size(), 1u);
    EXPECT_EQ (uploads[0].place, (SpriteRasterizer::Rect { 100, 200, 2, 1 }));
    // Stored B, G, R, A; lands as B, R, G, A, the order the bitmap program reads back.
    EXPECT_EQ (bytesAt (uploads[0].image, 0, 0), (Bytes { 10, 30, 20, 255 }));
    // The second pixel shows that the exchange of the two middle bytes is done for the whole row:
    // 40, 50, 60 becomes 40, 60, 50.
    EXPECT_EQ (bytesAt (uploads[0].image, 1, 0), (Bytes { 40, 60, 50, 255 }));
}

TEST (SpriteRasterizer, FilledRectangleOnALightLayerSetsTheWholeRegion)
{
    DrawList list;
    list.Region (0, 0, 20, 10);
    // The box covers only a small part of the region, yet all 200 pixels are expected to be set:
    // on a single-channel layer the rectangle's coordinates are not used.
    list.Rectangle (0.2f, 0.2f, 0.1f, 0.1f, 0.0f);
    const juce::Image image = renderOne (list, true);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ (bytesAt (image, x, y)[0], 2) << x << ", " << y;
}

TEST (SpriteRasterizer, EllipseOfWidthMinusOneIsACircleEndingAtX)
{
    DrawList list;
    list.Region (0, 0, 100, 50);
    list.SetColor (CanvasColor::FromBytes (255, 255, 255));
    // With width -1 the x is the right edge and the diameter is the height: 0.9 * 100 = 90 and 0.2
    // * 50 = 10, so the circle spans x 80 to 90. The probes lie on either side of each edge, along
    // the middle row 25 and the middle column 85.
    list.Ellipse (0.9f, 0.4f, -1.0f, 0.2f, 0.0f); // 10 px high, from y 20 to 30
    const juce::Image image = renderOne (list);
    EXPECT_EQ (alphaAt (image, 78, 25), 0);
    EXPECT_EQ (alphaAt (image, 81, 25), 255);
    EXPECT_EQ (alphaAt (image, 88, 25), 255);
    EXPECT_EQ (alphaAt (image, 91, 25), 0);
    EXPECT_EQ (alphaAt (image, 85, 18), 0);
    EXPECT_EQ (alphaAt (image, 85, 21), 255);
    EXPECT_EQ (alphaAt (image, 85, 28), 255);
    EXPECT_EQ (alphaAt (image, 85, 31), 0);
}

TEST (SpriteRasterizer, GradientPutsTheFirstStopAtZeroAndClampsPercentages)
{
    Gradient gradient;
    gradient.stopCount = 3;
    gradient.x1 = 0.0f;
    gradient.x2 = 1.0f;
    gradient.y1 = gradient.y2 = 0.5f;
    gradient.positions[0] = 30; // placed at 0.0 whatever it says
    gradient.positions[1] = 80;
    gradient.positions[2] = 250; // counts as 100
    gradient.colors[0] = CanvasColor::FromBytes (0, 0, 0);
    gradient.colors[1] = CanvasColor::FromBytes (200, 0, 0);
    gradient.colors[2] = CanvasColor::FromBytes (100, 0, 0);
    DrawList list;
    list.Region (0, 0, 200, 4);
    list.SetGradient (gradient);
    list.Rectangle (0, 0, 1, 1, 0);
    const juce::Image image = renderOne (list);
    const auto redAt = [&] (int x) { return (int) bytesAt (image, x, 2)[2]; };
    // x 40 of 200 is 0.2, a quarter of 0.8, which gives 200 / 4 = 50. If the first stop stood at
    // its stated 30 percent, this pixel would lie before it and read 0.
    EXPECT_NEAR (redAt (40), 50, 4); // a quarter of the way from 0.0 to 0.8
    EXPECT_NEAR (redAt (80), 100, 4);
    EXPECT_NEAR (redAt (160), 200, 4);
    // x 180 is 0.9, half way between red 200 and red 100. With the last stop taken as 250 percent
    // the value would be about 194, far outside the tolerance.
    EXPECT_NEAR (redAt (180), 150, 4); // half way from 0.8 to 1.0
}

TEST (SpriteRasterizer, AColourDoesNotCrossARegion)
{
    DrawList list;
    list.Region (0, 0, 10, 10);
    list.SetColor (CanvasColor::FromBytes (255, 0, 0));
    list.Rectangle (0, 0, 1, 1, 0);
    // A Region starts again from opaque black. Without that, a texture that sets no colour would
    // be tinted by whichever one was queued before it.
    list.Region (20, 0, 10, 10);
    list.Rectangle (0, 0, 1, 1, 0);
    juce::Image image = argb (40, 10);
    SpriteRasterizer::RenderIntoImage (list, image, 1.0f, nullptr);
    EXPECT_EQ (bytesAt (image, 5, 5), (Bytes { 0, 0, 255, 255 }));
    EXPECT_EQ (bytesAt (image, 25, 5), (Bytes { 0, 0, 0, 255 })) << "opaque black again";
    EXPECT_EQ (bytesAt (image, 15, 5), (Bytes { 0, 0, 0, 0 })) << "nothing between the regions";
}

TEST (SpriteRasterizer, PolylineThicknessIsInPixels)
{
    for (int size : { 40, 100, 300 })
    {
        DrawList list;
        list.Region (0, 0, size, size);
        const PointF points[] = { { 0.0f, 0.5f }, { 1.0f, 0.5f } };
        list.Polyline (points, 2.0f, CanvasColor::FromBytes (255, 255, 255));
        const juce::Image image = renderOne (list);
        // Antialiasing may spread the line over several rows, but the alpha values down one column
        // still add up to thickness times 255. For 2 pixels that is 510 at each region size; a
        // thickness scaled with the region would give different sums.
        int covered = 0;
        for (int y = 0; y < size; ++y)
            covered += alphaAt (image, size / 3, y);
        EXPECT_NEAR (covered, 2 * 255, 3) << size;
    }
}

TEST (SpriteRasterizer, CommandsNotDrawnAreSkippedWhole)
{
    // A Dot's arguments (0, 1, 0, 1) would read as an unknown byte and a Region if it were not
    // stepped over whole. A text without fonts is not drawn either.
    DrawList list;
    list.Region (0, 0, 10, 10);
    list.Text ("label", 0, 0, 1, 1, 0, 1);
    list.Dot (1.0f, 1.0f);
    list.ValueArc (0.5f, 0.5f, 0.4f, 0.7f, 1.0f);
    // Comes after the skipped commands on purpose: if one of them were stepped over by the wrong
    // length, this colour or the rectangle would be misread and the green pixel lost.
    list.SetColor (CanvasColor::FromBytes (0, 255, 0));
    list.Rectangle (0, 0, 1, 1, 0);
    const juce::Image image = renderOne (list);
    EXPECT_EQ (bytesAt (image, 5, 5), (Bytes { 0, 255, 0, 255 }));
}

// A list of every operation the rasteriser draws, each after a Region.
void recordEveryOperation (DrawList& list)
{
    // Fits inside the 64 x 48 image of the cut test (it ends at 32, 23), so these operations
    // really write pixels there.
    list.Region (2, 3, 30, 20);
    list.SetGradient (Gradient::VerticalGreys (0.0f, 1.0f, 40, 10, 200, 60));
    list.Rectangle (0.1f, 0.1f, 0.5f, 0.5f, 0.1f);
    list.Line (0, 0, 1, 1, 0.1f);
    list.Ellipse (0.9f, 0.1f, -1.0f, 0.5f, 0.0f);
    list.RoundedRectangle (0, 0, 1, 1, 0.2f, 0.0f);
    list.SvgPath ("M 0 0 L 10 0 L 5 8 Z", 0.1f, 0.1f, 0.8f, -0.8f);
    // Includes values below 0 and above 1, so the curve can leave its box.
    const float values[] = { 0.1f, -0.5f, 0.9f, 2.0f };
    list.Plot (0, 0, 1, 1, 0, values, 4);
    list.PieSegment (0, 0, 1, 1, 0.0f, 2.0f, 0.3f);
    const PointF points[] = { { 0, 0 }, { 1, 0.5f }, { 0.2f, 1 } };
    list.Polyline (points, 0.0f, CanvasColor::FromBytes (9, 9, 9));
    const uint8_t pixels[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };
    list.Pixels (pixels, 12, 3, 1);
    // Wholly outside the 64 x 48 image as well, so this Region must be cut away to nothing there.
    list.Region (4000, 4000, 200, 200); // partly beyond a 4096 atlas
    list.Rectangle (0, 0, 1, 1, 0);
}

// Outside bytes: every cut of a list, and counts that claim more than the list holds, never make
// the walkers read past the list or write outside their images.
TEST (SpriteRasterizer, CutListsAndFalseCountsStayInside)
{
    DrawList full;
    recordEveryOperation (full);
    // Both ends are included: cut 0 is the empty list, and the last cut is the complete one.
    for (int32_t cut = 0; cut <= full.GetSize(); ++cut)
    {
        // An exact-size copy, so that a read past the end is caught.
        const std::vector<uint8_t> bytes (full.GetData(), full.GetData() + cut);
        juce::Image atlas = argb (64, 48);
        SpriteRasterizer::RenderIntoImage (bytes.data(), cut, atlas, 1.0f, nullptr);
        std::vector<juce::Image> images;
        std::vector<SpriteRasterizer::Rect> rects;
        SpriteRasterizer::RenderBatch (bytes.data(), cut, images, rects, false, 1.0f, nullptr);
        // The same bytes as a light layer, where rectangles, for one, are drawn in a different
        // way.
        SpriteRasterizer::RenderBatch (bytes.data(), cut, images, rects, true, 1.0f, nullptr);
    }

    // Appends a value with its lowest byte first. The conversion to unsigned keeps the shift well
    // defined for the negative counts below.
    const auto le32 = [] (std::vector<uint8_t>& b, int32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back ((uint8_t) ((uint32_t) v >> (8 * i)));
    };
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Sizes chosen to break 32-bit arithmetic: 65536 * 32768 is 2^31, and four bytes a pixel make
    // it 2^33, which wraps to 0. 46341 squared is 2,147,488,281, just above the largest int32_t.
    // 0x7fffffff x 1 overflows only once multiplied by the pixel size, and -1 is a negative width.
    for (auto [w, h] : { std::pair { 65536, 32768 }, std::pair { 0x7fffffff, 1 }, std::pair { -1, 4 }, std::pair { 46341, 46341 } })
    {
        Case c { "Pixels", { DrawOp::Pixels } };
        le32 (c.bytes, w);
        le32 (c.bytes, h);
        // Just four pixels of data, all opaque white, so a reader that accepted the false size
        // would leave visible alpha.
        c.bytes.insert (c.bytes.end(), 16, 0xff);
        cases.push_back (c);
    }
    // As a number of four-byte floats, 0x40000000 makes 2^32 bytes, which wraps to 0 and would
    // pass a naive length check. The others are the largest count, a negative one and zero.
    for (int32_t count : { 0x7fffffff, 0x40000000, -5, 0 })
    {
        Case c { "Plot", { DrawOp::Plot } };
        // Stands for the five arguments that precede the count in a Plot command.
        for (int i = 0; i < 5; ++i)
            le32 (c.bytes, 0);
        le32 (c.bytes, count);
        c.bytes.insert (c.bytes.end(), 8, 0);
        cases.push_back (c);
    }
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DrawList list;
        // Without an open Region nothing is drawn at all, and the check for zero alpha would pass
        // without testing the counts.
        list.Region (0, 0, 8, 8);
        list.Append (c.bytes.data(), (int32_t) c.bytes.size());
        const std::vector<uint8_t> bytes (list.GetData(), list.GetData() + list.GetSize());
        juce::Image atlas = argb (8, 8);
        SpriteRasterizer::RenderIntoImage (bytes.data(), (int32_t) bytes.size(), atlas, 1.0f, nullptr);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ (alphaAt (atlas, x, y), 0) << "a false count draws nothing";
    }
}

TEST (SpriteRasterizer, OperationsBeforeTheFirstRegionDrawNothing)
{
    DrawList list;
    list.SetColor (CanvasColor::FromBytes (255, 255, 255));
    list.Rectangle (0, 0, 1, 1, 0);
    juce::Image image = argb (8, 8);
    SpriteRasterizer::RenderIntoImage (list, image, 1.0f, nullptr);
    EXPECT_EQ (alphaAt (image, 4, 4), 0);
    std::vector<juce::Image> images;
    std::vector<SpriteRasterizer::Rect> rects;
    SpriteRasterizer::RenderBatch (list, images, rects, true, 1.0f, nullptr);
    // Only a Region creates an image in a batch, so commands before the first one have no target.
    EXPECT_TRUE (images.empty());
}

TEST (SpriteRasterizer, RegionsBeyondTheImageAreCut)
{
    DrawList list;
    // The right edge is 6 + 65535 = 65541, which no longer fits in 16 bits and would wrap to 5, so
    // the sum needs a wider type. In the 8 x 8 image only columns and rows 6 and 7 remain.
    list.Region (6, 6, 65535, 65535);
    list.Rectangle (0, 0, 1, 1, 0); // single channel: the whole region
    juce::Image image = single (8, 8);
    SpriteRasterizer::RenderIntoImage (list, image, 1.0f, nullptr);
    EXPECT_EQ (bytesAt (image, 7, 7)[0], 2);
    EXPECT_EQ (bytesAt (image, 5, 5)[0], 0);

    std::vector<juce::Image> images;
    std::vector<SpriteRasterizer::Rect> rects;
    SpriteRasterizer::RenderBatch (list, images, rects, true, 1.0f, nullptr);
    ASSERT_EQ (images.size(), 1u);
    EXPECT_EQ (images[0].getWidth(), SpriteRasterizer::atlasSize);
    // A batch caps the size alone and keeps the origin, so this rectangle still ends at 4102.
    // Cutting by position is left to the upload, checked next.
    EXPECT_EQ (rects[0], (SpriteRasterizer::Rect { 6, 6, 4096, 4096 }));

    // The upload never reaches beyond the atlas texture.
    AtlasBatch batch;
    batch.rebuild = 0;
    batch.bitmapList.Region (4000, 10, 300, 20);
    batch.bitmapList.Rectangle (0, 0, 1, 1, 0);
    uint8_t full = 0, uploaded = 0;
    std::vector<SpriteRasterizer::Rect> places;
    SpriteRasterizer::UpdateAtlas (batch, 0, 1.0f, false, nullptr, full, uploaded,
                                   [&] (int, const juce::Image&, const SpriteRasterizer::Rect& place) { places.push_back (place); });
    // 4096 - 4000 leaves 96 columns of the 300; the 20 rows from 10 to 30 lie inside and are kept.
    EXPECT_EQ (places, (std::vector<SpriteRasterizer::Rect> { { 4000, 10, 96, 20 } }));
}
} // namespace
} // namespace strumvex
