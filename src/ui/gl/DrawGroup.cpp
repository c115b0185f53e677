/*
 * Walks a view's records once and cuts them into groups that one draw call can serve. Light and
 * clip records change running state, and a group that starts copies the state in force after its
 * first record. The meter and effect id carry over from group to group until a sprite sets them.
 * Groups are appended, so the caller clears the list between frames.
 */
#include "ui/gl/DrawGroup.h"

#include "modules/framework/drawing/SecretTexture.h"

#include <algorithm>

namespace strumvex
{
namespace
{
bool isCurve (uint8_t kind)
{
    return kind >= RecordKind::valueCurve && kind <= RecordKind::dashedCurve;
}

bool isBitmapKind (int32_t textureKind)
{
    return textureKind == 2 || textureKind == 3;
}

bool sameRgb (const CanvasColor& a, const CanvasColor& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b;
}
} // namespace

int32_t TextureKindOf (const Sprite& record)
{
    return record.texture != nullptr ? static_cast<const SecretTexture*> (record.texture)->GetKind() : 0;
}

int32_t EffectIdOf (const Sprite& record)
{
    return record.texture != nullptr ? static_cast<const SecretTexture*> (record.texture)->GetEffectId() : 0;
}

void GroupDrawRecords (const std::vector<Sprite>& records, std::vector<DrawGroup>& groups)
{
    DrawGroup group;
    // A running value no ordinary meter matches. It is carried into groups that start before the
    // first sprite.
    group.meter = -999.0f; // no meter yet: nothing glows
    float light[4] = { 0.5f, 0.5f, 0.5f, 0.5f };
    float clip[4] = { 0.0f, 0.0f, 1.0e6f, 1.0e6f };
    const auto emit = [&] {
        if (group.count < 1)
            return;
        // The cap goes on the stored copy alone. The running group keeps the raw meter, so sprites
        // at 1.0 still compare equal to it and stay in one group stored as 0.98.
        groups.push_back (group);
        groups.back().meter = std::min (group.meter, 0.98f);
    };

    const int32_t n = (int32_t) records.size();
    for (int32_t i = 0; i < n; ++i)
    {
        const Sprite& r = records[(size_t) i];
        // The record just before a curve opens the line group and lends it its colour. With a
        // sprite at 4 and a valueCurve at 5, the group starts at 4 with kind 1, and record 5 joins
        // it if the colours match.
        const bool rectangleOfCurve = i + 1 < n && isCurve (records[(size_t) i + 1].kind);
        bool starts = i == 0 || rectangleOfCurve || r.kind == RecordKind::light || r.kind == RecordKind::clip;
        if (! starts && r.kind == RecordKind::sprite)
            starts = r.meter != group.meter || isBitmapKind (TextureKindOf (r)) != isBitmapKind (group.textureKind)
                     || group.IsLineGroup() || ! sameRgb (r.colour, group.colour) || EffectIdOf (r) != group.effectId;
        if (! starts && isCurve (r.kind))
            starts = ! group.IsLineGroup() || ! sameRgb (r.colour, group.colour);
        if (! starts && r.kind > RecordKind::clip)
            starts = ! (group.kind > RecordKind::clip && sameRgb (r.colour, group.colour));

        // Every record applies its state; a starting group records what is in force after it.
        if (r.kind == RecordKind::light)
        {
            // A zero x or y keeps the position so far, while intensity and distance are replaced
            // even by zero.
            if (r.x != 0.0f)
                light[0] = r.x;
            if (r.y != 0.0f)
                light[1] = r.y;
            light[2] = r.ww;
            light[3] = r.hh;
        }
        else if (r.kind == RecordKind::clip)
        {
            clip[0] = r.x;
            clip[1] = r.y;
            clip[2] = r.ww;
            clip[3] = r.hh;
        }

        if (starts)
        {
            emit();
            // Saved across the reset, so a sprite after a clip record can join the clip's group
            // when its meter, effect, colour and kind of texture agree.
            const float meter = group.meter;
            const int32_t effectId = group.effectId;
            group = DrawGroup();
            group.kind = rectangleOfCurve ? records[(size_t) i + 1].kind : r.kind;
            group.textureKind = r.kind == RecordKind::sprite ? TextureKindOf (r) : 0;
            group.colour = r.colour;
            group.first = i;
            group.meter = meter;
            group.effectId = effectId;
            if (r.kind == RecordKind::sprite && ! rectangleOfCurve)
            {
                group.meter = r.meter;
                group.effectId = EffectIdOf (r);
            }
            std::copy (light, light + 4, group.light);
            std::copy (clip, clip + 4, group.clip);
        }
        ++group.count;
    }
    emit();
}
} // namespace strumvex
