/*
 * Checks how GroupDrawRecords cuts a list of draw records into runs that can share one draw call,
 * and what state each run carries. The helpers build records that are alike unless a test says
 * otherwise, so a split can be traced to the difference under test. The first test compares only
 * where the runs begin and how long they are; the second looks inside the groups, where light,
 * clip, effect and meter pass from one group to the next until a later record changes them.
 */
#include "ui/gl/DrawGroup.h"

#include "modules/framework/drawing/SecretTexture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace strumvex
{
namespace
{
struct Textures
{
    // lit keeps its default kind, which the groups report as layered with effect 0; bitmap and
    // effect share a kind and differ only in the effect id.
    SecretTexture lit, bitmap, effect;
    Textures()
    {
        bitmap.SetKind (SecretTexture::bitmap);
        effect.SetKind (SecretTexture::bitmap);
        effect.SetEffectId (4);
    }
};

// The defaults make two calls with the same texture equal in all the grouping compares, so they
// fall into one group.
Sprite sprite (Texture* texture, CanvasColor colour = CanvasColor::FromBytes (255, 255, 255), float meter = 0.0f)
{
    Sprite s;
    s.ww = s.hh = 10.0f;
    s.texture = texture;
    s.colour = colour;
    s.meter = meter;
    return s;
}

// Records carry the drawing colour in force, as the module API tints them.
Sprite record (uint8_t kind, float x = 0, float y = 0, float w = 0, float h = 0)
{
    // The four numbers are read by kind: in a light record they become the light values, in a clip
    // record the clip rectangle.
    Sprite s;
    s.colour = CanvasColor::FromBytes (255, 255, 255);
    s.kind = kind;
    s.x = x;
    s.y = y;
    s.ww = w;
    s.hh = h;
    return s;
}

// The groups as "first+count" words, e.g. "0+2 2+1".
std::string layout (const std::vector<DrawGroup>& groups)
{
    std::string text;
    for (const auto& g : groups)
        text += (text.empty() ? "" : " ") + std::to_string (g.first) + "+" + std::to_string (g.count);
    return text;
}
} // namespace

TEST (DrawGroup, WhatSplitsARun)
{
    Textures t;
    const auto white = CanvasColor::FromBytes (255, 255, 255);
    const auto whiteHalfAlpha = CanvasColor::FromBytes (255, 255, 255, 128);
    const auto red = CanvasColor::FromBytes (255, 0, 0);
    PointF points[2] = { { 0, 0 }, { 1, 1 } };
    Sprite curve;
    Sprite::Curve (curve, RecordKind::pointCurve, points, 2, 1.0f, 0, 1);
    curve.colour = white;

    struct Case
    {
        const char* name;
        std::vector<Sprite> records;
        const char* groups;
    };
    // In the light and clip cases the record at 1 opens a group and the sprite at 2 joins it,
    // having the same texture, colour and meter as before. In the last case the untextured sprite
    // at 1 shares the line group of the curve at 2, and the lit sprite at 3 starts afresh.
    const Case cases[] = {
        { "equal sprites make one call", { sprite (&t.lit), sprite (&t.lit) }, "0+2" },
        { "alpha alone does not split", { sprite (&t.lit, white), sprite (&t.lit, whiteHalfAlpha) }, "0+2" },
        { "a colour does", { sprite (&t.lit, white), sprite (&t.lit, red) }, "0+1 1+1" },
        { "a meter does", { sprite (&t.lit, white, 0.2f), sprite (&t.lit, white, 0.3f) }, "0+1 1+1" },
        { "a light record does", { sprite (&t.lit), record (RecordKind::light, 0.3f, 0.4f, 1, 2), sprite (&t.lit) }, "0+1 1+2" },
        { "a clip record does", { sprite (&t.lit), record (RecordKind::clip, 0, 0, 50, 50), sprite (&t.lit) }, "0+1 1+2" },
        { "bitmap and lit do not share", { sprite (&t.lit), sprite (&t.bitmap) }, "0+1 1+1" },
        { "nor do two effects", { sprite (&t.bitmap), sprite (&t.effect) }, "0+1 1+1" },
        { "a curve's rectangle starts a line group", { sprite (&t.lit), sprite (nullptr), curve, sprite (&t.lit) }, "0+1 1+2 3+1" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<DrawGroup> groups;
        GroupDrawRecords (c.records, groups);
        EXPECT_EQ (layout (groups), c.groups);
    }
}

TEST (DrawGroup, GroupsCarryTheirKindStateAndCappedMeter)
{
    Textures t;
    PointF points[2] = { { 0, 0 }, { 1, 1 } };
    Sprite curve;
    Sprite::Curve (curve, RecordKind::dashedCurve, points, 2, 1.0f, 0, 1);
    curve.colour = CanvasColor::FromBytes (255, 255, 255);
    const std::vector<Sprite> records {
        sprite (&t.effect, CanvasColor::FromBytes (1, 2, 3), 1.5f),
        record (RecordKind::light, 0.0f, 0.25f, 0.7f, 0.9f), // x of exactly 0 keeps the running x
        sprite (&t.lit),
        record (RecordKind::clip, 5, 6, 70, 80),
        sprite (nullptr),
        curve,
    };
    std::vector<DrawGroup> groups;
    GroupDrawRecords (records, groups);
    // The light and clip records carry the effect and meter on, so the sprites after them, whose
    // differ, start groups of their own.
    ASSERT_EQ (layout (groups), "0+1 1+1 2+1 3+1 4+2");

    EXPECT_EQ (groups[0].kind, RecordKind::sprite);
    EXPECT_EQ (groups[0].textureKind, SecretTexture::bitmap);
    EXPECT_EQ (groups[0].effectId, 4);
    EXPECT_FLOAT_EQ (groups[0].meter, 0.98f);
    EXPECT_EQ (groups[0].colour, CanvasColor::FromBytes (1, 2, 3));
    // No clip record has come yet, so the width is still the huge starting value; the clip record
    // at 3 replaces it with 70.
    EXPECT_FLOAT_EQ (groups[0].clip[2], 1.0e6f);

    EXPECT_EQ (groups[1].kind, RecordKind::light);
    EXPECT_EQ (groups[1].effectId, 4);
    // The record's x of 0 leaves the starting 0.5 in place, while its y of 0.25 is taken.
    EXPECT_FLOAT_EQ (groups[1].light[0], 0.5f);
    EXPECT_FLOAT_EQ (groups[1].light[1], 0.25f);
    EXPECT_FLOAT_EQ (groups[1].light[2], 0.7f);
    EXPECT_FLOAT_EQ (groups[1].light[3], 0.9f);

    EXPECT_EQ (groups[2].textureKind, SecretTexture::layered);
    EXPECT_EQ (groups[2].effectId, 0);
    EXPECT_FLOAT_EQ (groups[2].light[2], 0.7f); // the light stays in force

    EXPECT_EQ (groups[3].kind, RecordKind::clip);
    EXPECT_FLOAT_EQ (groups[3].clip[0], 5.0f);
    EXPECT_FLOAT_EQ (groups[3].clip[3], 80.0f);

    // The line group takes the curve's kind; the clip stays in force.
    EXPECT_EQ (groups[4].kind, RecordKind::dashedCurve);
    EXPECT_EQ (groups[4].textureKind, 0);
    EXPECT_FLOAT_EQ (groups[4].clip[2], 70.0f);
}
} // namespace strumvex
