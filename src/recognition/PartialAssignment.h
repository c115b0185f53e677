#pragma once
// Shares one frame's spectral peaks among the notes of a decided set: each note claims the peak regions of
// its partials, the lower notes last so that they keep the regions they share with higher ones, and each
// note gets the bins of the partials it owns and an amplitude per partial, limited by a straight-line
// envelope between its owned partials so that a partial in a foreign region cannot lend the note its
// neighbour's level. Runs on the recogniser's worker thread; no allocation.

#include "recognition/NoteHypothesis.h"
#include "recognition/PeakAnalysis.h"

#include <cstdint>

namespace strumvex
{

/** For the notes of mask (the six highest when it holds more), writes partial bins and amplitudes of
    partials 1 to 11 into rows 28 to 91 of the outputs; every other row of those notes is cleared. */
void AssignPartialsToNotes (const PeakAnalysis& analysis, uint64_t mask, int32_t bins[92][12], float amps[92][12]);
/** The same for a caller that reads only the rows of the notes of mask: only those rows are written (the rows
    of notes of mask beyond the six are cleared), the others are left as they were. */
void AssignPartialsToMaskNotes (const PeakAnalysis& analysis, uint64_t mask, int32_t bins[92][12], float amps[92][12]);

/** AssignPartialsToMaskNotes for the masks of one analysis, each worked out once: a mask asked again gets the
    rows the first assignment wrote for its notes. Clear before the analysis changes. Masks of more than six notes,
    and those past the capacity, are assigned anew each time. No allocation. */
class PartialAssignmentMemo
{
public:
    static constexpr int capacity = 32;

    void Clear() { count = 0; }
    void Assign (const PeakAnalysis& analysis, uint64_t mask, int32_t bins[92][12], float amps[92][12]);

private:
    struct Entry
    {
        uint64_t mask = 0;
        int32_t bins[NoteHypothesis::maxNotes][12];
        float amps[NoteHypothesis::maxNotes][12];
    };
    Entry entries[capacity];
    int count = 0;
};

} // namespace strumvex
