// One view's frame on the render thread before any GL call: 2,000 draw records (module faces, knobs
// with changing meters, curves, light and clip records) grouped into draw calls and staged by the
// three renderers.
#include "modules/framework/drawing/SecretTexture.h"
#include "ui/gl/BitmapRenderer.h"
#include "ui/gl/DrawGroup.h"
#include "ui/gl/LineRenderer.h"
#include "ui/gl/LitSpriteRenderer.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace strumvex
{
namespace
{
// Builds a fixed list of records once, then times turning it into batches. Each pass clears the
// previous results, groups the records, hands each group to one of three renderers and keeps the
// vertex range it returns. The records do not change between passes, so every iteration does the
// same job.
void BM_GroupAndAddFrame (benchmark::State& state)
{
    SecretTexture lit, bitmap;
    bitmap.SetKind (SecretTexture::bitmap);
    lit.SetAtlasRect (10, 10, 300, 200);
    bitmap.SetAtlasRect (400, 10, 64, 64);
    std::vector<PointF> curve (128);
    for (size_t i = 0; i < curve.size(); ++i)
        curve[i] = { (float) i / 127.0f, 0.5f };

    const auto white = CanvasColor::FromBytes (255, 255, 255);
    std::vector<Sprite> records;
    // Each run of 25 indices yields 20 lit sprites, a bitmap, a light, a clip, and a rectangle
    // with its curve. The curve takes index 11 of the run, so the list ends at exactly 2000.
    while (records.size() < 2000)
    {
        const int i = (int) records.size();
        Sprite s;
        s.x = (float) (i % 40) * 20.0f + 0.5f;
        s.y = (float) (i / 40) * 10.0f;
        s.ww = 18.5f;
        s.hh = 9.5f;
        s.colour = white;
        switch (i % 25)
        {
            case 10: // a curve in its rectangle
            {
                records.push_back (s);
                Sprite c;
                Sprite::Curve (c, RecordKind::pointCurve, curve.data(), (int32_t) curve.size(), 2.0f, 0.0f, 1.0f);
                c.colour = white;
                records.push_back (c);
                // Continues the while loop, skipping the push below, since both records are
                // already in the list.
                continue;
            }
            case 20: s.kind = RecordKind::light; break;
            case 24: s.kind = RecordKind::clip; break;
            case 5: s.texture = &bitmap; break;
            default:
                s.texture = &lit;
                // Every seventh index may get a meter: 7 gives 0.75, 14 gives 0.5, 28 gives 0.
                s.meter = (i % 7 == 0) ? 0.25f * (float) (i % 4) : 0.0f;
                break;
        }
        records.push_back (s);
    }

    auto lines = std::make_unique<LineRenderer>();
    auto sprites = std::make_unique<LitSpriteRenderer>();
    auto bitmaps = std::make_unique<BitmapRenderer>();
    std::vector<DrawGroup> groups;
    groups.reserve (records.size());
    std::vector<DrawBatch> batches;
    // There is at most one batch per group. Reserving here, with clear keeping the capacity, keeps
    // vector growth out of the timing.
    batches.reserve (records.size());
    for (auto _ : state)
    {
        groups.clear();
        batches.clear();
        lines->Clear();
        sprites->Clear();
        bitmaps->Clear();
        GroupDrawRecords (records, groups);
        for (const auto& g : groups)
        {
            // A group stores an index into records, so the list must stay unchanged while its
            // groups are in use.
            const Sprite* first = records.data() + g.first;
            VertexRange range;
            // The line test comes first, so a line group goes to the line renderer whatever its
            // textureKind.
            if (g.IsLineGroup())
                range = lines->Add (g, first, 1600, 1000);
            else if (g.textureKind == 2 || g.textureKind == 3)
                range = bitmaps->Add (g, first);
            else
                range = sprites->Add (g, first);
            // A group that staged no vertices gets no batch, so batches can be fewer than groups.
            if (range.count > 0)
                batches.push_back ({ g.kind, g.textureKind, g.effectId, 0, range.first, range.count, g.meter, g.colour });
        }
        benchmark::DoNotOptimize (batches.data());
    }
    state.counters["groups"] = (double) groups.size();
}
BENCHMARK (BM_GroupAndAddFrame)->Unit (benchmark::kMicrosecond);
} // namespace
} // namespace strumvex
