/*
 * Changes the rate of a stream by evaluating a windowed-sinc kernel at fractional positions
 * between stored inputs. Push stores a sample and advances the input phase; Produce advances the
 * output phase by one step per result and stops when the gap between the phases gets too small.
 * The read position depends only on that gap and the write index, which is why Rebase can shift
 * both phases together.
 */
#include "dsp/nam/RateConverter.h"

#include <cmath>
#include <cstdint>
#include <iostream>
#include <numeric>

namespace nam_resampling
{
namespace
{
constexpr int tableRows = 8193;

struct KernelTables
{
    std::vector<float> kernel, slope; // tableRows x taps each
    KernelTables() : kernel ((size_t) tableRows * RateConverter::taps), slope ((size_t) tableRows * RateConverter::taps)
    {
        const double pi = 3.14159265358979323846;
        auto lanczos = [pi] (double x) {
            if (std::fabs (x) < 0.0000001)
                return 1.0;
            return 12.0 * std::sin (pi * x) * std::sin (pi * x / 12.0) / (pi * pi * x * x);
        };
        for (int r = 0; r < tableRows; ++r)
            for (int k = 0; k < RateConverter::taps; ++k)
                kernel[(size_t) (r * RateConverter::taps + k)] = (float) lanczos (k + r / 8192.0 - 12.0);
        // Each slope is the step to the next row, for linear interpolation between rows. The last
        // row is reached only with f = 0, so its slope adds nothing.
        for (int r = 0; r < tableRows; ++r)
            for (int k = 0; k < RateConverter::taps; ++k)
                slope[(size_t) (r * RateConverter::taps + k)] = r < tableRows - 1
                                                                    // clang-format off
                    ? kernel[(size_t) ((r + 1) * RateConverter::taps + k)] - kernel[(size_t) (r * RateConverter::taps + k)]
                    : kernel[(size_t) k];
        // clang-format on
    }
};

const KernelTables& Tables()
{
    static const KernelTables tables;
    return tables;
}

long long WholeRate (double rate)
{
    const long long whole = (long long) rate;
    if ((double) whole != rate)
        std::cerr << "Expected long-like sample rate; got " << rate << " instead! Truncating..." << std::endl;
    return whole;
}
} // namespace

RateConverter::RateConverter (double in, double out)
    : ring ((size_t) 2 * ringSize, 0.0f)
{
    (void) Tables();
    const long long a = WholeRate (in), b = WholeRate (out);
    const long long g = std::gcd (a, b);
    if (a <= 0 || b <= 0 || g <= 0)
        return; // callers pass positive rates; the steps stay 1
    // Phases count in fractions 1/unit of an input sample: 44100 to 48000 has g = 300, so a push
    // adds 160 and an output takes 147.
    inputStep = unit = (int) (b / g);
    outputStep = (int) (a / g);
}

void RateConverter::Push (float v)
{
    ring[(size_t) w] = v;
    ring[(size_t) (w + ringSize)] = v;
    w = (w + 1) % ringSize;
    inputPhase += inputStep;
}

int RateConverter::Produce (float* out, int maxCount)
{
    const KernelTables& t = Tables();
    int i = 0;
    for (; i < maxCount; ++i)
    {
        const std::int64_t d = (std::int64_t) inputPhase - (std::int64_t) outputPhase;
        if ((std::int64_t) 13 * unit >= d)
            break;
        const double p = (double) w - (double) d / (double) unit;
        const double i0 = std::floor (p);
        // For p = 100.25, i0 is 100 and x is 0.75, which selects row 6144. The window covers
        // samples 88 to 111 and the kernel peaks at k = 11.25, position 99.25, one sample behind
        // p.
        const double x = i0 - p + 1.0;
        const double scaled = 8192.0 * x;
        const int row = (int) scaled;
        const double f = scaled - row;
        long long b = (long long) i0 % ringSize;
        if (b < 0)
            b += ringSize;
        // Moving a low index into the second copy keeps all the taps contiguous, with no wrap
        // inside the loop.
        if (b < 13)
            b += ringSize;
        const float* kernel = &t.kernel[(size_t) (row * taps)];
        const float* slope = &t.slope[(size_t) (row * taps)];
        const float* samples = &ring[(size_t) (b - 12)];
        float sum = 0.0f;
        for (int k = 0; k < taps; ++k)
            sum += (float) (kernel[k] + f * slope[k]) * samples[k];
        out[i] = sum;
        outputPhase += outputStep;
    }
    return i;
}

int RateConverter::InputsRequired (int k) const
{
    const int ahead = inputPhase - outputPhase - k * outputStep;
    // This asks for one output step more than Produce's own test, so 0 means that k outputs are
    // ready. A new 44100 to 48000 converter with k = 1 gives 14 + 147 / 160, cut to 14.
    const int needed = (int) (14.0 - (double) ahead / (double) unit);
    return needed > 0 ? needed : 0;
}

void RateConverter::ClearRing()
{
    std::fill (ring.begin(), ring.end(), 0.0f);
}

void RateConverter::Rebase()
{
    inputPhase -= outputPhase;
    outputPhase = 0;
}
} // namespace nam_resampling
