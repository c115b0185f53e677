#pragma once
// Textured sprites cut from the texture atlas and shaded as a lit relief: the atlas pixel carries a
// height (red), a glow level (green), a brightness (blue) and the coverage (alpha). Owns the two
// 4096 x 4096 atlas textures. Render thread only.
#include "modules/framework/drawing/Canvas2Style.h"
#include "ui/gl/FrameSignature.h"
#include "ui/gl/LineRenderer.h"

#include <juce_opengl/juce_opengl.h>

#include <vector>

namespace strumvex
{
// The sprite programs' staging: two triangles per sprite, positions and atlas coordinates.
class SpriteStaging
{
public:
    static constexpr int32_t maxTriangles = 20000;
    static constexpr int32_t refusedAt = 19998; // a group that would reach this many is refused whole

    SpriteStaging();

    void Clear() { triangleCount = 0; }
    int32_t GetTriangleCount() const { return triangleCount; }
    // Corner k (0..5) of sprite i: its position, its texture coordinate.
    juce::Point<float> GetPosition (int32_t sprite, int corner) const;
    juce::Point<float> GetTextureCoordinate (int32_t sprite, int corner) const;
    // Adds the staged triangles (positions and atlas coordinates) to a frame's signature.
    void Sign (FrameSignature& signature) const;

protected:
    // Stages two triangles for every textured sprite record of the group, placed by place (record),
    // which calls AppendQuad or AppendAtlasQuad; nothing when the group would reach the limit.
    template <typename Place>
    VertexRange AddSprites (const DrawGroup& group, const Sprite* records, Place&& place)
    {
        const int32_t before = triangleCount;
        if (triangleCount + 2 * (int64_t) group.count >= refusedAt)
            return {};
        for (int32_t i = 0; i < group.count; ++i)
            if (records[i].kind == RecordKind::sprite && records[i].texture != nullptr)
                place (records[i]);
        if (triangleCount > 0)
            coordinatesPending = 1;
        return { (int64_t) before * 3, (int64_t) (triangleCount - before) * 3 };
    }
    void AppendQuad (float left, float top, float right, float bottom, float u0, float v0, float u1, float v1);
    // The quad showing the texture's atlas rectangle.
    void AppendAtlasQuad (float left, float top, float right, float bottom, const Sprite& record);
    // Positions of the staged triangles; all coordinates when they changed.
    void UploadStaging (GLuint positionBuffer, GLuint coordinateBuffer);

    std::vector<float> positions, coordinates;
    int32_t triangleCount = 0;
    uint8_t coordinatesPending = 0;
};

class LitSpriteRenderer : public SpriteStaging
{
public:
    static constexpr int atlasSize = 4096;

    juce::String Setup (const Canvas2::Style& style);
    // Gives both atlas textures their storage once per context, before anything is uploaded.
    void EnsureAtlasStorage();
    void BeginFrame();
    VertexRange Add (const DrawGroup& group, const Sprite* records);
    void Upload();
    void Draw (const DrawBatch& batch, int32_t width, int32_t height, float pixelSize);
    void Release();

    // Set at construction and by a new context: the rasteriser rebuilds the atlas it draws next in
    // full, and clears it.
    uint8_t& AllocateFlag() { return allocate; }
    uint8_t& CoordinatesPendingFlag() { return coordinatesPending; }
    GLuint GetAtlasTexture (int index) const { return atlas[index == 0 ? 0 : 1]; }

private:
    uint8_t allocate = 1;
    bool storage = false;
    GLuint program = 0, vertexArray = 0, positionBuffer = 0, coordinateBuffer = 0;
    GLuint atlas[2] = { 0, 0 };
    GLint invWidth = -1, invHeight = -1, pixelSizeAt = -1, meter = -1, ambientColor = -1, lightIntensity = -1,
          lightDistance = -1, lightX = -1, lightY = -1;
};

// Makes the program current with the sprite programs' blending (premultiplied), no culling and
// no depth test, and sets the scissor from the batch's clip (none when it is 1,000,000 or more).
void BeginSpriteDraw (GLuint program, const DrawBatch& batch, int32_t height);
} // namespace strumvex
