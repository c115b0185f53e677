/*
 * Models a three-control tone network as a third-order digital filter, deriving its coefficients
 * in two steps. Compute reduces the component values to products that do not depend on the
 * controls, once per object; Update then weights those products by the control positions and maps
 * the analogue response to a digital one. Both steps run in float or double, as chosen at
 * construction, but the result is stored as float. Magnitude evaluates that stored result.
 */
#include "dsp/PassiveToneStack.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace strumvex
{
PassiveToneStack::PassiveToneStack (const Components& x, double sampleRate, Precision workingPrecision)
    : precision (workingPrecision), rate (sampleRate)
{
    // Only the chosen set of terms is filled, so update() must branch on the same precision.
    if (precision == Precision::wide)
        wide.Compute (x);
    else
        narrow.Compute (x);
    // Needs the terms computed above; it gives valid coefficients before the first SetControls.
    update();
}

template <typename T>
void PassiveToneStack::Terms<T>::Compute (const Components& x)
{
    // Converting first makes the products below round in T, whatever type the components have.
    const T r1 = x.r1, r2 = x.r2, r3 = x.r3, r4 = x.r4, c1 = x.c1, c2 = x.c2, c3 = x.c3;
    auto& t = *this;
    // The suffix names the factor Update applies: t treble, m middle, l bass, d none, m2 middle
    // squared. The m2 terms and b3tm are stored positive and subtracted there, so a sign changed
    // here must be changed there too.
    t.b1t = c1 * r1;
    t.b1m = c3 * r3;
    t.b1l = c1 * r2 + c2 * r2;
    t.b1d = c1 * r3 + c2 * r3;

    t.b2t = c1 * c2 * r1 * r4 + c1 * c3 * r1 * r4;
    t.b2m2 = c1 * c3 * r3 * r3 + c2 * c3 * r3 * r3;
    t.b2m = c1 * c3 * r1 * r3 + c1 * c3 * r3 * r3 + c2 * c3 * r3 * r3;
    t.b2l = c1 * c2 * r1 * r2 + c1 * c2 * r2 * r4 + c1 * c3 * r2 * r4;
    t.b2lm = c1 * c3 * r2 * r3 + c2 * c3 * r2 * r3;
    t.b2d = c1 * c2 * r1 * r3 + c1 * c2 * r3 * r4 + c1 * c3 * r3 * r4;

    t.b3lm = c1 * c2 * c3 * r1 * r2 * r3 + c1 * c2 * c3 * r2 * r3 * r4;
    t.b3m2 = c1 * c2 * c3 * r1 * r3 * r3 + c1 * c2 * c3 * r3 * r3 * r4;
    t.b3m = c1 * c2 * c3 * r1 * r3 * r3 + c1 * c2 * c3 * r3 * r3 * r4;
    t.b3t = c1 * c2 * c3 * r1 * r3 * r4;
    t.b3tm = c1 * c2 * c3 * r1 * r3 * r4;
    t.b3tl = c1 * c2 * c3 * r1 * r2 * r4;

    t.a0d = c1 * r1 + c1 * r3 + c2 * r3 + c2 * r4 + c3 * r4;
    t.a1m = c3 * r3;
    t.a1l = c1 * r2 + c2 * r2;

    t.a2m = c1 * c3 * r1 * r3 - c2 * c3 * r3 * r4 + c1 * c3 * r3 * r3 + c2 * c3 * r3 * r3;
    t.a2lm = c1 * c3 * r2 * r3 + c2 * c3 * r2 * r3;
    t.a2m2 = c1 * c3 * r3 * r3 + c2 * c3 * r3 * r3;
    t.a2l = c1 * c2 * r2 * r4 + c1 * c2 * r1 * r2 + c1 * c3 * r2 * r4 + c2 * c3 * r2 * r4;
    t.a2d = c1 * c2 * r1 * r4 + c1 * c3 * r1 * r4 + c1 * c2 * r3 * r4 + c1 * c2 * r1 * r3 + c1 * c3 * r3 * r4 + c2 * c3 * r3 * r4;

    t.a3lm = c1 * c2 * c3 * r1 * r2 * r3 + c1 * c2 * c3 * r2 * r3 * r4;
    t.a3m2 = c1 * c2 * c3 * r1 * r3 * r3 + c1 * c2 * c3 * r3 * r3 * r4;
    t.a3m = c1 * c2 * c3 * r3 * r3 * r4 + c1 * c2 * c3 * r1 * r3 * r3 - c1 * c2 * c3 * r1 * r3 * r4;
    t.a3l = c1 * c2 * c3 * r1 * r2 * r4;
    t.a3d = c1 * c2 * c3 * r1 * r3 * r4;
}

void PassiveToneStack::SetControls (float newBass, float newMiddle, float newTreble)
{
    bass = newBass;
    middle = newMiddle;
    treble = newTreble;
    update();
}

void PassiveToneStack::update()
{
    // std::clamp would let NaN through, and it would then spread into every coefficient.
    // Infinities also become 0, not the nearer limit.
    const auto unit = [] (float v) { return std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f; };
    bass = unit (bass);
    middle = unit (middle);
    treble = unit (treble);
    if (precision == Precision::wide)
        k = wide.Update (2.0 * rate, bass, middle, treble);
    else
        k = narrow.Update ((float) (2.0 * rate), bass, middle, treble);
}

template <typename T>
PassiveToneStack::Coefficients PassiveToneStack::Terms<T>::Update (T c, float bassControl, float middleControl,
                                                                   float trebleControl) const
{
    const T l = bassControl, tr = trebleControl;
    // The middle control follows an exponential taper, 10^(3.5 (control - 1)): 1 gives 1, 0.5
    // about 0.018 and 0 about 0.0003, so it never quite reaches zero. Bass and treble stay linear.
    const T m = std::exp (((T) middleControl - (T) 1) * (T) 3.5 * (T) 2.3025851);
    const auto& t = *this;

    const T b1 = tr * t.b1t + m * t.b1m + l * t.b1l + t.b1d;
    const T b2 = tr * t.b2t - m * m * t.b2m2 + m * t.b2m + l * t.b2l + l * m * t.b2lm + t.b2d;
    const T b3 = l * m * t.b3lm - m * m * t.b3m2 + m * t.b3m + tr * t.b3t - tr * m * t.b3tm + tr * l * t.b3tl;
    const T a1 = t.a0d + m * t.a1m + l * t.a1l;
    const T a2 = m * t.a2m + l * m * t.a2lm - m * m * t.a2m2 + l * t.a2l + t.a2d;
    const T a3 = l * m * t.a3lm - m * m * t.a3m2 + m * t.a3m + l * t.a3l + t.a3d;

    const T c2 = c * c, c3 = c2 * c;
    // Bilinear transform: s becomes c (1 - z) / (1 + z), with z a one-sample delay and c twice the
    // rate, and both polynomials are multiplied by (1 + z)^3. All signs are flipped in numerator
    // and denominator alike, which cancels in the division by A0. B0 to B3 sum to zero, so a
    // constant input is blocked.
    const T B0 = -b1 * c - b2 * c2 - b3 * c3;
    const T B1 = -b1 * c + b2 * c2 + (T) 3 * b3 * c3;
    const T B2 = b1 * c + b2 * c2 - (T) 3 * b3 * c3;
    const T B3 = b1 * c - b2 * c2 + b3 * c3;
    const T A0 = -(T) 1 - a1 * c - a2 * c2 - a3 * c3;
    const T A1 = -(T) 3 - a1 * c + a2 * c2 + (T) 3 * a3 * c3;
    const T A2 = -(T) 3 + a1 * c + a2 * c2 - (T) 3 * a3 * c3;
    const T A3 = -(T) 1 + a1 * c - a2 * c2 + a3 * c3;
    Coefficients k;
    // Dividing by A0 makes the leading denominator coefficient 1, which is why it is not stored
    // and Magnitude writes it as a literal.
    k.b0 = (float) (B0 / A0);
    k.b1 = (float) (B1 / A0);
    k.b2 = (float) (B2 / A0);
    k.b3 = (float) (B3 / A0);
    k.a1 = (float) (A1 / A0);
    k.a2 = (float) (A2 / A0);
    k.a3 = (float) (A3 / A0);
    return k;
}

// The template bodies live in this source file, so both versions are instantiated here for use
// elsewhere.
template struct PassiveToneStack::Terms<float>;
template struct PassiveToneStack::Terms<double>;

double PassiveToneStack::Magnitude (double frequency) const
{
    // This is the one-sample delay on the unit circle: 1 at frequency 0 and -1 at half the rate.
    // The result is a linear gain, not decibels, and includes the rounding of the coefficients to
    // float.
    const std::complex<double> z = std::polar (1.0, -2.0 * 3.141592653589793 * frequency / rate);
    const auto numerator = (double) k.b0 + (double) k.b1 * z + (double) k.b2 * z * z + (double) k.b3 * z * z * z;
    const auto denominator = 1.0 + (double) k.a1 * z + (double) k.a2 * z * z + (double) k.a3 * z * z * z;
    return std::abs (numerator / denominator);
}
} // namespace strumvex
