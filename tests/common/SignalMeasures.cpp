/*
 * Stateless measurements and generators for test signals held as float vectors, with sums carried
 * in double so that long signals lose little precision. The single-frequency measures correlate
 * the signal with one chosen frequency, so that frequency need not fall on an FFT bin. The peak
 * search repeats the windowed one across a range, which costs a full pass over the signal per
 * step. The lag search and the convolution are plain double loops whose time grows with the
 * product of their lengths.
 */
#include "SignalMeasures.h"

#include <algorithm>
#include <cmath>

namespace strumvex::test
{
double ToneAmplitude (const std::vector<float>& x, double hz, double sampleRate, size_t begin)
{
    const double w = 2.0 * M_PI * hz / sampleRate;
    double re = 0.0, im = 0.0;
    for (size_t i = begin; i < x.size(); ++i)
    {
        re += x[i] * std::cos (w * (double) (i - begin));
        im -= x[i] * std::sin (w * (double) (i - begin));
    }
    // A sine of amplitude a correlates to about a * n / 2, hence the factor 2 / n; taking the
    // hypotenuse of both parts makes the result independent of phase.
    const auto n = (double) (x.size() - begin);
    return 2.0 * std::hypot (re, im) / n;
}

double ZeroCrossingFrequency (const std::vector<float>& x, double sampleRate, size_t begin)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = std::max<size_t> (begin, 1); i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            // Linear interpolation between the two samples: -1 followed by 3 crosses a quarter of
            // the way, at i - 1 + 0.25.
            const double t = (double) (i - 1) + x[i - 1] / (double) (x[i - 1] - x[i]);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    // N crossings enclose N - 1 periods: crossings at 0, 100 and 200 at 48000 Hz give 2 * 48000 /
    // 200 = 480 Hz.
    return crossings < 2 ? 0.0 : (crossings - 1) * sampleRate / (last - first);
}

double ToDecibels (double ratio)
{
    return 20.0 * std::log10 (ratio);
}

std::vector<float> Sine (double hz, double amplitude, double sampleRate, size_t length)
{
    std::vector<float> x (length);
    for (size_t i = 0; i < length; ++i)
        x[i] = (float) (amplitude * std::sin (2.0 * M_PI * hz * (double) i / sampleRate));
    return x;
}

float Peak (const std::vector<float>& x, size_t begin)
{
    float peak = 0.0f;
    for (size_t i = begin; i < x.size(); ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}

double BinMagnitude (const std::vector<float>& x, double rate, double frequency)
{
    const double n = (double) x.size();
    const double w = 2.0 * M_PI * frequency / rate;
    const double coefficient = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double window = 0.5 - 0.5 * std::cos (2.0 * M_PI * (double) i / (n - 1.0));
        // Goertzel recurrence: two state values replace a sine and cosine per sample. The result
        // is not divided by the length, so compare magnitudes only between signals of equal
        // length.
        const double s0 = (double) x[i] * window + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Rounding can push this difference slightly below zero, which would make the square root NaN.
    return std::sqrt (std::max (0.0, s1 * s1 + s2 * s2 - coefficient * s1 * s2));
}

double PeakFrequency (const std::vector<float>& x, double rate, double low, double high, double step)
{
    // Starting below zero lets the first frequency win even on silence, where the result is low;
    // ties keep the lower frequency.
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

int BestLag (const std::vector<float>& x, const std::vector<float>& y, int maxLag)
{
    int bestLag = 0;
    double best = 0.0;
    for (int lag = 0; lag < maxLag; ++lag)
    {
        double c = 0.0;
        for (size_t i = 0; i + (size_t) lag < y.size() && i < x.size(); ++i)
            c += (double) x[i] * y[i + (size_t) lag];
        if (c > best)
        {
            best = c;
            bestLag = lag;
        }
    }
    return bestLag;
}

std::vector<double> DirectConvolution (const std::vector<float>& x, const std::vector<float>& h)
{
    std::vector<double> y (x.size(), 0.0);
    for (size_t t = 0; t < x.size(); ++t)
    {
        double s = 0.0;
        // Samples before x[0] count as zero. The limit also keeps the unsigned t - k from
        // wrapping: at t = 2 a five-tap h uses only k = 0 to 2.
        const size_t kMax = std::min (h.size(), t + 1);
        for (size_t k = 0; k < kMax; ++k)
            s += (double) x[t - k] * (double) h[k];
        y[t] = s;
    }
    return y;
}
} // namespace strumvex::test
