#pragma once
// A view's draw records, cut into runs that one program draws with one set of uniforms: one draw
// call per group. Rebuilt per view every frame on the render thread.
#include "modules/framework/drawing/Sprite.h"

#include <cstdint>
#include <vector>

namespace strumvex
{
namespace RecordKind
{
enum : uint8_t
{
    sprite = 0,
    valueCurve = 1,
    pointCurve = 2,
    dashedCurve = 3,
    light = 4,
    clip = 5
};
}

struct DrawGroup
{
    uint8_t kind = 0;        // the first record's kind, or the curve's kind for a line group
    int32_t textureKind = 0; // 0 without a texture
    int32_t effectId = 0;
    int32_t first = 0;
    int32_t count = 0;
    float meter = 0.0f; // at most 0.98
    CanvasColor colour;
    float light[4] = { 0.5f, 0.5f, 0.5f, 0.5f };    // x, y, intensity, distance
    float clip[4] = { 0.0f, 0.0f, 1.0e6f, 1.0e6f }; // x, y, width, height; 1e6 is no clipping

    bool IsLineGroup() const { return kind >= RecordKind::valueCurve && kind <= RecordKind::dashedCurve; }
};

struct DrawBatch
{
    uint8_t kind = 0;
    int32_t textureKind = 0;
    int32_t effectId = 0;
    int32_t viewIndex = 0; // also the atlas index
    int64_t firstVertex = 0;
    int64_t vertexCount = 0;
    float thicknessOrMeter = 0.0f;
    CanvasColor colour;
    float light[4] = {};
    float clip[4] = {};
};

// The kind of the record's texture (1 lit, 2 bitmap, 3 effect quad), 0 without one.
int32_t TextureKindOf (const Sprite& record);
int32_t EffectIdOf (const Sprite& record);

// Appends the groups of a view's records to groups (which keeps its capacity between frames).
void GroupDrawRecords (const std::vector<Sprite>& records, std::vector<DrawGroup>& groups);
} // namespace strumvex
