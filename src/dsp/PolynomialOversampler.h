#pragma once
// Up-sampling by two with a 6-point, 5th-order polynomial interpolator optimised for input that is
// already oversampled twice (z-form, evaluated around the middle of the six points). Each input sample
// gives two output samples; the output lags the input by about three input samples.
//
// Plain numeric code: no allocation; an oversampler belongs to one thread.
#include <array>

namespace strumvex
{
class PolynomialOversampler
{
public:
    // n input samples to 2n output samples.
    void Process (const float* in, float* out, int n);
    void Clear() { window.fill (0.0f); }

private:
    // y[-2] .. y[3] of the interpolation, oldest first.
    std::array<float, 6> window {};
};
} // namespace strumvex
