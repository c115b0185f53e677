// The atlas update of one frame: a changed 300 x 200 lit module face (colour, height and light
// layers) drawn and folded region by region, and a full rebuild of the 4096 x 4096 atlas.
#include "ui/atlas/SpriteRasterizer.h"

#include <benchmark/benchmark.h>

namespace strumvex
{
namespace
{
// A face as widgets draw it: a panel with a gradient, a recess, knobs, a curve and a light ring.
void queueFace (AtlasBatch& batch, int x, int y)
{
    constexpr int w = 300, h = 200;
    batch.colourList.Region (x, y, w, h);
    // The colour region is 300 x 200 while the shapes in it use fractions of it: the panel spans 0
    // to 1 on both axes, so the same drawing serves whatever x and y the caller passes.
    batch.colourList.SetGradient (Gradient::VerticalGreys (0.0f, 1.0f, 40, 170, 110, 60));
    batch.colourList.RoundedRectangle (0.0f, 0.0f, 1.0f, 1.0f, 0.05f, 0.0f);
    batch.colourList.SetColor (ColorGrey (0.2f));
    batch.colourList.Rectangle (0.05f, 0.1f, 0.4f, 0.5f, 0.0f);
    // The four knobs start at x 0.55, 0.65, 0.75 and 0.85 with greys rising from 0.3 to 0.6. Each
    // is queued twice with the same bounds, differing only in the last argument.
    for (int i = 0; i < 4; ++i)
    {
        batch.colourList.SetColor (ColorGrey (0.3f + 0.1f * (float) i));
        batch.colourList.Ellipse (0.55f + 0.1f * (float) i, 0.2f, -1.0f, 0.15f, 0.0f);
        batch.colourList.Ellipse (0.55f + 0.1f * (float) i, 0.2f, -1.0f, 0.15f, 0.01f);
    }
    PointF curve[32];
    // x runs evenly from 0.05 to 0.45. (i * 7) % 5 cycles through 0, 2, 4, 1, 3, so y steps
    // through 0.35, 0.43, 0.51, 0.39, 0.47: a repeatable zigzag that gives the polyline a bend at
    // nearly every point without random numbers.
    for (int i = 0; i < 32; ++i)
        curve[i] = { 0.05f + 0.4f * (float) i / 31.0f, 0.35f + 0.2f * (float) ((i * 7) % 5) / 5.0f };
    batch.colourList.Polyline (curve, 1.5f, ColorGrey (0.9f));
    batch.colourList.Line (0.05f, 0.8f, 0.95f, 0.8f, 0.01f);
    batch.colourList.PieSegment (0.6f, 0.6f, 0.3f, 0.3f, -2.5f, 2.5f, 0.6f);

    // The height layer repeats the colour layer's region, panel outline and knob bounds, so the
    // two layers line up.
    batch.heightList.Region (x, y, w, h);
    batch.heightList.SetColor (ColorGrey (0.5f));
    batch.heightList.RoundedRectangle (0.0f, 0.0f, 1.0f, 1.0f, 0.05f, 0.0f);
    batch.heightList.SetColor (ColorGrey (0.8f));
    for (int i = 0; i < 4; ++i)
        batch.heightList.Ellipse (0.55f + 0.1f * (float) i, 0.2f, -1.0f, 0.15f, 0.0f);

    batch.lightList.Region (x, y, w, h);
    batch.lightList.SetColor (ColorGrey (1.0f));
    batch.lightList.Ellipse (0.6f, 0.6f, 0.3f, 0.3f, 0.02f);
}

void BM_ChangedLitFace (benchmark::State& state)
{
    AtlasBatch batch;
    batch.rebuild = 0;
    // Queued once, before the timed loop, so recording the shapes is not part of the measured time
    // and each iteration gets the same batch.
    queueFace (batch, 3, 2);
    uint8_t full = 0, uploaded = 0;
    size_t uploadedBytes = 0;
    const SpriteRasterizer::Upload upload = [&] (int, const juce::Image& image, const SpriteRasterizer::Rect& place) {
        // Four bytes per pixel of the uploaded rectangle: one 300 x 200 upload adds 240000.
        // Nothing goes to a graphics device here, so the time covers the work up to the callback.
        uploadedBytes += (size_t) place.w * (size_t) place.h * 4;
        benchmark::DoNotOptimize (image.getWidth());
    };
    for (auto _ : state)
        SpriteRasterizer::UpdateAtlas (batch, 0, 1.0f, false, nullptr, full, uploaded, upload);
    state.counters["bytes/frame"] = (double) uploadedBytes / (double) state.iterations();
}
BENCHMARK (BM_ChangedLitFace)->Unit (benchmark::kMicrosecond);

void BM_FullAtlasRebuild (benchmark::State& state)
{
    AtlasBatch batch;
    // Twelve faces to a row, 304 x 202 apart, which leaves gaps of 4 and 2 pixels. Face 39 lands
    // in column 3 of row 3, at (915, 608); the rightmost column ends at 3647, within the atlas.
    for (int i = 0; i < 40; ++i)
        queueFace (batch, 3 + (i % 12) * 304, 2 + (i / 12) * 202);
    uint8_t full = 0, uploaded = 0;
    const SpriteRasterizer::Upload upload = [] (int, const juce::Image& image, const SpriteRasterizer::Rect&) {
        benchmark::DoNotOptimize (image.getWidth());
    };
    for (auto _ : state)
    {
        // Set again in each iteration, so that every call asks for a rebuild whatever the call
        // before left in the batch.
        batch.rebuild = 1;
        SpriteRasterizer::UpdateAtlas (batch, 0, 1.0f, false, nullptr, full, uploaded, upload);
    }
}
BENCHMARK (BM_FullAtlasRebuild)->Unit (benchmark::kMillisecond);
} // namespace
} // namespace strumvex
