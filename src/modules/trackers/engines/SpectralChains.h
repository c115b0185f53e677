#pragma once
// Pieces the two final note-decision stages share: spectral peaks as (frequency, magnitude) pairs, the
// peak regions of a magnitude spectrum, and reading a spectrum or a region label at a fractional or
// integer bin. Pure functions for the tracker worker thread: no locks; nothing allocates once the
// caller's vectors have their capacity.
//
// Every spectrum here is one of the DFTModule's: 4096 floats of which bins 0..2047 are analysed. A
// read at or past bin 2048 (only reachable at low sample rates) gives 0, as does a label read there.
// Levels are measured against the front end's noise floor, given as a value (the parameter dft).
#include "modules/trackers/engines/NoiseFloorLevels.h"

#include <cstdint>
#include <vector>

namespace strumvex
{

struct SpectrumPeak
{
    float frequency = 0.0f; // Hz
    float magnitude = 0.0f;
};

inline constexpr int kAnalysedBins = 2048;

inline bool LessByFrequency (const SpectrumPeak& a, const SpectrumPeak& b) { return a.frequency < b.frequency; }
inline bool GreaterByAmplitude (const SpectrumPeak& a, const SpectrumPeak& b) { return a.magnitude > b.magnitude; }

// Sorts by descending magnitude; equal magnitudes keep their order (the peak finders produce them in
// ascending frequency, so that order is the tie-break). Never allocates.
void SortByAmplitude (std::vector<SpectrumPeak>& peaks);

// Walks bins 1..2045: a valley (s[i] <= s[i-1] and s[i] < s[i+1]) moves the pending region start to i + 1;
// a peak (s[i-1] < s[i] and s[i+1] < s[i], or one flat neighbour s[i+1] == s[i] with s[i+2] < s[i])
// appends the pending start and the peak bin.
void SegmentPeakRegions (const float* spectrum, std::vector<int>& starts, std::vector<int>& peakBins);
// Region u covers starts[u] up to the next start - 1 (the last up to bin 2047); at most 2048 regions.
// Bins before the first start are labelled 0. labels holds 2048 entries.
void LabelPeakRegions (const std::vector<int>& starts, int32_t* labels);

// The spectrum at bin position x, linearly interpolated between floor(x) and floor(x) + 1.
double InterpolateSpectrum (const float* spectrum, double x);
// labels[bin], or 0 outside 0..2047.
int32_t LabelAt (const int32_t* labels, int bin);

// max(a / b, b / a): how far apart two frequencies are as a ratio of at least 1.
inline float FrequencyRatio (double a, double b)
{
    return (float) (a > b ? a / b : b / a);
}
// floor(FrequencyToPitch(frequency) + 0.5): the MIDI note nearest a frequency (0 below 1 Hz).
int NearestNote (float frequency);

// The levels above the noise floor that the chain searches of one block read again and again: each
// peak's, and the valley's between two peaks (asked for lazily). Reset once per block and list; the
// values are exactly what the searches would compute themselves.
class PeakListLevels
{
public:
    static constexpr int kMaxPeaks = 51;

    void Reset (const NoiseFloorLevels& dft, const std::vector<SpectrumPeak>& peaks, const float* spectrum, double rate);
    double Peak (int i) const { return peak[i]; }
    // The level of the spectrum at the midpoint of peaks i and j (j < i).
    double Valley (int i, int j);

private:
    NoiseFloorLevels dft;
    const std::vector<SpectrumPeak>* peaks = nullptr;
    const float* spectrum = nullptr;
    double binsPerHz = 0.0;
    double peak[kMaxPeaks] {};
    double valley[kMaxPeaks][kMaxPeaks] {};
    bool known[kMaxPeaks][kMaxPeaks] {};
};

// Which peak distances link two peaks of a chain (f0 the candidate fundamental):
// - upTo4: 1 to 4 times f0, each within 3 % of f0 plus 1 Hz;
// - upTo3: 1 to 3 times f0, each within (1 - tolerance) f0 widened by 1 Hz.
enum class ChainSpacing
{
    upTo4,
    upTo3
};

struct ChainSearchResult
{
    float frequency = 0.0f; // refined fundamental, Hz (0 when none)
    float score = 0.0f;     // best path value above the root's 100 (0 when none)
};

// The best chain of linked peaks by dynamic programming over a peak list (ascending frequency, the
// root entry (0 Hz, 100) first, at most 51 entries used): a peak continues the best-valued earlier
// peak it links to, adding its level above the floor and losing the level of the valley between
// them. chain receives the best chain, highest frequency first. The fundamental is the level-weighted
// mean pitch of f / k over the chain, refined once over the peaks within 2 % of the first estimate.
// levels, when given, holds the list's levels for the block (Reset on the same list and spectrum).
ChainSearchResult SearchHarmonicChain (const NoiseFloorLevels& dft, const std::vector<SpectrumPeak>& peaks, const float* spectrum,
                                       std::vector<SpectrumPeak>& chain, float f0, ChainSpacing spacing, float tolerance,
                                       double rate, PeakListLevels* levels);
} // namespace strumvex
