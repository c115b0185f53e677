/*
 * Compares a digital three-control tone filter with the analog circuit it models. AnalogResponse
 * evaluates the circuit's third-order transfer function in double precision, and the tests divide
 * the filter's Magnitude by it, so the expected ratio is 1 at every frequency checked. The
 * remaining tests cover control clamping and the filter state, which has to survive a change of
 * controls.
 */
#include "dsp/PassiveToneStack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace strumvex
{
namespace
{
// Used for both the filters and AnalogResponse; the ratios mean something only while both describe
// the same parts.
constexpr PassiveToneStack::Components kParts { 250e3f, 1e6f, 25e3f, 45e3f, 250e-12f, 20e-9f, 20e-9f };

// The circuit's analog response at f for the controls, straight from its transfer function.
double AnalogResponse (double f, double l, double m0, double t)
{
    // The b values are the numerator and the a values the denominator, numbered by their power of
    // s. Each term of power k multiplies k resistances by k capacitances, which gives seconds to
    // the power k; a term that breaks this pattern is mistyped. The treble control t appears only
    // in the numerator, so it moves the zeros and leaves the poles alone.
    const double r1 = kParts.r1, r2 = kParts.r2, r3 = kParts.r3, r4 = kParts.r4, c1 = kParts.c1, c2 = kParts.c2,
                 c3 = kParts.c3;
    // The middle control has an exponential taper: 1 gives 1, 0.5 gives 10^-1.75 or about 0.018,
    // and 0 gives 10^-3.5 or about 0.0003.
    const double m = std::pow (10.0, 3.5 * (m0 - 1.0));
    const double b1 = t * c1 * r1 + m * c3 * r3 + l * (c1 * r2 + c2 * r2) + (c1 * r3 + c2 * r3);
    const double b2 = t * (c1 * c2 * r1 * r4 + c1 * c3 * r1 * r4) - m * m * (c1 * c3 * r3 * r3 + c2 * c3 * r3 * r3)
                      + m * (c1 * c3 * r1 * r3 + c1 * c3 * r3 * r3 + c2 * c3 * r3 * r3)
                      + l * (c1 * c2 * r1 * r2 + c1 * c2 * r2 * r4 + c1 * c3 * r2 * r4)
                      + l * m * (c1 * c3 * r2 * r3 + c2 * c3 * r2 * r3) + (c1 * c2 * r1 * r3 + c1 * c2 * r3 * r4 + c1 * c3 * r3 * r4);
    const double k3 = c1 * c2 * c3;
    const double b3 = l * m * k3 * (r1 * r2 * r3 + r2 * r3 * r4) - m * m * k3 * (r1 * r3 * r3 + r3 * r3 * r4)
                      + m * k3 * (r1 * r3 * r3 + r3 * r3 * r4) + t * k3 * r1 * r3 * r4 - t * m * k3 * r1 * r3 * r4
                      + t * l * k3 * r1 * r2 * r4;
    const double a1 = (c1 * r1 + c1 * r3 + c2 * r3 + c2 * r4 + c3 * r4) + m * c3 * r3 + l * (c1 * r2 + c2 * r2);
    const double a2 = m * (c1 * c3 * r1 * r3 - c2 * c3 * r3 * r4 + c1 * c3 * r3 * r3 + c2 * c3 * r3 * r3)
                      + l * m * (c1 * c3 * r2 * r3 + c2 * c3 * r2 * r3) - m * m * (c1 * c3 * r3 * r3 + c2 * c3 * r3 * r3)
                      + l * (c1 * c2 * r2 * r4 + c1 * c2 * r1 * r2 + c1 * c3 * r2 * r4 + c2 * c3 * r2 * r4)
                      + (c1 * c2 * r1 * r4 + c1 * c3 * r1 * r4 + c1 * c2 * r3 * r4 + c1 * c2 * r1 * r3 + c1 * c3 * r3 * r4
                         + c2 * c3 * r3 * r4);
    const double a3 = l * m * k3 * (r1 * r2 * r3 + r2 * r3 * r4) - m * m * k3 * (r1 * r3 * r3 + r3 * r3 * r4)
                      + m * k3 * (r3 * r3 * r4 + r1 * r3 * r3 - r1 * r3 * r4) + l * k3 * r1 * r2 * r4 + k3 * r1 * r3 * r4;
    const std::complex<double> s (0.0, 2.0 * 3.141592653589793 * f);
    // The numerator has no constant term, so the response is 0 at 0 Hz and a ratio against it can
    // be taken only above that.
    return std::abs ((b1 * s + b2 * s * s + b3 * s * s * s) / (1.0 + a1 * s + a2 * s * s + a3 * s * s * s));
}
} // namespace

TEST (PassiveToneStack, WideCoefficientsFollowTheCircuit)
{
    struct Case
    {
        float bass, middle, treble;
    };
    const Case cases[] = { { 0.5f, 0.5f, 0.5f }, { 0.0f, 0.0f, 0.0f }, { 1.0f, 1.0f, 1.0f }, { 0.2f, 0.9f, 0.6f }, { 1.0f, 0.0f, 0.3f } };
    for (const auto& c : cases)
    {
        PassiveToneStack stack (kParts, 48000.0, PassiveToneStack::Precision::wide);
        stack.SetControls (c.bass, c.middle, c.treble);
        // Low and middle frequencies, where the bilinear transform barely warps.
        for (const double f : { 40.0, 80.0, 300.0, 1000.0, 3000.0 })
        {
            const double expected = AnalogResponse (f, c.bass, c.middle, c.treble);
            // At 3000 Hz and a rate of 48000 a plain bilinear transform reads the analog curve at
            // about 3039 Hz, 1.3 percent off; the tolerance of 2 percent leaves room for that.
            EXPECT_NEAR (stack.Magnitude (f) / expected, 1.0, 0.02) << f << " Hz at " << c.bass << " " << c.middle << " " << c.treble;
        }
    }
}

TEST (PassiveToneStack, SinglePrecisionHoldsAboveTheBassAndClampsControls)
{
    PassiveToneStack stack (kParts, 44100.0, PassiveToneStack::Precision::single);
    // No controls have been set yet, so this also fixes the defaults at 0.5 each. Bass frequencies
    // are left out because single precision is only expected to hold above them.
    for (const double f : { 1000.0, 3000.0 })
        EXPECT_NEAR (stack.Magnitude (f) / AnalogResponse (f, 0.5, 0.5, 0.5), 1.0, 0.05) << f;
    // A value below 0 is raised to 0, and a NaN, which an ordinary range comparison could let
    // through, has to become 0 as well.
    stack.SetControls (-3.0f, 0.0f, std::nanf (""));
    EXPECT_EQ (stack.GetBass(), 0.0f);
    EXPECT_EQ (stack.GetTreble(), 0.0f);
    // The middle taper never reaches zero: a middle of 0 still passes the middle band.
    EXPECT_GT (stack.Magnitude (500.0), 0.01);
}

TEST (PassiveToneStack, NewControlsKeepTheFilterState)
{
    PassiveToneStack a (kParts, 48000.0, PassiveToneStack::Precision::wide);
    PassiveToneStack b (kParts, 48000.0, PassiveToneStack::Precision::wide);
    for (int i = 0; i < 200; ++i)
    {
        a.Process (1.0f);
        b.Process (1.0f);
    }
    PassiveToneStack fresh (kParts, 48000.0, PassiveToneStack::Precision::wide);
    a.SetControls (0.9f, 0.5f, 0.5f);
    fresh.SetControls (0.9f, 0.5f, 0.5f);
    // Both filters now have the same coefficients and get the same input, so their outputs can
    // differ only through the state that a gathered over its 200 samples. If SetControls cleared
    // that state, the two would be equal.
    EXPECT_NE (a.Process (1.0f), fresh.Process (1.0f));
}
} // namespace strumvex
