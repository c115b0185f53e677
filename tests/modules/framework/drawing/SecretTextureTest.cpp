/*
 * Checks the bookkeeping of a texture: its id, pixel size, layers, change flag and its rectangle
 * in the atlas. Sizes arrive through SetSize, which rounds and may be refused; drawing goes into
 * layers, whose content decides IsEmpty and whose uniform flags loosen the atlas fit.
 * FitsAtlasCell brings these together, comparing the size over the scale divisor with the cell.
 * Each test builds its own textures, and ids are the one thing that carries over from one texture
 * to the next.
 */
#include "modules/framework/drawing/SecretTexture.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
TEST (SecretTexture, StartsEmptyWithTheNextId)
{
    SecretTexture first;
    SecretTexture second;
    // Ids count up per constructed texture, so the test compares two neighbours instead of
    // expecting a fixed number, which would depend on the tests run before.
    EXPECT_EQ (second.GetId(), first.GetId() + 1);
    EXPECT_TRUE (second.IsEmpty());
    // An empty texture fits any cell, even the 0 wide one it starts with.
    EXPECT_TRUE (second.FitsAtlasCell());
    EXPECT_EQ (second.GetKind(), SecretTexture::layered);
    EXPECT_EQ (second.GetScaleDivisorX(), 1);
    EXPECT_EQ (second.GetAtlasWidth(), 0);
}

TEST (SecretTexture, SetSizeRoundsAndIgnoresSubPixelSizes)
{
    struct Case
    {
        float w, h;
        int32_t width, height;
    };
    // A size below one pixel in either direction is dropped as a whole: 0.4 x 100 leaves both
    // sides at 0, and 0.99 is not rounded up to 1 first. Accepted sizes round to the nearest
    // pixel, 99.5 to 100 and 20.2 to 20.
    const Case cases[] = { { 0.4f, 100, 0, 0 }, { 99.5f, 20.2f, 100, 20 }, { 10, 0.99f, 0, 0 }, { 1, 1, 1, 1 } };
    for (const auto& c : cases)
    {
        SecretTexture t;
        t.SetSize (c.w, c.h);
        EXPECT_EQ (t.GetWidth(), c.width) << c.w << " x " << c.h;
        EXPECT_EQ (t.GetHeight(), c.height) << c.w << " x " << c.h;
    }
}

TEST (SecretTexture, AnImageKeepsItsOwnSize)
{
    SecretTexture t;
    t.SetKind (SecretTexture::bitmap);
    t.SetPixelSize (64, 32);
    t.SetSize (200, 100);
    EXPECT_EQ (t.GetWidth(), 64);
    EXPECT_EQ (t.GetHeight(), 32);
    // A pixel size of 0 x 0 lifts the image's hold on the size, so the same SetSize call now takes
    // effect.
    t.SetPixelSize (0, 0);
    t.SetSize (200, 100);
    EXPECT_EQ (t.GetWidth(), 200);
    EXPECT_EQ (t.GetHeight(), 100);
}

TEST (SecretTexture, DivisorsLayersAndCopiedSizes)
{
    SecretTexture t;
    // A divisor of 0 reads back as 1, while the other axis takes its 2.
    t.SetScaleDivisor (0, 2);
    EXPECT_EQ (t.GetScaleDivisorX(), 1);
    EXPECT_EQ (t.GetScaleDivisorY(), 2);

    // A layer index out of range answers with layer 0 instead of failing.
    EXPECT_EQ (&t.GetLayer (7), &t.GetLayer (0));
    // Content in any layer ends emptiness, but IsChanged follows layer 0 alone. Drawing only into
    // layer 2 therefore does not mark the texture as changed.
    t.GetLayer (2).LightRectangle (0, 0, 1, 1, 1);
    EXPECT_FALSE (t.IsEmpty());
    EXPECT_FALSE (t.IsChanged()) << "only the colour list decides";
    t.GetLayer (1).Ellipse (0, 0, 1, 1, 0);
    t.Clear();
    EXPECT_TRUE (t.IsEmpty());
    EXPECT_TRUE (t.IsChanged());

    SecretTexture sized, target;
    sized.SetSize (30, 40);
    // This call is ignored as a sub-pixel size, so the 30 x 40 checked below can come only from
    // the copy.
    target.SetSize (0, 0);
    target.CopySizeFrom (sized);
    EXPECT_EQ (target.GetWidth(), 30);
    EXPECT_EQ (target.GetHeight(), 40);
}

TEST (SecretTexture, FitsAtlasCellByUniformity)
{
    struct Case
    {
        int32_t uniform;
        int32_t width, height, cellW, cellH, divisor;
        bool fits;
    };
    // Uniform 1 skips the width check, 2 the height check, 3 both and 0 neither. The divisor
    // applies before the comparison: 1000 x 40 halved is 500 x 20 and just fits its cell.
    const Case cases[] = {
        { 1, 500, 20, 3, 20, 1, true }, // uniform along x: any cell width
        { 0, 500, 20, 3, 20, 1, false },
        { 0, 500, 20, 500, 20, 1, true },
        { 0, 500, 21, 500, 20, 1, false }, // too high
        { 2, 500, 400, 500, 3, 1, true },  // uniform along y: any cell height
        { 0, 1000, 40, 500, 20, 2, true }, // halved in the atlas
        { 3, 9000, 9000, 3, 3, 1, true },
    };
    for (const auto& c : cases)
    {
        SecretTexture t;
        // The line gives the texture content. Without it the texture would be empty and fit
        // everywhere, so the false cases could not be seen.
        t.GetLayer (0).Line (0, 0, 1, 1, 0.1f);
        t.GetLayer (0).SetUniform (c.uniform);
        t.SetSize ((float) c.width, (float) c.height);
        t.SetAtlasRect (0, 0, c.cellW, c.cellH);
        t.SetScaleDivisor (c.divisor, c.divisor);
        EXPECT_EQ (t.FitsAtlasCell(), c.fits) << "uniform " << c.uniform << ", " << c.width << " x " << c.height;
    }
}

TEST (SecretTexture, ResetAtlasSizeKeepsThePosition)
{
    SecretTexture t;
    t.SetAtlasRect (10, 20, 30, 40);
    t.ResetAtlasSize();
    const Bounds r = t.GetAtlasRect();
    EXPECT_EQ (r.x, 10.0f);
    EXPECT_EQ (r.y, 20.0f);
    EXPECT_EQ (r.w, 0.0f);
    EXPECT_EQ (r.h, 0.0f);
}
} // namespace
} // namespace strumvex
