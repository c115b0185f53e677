/*
 * Exercises the placing of textures in an atlas and the queueing of their layers as draw lists. A
 * test builds textures with textureOf, passes them to Allocate or OpenGLBatchTextures, then reads
 * the result from the texture's own rectangle (rectOf) and from the Regions in the batch's lists
 * (regionsOf). Each test or table row starts with a new AtlasBatch, which is why a first placement
 * lands at (3, 2). OpenGLBatchTextures answers the number of newly placed textures, or -1 when one
 * finds no room.
 */
#include "ui/atlas/AtlasBatch.h"

#include "modules/framework/drawing/SecretTexture.h"
#include "modules/framework/drawing/drawlist/DrawListReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace strumvex
{
namespace
{
// A texture of the given logical size whose colour layer draws one ellipse (content that varies on both axes).
std::unique_ptr<SecretTexture> textureOf (int32_t w, int32_t h, int32_t kind = SecretTexture::layered)
{
    auto t = std::make_unique<SecretTexture>();
    t->SetKind (kind);
    t->SetPixelSize (w, h);
    t->GetLayer (0).Ellipse (0.1f, 0.1f, 0.5f, 0.5f, 0.0f);
    // Different arguments from layer 0, so comparing the height list with this layer's bytes would
    // expose a mix-up of the two layers.
    t->GetLayer (1).Ellipse (0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
    return t;
}

AtlasBatch::Rect rectOf (const SecretTexture& t)
{
    const Bounds b = t.GetAtlasRect();
    return { (int32_t) b.x, (int32_t) b.y, (int32_t) b.w, (int32_t) b.h };
}

// The Region rectangles of a queued list, in order; each must be followed by the expected layer.
std::vector<AtlasBatch::Rect> regionsOf (const DrawList& list)
{
    // A Region is an opcode byte followed by four unsigned 16-bit values, hence the offsets 1, 3,
    // 5 and 7 and a length of 9 bytes.
    std::vector<AtlasBatch::Rect> regions;
    DrawListReader reader (list);
    DrawCommand c;
    while (reader.Next (c))
        if (c.Op() == DrawOp::Region)
            regions.push_back ({ c.U16At (1), c.U16At (3), c.U16At (5), c.U16At (7) });
    // A list cut inside a command could end the loop just like a complete one; this check tells
    // the two apart.
    EXPECT_FALSE (reader.IsTruncated());
    return regions;
}

TEST (AtlasBatch, TexturesShareAStripWithGuttersAndOthersTakeTheClosestHeight)
{
    AtlasBatch atlas;
    auto a = textureOf (100, 50);
    auto b = textureOf (80, 50);
    auto c = textureOf (60, 30);
    auto d = textureOf (70, 200);
    // The order of these calls decides the layout: a opens the 50-high strip, and the others are
    // fitted around what is already taken.
    ASSERT_TRUE (atlas.Allocate (a.get(), 100, 50));
    ASSERT_TRUE (atlas.Allocate (b.get(), 80, 50));
    ASSERT_TRUE (atlas.Allocate (c.get(), 60, 30));
    ASSERT_TRUE (atlas.Allocate (d.get(), 70, 200));
    EXPECT_EQ (rectOf (*a), (AtlasBatch::Rect { 3, 2, 100, 50 }));
    EXPECT_EQ (rectOf (*b), (AtlasBatch::Rect { 3 + 100 + 4, 2, 80, 50 }));
    // The rest of the 50-high strip fits 30 more closely than the space below the strip.
    EXPECT_EQ (rectOf (*c), (AtlasBatch::Rect { 107 + 80 + 4, 2, 60, 30 }));
    // Too tall for the strip: below it, after a 2-row gap.
    EXPECT_EQ (rectOf (*d), (AtlasBatch::Rect { 3, 2 + 50 + 2, 70, 200 }));
}

TEST (AtlasBatch, NoWideEnoughRectangleFails)
{
    AtlasBatch atlas;
    auto t = textureOf (4090, 10);
    // The two widths pin the limit: 4090 + 4 = 4094 is refused, 4089 + 4 = 4093 is accepted. The
    // second call reuses the atlas, so a refusal must leave the free space as it was.
    EXPECT_FALSE (atlas.Allocate (t.get(), 4090, 10)) << "the gutter needs 4 more than the 4094 free columns";
    EXPECT_TRUE (atlas.Allocate (t.get(), 4089, 10));
}

TEST (OpenGLBatchTextures, ResolutionFollowsWidthAndArea)
{
    struct Case
    {
        int32_t w, h;
        int expectedDivisor;
        AtlasBatch::Rect expectedRect;
    };
    // Neither area nor width decides alone: 1000 x 1000 stays whole with 1,000,000 pixels, and so
    // does 1100 x 200 with 220,000, while 1100 x 300 with 330,000 is halved. The 100 x 5000 case
    // shows that a long height counts too. Both axes get the same divisor.
    const Case cases[] = {
        { 5000, 100, 2, { 3, 2, 2500, 50 } },
        { 100, 5000, 2, { 3, 2, 50, 2500 } },
        { 1000, 1000, 1, { 3, 2, 1000, 1000 } },
        { 1100, 300, 2, { 3, 2, 550, 150 } },
        { 1100, 200, 1, { 3, 2, 1100, 200 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.w << " x " << c.h);
        AtlasBatch atlas;
        auto t = textureOf (c.w, c.h);
        EXPECT_EQ (OpenGLBatchTextures (atlas, { t.get() }, false), 1);
        EXPECT_EQ (t->GetScaleDivisorX(), c.expectedDivisor);
        EXPECT_EQ (t->GetScaleDivisorY(), c.expectedDivisor);
        EXPECT_EQ (rectOf (*t), c.expectedRect);
    }
}

TEST (OpenGLBatchTextures, UniformLayersTakeThreePixels)
{
    struct Case
    {
        int32_t uniform;
        AtlasBatch::Rect expected;
    };
    const Case cases[] = {
        { DrawList::uniformBoth, { 3, 2, 3, 3 } },
        { DrawList::uniformX, { 3, 2, 3, 40 } },
        { DrawList::uniformY, { 3, 2, 200, 3 } },
    };
    for (const auto& c : cases)
    {
        AtlasBatch atlas;
        auto t = textureOf (200, 40);
        // Marking the colour layer is enough to shrink the whole rectangle. An axis without
        // variation takes 3 pixels and the other keeps its size, so uniformX turns 200 x 40 into 3
        // x 40.
        t->GetLayer (0).SetUniform (c.uniform);
        EXPECT_EQ (OpenGLBatchTextures (atlas, { t.get() }, false), 1);
        EXPECT_EQ (rectOf (*t), c.expected) << c.uniform;
    }
}

TEST (OpenGLBatchTextures, QueuesEachLayerBehindItsRegion)
{
    AtlasBatch atlas;
    atlas.rebuild = 0;
    auto lit = textureOf (100, 50);
    auto bitmap = textureOf (40, 20, SecretTexture::bitmap);
    // Has a size but no drawing commands, so it is neither placed nor counted: three textures go
    // in and the answer is 2.
    auto empty = std::make_unique<SecretTexture>();
    empty->SetPixelSize (30, 30);
    EXPECT_EQ (OpenGLBatchTextures (atlas, { lit.get(), bitmap.get(), empty.get() }, false), 2);

    // Read only after the call, which is what assigns the rectangle.
    const AtlasBatch::Rect litRect = rectOf (*lit);
    // The comparison is with the complete list of Regions, so it also proves that the bitmap
    // texture stayed out of these three lists.
    for (const DrawList* list : { &atlas.colourList, &atlas.heightList, &atlas.lightList })
        EXPECT_EQ (regionsOf (*list), (std::vector<AtlasBatch::Rect> { litRect }));
    EXPECT_EQ (regionsOf (atlas.bitmapList), (std::vector<AtlasBatch::Rect> { rectOf (*bitmap) }));
    // Header then the layer's own bytes.
    ASSERT_EQ (atlas.heightList.GetSize(), 9 + lit->GetLayer (1).GetSize());
    // The size check above must stop the test first on a mismatch, or memcmp could read past the
    // end of the queued bytes.
    EXPECT_EQ (0, std::memcmp (atlas.heightList.GetData() + 9, lit->GetLayer (1).GetData(), (size_t) lit->GetLayer (1).GetSize()));
    EXPECT_FALSE (lit->IsChanged());
    EXPECT_FALSE (lit->GetLayer (1).IsChanged());
    EXPECT_FALSE (atlas.placed.contains (empty.get()));
}

TEST (OpenGLBatchTextures, PlacedTexturesAreQueuedAgainOnlyWhenChanged)
{
    AtlasBatch atlas;
    auto t = textureOf (100, 50);
    ASSERT_EQ (OpenGLBatchTextures (atlas, { t.get() }, false), 1);
    const AtlasBatch::Rect first = rectOf (*t);
    // Drops the Region queued by the first call, so whatever the list holds later comes from the
    // calls below.
    atlas.colourList.Clear();

    EXPECT_EQ (OpenGLBatchTextures (atlas, { t.get() }, false), 0);
    EXPECT_EQ (atlas.colourList.GetSize(), 0) << "unchanged: nothing to rasterise";

    // Recording a command marks the layer as changed. The texture is queued again at its old
    // rectangle, but the answer stays 0 because it counts placements, not queued textures.
    t->GetLayer (0).Line (0.0f, 0.0f, 1.0f, 1.0f, 0.1f);
    EXPECT_EQ (OpenGLBatchTextures (atlas, { t.get() }, false), 0) << "no new allocation";
    EXPECT_EQ (regionsOf (atlas.colourList), (std::vector<AtlasBatch::Rect> { first }));
}

TEST (OpenGLBatchTextures, RepackResetsAndPlacesLargestFirst)
{
    AtlasBatch atlas;
    auto small = textureOf (50, 50);
    auto large = textureOf (300, 200);
    ASSERT_EQ (OpenGLBatchTextures (atlas, { small.get() }, false), 1);
    // Cleared by hand so that the 1 expected below can only come from the repack.
    atlas.rebuild = 0;
    EXPECT_EQ (OpenGLBatchTextures (atlas, { small.get(), large.get() }, true), 2);
    EXPECT_EQ (atlas.rebuild, 1);
    EXPECT_EQ (rectOf (*large), (AtlasBatch::Rect { 3, 2, 300, 200 }));
    // Two and not three: the reset also discards the Region queued for the small texture by the
    // first call.
    EXPECT_EQ (regionsOf (atlas.colourList).size(), 2u);
}

TEST (OpenGLBatchTextures, EmptySetAnswersZeroAfterTheReset)
{
    AtlasBatch atlas;
    atlas.rebuild = 0;
    atlas.full = 1;
    atlas.colourList.SetColor (CanvasColor::FromBytes (1, 1, 1));
    EXPECT_EQ (OpenGLBatchTextures (atlas, {}, false), 0);
    EXPECT_EQ (atlas.rebuild, 0);
    EXPECT_EQ (OpenGLBatchTextures (atlas, {}, true), 0);
    EXPECT_EQ (atlas.rebuild, 1);
    EXPECT_EQ (atlas.full, 0);
    EXPECT_EQ (atlas.colourList.GetSize(), 0);
}

TEST (OpenGLBatchTextures, NoRoomReportsFullAndKeepsEarlierRegions)
{
    AtlasBatch atlas;
    auto fits = textureOf (1000, 1000);
    auto tooWide = textureOf (4092, 50); // area below the halving limit, wider than any free space
    // The failure replaces the count, although the first texture was placed and its Region stays
    // queued.
    EXPECT_EQ (OpenGLBatchTextures (atlas, { fits.get(), tooWide.get() }, false), -1);
    EXPECT_EQ (atlas.full, 1);
    EXPECT_EQ (regionsOf (atlas.colourList), (std::vector<AtlasBatch::Rect> { rectOf (*fits) }));
    EXPECT_TRUE (tooWide->IsChanged()) << "tried again next frame";
    EXPECT_FALSE (atlas.placed.contains (tooWide.get()));
}
} // namespace
} // namespace strumvex
