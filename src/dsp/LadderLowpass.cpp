/*
 * Advances a four-stage saturating ladder by one sample: the stage gains are frozen from the
 * states of the previous sample, which makes the loop linear, so the fourth output is solved
 * first, the earlier ones follow from it, and the integrators move last.
 */
#include "dsp/LadderLowpass.h"

#include <cmath>

namespace strumvex
{
double TanhRatio (double v)
{
    const double v2 = v * v;
    return (v2 * (v2 + 105.0) + 945.0) / (v2 * (15.0 * v2 + 420.0) + 945.0);
}

double LadderLowpass::Process (double x, double fc, double r)
{
    constexpr double kPi = 3.141592653589793;
    // The cached g is keyed to the cut-off alone, so a new sampleRate needs a fresh filter or a
    // changed fc.
    if (fc != lastCutoff || std::isnan (fc) || std::isnan (lastCutoff))
    {
        // tan(pi fc / rate) grows without bound towards half the rate and turns negative beyond it.
        const double limited = sampleRate > 0.0 && fc >= 0.49 * sampleRate ? 0.49 * sampleRate : fc;
        g = std::tan (kPi * limited / sampleRate);
        lastCutoff = fc;
    }
    const double k = 4.444444444444445 * r;
    const double u = (previousInput + x) * 0.5 - k * s4;
    previousInput = x;

    const double t1 = TanhRatio (s1), t2 = TanhRatio (s2), t3 = TanhRatio (s3), t4 = TanhRatio (s4), tu = TanhRatio (u);
    const double b1 = 1.0 / (1.0 + g * t1), b2 = 1.0 / (1.0 + g * t2), b3 = 1.0 / (1.0 + g * t3), b4 = 1.0 / (1.0 + g * t4);
    const double c4 = g * t3 * b4;
    const double c3 = c4 * g * t2 * b3;
    const double c2 = c3 * g * t1 * b2;
    const double G = c2 * g * tu * b1;

    // Solves y4 = G (x - k y4) + S, where S gathers the states' share.
    const double y4 = (G * x + c2 * b1 * s1 + c3 * b2 * s2 + c4 * b3 * s3 + b4 * s4) / (1.0 + k * G);
    const double x1 = (x - k * y4) * tu;
    const double y1 = t1 * b1 * (g * x1 + s1);
    const double y2 = t2 * b2 * (g * y1 + s2);
    const double y3 = t3 * b3 * (g * y2 + s3);

    const double g2 = g + g;
    s1 += g2 * (x1 - y1);
    s2 += g2 * (y1 - y2);
    s3 += g2 * (y2 - y3);
    // Unlike y1 to y3, y4 does not yet contain its stage's gain, so t4 is applied here.
    s4 += g2 * (y3 - t4 * y4);
    return y4;
}
} // namespace strumvex
