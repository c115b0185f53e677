/*
 * Turns a base rate and oversampling factor into four cascaded low-pass sections by the bilinear
 * transform, sharing one prewarped cutoff and differing only in Q.
 */
#include "modules/effects/dsp/Oversampling.h"

#include <cmath>

namespace strumvex
{
void DesignButterworthSections (std::array<BiquadSection, 4>& sections, float sampleRate, int factor)
{
    // The section Q values of an eighth-order Butterworth low-pass.
    constexpr float kQ[4] = { 0.50979584f, 0.6013458f, 0.8999787f, 2.5629346f };
    const float fc = 0.5f * sampleRate * 0.98f;
    // The base rate cancels out, leaving 0.49 * pi / factor: factor 2 gives K of about 0.97.
    const double w = fc / ((double) factor * sampleRate) * M_PI;
    const auto K = (float) std::tan (w);
    for (size_t s = 0; s < 4; ++s)
    {
        const float Q = kQ[s];
        const float norm = 1.0f / (K / Q + 1.0f + K * K);
        auto& section = sections[s];
        section.b0 = K * K * norm;
        section.b1 = 2.0f * section.b0;
        section.b2 = section.b0;
        section.a1 = norm * ((K * K - 1.0f) + (K * K - 1.0f));
        section.a2 = norm * ((1.0f - K / Q) + K * K);
    }
}
} // namespace strumvex
