/*
 * Extracts one note's harmonics from the input with a series of band-pass filters and hands the
 * bands and their envelopes to the effect's callback. SetupFromVoice tunes the filters once per
 * block, and Render then runs per sample, returning the faded sum of the bands and the input that
 * remains. Release starts the fade-out, at whose end Render marks the renderer dead for its owner
 * to remove.
 */
#include "modules/vudu/ScriptedVoiceRenderer.h"

#include "modules/framework/voice/PitchFrequency.h"
#include "modules/vudu/ScriptedVODEffect.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
namespace
{
constexpr double kPi = 3.141592653589793;
// ln(1e-4): the release fade falls to 1e-4 in the release time.
constexpr double kReleaseLog = -9.210440366976517;
// ln(0.01): the band envelopes fall to 1 % in 300 ms.
constexpr double kEnvelopeFallLog = -4.605170185988091;
constexpr double kEnvelopeFallMs = 300.0;
constexpr double kBandQScale = 1.99526231497;
constexpr double kSilentFade = 1e-9;
} // namespace

ScriptedVoiceRenderer::ScriptedVoiceRenderer (ScriptedVODEffect& owner) : effect (&owner)
{
    Restart();
}

void ScriptedVoiceRenderer::Restart()
{
    renderedSamples = 0;
    isInRelease = 0;
    released = false;
    dead = false;
    bands = {};
    bandActive = {};
    followers = {};
    fade = 0.0;
    // Per-sample fade factor: 100 ms at 48000 Hz spreads the fall to 1e-4 over 4800 samples.
    releaseFactor = std::exp (kReleaseLog / ((double) effect->releaseMs * effect->sampleRate / 1000.0));
}

// Unlike Restart, this keeps the fade, filter and follower states, so a note struck again while
// sounding goes on from its current level without a jump.
void ScriptedVoiceRenderer::Reset()
{
    dead = false;
    released = false;
    renderedSamples = 0;
    isInRelease = 0;
}

void ScriptedVoiceRenderer::SetupFromVoice (const OstinelFrame::Voice& v)
{
    // The mean of the seven newest pitches, summed newest first in single precision.
    float sum = 0.0f;
    for (int k = 0; k < 7; ++k)
        sum += v.pitchHistory.Older (k);
    const double f0 = PitchToFrequency (sum / 7.0f);
    const double rate = effect->sampleRate;
    const double k = 1.0 / (effect->bandQ * kBandQScale);
    for (int h = 0; h < kNumBands; ++h)
    {
        // Only the coefficients are rewritten; s1 and s2 carry over, so the filter runs on across
        // block borders.
        Band& b = bands[(size_t) h];
        const double centre = (h + 1) * f0;
        // The tangent below grows without bound as the centre nears half the rate, so higher
        // harmonics are switched off. They yield 0 and leave the input untouched.
        bandActive[(size_t) h] = rate > 0.0 && centre > 0.0 && centre < kHighestBandShare * rate;
        if (! bandActive[(size_t) h])
            continue;
        b.g = std::tan (centre * kPi / rate);
        b.k = k;
        b.a1 = 1.0 / (1.0 + b.g * (b.g + k));
        b.a2 = b.g * b.a1;
        b.a3 = b.g * b.a2;
    }
    const double fallSamples = rate > 0.0 ? (double) (float) rate * kEnvelopeFallMs : 13230000.0;
    const double release = std::exp (kEnvelopeFallLog / (fallSamples * 0.001));
    for (auto& f : followers)
    {
        f.attack = 0.0;
        f.release = release;
    }
}

bool ScriptedVoiceRenderer::Render (const OstinelFrame::Voice& v, int mode, float input, double& voiceOutput, double& residual)
{
    const double rate = effect->sampleRate;
    if (released)
    {
        fade *= releaseFactor;
        // With the release factor above, this cut-off is reached after about 2.25 times the
        // release time, and the exact 0 is what the dead test below relies on.
        if (fade < kSilentFade)
            fade = 0.0;
        mode = 3;
    }
    else if (fade < 1.0)
    {
        // Linear fade-in capped at one second: 7 ms at 48000 Hz gives steps of 1/336. A length
        // under one sample jumps by 1.
        const double t = std::min ((double) effect->attackMs * rate / 1000.0, rate);
        fade += t < 1.0 ? 1.0 : 1.0 / t;
    }

    double x = input;
    double band[kNumBands];
    double envelope[kNumBands];
    for (int h = 0; h < kNumBands; ++h)
    {
        Band& b = bands[(size_t) h];
        double value = 0.0;
        if (bandActive[(size_t) h])
        {
            const double d = x - b.s2;
            const double vb = b.a1 * b.s1 + b.a2 * d;
            const double vl = b.s2 + b.a2 * b.s1 + b.a3 * d;
            b.s1 = 2.0 * vb - b.s1;
            b.s2 = 2.0 * vl - b.s2;
            value = b.k * vb;
        }
        band[h] = value;
        Follower& f = followers[(size_t) h];
        const double m = (double) std::fabs ((float) value);
        // With attack 0 a rising level is taken over at once, while a falling one decays by the
        // release factor.
        f.state = (f.state - m) * (m > f.state ? f.attack : f.release) + m;
        envelope[h] = (double) (float) f.state;
        // Subtracting exactly the faded share keeps the split complete: if the callback leaves the
        // bands alone, voiceOutput plus residual gives the input back, apart from rounding.
        x -= fade * value;
    }

    const auto& table = effect->callbacks;
    // Runs after the residual is formed, so its changes to the bands reach voiceOutput but not the
    // renderers further down.
    if (table.processVoice != nullptr)
        table.processVoice (table.context, (uint8_t) v.note, mode, band, envelope);

    double sum = 0.0;
    for (double b : band)
        sum += b;
    voiceOutput = fade * sum;
    residual = x;
    if (released && fade == 0.0)
        dead = true;
    ++renderedSamples;
    return true;
}

void ScriptedVoiceRenderer::Release()
{
    if (released)
        return;
    released = true;
    isInRelease = renderedSamples;
}
} // namespace strumvex
