#pragma once
// A four-stage ladder low-pass solved without a unit delay in its feedback loop, with a soft
// saturation in every stage: each stage's gain is scaled by a rational approximation of tanh(v)/v of
// the stage's state. One sample at a time, in double precision.
//
// Plain numeric code: no allocation, no threads; one filter belongs to one thread.

namespace strumvex
{
// (v²(v² + 105) + 945) / (v²(15v² + 420) + 945), close to tanh(v) / v for moderate v.
double TanhRatio (double v);

struct LadderLowpass
{
    double s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0; // stage integrator states
    double sampleRate = 0.0;                       // Hz, set by the owner
    double previousInput = 0.0;
    double lastCutoff = 0.0; // 0: the first call computes g
    double g = 0.0;          // tan(pi fc / rate) for lastCutoff

    // One sample of input x through the filter at cut-off fc (Hz) and resonance r (0 none, 1 the top
    // of the used range); returns the fourth stage's output. A cut-off at or above 0.49 of the rate is
    // taken as 0.49 of the rate, where the filter is still stable.
    double Process (double x, double fc, double r);
};
} // namespace strumvex
