#pragma once
// The evaluation of one child hypothesis that both note decision filters share: the child's notes take
// their partials from the frame, merged with what the parent carried forward; a note far weaker than the
// strongest is dropped and the rest evaluated instead; the child is scored by the peak amplitude its notes
// explain plus its parent's score and joins (or replaces the same mask in) the list; a note that stands
// well above what it carried forward may be evaluated once more as struck again. The filters differ in the
// rules below. Runs on the recogniser's worker thread; allocates nothing.

#include "recognition/NoteHistory.h"
#include "recognition/NoteHypothesis.h"
#include "recognition/PartialAssignment.h"
#include "recognition/PeakAnalysis.h"

#include <cstdint>

namespace strumvex
{

struct ChildRules
{
    int capacity = 6;            // the list's room
    bool minMergeWhenOld = true; // merge by minimum once a note is older than 9 frames (else by maximum)
    bool weakestBySum = true;    // a note's strength: the sum of its partials (else its strongest partial)
    float weakestFactor = 5.0f;  // the weakest note goes when the strongest exceeds it this many times
    bool shareOfTotal = false;   // score the explained share of the unmasked peak total (else the amplitude)
    bool tryReattack = true;
    float reattackRatio = 0.5f;         // merged partials below this share of the fresh ones: struck again
    float reattackRatioSingle = 0.5f;   // the same for a one-note mask
    bool relaxedSupport = false;        // the support test of a re-attacked note
    const NoteHistory* risen = nullptr; // when given, a re-attacked note must have risen recently
    bool reattackGrown = false;         // with risen: and its partials' amplitude sum exceeds that of 11 frames
                                        // before
    bool wholeSeries = false;           // a note explains its harmonics above the eleventh too
    bool seriesOfFullNotesOnly = false; // ... only when each of its eleven partials explains a tenth of its strongest
    // When given, the partial assignments of the analysis's masks, each worked out once.
    PartialAssignmentMemo* assignments = nullptr;
};

/** Evaluates mask as a child of parent into list[0 .. count), count at most rules.capacity. */
void EvaluateChild (NoteHypothesis* list, int32_t& count, const ChildRules& rules, int32_t frameNumber,
                    uint64_t parentMask, uint64_t mask, const NoteHypothesis& parent, PeakAnalysis& analysis,
                    int reattackedNote);

} // namespace strumvex
