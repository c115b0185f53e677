/*
 * Measures the pitch and level of a stretch of rendered signal. The constructor keeps a
 * Hann-windowed copy of the stretch, and the peak search evaluates its spectrum at arbitrary
 * frequencies instead of fixed FFT bins. The free functions give a plain RMS level and a pitch
 * difference in cents.
 */
#include "SpectrumProbe.h"

#include "common/material/Phrase.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace strumvex::test
{

SpectrumProbe::SpectrumProbe (const std::vector<float>& signal, double rate, double from, double length)
    : sampleRate (rate)
{
    const std::size_t first = samplesIn (from, rate);
    // A stretch that runs past the signal is shortened, and one that starts beyond its end leaves
    // the window empty.
    const std::size_t count = std::min (samplesIn (length, rate), signal.size() - std::min (signal.size(), first));
    windowed.resize (count);
    for (std::size_t n = 0; n < count; ++n)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * ((double) n + 0.5) / (double) count);
        windowed[n] = w * signal[first + n];
    }
}

double SpectrumProbe::magnitudeAt (double hz) const
{
    const std::complex<double> step = std::polar (1.0, -2.0 * std::numbers::pi * hz / sampleRate);
    std::complex<double> rotor = 1.0, sum;
    for (std::size_t n = 0; n < windowed.size(); ++n)
    {
        sum += windowed[n] * rotor;
        rotor *= step;
        // Repeated multiplication lets rounding errors change the rotor's length, so it is brought
        // back to 1 every 1024 samples.
        if ((n & 1023) == 1023)
            rotor /= std::abs (rotor);
    }
    return std::abs (sum);
}

double SpectrumProbe::peakBetween (double lowHz, double highHz) const
{
    // A grid of quarter bins finds the peak; a golden-section search then closes in on it.
    const double step = 0.25 * sampleRate / (double) std::max<std::size_t> (1, windowed.size());
    double best = lowHz, bestLevel = -1.0;
    for (double hz = lowHz; hz <= highHz; hz += step)
        if (const double level = magnitudeAt (hz); level > bestLevel)
        {
            best = hz;
            bestLevel = level;
        }
    // The Hann main lobe is four bins wide and this bracket at most half a bin, so the search sees
    // a single hump. Each pass keeps about 0.618 of the bracket, until it is within 0.02 cents.
    double a = std::max (lowHz, best - step), b = std::min (highHz, best + step);
    const double ratio = 0.5 * (std::sqrt (5.0) - 1.0);
    while (b - a > 1.0e-5 * best)
    {
        const double c = b - ratio * (b - a), d = a + ratio * (b - a);
        if (magnitudeAt (c) > magnitudeAt (d))
            b = d;
        else
            a = c;
    }
    return 0.5 * (a + b);
}

double rmsOf (const std::vector<float>& signal, double sampleRate, double from, double length)
{
    const std::size_t first = std::min (signal.size(), samplesIn (from, sampleRate));
    const std::size_t last = std::min (signal.size(), first + samplesIn (length, sampleRate));
    double sum = 0.0;
    for (std::size_t n = first; n < last; ++n)
        sum += (double) signal[n] * signal[n];
    return last > first ? std::sqrt (sum / (double) (last - first)) : 0.0;
}

// Positive when hz is the higher one: 880 against 440 gives 1200, a semitone 100. Both must be
// above zero.
double centsBetween (double hz, double referenceHz) { return 1200.0 * std::log2 (hz / referenceHz); }

} // namespace strumvex::test
