#pragma once
// The resynthesis equaliser's magnitude spectrum over its 384 log-spaced bands (band i centred at
// 60 x 300^(i/383) Hz): which bands hold low harmonics of the current voices, and the measured peak of
// each harmonic of one voice, found by linking the spectrum's peaks into a harmonic series.
// Audio thread: Update and FindHarmonicPeaks allocate nothing (the peak list is reserved at construction).
#include "dsp/SpectralPeak.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace strumvex
{
class OstinelFrame;

namespace bands
{
inline constexpr int kCount = 384;
inline constexpr double kLnRange = 5.703782558441162; // ln 300
// Centre frequency of a fractional band position.
inline double Frequency (double position) { return 60.0 * std::pow (300.0, position / 383.0); }
// Fractional band position of a frequency.
inline double Position (double frequency) { return std::log (60.0 / frequency) / -kLnRange * 383.0; }
} // namespace bands

class BandSpectrum
{
public:
    static constexpr int kNoHarmonic = 1000;
    static constexpr int kMaxPeaks = 40;

    BandSpectrum();

    // Renews the record from the band levels (384) and the voices of frame.
    void Update (const float* levels, const OstinelFrame& frame, double scale);

    std::array<float, bands::kCount> magnitude {};
    std::array<int32_t, bands::kCount> harmonicNumber {};
    double scale = 1.0;
    std::array<SpectralPeak, kHarmonicTableSize> harmonicTable {};
    std::vector<SpectralPeak> peaks; // the block's peak list, built by the first FindHarmonicPeaks
};

// Fills spectrum.harmonicTable for one voice whose fundamental (Hz) is roughly known.
void FindHarmonicPeaks (BandSpectrum& spectrum, float fundamental);
} // namespace strumvex
