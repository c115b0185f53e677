#pragma once
// Measurements of one frame's PeakAnalysis that the note tests of the guitar recognisers compare with
// their thresholds: how well a note's partials stand out against the places where the partials of a note
// an octave, a fifth or a twelfth below, or a semitone away, would lie; how much of the peak energy a note
// set explains; how the partials stand against the floor and the neighbouring peaks.
//
// Pure functions: they keep no state, allocate nothing (per-peak tables and ratio lists live on the stack)
// and run on the recogniser's worker thread. Divisions by zero are deliberately left to IEEE rules: the
// infinite or not-a-number results compare false with the callers' thresholds, which is part of the
// decisions, so this code must never be built with fast-math.
//
// Note sets are 64-bit masks, bit i standing for MIDI note 28 + i; only the six lowest notes of a set count.

#include "recognition/PeakAnalysis.h"

#include <cstdint>

namespace strumvex
{

/** harmonicBins[note][k] / k for the highest partial k with a bin; 0 when the note has none. */
float FundamentalBin (const PeakAnalysis& a, int note);
/** Raises levels[peak] to the region amplitude of every unmasked partial of the set's notes in that peak
    region. Sets of more than six notes leave the table unchanged. */
void MaskPeakLevels (const PeakAnalysis& a, float levels[200], uint64_t noteSet);

int ClosestPartialDistance (const PeakAnalysis& a, int e, int bin);
float UnexplainedDipRatio (const PeakAnalysis& a, int n, uint64_t noteSet);
float MaskPeakCoverage (const PeakAnalysis& a, uint64_t noteSet);
float AddedPeakEnergy (const PeakAnalysis& a, int n, int interval);
float SemitoneBelowCheck (const PeakAnalysis& a, int n);
float SemitoneAboveCheck (const PeakAnalysis& a, int n);
float FifthBelowCheck (const PeakAnalysis& a, int n);
float OctaveBelowCheck (const PeakAnalysis& a, int n);
float TwelfthBelowCheck (const PeakAnalysis& a, int n);
/** OctaveBelowCheck on what the last three frames added: the median ratio of the rise of sqrtSpectrum over
    the analysis's earlierRoot (0 where it fell) plus a tenth of the floor, at each partial of n to the same
    at the half-way points around it. 0 when there is no earlier spectrum. */
float OctaveBelowRiseCheck (const PeakAnalysis& a, int n);
/** OctaveBelowRiseCheck(a, n) >= level, level < FifthBelowCheck(a, n), level < OctaveBelowCheck(a, n) and
    level < TwelfthBelowCheck(a, n), each the same answer for every spectrum, found by counting the ratios on
    either side of the level rather than selecting their median. */
bool OctaveBelowRiseReaches (const PeakAnalysis& a, int n, float level);
/** What the last three frames added at every bin, as OctaveBelowRiseCheck reads it (into added, binCount
    values); nothing is written when there is no earlier spectrum. */
void RiseOverEarlierRoot (const PeakAnalysis& a, float* added);
/** OctaveBelowRiseReaches(a, n, level) read from a frame's RiseOverEarlierRoot: for every note of one frame,
    each bin's rise worked out once. */
bool OctaveBelowRiseReaches (const PeakAnalysis& a, const float* added, int n, float level);
bool FifthBelowExceeds (const PeakAnalysis& a, int n, float level);
bool OctaveBelowExceeds (const PeakAnalysis& a, int n, float level);
bool TwelfthBelowExceeds (const PeakAnalysis& a, int n, float level);
/** How far n's partials stand out of the partials of the note whose h-th harmonic n is: the median ratio
    of sqrtSpectrum at each partial k f0 to sqrtSpectrum at (k - 1/h) f0 and at (k + 1/h) f0. */
float HarmonicCombContrast (const PeakAnalysis& a, int n, int h);
/** owner: per bin, the note of the judged set owning the bin's peak region, -1 when shared, 0 for none.
    Without halfWayPoints only the third-way points are judged (10 below 59). */
float OwnedPartialProminence (const PeakAnalysis& a, int n, const int* owner, bool halfWayPoints = true);
float UpperPartialShareOctave (const PeakAnalysis& a, int n, int firstPartial);
float UpperPartialShareTwelfth (const PeakAnalysis& a, int n, int firstPartial);
/** Both shares from each of n's first five partials on, at index 1 to 5 (index 0 is not written). */
void UpperPartialShares (const PeakAnalysis& a, int n, float (&octave)[6], float (&twelfth)[6]);
float PartialsAboveFloor (const PeakAnalysis& a, int n, float ratio);
float LowPartialCheck (const PeakAnalysis& a, int n);
float OctaveAboveBalance (const PeakAnalysis& a, int n);
float FallingPartialFraction (const PeakAnalysis& a, int n);
float PeakNeighbourWins (const PeakAnalysis& a, int n);

// Further measurements of the same family.
bool IsPartialDip (const PeakAnalysis& a, int n, int k, float ratio);
float MaskAddedPeakEnergy (const PeakAnalysis& a, int n, uint64_t noteSet);
float NeighbourPartialShare (const PeakAnalysis& a, int n, uint64_t noteSet, const int* owner);
float EvenPartialBalance (const PeakAnalysis& a, int n);
float HalfPointPeakRatio (const PeakAnalysis& a, int n, int firstPartial);
float ThirdPointPeakRatio (const PeakAnalysis& a, int n, int firstPartial);
float FundamentalShare (const PeakAnalysis& a, int n);
float NoteEnergyContrast (const PeakAnalysis& a, int n);

} // namespace strumvex
