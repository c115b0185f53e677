#pragma once
// The first half of a bowed-string stage block: from the DFTModule's three spectra it builds peak
// lists, tests candidate pitches in thirds of a semitone across the tracking range for chains of
// harmonically spaced peaks, keeps per MIDI note the most salient candidate, and finds the two most
// salient notes and, for each, the notes that best explain the peaks it leaves unexplained.
//
// Tracker worker thread only. FinalTracker3State reserves all its lists at construction, so a block
// allocates nothing.
#include "modules/trackers/engines/NoteSetMaps.h"
#include "modules/trackers/engines/SpectralChains.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace strumvex
{
struct DFTSpectra;

// What the candidate scan hands on to the note-set choice; 0 for anything not found.
struct SalientNotes
{
    float f1 = 0.0f, b1 = 0.0f;                         // most salient note: frequency, salience
    float f2 = 0.0f, b2 = 0.0f;                         // second most salient
    float g1 = 0.0f, g1s = 0.0f, g2 = 0.0f, g2s = 0.0f; // best second notes beside f1 (frequency, score)
    float h1 = 0.0f, h1s = 0.0f, h2 = 0.0f, h2s = 0.0f; // the same beside f2
};

struct FinalTracker3State
{
    FinalTracker3State();

    // Per MIDI note, refilled by every scan.
    float noteScore[128] {};
    float noteSalience[128] {};
    float noteFrequency[128] {};
    std::array<std::vector<SpectrumPeak>, 128> noteChain;
    // Leaky sum of chain lengths: half the old value plus this block's chain length.
    float chainLengthAverage[128] {};
    // Half the largest chain score of the last block; the gate knob's meter (read from any thread).
    std::atomic<float> indicator { 0.0f };

    SalientNotes salient;
    int32_t shortLabels[kAnalysedBins] {};
    int32_t mediumLabels[kAnalysedBins] {};

    // The path maps of the last three blocks (the note-set choice).
    NoteSetPathMap p1, p2, p3;

    // Block-local working lists, kept for their capacity.
    std::vector<int> starts, peakBins;
    std::vector<SpectrumPeak> found, mediumList, longList, shortList, chain, bestChain;
    PeakListLevels mediumLevels, longLevels, shortLevels;
};

struct ChainFit
{
    float frequency = 0.0f; // refined fundamental, Hz (0 when none)
    float salience = 0.0f;  // sqrt(frequency) x chain score when the fundamental is above 20 Hz
    float score = 0.0f;     // chain score: the best path value above the root's 100
};

// Peaks of spectrum (centre bins 3..2046) at or above threshold that are strict local maxima, at the
// vertex of the parabola through the three bins, by descending magnitude. out is cleared first.
void FindSpectralPeaksAbove (const float* spectrum, double hzPerBin, std::vector<SpectrumPeak>& out, double threshold);

// The best chain of peaks spaced 1 to 4 times f0 apart (within 3 % plus 1 Hz), scored by the levels of
// its peaks above the floor against the valleys between them. peaks: ascending frequency, the root
// entry (0 Hz, 100) first, at most 51 entries. chain receives the peaks, highest frequency first.
// levels, when given, holds this list's levels for the block (Reset on the same list and spectrum).
ChainFit FindHarmonicChain4 (const NoiseFloorLevels& dft, const std::vector<SpectrumPeak>& peaks, const float* spectrum,
                             std::vector<SpectrumPeak>& chain, float f0, double rate, PeakListLevels* levels = nullptr);

// Accepts a chain (highest frequency first) with a peak at its fundamental, or at least two at the
// third, fifth or seventh harmonic below any peak above the seventh.
bool PassesOddHarmonicTest (const std::vector<SpectrumPeak>& chain, float fundamental);

// The candidate pitches of a scan start at the lowest note and step by a third of a semitone, rounded
// to float at every step.
inline float NextCandidatePitch (float p)
{
    return (float) ((double) p + 1.0 / 3.0);
}
// Candidates at or below this pitch try the long window as their alternative, the others the short one.
inline constexpr float kLongWindowLimit = 40.0f;

// One block's scan: region labels, peak lists, candidate chains, chain-length averages, the indicator,
// the salient notes and the second notes. The range is read through the two atomics at every test.
void ScanCandidates (FinalTracker3State& state, const NoiseFloorLevels& dft, const DFTSpectra& spectra, double rate,
                     const std::atomic<int32_t>& lowestNote, const std::atomic<int32_t>& highestNote);
} // namespace strumvex
