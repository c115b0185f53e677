#pragma once
// Spectral peaks and the harmonic-series link over them: a peak record, the two sort orders the peak
// lists use, the parabolic fit of a local maximum of a band spectrum, and the chain that links peaks
// one, two or three harmonic spacings apart into the series of one fundamental.
// Plain numeric code: no allocation, safe on any thread.
#include <cstdint>

namespace strumvex
{
struct SpectralPeak
{
    float frequency = 0.0f; // Hz (0 marks an empty entry)
    float amplitude = 0.0f; // linear magnitude
};

// Strongest first.
inline bool CompareByAmplitude (const SpectralPeak& a, const SpectralPeak& b) { return a.amplitude > b.amplitude; }
// Lowest first.
bool CompareByPosition (const SpectralPeak& a, const SpectralPeak& b);

// For 1 <= i <= count - 2: true when m[i] is a strict local maximum, with the vertex of the parabola
// through the logarithms of m[i - 1], m[i], m[i + 1] (position in fractional bands, amplitude). When
// that amplitude is not a normal float the parabola through the magnitudes themselves is used.
bool FitPeak (const float* magnitudes, int count, int i, float& position, float& amplitude);

// The size of the harmonic table LinkHarmonicChain fills (entries 1..127 used) and the most peaks it
// links (the sentinel included).
inline constexpr int kHarmonicTableSize = 128;
inline constexpr int kMaxChainPeaks = 51;

// peaks: sorted by frequency with a sentinel (0 Hz) first; only the first kMaxChainPeaks take part.
// Links peaks one, two or three spacings of fundamental apart (within tolerance and margin Hz) into
// the chain of the largest summed amplitude, refines the fundamental from it and writes the chain's
// strongest peak per harmonic number into table (cleared first; kHarmonicTableSize entries).
void LinkHarmonicChain (const SpectralPeak* peaks, int count, float fundamental, float tolerance, float margin,
                        SpectralPeak* table);
} // namespace strumvex
