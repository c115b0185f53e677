#include "recognition/NoteSupport.h"

#include "recognition/ChordDecisionConstants.h"
#include "recognition/HarmonicFeatures.h"
#include "recognition/OnsetChecks.h"
#include "dsp/SignalHelpers.h"

#include <algorithm>
#include <limits>

#if defined(__FAST_MATH__) || (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__)
#error "Infinite and not-a-number results are part of these decisions: build without fast-math."
#endif

namespace strumvex
{
using namespace chord::support;

namespace
{
constexpr int binCount = PeakAnalysis::binCount;

bool inNoteRange (int n) { return n >= lowestMaskNote && n <= highestMaskNote; }
bool inSet (uint64_t set, int n) { return inNoteRange (n) && ((set >> (n - lowestMaskNote)) & 1u) != 0; }
uint64_t bitOf (int n) { return inNoteRange (n) ? uint64_t { 1 } << (n - lowestMaskNote) : 0; }

// The notes of a set, lowest first, at most max of them.
int listNotes (uint64_t set, int* notes, int max)
{
    int count = 0;
    for (int i = 0; i < 64 && count < max; ++i)
        if ((set >> i) & 1u)
            notes[count++] = lowestMaskNote + i;
    return count;
}

// Whether n is a string struck an octave above its lower octave: the lower string's even partials fill n's
// partials as much as its odd ones fill the half-way points between them, but in one of the last three frames
// n's partials rose at least twice as much as those half-way points.
bool octaveStruck (const PeakAnalysis& a, int n)
{
    return HasRisenOverItsLowerOctave (a, n);
}
} // namespace

bool IsInnerVoice (int n, uint64_t context)
{
    for (int a = n - innerVoiceFarthest; a <= n - innerVoiceNearest; ++a)
        for (int b = n + innerVoiceNearest; b <= n + innerVoiceFarthest && b - a <= octave; ++b)
            if (inSet (context, a) && inSet (context, b))
                return true;
    return false;
}

int HarmonicOfInterval (int semitones)
{
    for (int h = 2; h <= 8; ++h)
        if (semitones == harmonicIntervals[h - 2])
            return h;
    return 0;
}

bool SoundsAsUpperPartialsOf (const PeakAnalysis& a, int n, int lower, bool removedBefore, bool roseAhead)
{
    const int h = HarmonicOfInterval (n - lower);
    if (h == 0 || HarmonicCombContrast (a, n, h) >= (h >= 4 ? combContrastHigh : combContrastLow))
        return false;
    // An octave string struck over lower rose out of the half-way points between its partials, which
    // lower's odd partials fill; lower's own even partials rise no more than those.
    if (h == 2 && HasJustRisen (a, n) && OctaveBelowRiseCheck (a, n) >= octaveRiseOverMidpoints)
        return false;
    if (h >= 4 || roseAhead)
        return true;
    // A sounding note's partial under an octave or twelfth stands out of the partials beside it as often as a
    // string struck there lifts it: a bright pluck's 2nd partial, or a chord's other strings on the same bin.
    // What a string adds, it adds at its own partials and not between them; a note whose partials did not rise
    // out of the half-way points is lower's partial.
    if (! (OctaveBelowRiseCheck (a, n) >= partialRoseOverMidpoints))
        return true;
    // An octave or twelfth string lifts lower's partial under its fundamental out of the partials beside it;
    // a bright pluck's own 2nd or 3rd partial stays below them. Once removed, a note stays removed until that
    // partial stands above them.
    const float* amp = a.partialAmp[lower];
    return amp[h] < (removedBefore ? partialUnderRemoved : partialUnderString) * std::max (amp[h - 1], amp[h + 1]);
}

bool PassesOctaveTests (const PeakAnalysis& a, int n, bool top, bool inner)
{
    if (! inNoteRange (n))
        return false;
    if (LowPartialCheck (a, n) < lowPartialPattern)
        return false;
    if (! ((HasJustRisen (a, n) || PartialsAboveFloor (a, n, floorRatio) > partialsAboveFloor)
           && OctaveAboveBalance (a, n) > octaveAboveBalance))
        return false;

    float r[6], t[6];
    UpperPartialShares (a, n, r, t);
    const float m1 = Median5 (r[1], r[2], r[3], r[4], r[5]);
    const float m2 = Median5 (t[1], t[2], t[3], t[4], t[5]);
    const float rProduct = r[1] * r[2] * r[3] * r[4] * r[5];
    const float tProduct = t[1] * t[2] * t[3] * t[4] * t[5];
    // The lower octave's even partials fill an octave string's level contrast until it has long sounded.
    const bool octaveRose = octaveStruck (a, n);
    // As for the ratios, a top note whose twelfth below no string plays is no partial of that note: a low
    // string is not held to its contrast with the third-way points, which a strum's other strings fill.
    const bool twelfthUnplayed = top && n < twelfthPlayedFrom;
    auto contrastsAtLeast = [&] (float limit) {
        return FifthBelowCheck (a, n) >= limit && (octaveRose || OctaveBelowCheck (a, n) >= limit)
               && (twelfthUnplayed || TwelfthBelowCheck (a, n) >= limit);
    };

    if (top)
    {
        if (r[2] < topR2 || r[1] < topR1 || m1 < topMedian || m2 < topMedian || t[2] < topT2 || rProduct < ratioProduct
            || t[1] < topT1)
            return false;
        return tProduct >= ratioProduct && AddedPeakEnergy (a, n, fifth) >= addedFifthEnergy
               && AddedPeakEnergy (a, n, octave) >= addedOctaveEnergy && AddedPeakEnergy (a, n, twelfth) >= addedTwelfthEnergy
               && SemitoneBelowCheck (a, n) >= topSemitoneRatio && SemitoneAboveCheck (a, n) >= topSemitoneRatio
               && contrastsAtLeast (topContrast);
    }
    if (inner)
    {
        if (m1 < insideMedian || m2 < insideMedian)
            return false;
        return contrastsAtLeast (insideContrast);
    }
    if (r[2] < insideR2 || r[1] < insideR1 || m1 < insideMedian || m2 < insideMedian || t[2] < insideT2
        || rProduct < ratioProduct || t[1] < insideT1 || tProduct < ratioProduct)
        return false;
    return contrastsAtLeast (insideContrast);
}

float UnexplainedPartialShare (const PeakAnalysis& a, uint64_t set, int n)
{
    if (set == 0)
        return 1.0f;
    int notes[6];
    const int count = listNotes (set, notes, 6);
    uint64_t six = 0;
    for (int i = 0; i < count; ++i)
        six |= bitOf (notes[i]);
    float explained[PeakAnalysis::maxPeaks] = {};
    MaskPeakLevels (a, explained, six);
    const float strongest = *std::max_element (std::begin (explained), std::end (explained));
    if (! (strongest > 0.0f))
        return std::numeric_limits<float>::infinity();
    if (! inNoteRange (n))
        return 0.0f;
    float rise = 0.0f;
    for (int k = 1; k <= 11 && a.harmonicBins[n][k] != 0; ++k)
    {
        const int b = a.harmonicBins[n][k];
        if (a.masked[b] > 0.0f)
            continue;
        rise = std::max (rise, a.regionAmp[n][k] - explained[a.peakOfBin[b]]);
    }
    return rise / strongest;
}

void PartialOwnerMap (const PeakAnalysis& a, const int* notes, int count, PartialOwners& out)
{
    out.regionOfBin = a.peakOfBin;
    int first = 0;
    while (first < binCount && a.peakOfBin[first] == 0)
        ++first;
    out.firstNumberedBin = first;
    std::fill (std::begin (out.owner), std::end (out.owner), 0);
    for (int i = 0; i < count; ++i)
    {
        const int note = notes[i];
        if (! inNoteRange (note))
            continue;
        for (int k = 1; k <= 11; ++k)
        {
            const int b = a.harmonicBins[note][k];
            if (b <= 0 || b >= binCount)
                continue;
            int32_t& owner = out.owner[out.placeOf (b)];
            owner = owner != 0 ? -1 : note;
        }
    }
}

float OwnedPartialSum (const PeakAnalysis& a, int n, const PartialOwners* owners)
{
    if (! inNoteRange (n))
        return 0.0f;
    float sum = 0.0f;
    for (int k = 1; k <= 11 && a.harmonicBins[n][k] != 0; ++k)
        if (owners == nullptr || owners->At (a.harmonicBins[n][k]) == 0)
            sum += a.partialAmp[n][k];
    return sum;
}

bool IsLocalPartialMaximum (const PeakAnalysis& a, int n, uint64_t context)
{
    int notes[12];
    const int count = listNotes (context, notes, 12);
    PartialOwners owners;
    PartialOwnerMap (a, notes, count, owners);
    if (! IsCandidateNote (n, a))
        return false;
    auto owned = [&] (int note) { return OwnedPartialSum (a, note, inSet (context, note) ? nullptr : &owners); };
    const float x = owned (n);
    if (! (x > 0.0f))
        return false;
    for (int neighbour : { n - 1, n + 1 })
        if (IsCandidateNote (neighbour, a) && ! (x > owned (neighbour)))
            return false;
    return true;
}

bool LiesOnTheFlankOfTheWholeToneAbove (const PeakAnalysis& a, int n)
{
    const int b = inNoteRange (n) ? a.harmonicBins[n][1] : 0;
    return n < flankBelow && b > 0 && b + 1 < binCount && a.normSpectrum[b] < a.normSpectrum[b + 1];
}

bool IsNoteSupported (PeakAnalysis& a, int n, uint64_t context, bool relaxed)
{
    if (! inNoteRange (n))
        return false;
    int q[6];
    const int count = listNotes (context, q, 6);
    uint64_t listed = 0;
    for (int i = 0; i < count; ++i)
        listed |= bitOf (q[i]);

    // A lone clear winner needs no further test (two candidates are needed to call it clear).
    if (count == 0 && ! relaxed && a.candidates.size() >= 2 && a.candidates[0].second == n
        && a.candidates[0].first > clearWinnerOverSecond * a.candidates[1].first
        && a.score[n] / (a.unmaskedPeakTotal > 0.0f ? a.unmaskedPeakTotal : emptyPeakTotal) > clearWinnerShare)
        return true;
    if (! relaxed && a.onsetHeld[n] < supportOnsetClass)
        return false;

    // Below C3 a whole tone is narrower than a fundamental's peak in the analysis window: a note a whole tone
    // under a note of the set whose own fundamental bin lies on a flank rising towards that note is that
    // note's peak.
    if (inSet (listed, n + wholeTone) && LiesOnTheFlankOfTheWholeToneAbove (a, n))
        return false;

    const bool inner = ! relaxed && count >= 2 && IsInnerVoice (n, listed);
    const bool top = std::all_of (q, q + count, [n] (int note) { return note < n; });
    // A note but an inner voice that rose out of its lower octave in the set is held to the octave tests' limits
    // inside a chord, its owned partials judged against the third-way points only: the half-way points hold the
    // lower string's odd partials, and its lower octave's grids hold that string. A partial the set holds above it
    // (a lower string's 5th or 6th) made it no top note, and the limits for a note inside a chord failed it on
    // those grids. A top note whose partials merely rose faster than its lower notes' is held to the top note's
    // limits: in a pluck's first frames its upper partials, an octave or a twelfth over its fundamental, rise
    // faster than the fundamental, just as a string struck over it would.
    const bool overOctave = ! inner && inSet (listed, n - octave) && octaveStruck (a, n);
    const bool octaveTop = top && ! overOctave;
    const bool octaveInner = inner || overOctave;

    if (count > 0 && ! inner)
    {
        int weakest = q[0], strongest = q[0];
        for (int i = 1; i < count; ++i)
        {
            if (a.partialSum[q[i]] < a.partialSum[weakest])
                weakest = q[i];
            if (a.partialSum[q[i]] > a.partialSum[strongest])
                strongest = q[i];
        }
        const float s = a.partialSum[n];
        if (weakestShare * a.partialSum[weakest] > s || s < strongestShare * a.partialSum[strongest])
            return false;
    }

    float& cached = a.supportWork[octaveTop ? 1 : (octaveInner ? 2 : 0)][n];
    if (cached == 0.0f)
        cached = PassesOctaveTests (a, n, octaveTop, octaveInner) ? 1.0f : -1.0f;
    if (cached < 0.0f)
        return false;

    if (! inner)
    {
        int withN[7];
        int m = 0;
        for (int i = 0; i < count && q[i] < n; ++i)
            withN[m++] = q[i];
        withN[m++] = n;
        for (int i = m - 1; i < count; ++i)
            withN[m++] = q[i];
        PartialOwners owners;
        PartialOwnerMap (a, withN, m, owners);
        const float u = OwnedPartialProminence (a, n, owners, ! overOctave);
        if (top)
        {
            if (u < topProminence)
                return false;
            if (n > lowestMaskNote && inSet (listed, n - semitone) && SemitoneBelowCheck (a, n) < semitoneNeighbourRatio)
                return false;
            if (inSet (listed, n + semitone) && SemitoneAboveCheck (a, n) < semitoneNeighbourRatio)
                return false;
            if (n >= intervalChecksFrom
                && ((inSet (listed, n - fifth) && FifthBelowCheck (a, n) < intervalContrast)
                    || (n > octaveChecksAbove && inSet (listed, n - octave) && OctaveBelowCheck (a, n) < intervalContrast
                        && ! octaveStruck (a, n))
                    || (n > twelfthChecksAbove && inSet (listed, n - twelfth) && TwelfthBelowCheck (a, n) < intervalContrast)))
                return false;
        }
        else if (u < innerProminence)
            return false;
    }

    const uint64_t neighbours = bitOf (n - 1) | bitOf (n + 1);
    if (listed != 0 && (listed & ~neighbours) == 0)
        return IsLocalPartialMaximum (a, n, listed);

    uint64_t above = 0;
    for (int i = 0; i < count; ++i)
        if (q[i] >= n)
            above |= bitOf (q[i]);
    if (UnexplainedPartialShare (a, above, n) < unexplainedShare)
        return false;
    return IsLocalPartialMaximum (a, n, listed);
}

} // namespace strumvex
