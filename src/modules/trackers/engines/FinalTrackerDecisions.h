#pragma once
// The note decision and voice tracking of the tracker-code-20 final stage: per block, chains of
// harmonically spaced peaks for every candidate note of the range, at most one chosen note, and the
// life of up to two voices (started, continued, retriggered across a note boundary, sustained while
// their energy holds, released). Pure functions over a FinalTrackerState, for the tracker worker.
// Nothing allocates once the state's lists have their capacity.
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/trackers/engines/SpectralChains.h"

#include <array>
#include <cstdint>
#include <vector>

namespace strumvex
{
struct DFTSpectra;

struct FinalTrackerState
{
    FinalTrackerState();

    // Per MIDI note, cleared every block.
    float score[128] {};
    float strength[128] {};
    float frequency[128] {};
    std::array<std::vector<SpectrumPeak>, 128> chain;

    int32_t mediumLabels[kAnalysedBins] {};
    double peakSum = 1e-5;
    // The long-spectrum peaks as found, before confirmation or limit (voice sustain reads them).
    std::vector<SpectrumPeak> longFound;
    std::vector<SpectrumPeak> found, mediumList, longList, shortList, work, taken;
    std::vector<int> starts, peakBins;
    PeakListLevels mediumLevels, longLevels, shortLevels;
};

struct ChainResult
{
    float frequency = 0.0f; // refined fundamental, Hz
    float strength = 0.0f;  // sum of root magnitudes x sqrt(frequency)
    float score = 0.0f;     // chain score: best path value above the root's 100
};

// Strict local maxima of bins 3..2046 at their parabola vertices, by descending amplitude.
void FindSpectralPeaks (const float* spectrum, double binHz, std::vector<SpectrumPeak>& out);

// The best chain of peaks spaced 1, 2 or 3 times f0 (within (1 - tolerance) f0 plus 1 Hz). peaks: ascending
// frequency, root entry first, at most 51 used. chain receives the peaks by descending amplitude.
// levels, when given, holds this list's levels for the block (Reset on the same list and spectrum).
ChainResult FindHarmonicChain (const NoiseFloorLevels& dft, const std::vector<SpectrumPeak>& peaks, const float* spectrum,
                               std::vector<SpectrumPeak>& chain, float f0, float tolerance, double rate,
                               PeakListLevels* levels = nullptr);

// How much of the spectrum's first 400 peak regions harmonics 1..round(3000 / f) (at most 11) of the
// notes (rounded) cover: the sum of the root of each region's largest value. More than 6 notes give 0.
double ChordSalience (const float* notes, int count, const float* spectrum, const int32_t* labels, double rate);

// Sum of root region maxima over bins 0..255 of the medium spectrum, regions narrower than 6 bins left
// out (the one still open at bin 255 is kept); at least 1e-5.
double PeakRegionSum (const float* medium, const int32_t* labels);

struct NoteDecision
{
    int note = 0;           // the chosen note, 0 for none
    float indicator = 0.0f; // chain score of the strongest row, chosen or not
};

// Chooses from the filled rows: the strongest row (lowest note on ties) when its chain holds more than
// h peaks (h = round(1500 / f) limited to 2..4) and it covers at least a quarter of peakSum.
NoteDecision ChooseNote (const FinalTrackerState& state, const float* medium, const int32_t* labels, double peakSum,
                         double rate);

// The whole analysis of one block: labels, peak sum, peak lists, candidate rows for lowest..highest
// (rows filled only by chains whose score reaches the gate), and the choice.
NoteDecision DecideNote (FinalTrackerState& state, const NoiseFloorLevels& dft, const DFTSpectra& spectra, double rate,
                         int instrumentCode, float gate, int lowest, int highest);

// The voices of the result frame from the block's decision, limited to 2 voices (1 for an instrument
// code other than 20).
void TrackVoices (OstinelFrame& frame, const NoteDecision& decision, const FinalTrackerState& state,
                  const DFTSpectra& spectra, double rate, int instrumentCode);

// Removes the quietest voice (the earlier on ties) while the frame holds more than maxVoices.
void LimitVoices (OstinelFrame& frame, int maxVoices);
} // namespace strumvex
