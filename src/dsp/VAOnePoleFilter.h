#pragma once
// A virtual-analog one-pole filter: a zero-delay-feedback trapezoidal integrator with the input and
// feedback taps a ladder needs. Four of them make VAFilterQuad. Double precision throughout.
//
// Pure numerics: no allocation, no locks; one instance belongs to one thread at a time.
namespace strumvex
{
// The pre-warped integrator gain g for a cutoff at a rate: e = pi * cutoff / rate (in float, as
// 2 pi * cutoff * period / 2), g = e * (3.1415927 + e^2 * (10.108047 + e^2 * 55.787388)) in float,
// then scaled in double by (2 * rate) * period / 2.
double VAPrewarpedGain (double cutoff, double sampleRate, double samplePeriod);

class VAOnePoleFilter
{
public:
    virtual ~VAOnePoleFilter() = default;

    // One sample: the low-pass output, or the high-pass output when lowPassOut is false.
    double Tick (double x)
    {
        const double u = x * gamma + feedbackIn + (feedbackIn * delta + z1) * beta * epsilon;
        const double v = (a0 * u - z1) * alpha;
        const double lp = v + z1;
        z1 = v + lp;
        return lowPassOut ? lp : u - lp;
    }

    // alpha = G = g / (1 + g) from the stage's own cutoff and sampleRate.
    void UpdateCoefficients();

    double alpha = 1.0;
    double beta = 0.0;
    double gamma = 1.0;
    double delta = 0.0;
    double epsilon = 0.0;
    double a0 = 1.0;
    double feedbackIn = 0.0;
    double cutoff = 1000.0;
    double sampleRate = 44100.0;
    bool lowPassOut = true;
    double z1 = 0.0;
};
} // namespace strumvex
