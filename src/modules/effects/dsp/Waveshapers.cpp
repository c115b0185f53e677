/*
 * Computes the one-sample steps of the anti-aliased strategies, and the hard clip and tanh curves
 * with their closed-form antiderivatives. A step evaluates an antiderivative at the new input,
 * divides its change by the change in input and keeps both for the next call, so samples must
 * arrive in order and each stream needs its own object. The antiderivatives must be continuous and
 * 0 at 0, because reset stores 0 for both the input and its antiderivative.
 */
#include "modules/effects/dsp/Waveshapers.h"

#include <cmath>

namespace strumvex
{
double ADAA1::processSample (double x)
{
    const double F = callF1 (x);
    // Nearly equal inputs would divide rounding noise by almost 0, so f at the midpoint replaces
    // the quotient. Hard clip going from 0 to 2 gives (1.5 - 0) / 2 = 0.75.
    const double y = std::abs (x - x1) >= kTolerance ? (F - F1x1) / (x - x1) : callF ((x + x1) / 2.0);
    F1x1 = F;
    x1 = x;
    return y;
}

double ADAA1::differenceStep (double x)
{
    // This form has no x - x1 to divide by, so equal inputs need no special case: the denominator
    // is at least 2. Inputs 0 then 1 give 1 / 2.414 = 0.414, which is sqrt(2) - 1.
    const double y = (x + x1) / (std::sqrt (x * x + 1.0) + std::sqrt (x1 * x1 + 1.0));
    x1 = x;
    return y;
}

double ADAA2::processSample (double x)
{
    const double F = callF2 (x);
    const double d = std::abs (x - x1) >= kTolerance ? (F - F2x1) / (x - x1) : callF1 ((x1 + x) / 2.0);
    F2x1 = F;
    double y;
    // Where hard clip is linear, inputs 0, 0.3 and 0.6 give d1 = 0.015, d = 0.105 and y = 0.18 /
    // 0.6 = 0.3, the middle input.
    if (std::abs (x - x2) >= kTolerance)
        y = (d - d1) * 2.0 / (x - x2);
    else
    {
        const double mean = (x2 + x) / 2.0;
        y = callF ((mean + x) / 2.0);
    }
    d1 = d;
    x2 = x1;
    x1 = x;
    return y;
}

double HardClipFunctions::f (double x)
{
    return x < -1.0 ? -1.0 : (x > 1.0 ? 1.0 : x);
}

double HardClipFunctions::F1 (double x)
{
    return std::abs (x) <= 1.0 ? x * x / 2.0 : std::abs (x) - 0.5;
}

double HardClipFunctions::F2 (double x)
{
    if (std::abs (x) <= 1.0)
        return x * x * x / 6.0;
    const double sign = x < 0.0 ? -1.0 : 1.0;
    // The 1/6 joins the two pieces: at x = 1 both give 1/6, so a difference taken across the
    // corner has no jump.
    return sign * (x * x / 2.0 + 1.0 / 6.0) - x / 2.0;
}

double TanhFunctions::f (double x)
{
    return std::tanh (x);
}

double TanhFunctions::F1 (double x)
{
    const double a = std::abs (x);
    return a + std::log1p (std::exp (-2.0 * a)) - M_LN2;
}

namespace
{
// Li2(g) for 0 < g <= 1/2, a rational approximation.
double Dilogarithm (double g)
{
    constexpr double p1 = -2.6883926818565422, p2 = 2.647722269947311, p3 = -1.1538559607887415,
                     p4 = 0.20886077795020608, p5 = -0.010859777134152463;
    constexpr double q1 = -2.9383926818565635, q2 = 3.2712093293018634, q3 = -1.707670217395429,
                     q4 = 0.41596017228400606, q5 = -0.039801343754084485, q6 = 0.0008274366897446666;
    const double g2 = g * g;
    const double g4 = g2 * g2;
    const double p = std::fma (p1, g, 1.0) + g2 * std::fma (p3, g, p2) + g4 * std::fma (p5, g, p4);
    const double q = std::fma (q1, g, 1.0) + g2 * std::fma (q3, g, q2) + g4 * (q4 + q5 * g + q6 * g2);
    return g * p / q;
}
} // namespace

double TanhFunctions::F2 (double x)
{
    constexpr double kPiSquaredOver24 = 0.4112335167120566;
    const double a = std::abs (x);
    const double e = std::exp (-2.0 * a);
    const double l = std::log1p (e);
    // e runs from 1 at x = 0 down towards 0, which keeps g at or below 1/2, the range Dilogarithm
    // covers.
    const double g = e / (1.0 + e);
    const double D = -l * l / 2.0 - Dilogarithm (g); // Li2(-e) by Landen's identity
    const double sign = x < 0.0 ? -1.0 : 1.0;
    // At x = 0, D is -pi^2/12, so half of it cancels the constant and F2(0) is 0 up to rounding.
    return sign * (x * x / 2.0 - a * M_LN2 + 0.5 * D + kPiSquaredOver24);
}
} // namespace strumvex
