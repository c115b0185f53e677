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

#include "dsp/SignalHelpers.h"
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
    each bin's rise worked out once. width widest reads four bins' rises in one gather where the processor has
    AVX2, four reads bin by bin (the same answer either way). */
bool OctaveBelowRiseReaches (const PeakAnalysis& a, const float* added, int n, float level,
                             SumLanes width = SumLanes::widest);
bool FifthBelowExceeds (const PeakAnalysis& a, int n, float level);
bool OctaveBelowExceeds (const PeakAnalysis& a, int n, float level);
bool TwelfthBelowExceeds (const PeakAnalysis& a, int n, float level);
/** How far n's partials stand out of the partials of the note whose h-th harmonic n is: the median ratio
    of sqrtSpectrum at each partial k f0 to sqrtSpectrum at (k - 1/h) f0 and at (k + 1/h) f0. */
float HarmonicCombContrast (const PeakAnalysis& a, int n, int h);
/** Per bin of a frame's record, the note of a set whose partial lies in the bin's peak region, -1 where partials of
    two notes (or two partials) share the region, 0 where none lies (PartialOwnerMap finds them). A region is a run
    of bins of one number in the record's region map, as the analysis writes it: the numbers rise with the bins,
    each region's bins lie together, and the bins below the first region and past the last kept one read 0. So
    one owner is kept per region, the bins past the last region (a 0 after the map's first other number) in a
    place of their own, and nothing is written bin by bin. */
struct PartialOwners
{
    /** The owner at a bin (0 to 1023). */
    int32_t At (int bin) const { return owner[placeOf (bin)]; }
    /** A bin's place in owner: its region's number, or pastLast for the bins past the last region. Numbers the
        analysis never writes (below 0, maxPeaks or more) share the place unnumbered. */
    int placeOf (int bin) const
    {
        const int32_t region = regionOfBin[bin];
        if (region == 0)
            return bin < firstNumberedBin ? 0 : pastLast;
        return (uint32_t) region < (uint32_t) PeakAnalysis::maxPeaks ? (int) region : unnumbered;
    }

    static constexpr int pastLast = PeakAnalysis::maxPeaks, unnumbered = PeakAnalysis::maxPeaks + 1;
    const int32_t* regionOfBin = nullptr; // the record's region map
    int firstNumberedBin = 0;             // the first bin whose region number is not 0
    int32_t owner[PeakAnalysis::maxPeaks + 2];
};

/** owners: the judged set's (PartialOwnerMap). Without halfWayPoints only the third-way points are judged (10
    below 59). */
float OwnedPartialProminence (const PeakAnalysis& a, int n, const PartialOwners& owners, bool halfWayPoints = true);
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
