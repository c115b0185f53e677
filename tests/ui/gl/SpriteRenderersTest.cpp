/*
 * Feeds hand-made draw records to the line, lit sprite and bitmap renderers and checks the
 * vertices they stage. Small builders turn plain numbers into records and into a group holding
 * their kind and count. A test hands the group and a pointer to its first record to Add, checks
 * the range that comes back, then reads single vertices to check positions and texture
 * coordinates. Renderers keep what they have staged between calls, so each case starts with a new
 * renderer or calls Clear first.
 */
#include "ui/gl/BitmapRenderer.h"
#include "ui/gl/LineRenderer.h"
#include "ui/gl/LitSpriteRenderer.h"

#include "modules/framework/drawing/SecretTexture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace strumvex
{
namespace
{
// The count is in records, not shapes: a curve is two records, so one curve gives a count of 2.
// The group holds no pointer to the records, so the caller passes the same vector's data to Add
// beside it.
DrawGroup groupOf (const std::vector<Sprite>& records, uint8_t kind = RecordKind::sprite)
{
    DrawGroup g;
    g.kind = kind;
    g.count = (int32_t) records.size();
    return g;
}

Sprite spriteAt (Texture* texture, float x, float y, float w, float h)
{
    Sprite s;
    s.x = x;
    s.y = y;
    s.ww = w;
    s.hh = h;
    s.texture = texture;
    return s;
}

// A curve group: the rectangle the curve is drawn in, then the curve record.
std::vector<Sprite> curveGroup (uint8_t kind, const PointF* points, int count, float offset, float scale)
{
    // On the 400 by 200 surface used below, this box runs from x 100 to 300 and y 50 to 150, which
    // is -0.5 to 0.5 in both clip space directions.
    Sprite box = spriteAt (nullptr, 100, 50, 200, 100);
    Sprite curve;
    Sprite::Curve (curve, kind, points, count, 2.0f, offset, scale);
    return { box, curve };
}
} // namespace

TEST (LineRenderer, CurvesUseAtMost256PointsAndValueCurvesNeedTwo)
{
    std::vector<float> values (1000);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = (float) i / 1000.0f;
    std::vector<PointF> points (600);
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = { (float) i / 600.0f, 0.5f };
    // A value curve is handed over through the same pointer type as a point curve, but its count
    // is in single floats: 1000 here means 1000 values, not 1000 pairs.
    const auto* valuesAsPoints = reinterpret_cast<const PointF*> (values.data());

    struct Case
    {
        const char* name;
        uint8_t kind;
        const PointF* points;
        int count;
        int expectedPoints;
    };
    // The long curves' expected counts equal the given count halved until it is at most 256: 1000,
    // 500, 250 and 600, 300, 150. One value is too few because values are spread from the box's
    // left edge to its right, while the point curves bring their own x.
    const Case cases[] = {
        { "a value curve of one point adds nothing", RecordKind::valueCurve, valuesAsPoints, 1, 0 },
        { "1000 values use their first 250", RecordKind::valueCurve, valuesAsPoints, 1000, 250 },
        { "600 points use their first 150", RecordKind::pointCurve, points.data(), 600, 150 },
        { "a dashed curve of one point", RecordKind::dashedCurve, points.data(), 1, 1 },
        { "no points", RecordKind::pointCurve, nullptr, 10, 0 },
        { "a count that is no number", RecordKind::pointCurve, points.data(), -7, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto renderer = std::make_unique<LineRenderer>();
        const auto records = curveGroup (c.kind, c.points, c.count, 0.0f, 1.0f);
        const auto range = renderer->Add (groupOf (records, c.kind), records.data(), 400, 200);
        EXPECT_EQ (range.first, 0);
        EXPECT_EQ (range.count, 4 * c.expectedPoints);
    }

    // The 250 values span the rectangle's full width: first at x 100, last at x 300 of a 400 wide
    // surface, each point written four times.
    auto renderer = std::make_unique<LineRenderer>();
    const auto records = curveGroup (RecordKind::valueCurve, valuesAsPoints, 1000, 0.25f, 2.0f);
    renderer->Add (groupOf (records, RecordKind::valueCurve), records.data(), 400, 200);
    // Pixel 100 of 400 is 100 / 400 * 2 - 1 = -0.5. Vertices 0 and 3 are the first and last of the
    // four copies of point 0, so both must have the same x.
    EXPECT_FLOAT_EQ (renderer->GetVertex (0)[0], -0.5f);
    EXPECT_FLOAT_EQ (renderer->GetVertex (3)[0], -0.5f);
    // Point 249 is the last of the 250 kept and its copies start at vertex 996. Pixel 300 of 400
    // gives 0.5.
    EXPECT_FLOAT_EQ (renderer->GetVertex (4 * 249)[0], 0.5f);
    // y of value 0: (0 * 2 + 0.25) * 100 + 50 = 75 pixels down a 200 high surface.
    EXPECT_FLOAT_EQ (renderer->GetVertex (0)[1], (1.0f - 75.0f / 200.0f) * 2.0f - 1.0f);
}

TEST (LineRenderer, RoomIsCheckedBeforeWriting)
{
    std::vector<PointF> points (256, PointF { 0.5f, 0.5f });
    auto renderer = std::make_unique<LineRenderer>();
    std::vector<Sprite> records;
    // Enough curves to fill the staging three times over, in one group.
    const int curves = 3 * LineRenderer::stagingVertices / (4 * 256);
    for (int i = 0; i < curves; ++i)
    {
        const auto pair = curveGroup (RecordKind::pointCurve, points.data(), 256, 0, 1);
        records.insert (records.end(), pair.begin(), pair.end());
    }
    const auto range = renderer->Add (groupOf (records, RecordKind::pointCurve), records.data(), 400, 200);
    EXPECT_LE (renderer->GetVertexCount(), LineRenderer::stagingVertices);
    // A curve of 256 points takes 1024 vertices, so the expected count is the staging size rounded
    // down to a whole number of curves: one that no longer fits adds no part of itself.
    EXPECT_EQ (range.count, (LineRenderer::stagingVertices / 1024) * 1024);

    // A rectangle left without its curve at the group's end reads nothing beyond the group.
    renderer->Clear();
    std::vector<Sprite> odd = curveGroup (RecordKind::pointCurve, points.data(), 4, 0, 1);
    // This makes three records. Taking the last box for the start of a full pair would read a
    // fourth record, past the end of the vector. Only the complete curve counts: 4 points * 4 = 16
    // vertices.
    odd.push_back (spriteAt (nullptr, 0, 0, 10, 10));
    const auto oddRange = renderer->Add (groupOf (odd, RecordKind::pointCurve), odd.data(), 400, 200);
    EXPECT_EQ (oddRange.count, 16);
}

TEST (SpriteRenderers, HalfPixelsRoundOutwardInBothPrograms)
{
    SecretTexture lit, bitmap;
    lit.SetAtlasRect (40, 80, 20, 10);
    bitmap.SetKind (SecretTexture::bitmap);
    bitmap.SetAtlasRect (40, 80, 20, 10);
    auto litRenderer = std::make_unique<LitSpriteRenderer>();
    auto bitmapRenderer = std::make_unique<BitmapRenderer>();

    // Position and size are rounded up separately: 10.5 becomes 11 and 20.5 becomes 21, so the
    // right edge is 32, whereas rounding the sum 10.5 + 20.5 would give 31. Down the surface, 5 +
    // 8 = 13 in the same way.
    const std::vector<Sprite> litRecords { spriteAt (&lit, 10.5f, 4.5f, 20.5f, 7.5f) };
    const std::vector<Sprite> bitmapRecords { spriteAt (&bitmap, 10.5f, 4.5f, 20.5f, 7.5f) };
    const auto litRange = litRenderer->Add (groupOf (litRecords), litRecords.data());
    const auto bitmapRange = bitmapRenderer->Add (groupOf (bitmapRecords), bitmapRecords.data());
    EXPECT_EQ (litRange.count, 6);
    EXPECT_EQ (bitmapRange.count, 6);
    for (const SpriteStaging* staging : { (const SpriteStaging*) litRenderer.get(), (const SpriteStaging*) bitmapRenderer.get() })
    {
        // Corners (R, B), (R, T), (L, B), (R, T), (L, T), (L, B): pixels 11 to 32 across, 5 to 13 down.
        EXPECT_EQ (staging->GetPosition (0, 0), (juce::Point<float> (32, 13)));
        EXPECT_EQ (staging->GetPosition (0, 4), (juce::Point<float> (11, 5)));
        EXPECT_EQ (staging->GetPosition (0, 2), (juce::Point<float> (11, 13)));
        // The atlas rectangle starts at (40, 80) and is 20 by 10, so its far corner is (60, 90).
        // Dividing by 4096 turns texels into texture coordinates, and the half pixels of the
        // position have no effect on them.
        EXPECT_EQ (staging->GetTextureCoordinate (0, 0), (juce::Point<float> (60.0f / 4096, 90.0f / 4096)));
        EXPECT_EQ (staging->GetTextureCoordinate (0, 4), (juce::Point<float> (40.0f / 4096, 80.0f / 4096)));
    }
}

TEST (SpriteRenderers, EffectQuadsShowTheWholeSquare)
{
    SecretTexture quad;
    quad.SetKind (3);
    auto renderer = std::make_unique<BitmapRenderer>();
    const std::vector<Sprite> records { spriteAt (&quad, 0, 0, 8, 8) };
    renderer->Add (groupOf (records), records.data());
    // No atlas rectangle is set for this texture. Vertex 0 is the right bottom corner and vertex 4
    // the left top one, so these two checks cover the full 0 to 1 range both ways.
    EXPECT_EQ (renderer->GetTextureCoordinate (0, 0), (juce::Point<float> (1, 1)));
    EXPECT_EQ (renderer->GetTextureCoordinate (0, 4), (juce::Point<float> (0, 0)));
}

TEST (SpriteRenderers, AGroupThatWouldReachTheLimitIsRefusedWhole)
{
    SecretTexture texture;
    struct Case
    {
        int records;
        int64_t vertices;
    };
    // At six vertices a sprite, 9998 records make 59988 vertices and are accepted, while 9999 make
    // 59994 and add nothing, not even the sprites that would have fitted.
    const Case cases[] = { { 9999, 0 }, { 9998, 9998 * 6 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.records);
        const std::vector<Sprite> records ((size_t) c.records, spriteAt (&texture, 0, 0, 4, 4));
        auto lit = std::make_unique<LitSpriteRenderer>();
        auto bitmap = std::make_unique<BitmapRenderer>();
        EXPECT_EQ (lit->Add (groupOf (records), records.data()).count, c.vertices);
        EXPECT_EQ (bitmap->Add (groupOf (records), records.data()).count, c.vertices);
        EXPECT_EQ (lit->GetTriangleCount(), c.vertices / 3);
    }
}
} // namespace strumvex
