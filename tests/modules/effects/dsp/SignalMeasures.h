#pragma once
// Small measures of test signals: the amplitude of one frequency (Goertzel), peaks, tone generators.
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
