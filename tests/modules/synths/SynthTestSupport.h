#pragma once
// Spectrum helpers for the synth tests: the frequency of the strongest component in a band, found
// with a Hann-windowed single-bin DFT swept in small steps.
#include <cmath>
#include <vector>

namespace strumvex::test
{
inline double BinMagnitude (const std::vector<float>& x, double rate, double frequency)
{
    const double n = (double) x.size();
    const double w = 2.0 * M_PI * frequency / rate;
    const double coefficient = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double window = 0.5 - 0.5 * std::cos (2.0 * M_PI * (double) i / (n - 1.0));
        const double s0 = (double) x[i] * window + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt (std::max (0.0, s1 * s1 + s2 * s2 - coefficient * s1 * s2));
}

inline double PeakFrequency (const std::vector<float>& x, double rate, double low, double high, double step)
{
    double best = low, bestMagnitude = -1.0;
    for (double f = low; f <= high; f += step)
    {
        const double m = BinMagnitude (x, rate, f);
        if (m > bestMagnitude)
        {
            bestMagnitude = m;
            best = f;
        }
    }
    return best;
}
} // namespace strumvex::test
