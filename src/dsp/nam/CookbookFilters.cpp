/*
 * Turns a rate, frequency, q and decibel gain into second-order filter coefficients and runs them
 * over a block in place. A SetParams takes its shared terms from TermsOf, forms six raw
 * coefficients and hands them to Set, which normalises them for Process. New coefficients leave
 * the delayed samples alone, so a running filter carries on from its past.
 */
#include "dsp/nam/CookbookFilters.h"

#include <cmath>

namespace recursive_linear_filter
{
namespace
{
struct Terms
{
    double a, cosine, alpha;
};
Terms TermsOf (double rate, double frequency, double q, double gainDb)
{
    const double w0 = 2.0 * 3.14159265358979323846 * frequency / rate;
    // Dividing by 40 gives the square root of the linear gain: 12 dB gives about 1.995, whose
    // square is 3.98.
    return { std::pow (10.0, gainDb / 40.0), std::cos (w0), std::sin (w0) / (2.0 * q) };
}
} // namespace

void Biquad::Set (double nb0, double nb1, double nb2, double na0, double na1, double na2)
{
    b0 = nb0 / na0;
    b1 = nb1 / na0;
    b2 = nb2 / na0;
    a1 = na1 / na0;
    a2 = na2 / na0;
}

void Biquad::Process (float* s, int n)
{
    for (int i = 0; i < n; ++i)
    {
        const double x = s[i];
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // The older sample moves first, or x1 would be lost. The output history stays in double;
        // only the written sample is rounded.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        s[i] = (float) y;
    }
}

void LowShelf::SetParams (double rate, double frequency, double q, double gainDb)
{
    const Terms t = TermsOf (rate, frequency, q, gainDb);
    const double A = t.a, c = t.cosine, s = 2.0 * std::sqrt (A) * t.alpha;
    Set (A * ((A + 1) - (A - 1) * c + s), 2 * A * ((A - 1) - (A + 1) * c), A * ((A + 1) - (A - 1) * c - s),
         (A + 1) + (A - 1) * c + s, -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - s);
}

void HighShelf::SetParams (double rate, double frequency, double q, double gainDb)
{
    const Terms t = TermsOf (rate, frequency, q, gainDb);
    const double A = t.a, c = t.cosine, s = 2.0 * std::sqrt (A) * t.alpha;
    Set (A * ((A + 1) + (A - 1) * c + s), -2 * A * ((A - 1) + (A + 1) * c), A * ((A + 1) + (A - 1) * c - s),
         (A + 1) - (A - 1) * c + s, 2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - s);
}

void Peaking::SetParams (double rate, double frequency, double q, double gainDb)
{
    const Terms t = TermsOf (rate, frequency, q, gainDb);
    const double A = t.a, c = t.cosine, alpha = t.alpha;
    // At 0 dB A is 1, so both halves match and the input passes unchanged.
    Set (1 + alpha * A, -2 * c, 1 - alpha * A, 1 + alpha / A, -2 * c, 1 - alpha / A);
}
} // namespace recursive_linear_filter
