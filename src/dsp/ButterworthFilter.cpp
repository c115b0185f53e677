/*
 * Design turns a cut-off into the coefficients of cascaded sections, which Process runs and
 * Magnitude evaluates. It also resets the memories of the sections it sets up, so a redesign
 * breaks the continuity of a running signal.
 */
#include "dsp/ButterworthFilter.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace strumvex
{
void ButterworthFilter::Design (Kind kind, int order, double cutoff, double sampleRate)
{
    constexpr double kPi = 3.141592653589793;
    order = std::clamp (order, 1, kMaxOrder);
    // Held below half the rate, where the tangent would grow without bound.
    const double fc = std::clamp (cutoff, 1e-3, 0.49 * sampleRate);
    const double k = std::tan (kPi * fc / sampleRate);
    const bool low = kind == Kind::lowPass;
    numSections = 0;
    for (int p = 0; p < order / 2; ++p)
    {
        // Each pole pair has its own Q: order 2 gives 0.707, order 4 gives 1.307 and then 0.541.
        const double q = 1.0 / (2.0 * std::sin (kPi * (2 * p + 1) / (2.0 * order)));
        const double norm = 1.0 / (1.0 + k / q + k * k);
        Section& s = sections[(size_t) numSections++];
        s = Section();
        const double b0 = low ? k * k * norm : norm;
        s.b0 = (float) b0;
        s.b1 = (float) (low ? 2.0 * b0 : -2.0 * b0);
        s.b2 = (float) b0;
        s.a1 = (float) (2.0 * (k * k - 1.0) * norm);
        s.a2 = (float) ((1.0 - k / q + k * k) * norm);
    }
    // An odd order leaves one real pole: order 3 is a pair with Q 1 plus this section, whose b2
    // and a2 stay 0.
    if (order % 2 == 1)
    {
        const double norm = 1.0 / (1.0 + k);
        Section& s = sections[(size_t) numSections++];
        s = Section();
        s.b0 = (float) (low ? k * norm : norm);
        s.b1 = (float) (low ? k * norm : -norm);
        s.a1 = (float) ((k - 1.0) * norm);
    }
}

void ButterworthFilter::Clear()
{
    for (auto& s : sections)
        s.z1 = s.z2 = 0.0f;
}

double ButterworthFilter::Magnitude (double frequency, double sampleRate) const
{
    // z is a delay of one sample, hence the negative angle; the filter memories play no part.
    const std::complex<double> z = std::polar (1.0, -2.0 * 3.141592653589793 * frequency / sampleRate);
    double gain = 1.0;
    for (int i = 0; i < numSections; ++i)
    {
        const Section& s = sections[(size_t) i];
        gain *= std::abs (((double) s.b0 + (double) s.b1 * z + (double) s.b2 * z * z) / (1.0 + (double) s.a1 * z + (double) s.a2 * z * z));
    }
    return gain;
}
} // namespace strumvex
