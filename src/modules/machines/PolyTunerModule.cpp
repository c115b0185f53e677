/*
 * Averages the recent pitch of up to six voices per block and draws each mean as one vertical
 * line. Process stores the means before the count, and Draw loads the count before the means, so a
 * line is drawn only where a mean has been stored. The frame itself goes on unchanged.
 */
#include "modules/machines/PolyTunerModule.h"

#include "modules/framework/drawing/Texture.h"
#include "modules/framework/hosting/ModuleDrawing.h"
#include "modules/framework/voice/OstinelFrame.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
PolyTunerModule::PolyTunerModule (ModuleAPI& moduleApi, const LoadData&) : OstinelModule (moduleApi, kindOther)
{
    titleTexture = api->CreateTexture (0);
    if (titleTexture != nullptr)
    {
        titleTexture->DrawRectangle ({ 0.05f, 0.0f, 0.9f, 1.0f }, 0.1f, 0.0f, 0.1f);
        titleTexture->DrawText ("Poly Tuner", { 0.0f, 0.0f, 1.0f, 1.0f }, 0.2f, 1, 0);
    }
}

float PolyTunerModule::LineThickness (float pitch)
{
    // Distance to the nearest semitone, from -0.5 to 0.5: pitch 60.2 gives 0.2 and a thickness of
    // 1.05, and 59.5 gives the largest, 2.55.
    const float detune = pitch - std::floor (pitch + 0.5f);
    return 0.05f + 5.0f * std::abs (detune);
}

OstinelFrame* PolyTunerModule::Process (AudioBus&, OstinelFrame* frame, const uint8_t*)
{
    const int count = frame != nullptr ? std::clamp (frame->numVoices, 0, kMaxLines) : 0;
    for (int i = 0; i < count; ++i)
    {
        const OstinelFrame::Voice& v = frame->voices[i];
        // A voice of age 5 averages five entries and one of age 18 or more averages 18; the lower
        // limit of 1 keeps the division valid.
        const int n = std::clamp (v.age, 1, 18);
        float sum = 0.0f;
        for (int k = 0; k < n; ++k)
            sum += v.pitchHistory.Older (k);
        meanPitches[i].store (sum / (float) n, std::memory_order_relaxed);
    }
    voiceCount.store (count, std::memory_order_release);
    return frame;
}

void PolyTunerModule::Draw (const Sprite& face, MouseState&, RenderComponentInterface*)
{
    api->DrawSprite (face, titleTexture, 0.0f, 1.0f);
    const int lowest = api->GetTrackingRange().lowest;
    const int count = MeasuredVoices();
    for (int i = 0; i < count; ++i)
    {
        const float pitch = MeanPitch (i);
        const float x = LinePosition (pitch, lowest);
        // With a lowest note of 40, pitch 60 stands at 0.5, while 35 and 85 land on the edges and
        // are skipped. The negated test also skips a NaN.
        if (! (x > 0.0f && x < 1.0f))
            continue;
        api->SetColor (PitchToColor (pitch, 0.5f, 1.0f));
        linePoints[i][0] = { x, 0.0f };
        linePoints[i][1] = { x, 1.0f };
        api->DrawLine (face, linePoints[i], 2, LineThickness (pitch), 0.0f, 1.0f, false);
    }
}

void PolyTunerModule::RenderParameterTexture (int index, Texture* texture, bool)
{
    if (texture == nullptr || modulations == nullptr)
        return;
    if (index == 0)
    {
        texture->Clear();
        texture->DrawKnob ((float) modulations[0].Value(), false, Style(), "...", "", 0);
    }
    else if (index == 1)
    {
        texture->Clear();
        texture->DrawSwitch ('P', modulations[1].Value() > 0.5, true, Style());
    }
}
} // namespace strumvex
