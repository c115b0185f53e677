/*
 * Turns a cutoff into the gain g by an odd fifth-degree polynomial evaluated in float; a stage
 * keeps g / (1 + g) as its alpha.
 */
#include "dsp/VAOnePoleFilter.h"

namespace strumvex
{
double VAPrewarpedGain (double cutoff, double sampleRate, double samplePeriod)
{
    const float e = (float) (2.0 * 3.141592653589793 * cutoff * samplePeriod * 0.5);
    const float e2 = e * e;
    const float polynomial = e * (3.1415927f + e2 * (10.108047f + e2 * 55.787388f));
    // The last factor is 1, up to rounding, when samplePeriod is 1 / sampleRate.
    return (double) polynomial * ((2.0 * sampleRate) * samplePeriod * 0.5);
}

void VAOnePoleFilter::UpdateCoefficients()
{
    const double g = VAPrewarpedGain (cutoff, sampleRate, 1.0 / sampleRate);
    alpha = g / (1.0 + g);
}
} // namespace strumvex
