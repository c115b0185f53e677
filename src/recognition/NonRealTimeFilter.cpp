#include "recognition/NonRealTimeFilter.h"

#include "recognition/ChordDecisionConstants.h"
#include "recognition/HarmonicFeatures.h"
#include "recognition/HypothesisEvaluation.h"
#include "recognition/NoteSupport.h"
#include "recognition/StableSort.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#if defined(__FAST_MATH__) || (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__)
#error "Infinite and not-a-number results are part of these decisions: build without fast-math."
#endif

namespace strumvex
{

namespace
{
/** The notes of a mask, lowest first, at most six; returns how many. */
int notesOf (uint64_t mask, int notes[NoteHypothesis::maxNotes])
{
    int count = 0;
    for (int n = 28; n <= 91 && count < NoteHypothesis::maxNotes; ++n)
        if (mask & NoteBit (n))
            notes[count++] = n;
    return count;
}

void raiseTo (int32_t& counter, int32_t k)
{
    if (counter < k)
        counter = k;
}

NoteHypothesis emptyHypothesis (int32_t frameNumber)
{
    NoteHypothesis h;
    h.frameNumber = frameNumber;
    h.score = 1.0;
    return h;
}
} // namespace

void EvaluateChildHypothesis (HypothesisList& list, const NoteHistory& histories, int32_t frameNumber,
                              uint64_t parentMask, uint64_t mask, const NoteHypothesis& parent, PeakAnalysis& a,
                              bool mergeMode, int reattackedNote, PartialAssignmentMemo* assignments)
{
    ChildRules rules;
    rules.capacity = HypothesisList::capacity;
    rules.minMergeWhenOld = mergeMode;
    rules.weakestBySum = false;
    rules.weakestFactor = 6.0f;
    rules.shareOfTotal = true;
    rules.tryReattack = mergeMode;
    rules.reattackRatioSingle = 0.7f;
    rules.relaxedSupport = true;
    rules.risen = &histories;
    rules.reattackGrown = true;
    // A bright low note's partials above the eleventh are its own; a note under a chord whose series the
    // chord fills only in part gets none of them.
    rules.wholeSeries = true;
    rules.seriesOfFullNotesOnly = true;
    rules.assignments = assignments;
    EvaluateChild (list.hypotheses, list.count, rules, frameNumber, parentMask, mask, parent, a, reattackedNote);
}

NonRealTimeFilter::NonRealTimeFilter (const StringTuning& t, const NoteHistory& h) : tuning (t), histories (h)
{
    population.hypotheses[0] = emptyHypothesis (0);
    population.count = 1;
}

bool NonRealTimeFilter::IsUsableParent (const NoteHypothesis& h, PeakAnalysis& a, int ageLimit)
{
    for (int n = 28; n <= 91; ++n)
        if ((h.noteMask & NoteBit (n)) && h.ages[n - 28] <= ageLimit
            && ! IsNoteSupported (a, n, h.noteMask & ~NoteBit (n), false))
            return false;
    return true;
}

void NonRealTimeFilter::SelectParents (NoteHypothesis parents[maxParents], int& count)
{
    // Only indices are sorted: the population is large, its records are not moved.
    int order[HypothesisList::capacity];
    int usable = 0;
    for (int i = 0; i < population.count; ++i)
        if (IsUsableParent (population.hypotheses[i], *analysis, youngNoteAge))
            order[usable++] = i;
    StableSortSmall (order, order + usable, [this] (int x, int y) {
        return population.hypotheses[x].score > population.hypotheses[y].score;
    });
    count = std::min (usable, (int) maxParents);
    for (int i = 0; i < count; ++i)
        parents[i] = population.hypotheses[order[i]];
    if (count == 0)
        return;
    const double smallest = parents[count - 1].score;
    if (smallest > 0.0)
        for (int i = 0; i < count; ++i)
            parents[i].score -= 0.5 * smallest;
}

void NonRealTimeFilter::Step (PeakAnalysis& a, const std::vector<std::pair<float, int32_t>>& candidateList,
                              const std::pair<float, int32_t>* acceptedList, int acceptedListCount,
                              const float onset[92], const float rise[92], int limit, float change)
{
    analysis = &a;
    candidates = &candidateList;
    accepted = acceptedList;
    acceptedCount = std::clamp (acceptedListCount, 0, 8);
    polyphonyLimit = limit;
    recentChange = change;
    std::fill (std::begin (onsetClasses), std::end (onsetClasses), 0.0f);
    std::fill (std::begin (amplitudeRise), std::end (amplitudeRise), 0.0f);
    for (int n = 28; n <= 91; ++n)
    {
        onsetClasses[n] = onset[n];
        amplitudeRise[n] = rise[n];
    }
    next.count = 0;

    NoteHypothesis parents[maxParents];
    int parentCount = 0;
    SelectParents (parents, parentCount);

    stale = 0;
    for (int n = 28; n <= 91; ++n)
    {
        const float s = a.partialSum[n];
        if (amplitudeRise[n] < 0.3f || s < partialSumOf (a, n + 1) / neighbourRatio
            || s < partialSumOf (a, n - 1) / neighbourRatio)
            stale |= NoteBit (n);
    }

    assignments.Clear();
    for (int i = 0; i < parentCount; ++i)
        Expand (parents[i], next);

    // Only the children are carried over: nothing reads a list past its count.
    population.count = next.count;
    std::copy_n (next.hypotheses, next.count, population.hypotheses);
    if (population.count == 0)
    {
        // Every parent was rejected: start again from silence rather than stay without hypotheses.
        population.hypotheses[0] = emptyHypothesis (stepCounter);
        population.count = 1;
    }
    ++stepCounter;
}

void NonRealTimeFilter::Expand (const NoteHypothesis& parent, HypothesisList& list)
{
    PeakAnalysis& a = *analysis;
    const uint64_t d = parent.noteMask;
    const int held = NoteCount (d);
    auto evaluate = [&] (uint64_t mask) {
        EvaluateChildHypothesis (list, histories, stepCounter, d, mask, parent, a, mergeMode, 0, &assignments);
    };

    evaluate (d);

    // A parent without stale notes would be evaluated twice in a row with the same notes: the second child is
    // the first one to the bit, so the list, which holds a child of that mask at least as good by then, drops
    // it, and with it everything it would try. That holds where scores are ordered, so not where a child's score
    // could be a not-a-number (a not-a-number is never found no better): a parent score or a peak total that is
    // infinite or not a number.
    const uint64_t h = d & ~stale;
    const bool sameChildDropped = std::isfinite (parent.score) && std::isfinite (a.unmaskedPeakTotal);
    if ((h != d || ! sameChildDropped) && (NoteCount (h) <= 1 || tuning.IsPlayableChord (h)))
        evaluate (h);

    if (held == 1)
    {
        const int note = 28 + __builtin_ctzll (d);
        const int firstCandidate = candidates->empty() ? -1 : candidates->front().second;
        for (int moved : { note + 1, note - 1 })
            if (NoteBit (moved) != 0 && ! IsStale (moved)
                && (moved == a.firstSupportedNote || moved == firstCandidate))
                evaluate (NoteBit (moved));
    }

    auto addTo = [&] (uint64_t base) {
        if (NoteCount (base) >= polyphonyLimit)
            return;
        for (int i = 0; i < acceptedCount; ++i)
        {
            const int n = accepted[i].second;
            const uint64_t bit = NoteBit (n);
            if (bit == 0 || (d & bit) != 0)
                continue;
            const bool semitoneFromSingle = held == 1 && (d == NoteBit (n - 1) || d == NoteBit (n + 1));
            if (! semitoneFromSingle && ! (recentChange > 0.002f / (float) (held + 1)))
                continue;
            if (IsStale (n))
                continue;
            uint64_t w = (base | bit) & ~stale;
            if (NoteCount (w) >= 2 && ! tuning.IsPlayableChord (w))
            {
                const int letGo = outOfReachLetsGo ? NoteOutOfReachOf (parent, w, n) : 0;
                if (letGo == 0)
                    continue;
                w &= ~NoteBit (letGo);
            }
            if (IsNoteSupported (a, n, w & ~bit, false))
                evaluate (w & ~(NoteBit (n - 1) | NoteBit (n + 1)));
        }
    };
    if (held < polyphonyLimit)
    {
        addTo (d);
        return;
    }
    // A full set has room for a new string where it holds a lower note's partial: in a strum the partials of
    // the strings struck first fill the six places before the last strings sound. One such note makes room at
    // a time, so the new string is judged among the notes it will sound with: an octave string standing
    // between a chord string and a partial above it is an inner voice there, and with every partial let go at
    // once it stood as the top note over its lower octave, failed, and the set without it went on winning.
    for (int p = 28; p <= 91; ++p)
        if ((d & heldAsPartials & NoteBit (p)) != 0)
            addTo (d & ~NoteBit (p));
}

int NonRealTimeFilter::NoteOutOfReachOf (const NoteHypothesis& parent, uint64_t w, int n) const
{
    if (onsetClasses[n] < chord::outOfReachOnsetClass)
        return 0;
    // The fretted notes' span against the tuning's reach, as the playability test measures them.
    if (tuning.GetStringCount() == 0 || tuning.FrettedSpan (w) <= tuning.FrettedReach())
        return 0;
    // The note that goes: the longest sounding of those whose going leaves a playable set.
    int letGo = 0;
    for (int m = lowestMaskNote; m <= highestMaskNote; ++m)
    {
        const uint64_t rest = w & ~NoteBit (m);
        const uint8_t age = parent.ages[m - lowestMaskNote];
        if (m == n || (w & NoteBit (m)) == 0 || age < chord::framesBeforeOutOfReach
            || (NoteCount (rest) >= 2 && ! tuning.IsPlayableChord (rest)))
            continue;
        if (letGo == 0 || age > parent.ages[letGo - lowestMaskNote])
            letGo = m;
    }
    return letGo;
}

uint64_t NonRealTimeFilter::ChooseBest (uint8_t ages[92]) const
{
    std::fill (ages, ages + 92, uint8_t { 0 });
    if (population.count == 0)
        return 0;
    int chosen = 0;
    for (int i = 1; i < population.count; ++i)
        if (population.hypotheses[i].score > population.hypotheses[chosen].score)
            chosen = i;
    const NoteHypothesis& best = population.hypotheses[chosen];
    for (int i = 0; i < 64; ++i)
        ages[28 + i] = best.ages[i];
    return best.noteMask;
}

void NonRealTimeFilter::RestrictMasks (uint64_t keep)
{
    for (int i = 0; i < population.count; ++i)
    {
        NoteHypothesis& h = population.hypotheses[i];
        const uint64_t kept = h.noteMask & keep;
        if (kept == h.noteMask)
            continue;
        // The rows follow the notes of the mask in ascending order: move the kept notes' rows up.
        int row = 0;
        for (int n = 28; n <= 91; ++n)
        {
            const int from = h.RowOf (n);
            if (from < 0 || from >= NoteHypothesis::maxNotes)
                continue;
            if ((kept & NoteBit (n)) == 0)
            {
                h.ages[n - 28] = 0;
                continue;
            }
            if (from != row)
                std::copy (h.partials[from], h.partials[from] + 11, h.partials[row]);
            ++row;
        }
        for (; row < NoteHypothesis::maxNotes; ++row)
            std::fill (h.partials[row], h.partials[row] + 11, 0.0f);
        h.noteMask = kept;
    }
}

void NonRealTimeFilter::UpdateHoldOff (uint64_t mask, uint64_t previous, int32_t holdOff[92], bool single,
                                       uint8_t failed[92]) const
{
    if (analysis == nullptr)
        return;
    const PeakAnalysis& a = *analysis;

    int fresh[NoteHypothesis::maxNotes];
    const int count = notesOf (mask & ~previous, fresh);

    const auto fails = [&] (int n, uint8_t test, int32_t to) {
        raiseTo (holdOff[n], to);
        if (failed != nullptr)
            failed[n] |= test;
    };

    if (MaskPeakCoverage (a, mask) < 0.75f)
        for (int i = 0; i < count; ++i)
            fails (fresh[i], setCoverage, 1);

    for (int i = 0; i < count; ++i)
        if (UnexplainedDipRatio (a, fresh[i], mask) < 1.75f)
            fails (fresh[i], supportInSet, 1);

    // Peak shape: a partial should sit on top of its peak or on its flank falling away from the top.
    for (int i = 0; i < count; ++i)
    {
        const int n = fresh[i];
        int fitting = 0, counted = 0;
        for (int k = 1; k <= 11 && a.harmonicBins[n][k] != 0; ++k)
        {
            const int b = a.harmonicBins[n][k];
            ++counted;
            if (b < 0 || b >= PeakAnalysis::binCount || a.masked[b] != 0.0f)
                continue;
            const float pm2 = normAt (a, b - 2), pm1 = normAt (a, b - 1), p = normAt (a, b), pp1 = normAt (a, b + 1),
                        pp2 = normAt (a, b + 2);
            if ((pm1 >= p && p >= pp1) || (p > pm1 && p >= pp1 && pp1 >= pp2) || (p < pp1 && p <= pm1 && pm2 >= pm1))
                ++fitting;
        }
        if (counted > 0 && (float) fitting < 0.499f * (float) counted)
            fails (n, peakShape, 1);
    }

    if (! single)
    {
        // Against the peaks of the neighbouring regions: a note's partials should mostly stand above them.
        const int regions = (int) a.peaks.size();
        for (int i = 0; i < count; ++i)
        {
            const int n = fresh[i];
            int wins = 0, losses = 0;
            for (int k = 1; k <= 11; ++k)
            {
                const int b = a.harmonicBins[n][k];
                if (b <= 0 || b >= PeakAnalysis::binCount)
                    continue;
                const int r = a.peakOfBin[b];
                for (int other : { r + 1, r - 1 })
                {
                    if (other < 0 || other >= regions)
                        continue;
                    const int pb = a.peaks[(size_t) other];
                    if (pb < 0 || pb >= PeakAnalysis::binCount)
                        continue;
                    if (a.sqrtSpectrum[b] > a.sqrtSpectrum[pb])
                        ++wins;
                    else
                        ++losses;
                }
            }
            if (wins + losses > 0 && 2.0f * (float) wins / (float) (wins + losses) <= 0.9f)
                fails (n, neighbourPeaks, 2);
        }
    }

    // Floor: the note's partials should stand clearly above the spectral floor. A low string's upper
    // partials, a palm-muted one's all but its first few, lie under the floor in its first frames; but while
    // strings come in one after another the test keeps a low one from entering the output before its turn.
    for (int i = 0; i < count; ++i)
    {
        const int n = fresh[i];
        if (lowNotesPassTheFloorHoldOff && n < chord::floorHoldOffFrom && ! outputJustGrew)
            continue;
        int above = 0, below = 0;
        float largest = 0.0f;
        for (int k = 1; k <= 11 && a.harmonicBins[n][k] != 0; ++k)
        {
            const int b = a.harmonicBins[n][k];
            if (b < 0 || b >= PeakAnalysis::binCount)
                break;
            const float amp = a.cappedAmp[n][k];
            const float floorLevel = a.floor[b];
            const float ratio = floorLevel > 0.0f ? amp / floorLevel : (amp > 0.0f ? INFINITY : 0.0f);
            if (ratio > 1.33f)
                ++above;
            else
                ++below;
            largest = std::max (largest, ratio);
            if (largest > 1.2f && above >= 2 && above / 2 > below)
                break;
        }
        const bool clear = largest > 1.2f && 2.0f * (float) above / (float) (above + below) > 0.9f;
        if (! clear)
            fails (n, aboveFloor, 1);
    }
}

} // namespace strumvex
