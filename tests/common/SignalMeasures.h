#pragma once
// Small measures of test signals: the amplitude of one frequency, the frequency of a tone, peaks,
// tone generators.
#include <algorithm>
#include <cmath>
#include <vector>

namespace strumvex::test
{
// The amplitude of the component at frequency hz in x (a sine of amplitude a gives about a when the
// length holds whole periods).
inline double ToneAmplitude (const std::vector<float>& x, double hz, double sampleRate, size_t begin = 0)
{
    const double w = 2.0 * M_PI * hz / sampleRate;
    double re = 0.0, im = 0.0;
    for (size_t i = begin; i < x.size(); ++i)
    {
        re += x[i] * std::cos (w * (double) (i - begin));
        im -= x[i] * std::sin (w * (double) (i - begin));
    }
    const auto n = (double) (x.size() - begin);
    return 2.0 * std::hypot (re, im) / n;
}

// The frequency of a tone from its rising zero crossings (interpolated) in x[begin..]; 0 when fewer
// than two are found.
inline double ZeroCrossingFrequency (const std::vector<float>& x, double sampleRate, size_t begin = 0)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = std::max<size_t> (begin, 1); i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double t = (double) (i - 1) + x[i - 1] / (double) (x[i - 1] - x[i]);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    return crossings < 2 ? 0.0 : (crossings - 1) * sampleRate / (last - first);
}

inline double ToDecibels (double ratio)
{
    return 20.0 * std::log10 (ratio);
}

inline std::vector<float> Sine (double hz, double amplitude, double sampleRate, size_t length)
{
    std::vector<float> x (length);
    for (size_t i = 0; i < length; ++i)
        x[i] = (float) (amplitude * std::sin (2.0 * M_PI * hz * (double) i / sampleRate));
    return x;
}

inline float Peak (const std::vector<float>& x, size_t begin = 0)
{
    float peak = 0.0f;
    for (size_t i = begin; i < x.size(); ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}
} // namespace strumvex::test
