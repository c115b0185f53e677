/*
 * Adds up, for each note, what several per-bin tables hold at the bins of its partials, and works
 * out log-compressed magnitudes at those same bins. NotePartialSums bounds the table count, then
 * hands the whole job to the gathered loop or the one-by-one loop; both add in rising partial
 * order, so their rounding agrees. LogCompressPartialBins fills an array indexed by bin, the
 * layout the sums expect of a table. Bin 0 stands for an absent partial throughout, and nothing is
 * kept between calls.
 */
#include "recognition/PartialSums.h"

#include "dsp/ProcessorFeatures.h"
#include "recognition/NoteRange.h"

#include <algorithm>

#if STRUMVEX_CAN_TARGET_AVX
#include <immintrin.h>
#endif

namespace strumvex
{

namespace
{
constexpr int lastPartial = 11;

void partialSumsOneByOne (const int32_t (&bins)[92][12], const float* const* tables, int tableCount, float (*sums)[maskNotes])
{
    for (int n = lowestMaskNote; n <= highestMaskNote; ++n)
    {
        const int32_t* b = bins[n];
        float sum[maxPartialSumTables] = {};
        for (int k = 1; k <= lastPartial; ++k)
        {
            if (b[k] == 0)
                continue;
            for (int t = 0; t < tableCount; ++t)
                sum[t] += tables[t][b[k]];
        }
        for (int t = 0; t < tableCount; ++t)
            sums[t][n - lowestMaskNote] = sum[t];
    }
}

#if STRUMVEX_CAN_TARGET_AVX
// Eight notes a step: each partial's eight bins in one gather, each table's values at them in one gather of the
// lanes whose bin is not 0. A lane without the partial adds +0, which leaves its sum as it is: the sums start at
// +0 and never become -0.
template <int Tables>
STRUMVEX_AVX2_TARGET void partialSumsGathered (const int32_t (&bins)[92][12], const float* const* tables, float (*sums)[maskNotes])
{
    // Offsets in ints from one note's row to those of the next seven, a row being 12 entries: with
    // n = 28 and k = 2, lane 3 reads bins[31][2], 36 ints on.
    const __m256i rows = _mm256_setr_epi32 (0, 12, 24, 36, 48, 60, 72, 84);
    // Notes 28 to 91 fill exactly eight steps, the last starting at 84, so no gather or store
    // passes row 91.
    for (int n = lowestMaskNote; n <= highestMaskNote; n += 8)
    {
        __m256 sum[Tables];
        for (int t = 0; t < Tables; ++t)
            sum[t] = _mm256_setzero_ps();
        for (int k = 1; k <= lastPartial; ++k)
        {
            const __m256i b = _mm256_i32gather_epi32 (&bins[n][k], rows, 4);
            // The masked gather loads a lane only where its mask's sign bit is set, so the
            // comparison with 0 is inverted.
            const __m256 present = _mm256_castsi256_ps (
                _mm256_xor_si256 (_mm256_cmpeq_epi32 (b, _mm256_setzero_si256()), _mm256_set1_epi32 (-1)));
            for (int t = 0; t < Tables; ++t)
                sum[t] = _mm256_add_ps (sum[t], _mm256_mask_i32gather_ps (_mm256_setzero_ps(), tables[t], b, present, 4));
        }
        for (int t = 0; t < Tables; ++t)
            _mm256_storeu_ps (sums[t] + (n - lowestMaskNote), sum[t]);
    }
}
#endif
} // namespace

void NotePartialSums (const int32_t (&bins)[92][12], const float* const* tables, int tableCount, float (*sums)[maskNotes],
                      SumLanes width)
{
    // The one-by-one loop's local sums have room for four tables only; a count of 6 becomes 4, and
    // a negative one becomes 0, which writes nothing.
    tableCount = std::clamp (tableCount, 0, maxPartialSumTables);
#if STRUMVEX_CAN_TARGET_AVX
    if (width == SumLanes::widest && ProcessorHasAvx2())
    {
        switch (tableCount)
        {
            case 1: return partialSumsGathered<1> (bins, tables, sums);
            case 2: return partialSumsGathered<2> (bins, tables, sums);
            case 3: return partialSumsGathered<3> (bins, tables, sums);
            case 4: return partialSumsGathered<4> (bins, tables, sums);
            // Only a count of 0 gets here after the clamp.
            default: return;
        }
    }
#endif
    partialSumsOneByOne (bins, tables, tableCount, sums);
}

void LogCompressPartialBins (const int32_t (&bins)[92][12], const float* spectrum, float (&logs)[1024])
{
    bool taken[1024] {};
    for (int n = lowestMaskNote; n <= highestMaskNote; ++n)
        for (int k = 1; k <= lastPartial; ++k)
        {
            const int b = bins[n][k];
            // Different notes' partials often share a bin, so the flag spares repeated logarithms.
            if (b != 0 && ! taken[b])
            {
                taken[b] = true;
                logs[b] = LogCompressed (spectrum[b]);
            }
        }
}

} // namespace strumvex
