#pragma once
// One GPU texture atlas as the render thread packs it: which textures hold a rectangle in it, the
// free space left, and the draw lists queued for the sprite rasteriser, each texture's layer behind
// a Region header with its atlas rectangle. The OpenGL server keeps one per screen-stack level and
// empties the lists after each upload. Render thread only.
#include "modules/framework/drawing/drawlist/DrawList.h"

#include <cstdint>
#include <set>
#include <vector>

namespace strumvex
{
class SecretTexture;

class AtlasBatch
{
public:
    struct Rect
    {
        int32_t x = 0, y = 0, w = 0, h = 0;
        bool operator== (const Rect&) const = default;
    };

    AtlasBatch();

    // Frees the whole atlas and asks for a full rebuild; the textures keep their own rectangles.
    void Reset();
    // Finds room for w x h pixels (one free column to the left, three to the right, two free rows
    // below each strip) and writes the place into the texture; false when nothing fits.
    bool Allocate (SecretTexture* texture, int32_t w, int32_t h);

    std::set<SecretTexture*> placed;
    uint8_t rebuild = 0;
    uint8_t full = 0;
    uint8_t reported = 0;
    int32_t width = 4096;
    int32_t height = 4096;
    DrawList bitmapList;
    DrawList colourList;
    DrawList heightList;
    DrawList lightList;
    std::vector<Rect> freeRects;
};

// Once per view and frame: places the view's textures that are new (or all of them when repack is
// set, after resetting the atlas), largest first, and queues the layers of new and changed textures.
// Answers how many textures were placed, or -1 when one found no room (the atlas is then full).
int OpenGLBatchTextures (AtlasBatch& atlas, const std::set<SecretTexture*>& textures, bool repack);
} // namespace strumvex
