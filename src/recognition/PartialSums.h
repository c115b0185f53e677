#pragma once
// Each note's sums of per-bin tables over its partials' bins, the per-note partial sums the guitar recognisers
// keep from frame to frame. Runs on the recogniser's worker thread; no allocation.

#include "dsp/SignalHelpers.h"
#include "recognition/NoteRange.h"

#include <cstdint>

namespace strumvex
{

/** The tables NotePartialSums adds at most. */
constexpr int maxPartialSumTables = 4;

/** For the notes n from 28 to 91 and each of the first tableCount tables (at most maxPartialSumTables), writes to
    sums[t][n - 28] the sum of tables[t][bins[n][k]] over the partials k from 1 to 11 whose bin is not 0, added
    in the partials' order from 0 (a note without such a partial sums to 0). A table is read only at those bins
    (each below 1024). width widest sums eight notes side by side through gathers where the processor has
    AVX2; each note's sum goes through the same additions either way. */
void NotePartialSums (const int32_t (&bins)[92][12], const float* const* tables, int tableCount, float (*sums)[maskNotes],
                      SumLanes width = SumLanes::widest);

/** The log-compressed spectrum at the bins of the notes' partials 1 to 11 (rows 28 to 91 of bins), each worked
    out once: LogCompressed(spectrum[b]) at every such bin b, the other entries left as they were. */
void LogCompressPartialBins (const int32_t (&bins)[92][12], const float* spectrum, float (&logs)[1024]);

} // namespace strumvex
