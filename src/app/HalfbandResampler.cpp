/*
 * Halves or doubles a sample rate with two parallel chains of allpass sections. DesignCoefficients
 * computes the coefficients in double precision and stores float copies, which runChains applies
 * for both Downsample and Upsample. The section history lives in the object and carries over
 * between calls, so an instance should serve one stream in one direction.
 */
#include "app/HalfbandResampler.h"
#include <cmath>

namespace strumvex
{
namespace
{
constexpr double pi = 3.141592653589793;

// q to a non-negative integer power by repeated squaring, so that the elliptic series below
// gives the same digits on every platform.
double integerPower (double base, long long exponent)
{
    // Exponent 0 returns 1. Exponent 6, binary 110, multiplies base^2 by base^4.
    double result = 1.0;
    while (exponent > 0)
    {
        if (exponent & 1)
            result *= base;
        base *= base;
        exponent >>= 1;
    }
    return result;
}
} // namespace

void HalfbandResampler::DesignCoefficients (int count, double transition)
{
    if (count < 0)
        count = 0;
    if (count > maxCoefficients)
        count = maxCoefficients;

    // A narrower transition brings k closer to 1: 0.01 gives tan(44.1 degrees) squared, about
    // 0.939. It must stay above 0 and below 0.5, since at 0.5 k becomes zero and w2 / k below
    // divides by it.
    double k = std::tan ((1.0 - 2.0 * transition) * pi / 4.0);
    k = k * k;
    const double r = std::pow (1.0 - k * k, 0.25);
    const double e = 0.5 * (1.0 - r) / (1.0 + r);
    const double e4 = e * e * e * e;
    const double q = e * (1.0 + e4 * (2.0 + e4 * (15.0 + 150.0 * e4)));
    const double order = 2.0 * count + 1.0;

    // Places beyond count stay zero. Their sections still run, each as a plain delay of one
    // half-rate sample.
    design.fill (0.0);
    for (int i = 0; i < count; ++i)
    {
        const double m = i + 1;

        double numerator = 0.0;
        double sign = 1.0;
        for (long long j = 0;; ++j)
        {
            const double term = sign * integerPower (q, j * (j + 1)) * std::sin ((2.0 * j + 1.0) * m * pi / order);
            numerator += term;
            sign = -sign;
            // The powers of q shrink very quickly, so few terms are needed. The negated comparison
            // also ends the loop on a NaN, which a plain "less than" would not.
            if (! (std::abs (term) > 1e-100))
                break;
        }
        numerator *= std::pow (q, 0.25);

        double denominator = 0.0;
        sign = -1.0;
        for (long long j = 1;; ++j)
        {
            const double term = sign * integerPower (q, j * j) * std::cos (2.0 * j * m * pi / order);
            denominator += term;
            sign = -sign;
            if (! (std::abs (term) > 1e-100))
                break;
        }
        // The series' constant half, left out of the loop that starts at j = 1.
        denominator += 0.5;

        const double w = numerator / denominator;
        const double w2 = w * w;
        const double x = std::sqrt ((1.0 - w2 * k) * (1.0 - w2 / k)) / (1.0 + w2);
        // Maps x between 0 and 1 to a coefficient in the same range; 0.5 becomes 1/3.
        design[(size_t) i] = (1.0 - x) / (1.0 + x);
    }

    for (int i = 0; i < maxCoefficients; ++i)
        coefficients[(size_t) i] = (float) design[(size_t) i];
}

void HalfbandResampler::runChains (float& a, float& b) noexcept
{
    float lane[2] = { a, b };
    for (int s = 0; s < 4; ++s)
    {
        for (int c = 0; c < 2; ++c)
        {
            // Even coefficients belong to chain a and odd ones to chain b, each section feeding
            // the next.
            const float coefficient = coefficients[(size_t) (2 * s + c)];
            const float x = lane[c];
            // First-order allpass with unity gain for a constant signal. From silence, coefficient
            // 0.5 and a steady input of 1 give 0.5, 1.25, 0.875, settling at 1. Both histories
            // must be read before they are overwritten.
            const float y = previousInput[s][c] + coefficient * (x - previousOutput[s][c]);
            previousInput[s][c] = x;
            previousOutput[s][c] = y;
            lane[c] = y;
        }
    }
    a = lane[0];
    b = lane[1];
}

void HalfbandResampler::Downsample (float* output, const float* input, int count) noexcept
{
    for (int n = 0; n < count; ++n)
    {
        // count is in output samples, so input holds 2 * count. The later sample of each pair goes
        // to chain a; swapping the two would break the filter's phase relation.
        float a = input[2 * n + 1];
        float b = input[2 * n];
        runChains (a, b);
        output[n] = 0.5f * (a + b);
    }
}

void HalfbandResampler::Upsample (float* output, const float* input, int count) noexcept
{
    for (int n = 0; n < count; ++n)
    {
        // Both chains get the same sample and each supplies one output, so no halving is needed.
        // Output holds 2 * count samples and must not overlap input, because writing output[1]
        // would destroy input[1] before it is read.
        float a = input[n];
        float b = input[n];
        runChains (a, b);
        output[2 * n] = a;
        output[2 * n + 1] = b;
    }
}
double HalfbandResampler::GetRoundTripDelay() const noexcept
{
    // Both chains delay a low tone by their sections' sum; the decimator's and the interpolator's
    // half-sample offsets between the chains cancel, and one half-rate sample is two input samples.
    double sections = 0.0;
    // A section with coefficient 0 adds 1 and one with 1/3 adds 0.5.
    for (const float a : coefficients)
        sections += (1.0 - (double) a) / (1.0 + (double) a);
    return 2.0 * sections;
}
} // namespace strumvex
