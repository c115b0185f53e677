/*
 * Packs textures into horizontal strips of one atlas and queues their draw commands for
 * rasterising. OpenGLBatchTextures filters a view's textures, shrinks oversized ones, sorts them
 * and has Allocate carve a rectangle out of freeRects for each new one. The placed set carries
 * over between calls, which lets unchanged textures be passed over. Allocate only takes space;
 * Reset is what gives it back.
 */
#include "ui/atlas/AtlasBatch.h"

#include "modules/framework/drawing/SecretTexture.h"

#include <algorithm>

namespace strumvex
{
namespace
{
constexpr int32_t maxSide = 4096;
constexpr int64_t maxHalfArea = 0x40000;
constexpr int32_t wideTexture = 1024;
constexpr int32_t uniformSide = 3;
constexpr int32_t gutter = 4; // one column to the left, three to the right
constexpr int32_t stripGap = 2;

// Sizes are taken after the divisor already set. With both sides within 4096, only widths above
// 1024 are held to the area limit of 262144: 2048 x 100 is 204800 and stays, 2048 x 200 is 409600
// and gets halved.
void halveIfLarge (SecretTexture& t)
{
    const int32_t sw = t.GetWidth() / t.GetScaleDivisorX();
    const int32_t sh = t.GetHeight() / t.GetScaleDivisorY();
    const bool large = sw > maxSide || sh > maxSide || (sw > wideTexture && (int64_t) sw * t.GetHeight() / t.GetScaleDivisorY() > maxHalfArea);
    if (large)
        t.SetScaleDivisor (2, 2);
}

void queueLayer (DrawList& list, const Bounds& rect, DrawList& layer)
{
    layer.SetChanged (false);
    list.Region ((int32_t) rect.x, (int32_t) rect.y, (int32_t) rect.w, (int32_t) rect.h);
    list.Append (layer);
}
} // namespace

AtlasBatch::AtlasBatch()
{
    Reset();
}

void AtlasBatch::Reset()
{
    bitmapList.Clear();
    colourList.Clear();
    heightList.Clear();
    lightList.Clear();
    rebuild = 1;
    full = 0;
    reported = 0;
    freeRects.clear();
    freeRects.reserve (200);
    freeRects.push_back ({ 2, 2, width - 2, height - 2 });
    placed.clear();
}

// Tries to continue a strip of exactly this height, then opens a new strip in the free rectangle
// with the least spare height. In a fresh atlas a 100 x 50 texture goes to (3, 2); the free area
// shrinks to start at y = 54, and the rest of the strip, from x = 106 and 50 high, joins the list.
// The next texture of height 50 then lands at x = 107.
bool AtlasBatch::Allocate (SecretTexture* texture, int32_t w, int32_t h)
{
    const int32_t c = w + gutter;
    for (auto& r : freeRects)
    {
        if (r.h == h && r.w > c)
        {
            texture->SetAtlasRect (r.x + 1, r.y, w, h);
            r.x += c;
            r.w -= c;
            return true;
        }
    }

    int best = -1;
    int32_t bestExcess = height;
    for (size_t i = 0; i < freeRects.size(); ++i)
    {
        const Rect& r = freeRects[i];
        if (r.w > c && r.h > h && r.h - h < bestExcess)
        {
            best = (int) i;
            bestExcess = r.h - h;
        }
    }
    if (best < 0)
        return false;

    // Copy before the list may grow.
    const Rect chosen = freeRects[(size_t) best];
    texture->SetAtlasRect (chosen.x + 1, chosen.y, w, h);
    Rect& below = freeRects[(size_t) best];
    below.y += h + stripGap;
    below.h -= h + stripGap;
    freeRects.push_back ({ chosen.x + c, chosen.y, chosen.w - c, h });
    return true;
}

int OpenGLBatchTextures (AtlasBatch& atlas, const std::set<SecretTexture*>& textures, bool repack)
{
    if (repack)
    {
        atlas.Reset();
        for (SecretTexture* t : textures)
            t->ResetAtlasSize();
    }
    if (textures.empty())
        return 0;

    std::vector<SecretTexture*> candidates;
    for (SecretTexture* t : textures)
    {
        if (t->GetWidth() == 0 || t->GetHeight() == 0 || t->GetLayer (0).GetSize() == 0)
            continue;
        if (! repack && atlas.placed.contains (t) && ! t->IsChanged())
            continue;
        halveIfLarge (*t);
        candidates.push_back (t);
        // queueLayer clears this mark again, so a candidate not reached before the atlas fills up
        // stays marked.
        t->GetLayer (0).SetChanged (true);
    }
    std::sort (candidates.begin(), candidates.end(), [] (const SecretTexture* a, const SecretTexture* b) {
        return (int64_t) a->GetWidth() * a->GetHeight() > (int64_t) b->GetWidth() * b->GetHeight();
    });

    int count = 0;
    for (SecretTexture* t : candidates)
    {
        int32_t f = 0, g = 0;
        if ((int64_t) t->GetWidth() * t->GetHeight() >= 1)
        {
            f = t->GetWidth() / t->GetScaleDivisorX();
            g = t->GetHeight() / t->GetScaleDivisorY();
        }
        // A layer that is uniform along an axis takes just three pixels there: 300 x 200 with
        // uniformX occupies 3 x 200.
        const int32_t uniform = t->GetLayer (0).GetUniform();
        if ((uniform & DrawList::uniformX) != 0)
            f = uniformSide;
        if ((uniform & DrawList::uniformY) != 0)
            g = uniformSide;

        // A texture already placed skips this step and is queued again into the rectangle it
        // holds.
        if (! atlas.placed.contains (t) && (int64_t) f * g > 0)
        {
            if (! atlas.Allocate (t, f, g))
            {
                // Layers queued before this point remain in the lists.
                atlas.full = 1;
                return -1;
            }
            atlas.placed.insert (t);
            ++count;
        }

        const Bounds rect = t->GetAtlasRect();
        if (rect.w * rect.h <= 0.0f)
            continue;
        if (t->GetKind() == SecretTexture::bitmap)
        {
            queueLayer (atlas.bitmapList, rect, t->GetLayer (0));
        }
        else if (t->GetKind() == SecretTexture::layered)
        {
            queueLayer (atlas.colourList, rect, t->GetLayer (0));
            queueLayer (atlas.heightList, rect, t->GetLayer (1));
            queueLayer (atlas.lightList, rect, t->GetLayer (2));
        }
    }
    return count;
}
} // namespace strumvex
