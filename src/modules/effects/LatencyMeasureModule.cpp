/*
 * Plots the loudness of the instrument input against the level of the tracked voices, so that the
 * delay between them can be read off the screen. Each audio block becomes one point per curve in
 * histories that Process alone touches, and these are copied to a shared display while the plot is
 * not frozen. Drawing reads that display, and a click flips the same flag that the countdown sets.
 */
#include "modules/effects/LatencyMeasureModule.h"

#include "modules/framework/voice/AudioBus.h"
#include "modules/framework/voice/OstinelFrame.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
namespace
{
void fillPanel (Texture* texture, bool withRulerText)
{
    if (texture == nullptr)
        return;
    texture->Clear();
    texture->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.0f, 0.0f, 0.5f);
    if (withRulerText)
        texture->DrawText ("25 ms", { 0.0f, 0.1f, 1.0f, 0.8f }, 1.0f, 1, 0);
}
} // namespace

LatencyMeasureModule::LatencyMeasureModule (ModuleAPI& moduleApi, const LoadData&)
    : OstinelModule (moduleApi, kindAudioEffect)
{
    markerTexture = api->CreateTexture (1);
    rulerTexture = api->CreateTexture (1);
    fillPanel (markerTexture, false);
    fillPanel (rulerTexture, true);
}

void LatencyMeasureModule::Prepare (bool, int rate, int)
{
    sampleRate = rate;
}

// At 48000 Hz a block lasts 2.667 ms and 128 of them 341.3 ms, so the width is 25 / 341.3 = 0.073.
// It is 0 until Prepare has given a rate.
float LatencyMeasureModule::RulerWidth() const
{
    if (sampleRate <= 0)
        return 0.0f;
    const double blockMs = 128.0 / sampleRate * 1000.0;
    return (float) (25.0 / (blockMs * kPoints));
}

OstinelFrame* LatencyMeasureModule::Process (AudioBus&, OstinelFrame* frame, const uint8_t*)
{
    float voiceLevel = 0.0f;
    if (frame != nullptr)
        for (int i = 0; i < frame->numVoices; ++i)
        {
            const auto& voice = frame->voices[i];
            // The floor of 1 keeps a very quiet voice visible at 1/127.
            voiceLevel = std::max (voiceLevel, std::max (voice.GetNewestLevel(), 1.0f) / 127.0f);
            // A new voice lifts any freeze, even one made by a click, and restarts the count.
            if (voice.Age() == 1)
            {
                frozen.store (false);
                countdown.store (kHoldBlocks);
            }
        }
    std::rotate (voiceHistory.begin(), voiceHistory.begin() + 1, voiceHistory.end());
    voiceHistory.back() = voiceLevel;

    api->GetInputBlock (input);
    double sum = 0.0;
    for (int i = 0; i < 128; ++i)
        sum += (double) input.samples[i] * input.samples[i];
    std::rotate (inputHistory.begin(), inputHistory.begin() + 1, inputHistory.end());
    // Root mean square times 10: a steady sine with a peak of 0.1 plots at about 0.71.
    inputHistory.back() = 10.0f * (float) std::sqrt (sum / 128.0);

    // The histories advance even while frozen, so a released plot shows the latest 128 blocks
    // without a gap.
    if (! frozen.load())
        for (int i = 0; i < kPoints; ++i)
        {
            display[(size_t) i].store (inputHistory[(size_t) i], std::memory_order_relaxed);
            display[(size_t) (kPoints + i)].store (voiceHistory[(size_t) i], std::memory_order_relaxed);
        }

    // This runs in the onset's own block too, so 80 falls to 1 in 79 blocks and the onset freezes
    // at index 49 of 0..127. A count resting at 1 or 0 does nothing, so a click can release the
    // plot until the next voice.
    const int left = countdown.load();
    if (left > 1)
    {
        countdown.store (left - 1);
        if (left - 1 == 1)
            frozen.store (true);
    }
    return frame;
}

void LatencyMeasureModule::RenderFace (const std::string& title)
{
    OstinelModule::RenderFace (title);
    if (titleTexture != nullptr)
        titleTexture->DrawText ("Tracking latency depends on guitar, input gain and gate.", { 0.0f, 0.5f, 1.0f, 0.5f },
                                Style().labelColor, 1, 0);
}

void LatencyMeasureModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (sprite, mouse, render);
    if (mouse.Over (sprite) && mouse.Click())
        frozen.store (! frozen.load());

    if (mouse.OverX (sprite) && sprite.ww > 0.0f)
    {
        const float u = ((float) mouse.mx - sprite.x) / sprite.ww;
        // Snaps the ruler to the nearest of 128 steps: u = 0.303 gives floor (39.28) = 39.
        const float i = std::floor (kPoints * u + 0.5f);
        const Sprite ruler = sprite.At (i / kPoints, 0.0f, RulerWidth(), 1.0f);
        api->DrawSprite (ruler, markerTexture, 0.0f, 0.0f);
        api->DrawSprite (ruler.FitAspectTop (0.5f), rulerTexture, 0.0f, 0.0f);
    }

    for (int i = 0; i < kPoints; ++i)
    {
        const float x = (float) i / (kPoints - 1);
        points[(size_t) i] = { x, Displayed (kPoints + i) };
        inputPoints[(size_t) i] = { x, Displayed (i) };
    }
    api->DrawPointLine (sprite, points.data(), kPoints, 0.01f, 1.0f, -1.0f);
    const CanvasColor before = api->GetColor();
    api->SetColor (ColorGrey (1.0f));
    api->DrawPointLine (sprite, inputPoints.data(), kPoints, 0.005f, 1.0f, -1.0f);
    api->SetColor (before);
}

void LatencyMeasureModule::RenderParameterTexture (int index, Texture* texture, bool)
{
    if (texture == nullptr || index >= 20)
        return;
    texture->Clear();
    texture->GetLayer (0).ColorRectangle (0.0f, 0.0f, 1.0f, 1.0f, 0.0f, CanvasColor (0.5f, 0.5f, 0.5f, 230.0f / 255.0f));
    texture->GetLayer (2).LightRectangle (0.0f, 0.0f, 1.0f, 1.0f, 1.0f);
}

QuillmarModule::Apperance LatencyMeasureModule::GetApperance()
{
    Apperance a;
    a.width = 4.0f;
    return a;
}
} // namespace strumvex
