/*
 * Rebuilds the filter from the current parameter values at the start of each block, then runs the
 * samples through it. Parameter changes therefore take effect at block boundaries, while the
 * filter state runs on. Prepare stores the rate that UpdateFilter needs to turn the cutoff into an
 * angle per sample.
 */
#include "modules/effects/WernerMoogModule.h"

#include "modules/framework/voice/AudioBus.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
WernerMoogModule::WernerMoogModule (ModuleAPI& moduleApi, const LoadData&) : OstinelModule (moduleApi, kindAudioEffect)
{
}

float WernerMoogModule::parameter (int index) const
{
    return processing != nullptr ? (float) processing[index].Value() : 0.0f;
}

void WernerMoogModule::Prepare (bool, int rate, int)
{
    sampleRate = rate;
    filter.Prepare ((float) rate);
}

void WernerMoogModule::UpdateFilter()
{
    // Without processing values each parameter reads 0, and this clamp still gives a damping of
    // 0.25.
    const float r = std::clamp (parameter (kDamping), 0.25f, 1.25f);
    const float k = std::clamp (parameter (kResonance), 0.0f, 1.0f);
    const float p = std::clamp (parameter (kCutoff), 0.0f, 1.0f);
    // The angle is pi * f / (oversampled rate). With p = 0.5, order 1 and 48000 Hz, f is about 632
    // Hz and w about 0.0207.
    const auto w = (float) (20.0f * std::pow (1000.0f, p) / ((1 << filter.Order()) * sampleRate) * M_PI);
    filter.Discretise (r, k, w);
    const float l = std::clamp (parameter (kDrive), 0.0f, 1.0f);
    // The 0.33 exponent makes the knob rise early: l = 0.5 already gives a drive of about 3.9.
    filter.SetDrive (0.1f * std::pow (100.0f, std::pow (l, 0.33f)));
}

OstinelFrame* WernerMoogModule::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t*)
{
    UpdateFilter();
    const int n = std::clamp ((int) bus.sampleCount, 0, kMaxBlockSamples);
    if (bus.layout == AudioBus::kStereo)
    {
        auto& s = bus.MakeStereo();
        for (int i = 0; i < n; ++i)
        {
            // The factor 5 pushes the signal further into the filter's saturation; dividing
            // afterwards restores the level of quiet signals.
            const float y = filter.ProcessSample (5.0f * s.left[i]) / 5.0f;
            s.left[i] = y;
            s.right[i] = y;
        }
    }
    else if (bus.layout == AudioBus::kMono)
    {
        auto& m = bus.MakeMono();
        for (int i = 0; i < n; ++i)
            m.samples[i] = filter.ProcessSample (5.0f * m.samples[i]) / 5.0f;
    }
    return frame;
}

void WernerMoogModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface*)
{
    if (modulations == nullptr)
        return;
    DrawKnob (sprite, mouse, kDrive, Bounds { 0.2f, 0.21f, 0.6f, 0.28f }, 1.0f);
    DrawKnob (sprite, mouse, kCutoff, Bounds { 0.05f, 0.53f, 0.4f, 0.18f }, 1.0f);
    DrawKnob (sprite, mouse, kDamping, Bounds { 0.3f, 0.68f, 0.4f, 0.18f }, 1.0f);
}

void WernerMoogModule::RenderParameterTexture (int index, Texture* texture, bool focused)
{
    if (texture == nullptr || modulations == nullptr || index < 0 || index >= kNumParameters)
        return;
    const float v = std::clamp ((float) modulations[index].Value(), 0.0f, 1.0f);
    texture->DrawKnob (v, focused, Style(), "...", "", 0);
}
} // namespace strumvex
