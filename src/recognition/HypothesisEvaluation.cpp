#include "recognition/HypothesisEvaluation.h"

#include "recognition/NoteSupport.h"
#include "recognition/OnsetChecks.h"
#include "recognition/PartialAssignment.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{

namespace
{
/** The peak amplitude that notes[0 .. count) explain with their partial rows: per peak region the largest,
    over the unmasked partials lying in it, of the partial's capped amplitude, the sharpened spectrum at its
    bin and its row amplitude, summed over the regions. With wholeSeries a note also explains the regions of
    its harmonics above the eleventh, up to the strongest of its eleven explained partials; with
    fullNotesOnly only a note whose eleven partials each explain a tenth of its strongest does so (a note
    below a chord whose series the chord's notes fill only in part does not take the chord's upper peaks). */
double explainedPeakAmplitude (const PeakAnalysis& a, const int* notes, int count, const float (*rows)[11],
                               bool wholeSeries, bool fullNotesOnly)
{
    float explained[PeakAnalysis::maxPeaks] = {};
    const int regions = std::min ((int) a.peaks.size(), (int) PeakAnalysis::maxPeaks);
    auto regionOf = [&] (int b) {
        if (b <= 0 || b >= PeakAnalysis::binCount || a.masked[b] != 0.0f)
            return -1;
        const int r = a.peakOfBin[b];
        return r >= 0 && r < regions ? r : -1;
    };
    for (int i = 0; i < count; ++i)
    {
        const int n = notes[i];
        float strongest = 0.0f;
        float values[11] = {};
        for (int k = 1; k <= 11; ++k)
        {
            const int b = a.harmonicBins[n][k];
            const int r = regionOf (b);
            if (r < 0)
                continue;
            values[k - 1] = std::min ({ a.cappedAmp[n][k], a.normSpectrum[b], rows[i][k - 1] });
            explained[r] = std::max (explained[r], values[k - 1]);
            strongest = std::max (strongest, std::min (a.cappedAmp[n][k], rows[i][k - 1]));
        }
        const float f0 = a.fundamentalBin[n];
        if (! wholeSeries || ! (f0 > 0.0f))
            continue;
        const float largest = *std::max_element (values, values + 11);
        if (fullNotesOnly && std::any_of (values, values + 11, [largest] (float v) { return ! (v > 0.1f * largest); }))
            continue;
        for (int k = 12;; ++k)
        {
            const int b = (int) std::floor ((float) k * f0 + 0.5f);
            if (b >= PeakAnalysis::binCount)
                break;
            const int r = regionOf (b);
            if (r >= 0)
                explained[r] = std::max (explained[r], std::min (strongest, a.normSpectrum[b]));
        }
    }
    double sum = 0.0;
    for (int r = 0; r < regions; ++r)
        sum += explained[r];
    return sum;
}

// A re-attacked note's rise. A string struck again also lifts its partials above what they held 11 frames
// before; in the long decay of a chord a slow rise over a few frames is the beating of neighbouring partials.
bool HasRisen (const NoteHistory& h, int n, bool grown)
{
    return RecentRise (h, n) && (! grown || h.history3.at (n, 0) / h.history3.at (n, 11) > 1.0f);
}
} // namespace

void EvaluateChild (NoteHypothesis* list, int32_t& listCount, const ChildRules& rules, int32_t frameNumber,
                    uint64_t parentMask, uint64_t mask, const NoteHypothesis& parent, PeakAnalysis& a,
                    int reattackedNote)
{
    if (listCount >= rules.capacity)
        return;

    NoteHypothesis child;
    NoteHypothesis::Init (child, frameNumber, parentMask, mask, 0.0, parent.ages);
    if (reattackedNote > 0 && (mask & NoteBit (reattackedNote)))
        child.ages[reattackedNote - 28] = 3;

    // Only the rows of the child's notes are read below.
    int32_t bins[92][12];
    float fresh[92][12];
    if (rules.assignments != nullptr)
        rules.assignments->Assign (a, mask, bins, fresh);
    else
        AssignPartialsToMaskNotes (a, mask, bins, fresh);

    int notes[NoteHypothesis::maxNotes];
    int count = 0;
    for (int n = 28; n <= 91 && count < NoteHypothesis::maxNotes; ++n)
        if (mask & NoteBit (n))
            notes[count++] = n;

    float strength[NoteHypothesis::maxNotes] = {};
    for (int i = 0; i < count; ++i)
    {
        const int n = notes[i];
        float* row = child.partials[i];
        std::copy (fresh[n] + 1, fresh[n] + 12, row);
        if (rules.minMergeWhenOld && child.ages[n - 28] > 9)
            parent.MergePartialsMin (n, row);
        else
            parent.MergePartialsMax (n, row);
        if (rules.weakestBySum)
            for (int k = 0; k < 11; ++k)
                strength[i] += row[k];
        else
            strength[i] = std::max (0.0f, *std::max_element (row, row + 11));
    }

    if (count > 0)
    {
        int weakest = 0;
        float strongest = strength[0];
        for (int i = 1; i < count; ++i)
        {
            if (strength[i] < strength[weakest])
                weakest = i;
            strongest = std::max (strongest, strength[i]);
        }
        if (strongest > rules.weakestFactor * strength[weakest])
        {
            EvaluateChild (list, listCount, rules, frameNumber, parentMask, mask & ~NoteBit (notes[weakest]), parent,
                           a, 0);
            return;
        }
    }

    const double sum = explainedPeakAmplitude (a, notes, count, child.partials, rules.wholeSeries,
                                               rules.seriesOfFullNotesOnly);
    float total = a.unmaskedPeakTotal;
    if (total <= 0.0f)
        total = 0.01f;
    const double gain = rules.shareOfTotal ? sum / total : sum;
    child.score = (total > 0.00001f ? gain : 0.0) + parent.score;

    bool merged = false;
    for (int i = 0; i < listCount; ++i)
        if (list[i].noteMask == mask)
        {
            if (child.score <= list[i].score)
                return;
            list[i] = child;
            merged = true;
            break;
        }
    if (! merged)
        list[listCount++] = child;

    if (reattackedNote != 0 || ! rules.tryReattack)
        return;

    // A note struck again while it sounded: its partials stand well above what it carried forward.
    int youngest = -1;
    for (int i = 0; i < count; ++i)
    {
        const uint8_t age = child.ages[notes[i] - 28];
        if (age != 0 && (youngest < 0 || age < child.ages[youngest - 28]))
            youngest = notes[i];
    }
    if (youngest < 0 || child.ages[youngest - 28] < 2)
        return;
    const float ratio = count == 1 ? rules.reattackRatioSingle : rules.reattackRatio;
    for (int i = 0; i < count; ++i)
    {
        const int n = notes[i];
        float mergedSum = 0.0f, freshSum = 0.0f;
        for (int k = 1; k <= 11; ++k)
            if (bins[n][k] != 0)
            {
                mergedSum += child.partials[i][k - 1];
                freshSum += fresh[n][k];
            }
        if (mergedSum < ratio * freshSum && (rules.risen == nullptr || HasRisen (*rules.risen, n, rules.reattackGrown))
            && IsNoteSupported (a, n, mask & ~NoteBit (n), rules.relaxedSupport))
            EvaluateChild (list, listCount, rules, frameNumber, parentMask, mask, parent, a, n);
    }
}

} // namespace strumvex
