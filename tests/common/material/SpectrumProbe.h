#pragma once
// Measurements on rendered material: levels and the exact frequency of a spectral peak.

#include <vector>

namespace strumvex::test
{

/** A Hann-windowed stretch of a signal, `length` seconds from `from`. */
class SpectrumProbe
{
public:
    SpectrumProbe (const std::vector<float>& signal, double sampleRate, double from, double length);

    /** Magnitude of the windowed stretch's spectrum at `hz`. */
    double magnitudeAt (double hz) const;
    /** The frequency of the highest spectral peak between lowHz and highHz, to a small fraction of a
        cent for a steady partial. */
    double peakBetween (double lowHz, double highHz) const;

private:
    std::vector<double> windowed;
    double sampleRate;
};

/** Root mean square of `length` seconds from `from`. */
double rmsOf (const std::vector<float>& signal, double sampleRate, double from, double length);

double centsBetween (double hz, double referenceHz);

} // namespace strumvex::test
