#include "recognition/MonophonicFilter.h"

#include "recognition/HarmonicFeatures.h"
#include "recognition/HypothesisEvaluation.h"
#include "recognition/NoteSupport.h"
#include "recognition/StableSort.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{

namespace
{
void raise (int32_t& counter)
{
    if (counter < 2)
        counter = 1;
}
} // namespace

bool HoldsPartialOf (int note, uint64_t mask)
{
    for (int k = 2; k <= 8; ++k)
    {
        const int partial = note + (int) std::lround (12.0 * std::log2 ((double) k));
        if (partial <= 91 && mask == NoteBit (partial))
            return true;
    }
    return false;
}

void EvaluateMonoHypothesis (HypothesisFrame& frame, int32_t frameNumber, uint64_t parentMask, uint64_t mask,
                             const NoteHypothesis& parent, PeakAnalysis& a, bool quiet, int reattackedNote)
{
    ChildRules rules;
    rules.capacity = HypothesisFrame::capacity;
    rules.tryReattack = ! quiet;
    // One voice: the partials of a bright low note above its eleventh are its own, not other notes'.
    rules.wholeSeries = true;
    EvaluateChild (frame.hypotheses, frame.count, rules, frameNumber, parentMask, mask, parent, a, reattackedNote);
}

MonophonicFilter::MonophonicFilter() : history ((size_t) historyLength)
{
    for (auto& frame : history)
    {
        frame.count = 1;
        frame.hypotheses[0] = NoteHypothesis {};
        frame.hypotheses[0].score = 1.0;
    }
}

void MonophonicFilter::Decide (PeakAnalysis& a, const std::vector<std::pair<float, int32_t>>& candidateList,
                               const std::pair<int32_t, float>*, int, const float heldOnset[92],
                               const float decayRatio[92], int, bool quiet)
{
    analysis = &a;
    candidates = &candidateList;
    std::fill (std::begin (onsetCopy), std::end (onsetCopy), 0.0f);
    std::fill (std::begin (ratioCopy), std::end (ratioCopy), 0.0f);
    for (int n = 28; n <= 91; ++n)
    {
        onsetCopy[n] = heldOnset[n];
        ratioCopy[n] = decayRatio[n];
    }

    HypothesisFrame frame;
    for (const auto& [score, note] : candidateList)
        if (note >= 28 && note <= 91)
            frame.candidateScore[note - 28] = score;

    HypothesisFrame& previous = history[(size_t) newest];
    StableSortSmall (previous.hypotheses, previous.hypotheses + previous.count, HypothesisScoreGreater);
    previous.count = 1;
    const NoteHypothesis best = previous.hypotheses[0];

    implausible = 0;
    for (int n = 28; n <= 91; ++n)
    {
        const float s = a.partialSum[n];
        if (ratioCopy[n] < 0.4f || s < 0.5f * partialSumOf (a, n + 1) || s < 0.5f * partialSumOf (a, n - 1))
            implausible |= NoteBit (n);
    }

    Evaluate (frame, best, implausible, quiet);

    newest = (newest + 1) % historyLength;
    history[(size_t) newest] = frame;
    ++frameCounter;
}

void MonophonicFilter::Evaluate (HypothesisFrame& frame, const NoteHypothesis& best, uint64_t implausible,
                                 bool quiet)
{
    PeakAnalysis& a = *analysis;
    const uint64_t M = best.noteMask;
    // A child evaluated again straight after itself, by the same rules, is the same child to the bit, which the
    // list drops as no better than itself, so it is evaluated once. That holds where scores are ordered: the
    // parent's score is finite (the explained amplitude added to it is never a not-a-number).
    const bool againDropped = std::isfinite (best.score);
    const uint64_t plausible = M & ~implausible;
    EvaluateMonoHypothesis (frame, frameCounter, M, 0, best, a, quiet);
    if (plausible != 0 || ! againDropped)
        EvaluateMonoHypothesis (frame, frameCounter, M, plausible, best, a, quiet);
    if (quiet || candidates->empty())
        return;
    const int note = candidates->front().second;
    // A decided note kept out of the output is no sounding note yet: a candidate whose series holds it
    // is weighed against it even where the support test turns that candidate down. Past a quiet frame the
    // evaluation above ran by these rules too.
    const bool underHeldOut = (heldOut & M) != 0 && HoldsPartialOf (note, M);
    if (NoteBit (note) != 0 && (underHeldOut || IsNoteSupported (a, note, 0, false))
        && ((NoteBit (note) & ~implausible) != plausible || ! againDropped))
        EvaluateMonoHypothesis (frame, frameCounter, M, NoteBit (note) & ~implausible, best, a, false);
    if ((heldOut & M) == 0 || underHeldOut)
        return;
    // Nor need that candidate lead: its upper partials take turns at the head of the list while it rises.
    const float close = kHeldOutFundamentalShare * candidates->front().first;
    for (size_t i = 1; i < candidates->size() && (*candidates)[i].first >= close; ++i)
    {
        const int lower = (*candidates)[i].second;
        if (NoteBit (lower) != 0 && HoldsPartialOf (lower, M) && IsNoteSupported (a, lower, 0, false))
        {
            EvaluateMonoHypothesis (frame, frameCounter, M, NoteBit (lower) & ~implausible, best, a, false);
            return;
        }
    }
}

int MonophonicFilter::Selected() const
{
    const HypothesisFrame& frame = history[(size_t) newest];
    int chosen = 0;
    for (int i = 1; i < frame.count; ++i)
        if (frame.hypotheses[i].score > frame.hypotheses[chosen].score)
            chosen = i;
    return chosen;
}

void MonophonicFilter::SetSelectedAge (int note, uint8_t age)
{
    if (note >= 28 && note <= 91)
        history[(size_t) newest].hypotheses[Selected()].ages[note - 28] = age;
}

void MonophonicFilter::SelectMask (uint64_t& mask, uint8_t ages[92], float partialRows[92][12]) const
{
    const NoteHypothesis& h = history[(size_t) newest].hypotheses[Selected()];

    mask = h.noteMask;
    std::fill (ages, ages + 28, uint8_t { 0 });
    for (int i = 0; i < 64; ++i)
        ages[28 + i] = h.ages[i];
    for (int n = 28; n <= 91; ++n)
        std::fill (partialRows[n], partialRows[n] + 12, 0.0f);
    int row = 0;
    for (int n = 28; n <= 91 && row < NoteHypothesis::maxNotes; ++n)
        if (mask & NoteBit (n))
        {
            std::copy (h.partials[row], h.partials[row] + 11, partialRows[n] + 1);
            ++row;
        }
}

void MonophonicFilter::UpdateSuppression (uint64_t decided, uint64_t previousDecided, int32_t counters[92]) const
{
    if (analysis == nullptr)
        return;
    const PeakAnalysis& a = *analysis;

    int fresh[NoteHypothesis::maxNotes];
    int count = 0;
    for (int n = 28; n <= 91 && count < NoteHypothesis::maxNotes; ++n)
        if ((decided & NoteBit (n)) && ! (previousDecided & NoteBit (n)))
            fresh[count++] = n;

    if (MaskPeakCoverage (a, decided) < 0.75f)
        for (int i = 0; i < count; ++i)
            raise (counters[fresh[i]]);

    for (int i = 0; i < count; ++i)
        if (UnexplainedDipRatio (a, fresh[i], decided) < 1.75f)
            raise (counters[fresh[i]]);

    for (int i = 0; i < count; ++i)
    {
        const int n = fresh[i];
        int good = 0, bad = 0;
        for (int k = 1; k <= 11 && a.harmonicBins[n][k] != 0; ++k)
        {
            const int b = a.harmonicBins[n][k];
            const float p = normAt (a, b);
            const bool peakShaped = (p >= normAt (a, b + 1) && (normAt (a, b - 1) >= p || normAt (a, b + 1) >= normAt (a, b + 2)))
                                    || (p < normAt (a, b + 1) && normAt (a, b - 1) >= p && normAt (a, b - 2) >= normAt (a, b - 1));
            const bool unmasked = b >= 0 && b < PeakAnalysis::binCount && a.masked[b] == 0.0f;
            if (unmasked && peakShaped)
                ++good;
            else
                ++bad;
        }
        if ((float) good / (float) (good + bad) < 0.499f)
            raise (counters[n]);
    }
}

} // namespace strumvex
