/*
 * Runs a four-stage ladder whose resonance loop is solved within the sample. UpdateCoefficients
 * turns cutoff and resonance into the stage gains, loop gain and tap weights, and has to run
 * before Process can use new settings. Process computes the feedback from the stored states, runs
 * the stages in series, mixes the taps and applies the drive.
 */
#include "dsp/VAFilterQuad.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
void VAFilterQuad::Reset()
{
    for (auto& s : stages)
    {
        s.z1 = 0.0;
        s.feedbackIn = 0.0;
    }
}

void VAFilterQuad::SetResonance (double r)
{
    baseK = r * kMaxK;
    cachedCutoff = -1.0;
}

void VAFilterQuad::UpdateCoefficients()
{
    // Type and sample rate are not compared here, so a change of either alone takes effect only
    // once the cutoff changes, resonanceMod is nonzero or SetResonance voids the cache.
    if (cachedCutoff == cutoff && resonanceMod == 0.0)
        return;
    cachedCutoff = cutoff;
    k = std::clamp (4.0 * resonanceMod + baseK, 0.0, kMaxK);
    const double g = VAPrewarpedGain (cutoff, sampleRate, samplePeriod);
    const double G = g / (1.0 + g);
    for (auto& s : stages)
        s.alpha = G;
    // Each state is weighted by the stages it still has to pass: g = 1 makes G 0.5 and the betas
    // 0.0625, 0.125, 0.25 and 0.5.
    stages[0].beta = G * G * G / (1.0 + g);
    stages[1].beta = G * G / (1.0 + g);
    stages[2].beta = G / (1.0 + g);
    stages[3].beta = 1.0 / (1.0 + g);
    gammaTotal = G * G * G * G;
    alpha0 = 1.0 / (k * gammaTotal + 1.0);
    // With L for one stage's low-pass, the weights expand products such as (1 - L)^4 for type 4
    // and 4 L^2 (1 - L)^2 for type 2.
    switch (type)
    {
        case 1:
            mixA = 0;
            mixB = 0;
            mixC = 1;
            mixD = 0;
            mixE = 0;
            break;
        case 2:
            mixA = 0;
            mixB = 0;
            mixC = 4;
            mixD = -8;
            mixE = 4;
            break;
        case 3:
            mixA = 0;
            mixB = 2;
            mixC = -2;
            mixD = 0;
            mixE = 0;
            break;
        case 4:
            mixA = 1;
            mixB = -4;
            mixC = 6;
            mixD = -4;
            mixE = 1;
            break;
        case 5:
            mixA = 1;
            mixB = -2;
            mixC = 1;
            mixD = 0;
            mixE = 0;
            break;
        default:
            mixA = 0;
            mixB = 0;
            mixC = 0;
            mixD = 0;
            mixE = 1;
            break;
    }
}

double VAFilterQuad::Process (double x)
{
    // A non-finite sample enters as silence, and a state that overflowed starts again from rest, so
    // one bad sample never silences the ladder for good.
    if (! std::isfinite (x))
        x = 0.0;
    double fb = 0.0;
    for (const auto& s : stages)
        fb += s.beta * (s.z1 + s.delta * s.feedbackIn);
    // alpha0 = 1 / (1 + k G^4) accounts for this sample's own trip round the loop, so the feedback
    // needs no sample of delay.
    const double u = (x - k * fb) * alpha0;
    const double s1 = stages[0].Tick (u);
    const double s2 = stages[1].Tick (s1);
    const double s3 = stages[2].Tick (s2);
    const double s4 = stages[3].Tick (s3);
    const double y = u * mixA + s1 * mixB + s2 * mixC + s3 * mixD + s4 * mixE;
    if (! std::isfinite (y))
    {
        Reset();
        return 0.0;
    }
    const float d = std::max (0.0f, (float) (2.0 * driveBoost + drive));
    // The crossfade meets the full drive below without a jump: at d = 1 both give tanh (3.5 y).
    if (d > 0.01f && d < 1.0f)
        return (1.0f - d) * y + d * std::tanh (3.5f * (float) y);
    if (d >= 1.0f)
        return std::tanh (3.5f * (float) (y * d));
    return y;
}
} // namespace strumvex
