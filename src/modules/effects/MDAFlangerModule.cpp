/*
 * Turns three knob values into the coefficients of a flanger and runs its two delay rings with
 * them. SetParameter only records a value; Process and PrepareUnits have the recorded values
 * applied, and each applied value recomputes the whole set of coefficients. Phase, write position
 * and the last taps carry over from block to block, so the sweep and the feedback go on without a
 * break.
 */
#include "modules/effects/MDAFlangerModule.h"

#include "modules/framework/drawing/Texture.h"
#include "modules/framework/voice/AudioBus.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
namespace
{
// The knob values that give the starting parameter block.
constexpr float kFlangerStart[3] = { 0.5f, 0.5f, 0.47f };
constexpr ATKEffect::StateKey kFlangerKeys[3] = { { "rate", MDAFlangerModule::kRate },
                                                  { "depth", MDAFlangerModule::kDepth },
                                                  { "drywet", MDAFlangerModule::kDryWet } };
// Masking replaces a modulo only while the ring size is a power of two. Adding 2047 and masking
// steps back by one, and takes 0 to 2047.
constexpr int kFlangerRingMask = MDAFlangerModule::kRingSize - 1;
constexpr ATKEffect::KnobPlace kFlangerFace[3] = {
    { MDAFlangerModule::kRate, { 0.2f, 0.38f, 0.6f, 0.28f } },
    { MDAFlangerModule::kDepth, { 0.2f, 0.11f, 0.6f, 0.28f } },
    { MDAFlangerModule::kDryWet, { 0.2f, 0.71f, 0.6f, 0.28f } },
};
} // namespace

MDAFlangerModule::MDAFlangerModule (ModuleAPI& moduleApi, const LoadData& state)
    : ATKEffect (moduleApi), ringLeft (std::make_unique<std::array<float, kRingSize>>()),
      ringRight (std::make_unique<std::array<float, kRingSize>>())
{
    ringLeft->fill (0.0f);
    ringRight->fill (0.0f);
    SetFace (kFlangerFace, 3);
    SetStateKeys (kFlangerKeys, 3);
    InitialiseParameters (kFlangerStart, 3, state);
}

void MDAFlangerModule::SetParameter (int index, double v)
{
    if (index >= 0 && index <= 2)
        RecordKnob (index, v);
}

void MDAFlangerModule::ApplyParameter (int index, float v)
{
    // Values are taken clamped: a state past the knob's range would sweep past the rings.
    v = std::clamp (v, 0.0f, 1.0f);
    if (index == kRate)
        parameters[0] = 0.6f * v;
    else if (index == kDepth)
        parameters[1] = 0.5f * v;
    else if (index == kDryWet)
        parameters[2] = v;
    computeCoefficients();
}

void MDAFlangerModule::computeCoefficients()
{
    // Without a rate the controls keep their new values but the coefficients stay as they were,
    // which avoids a division by zero.
    const int r = GetSampleRate();
    if (r <= 0)
        return;
    const float p0 = parameters[0], p1 = parameters[1], p2 = parameters[2], p3 = parameters[3], p4 = parameters[4];
    // The phase covers 2 units per sweep, hence the factor 2. A rate knob at 0.5 gives p0 = 0.3
    // and 10^-1.1 = 0.079 sweeps a second, one in about 12.6 s.
    rateStep = (float) (std::pow (10.0f, 3.0f * p0 - 2.0f) * 2.0f / (float) r);
    // A depth knob at 0.5 gives p1 = 0.25 and d = 125 samples. With the delay control at 1 all of
    // it is swept and the minimum delay is 0.
    const float d = 2000.0f * p1 * p1;
    minimumDelay = d - d * p4;
    sweepDepth = d - minimumDelay;
    wet = p2;
    dry = 1.0f - p2;
    // A rate knob below about 0.017 stops the sweep, and phase 0 then holds the delay at its
    // longest.
    if (p0 < 0.01f)
    {
        rateStep = 0.0f;
        phase = 0.0f;
    }
    // Maps 0..1 to -0.95..0.95; a size below 1 lets the loop decay. The fixed 0.267 gives about
    // -0.44.
    feedback = p3 * 1.9f - 0.95f;
}

void MDAFlangerModule::PrepareUnits (int rate)
{
    sampleRate.store (rate);
    if (rate <= 0)
        return;
    ApplyPostedParameters (true);
}

OstinelFrame* MDAFlangerModule::Process (AudioBus& bus, OstinelFrame*, const uint8_t*)
{
    ApplyPostedParameters();
    StereoBlock& block = bus.MakeStereo();
    const int n = std::clamp ((int) block.count, 0, kMaxBlockSamples);
    auto& left = *ringLeft;
    auto& right = *ringRight;
    for (int i = 0; i < n; ++i)
    {
        const float a = block.left[i], b = block.right[i];
        phase += rateStep;
        // The parabola is 0 at both phase -1 and 1, so the wrap causes no jump in the delay.
        if (phase > 1.0f)
            phase -= 2.0f;
        // The ring is filled backwards, so adding to the write position goes back in time. The
        // write comes before the read because a delay below 1 uses the sample just stored.
        writePosition = (writePosition + kFlangerRingMask) & kFlangerRingMask;
        left[(size_t) writePosition] = a + feedback * feedbackLeft;
        right[(size_t) writePosition] = b + feedback * feedbackRight;
        const float t = (1.0f - phase * phase) * sweepDepth + minimumDelay;
        // Interpolates between neighbours: t = 124.25 takes 0.75 of the sample 124 back and 0.25
        // of the one 125 back.
        const int k = (int) t;
        const float f = t - (float) k;
        const auto newer = (size_t) ((writePosition + k) & kFlangerRingMask);
        const auto older = (size_t) ((writePosition + k + 1) & kFlangerRingMask);
        feedbackLeft = left[newer] + f * (left[older] - left[newer]);
        feedbackRight = right[newer] + f * (right[older] - right[newer]);
        block.left[i] = a * dry - feedbackLeft * wet;
        block.right[i] = b * dry - feedbackRight * wet;
    }
    if (std::fabs (feedbackLeft) <= 1e-10f)
    {
        feedbackLeft = 0.0f;
        feedbackRight = 0.0f;
    }
    return nullptr;
}

void MDAFlangerModule::RenderParameterTexture (int index, Texture* texture, bool focused)
{
    if (RenderOtherTexture (index, texture, focused, 3))
        return;
    if (index == kDryWet)
        DrawDryWetTexture (texture, false, true);
    else
        texture->DrawKnob ((float) modulations[index].Value(), false, Style(), index == kRate ? "RATE" : "DEPTH", nullptr, 0);
}
} // namespace strumvex
