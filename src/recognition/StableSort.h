#pragma once
// A stable sort for the short lists of one analysed frame (a few dozen entries at most). Unlike
// std::stable_sort it never asks for a temporary buffer, so it allocates nothing on the worker thread.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

#include "dsp/ProcessorFeatures.h"
#include "dsp/SignalHelpers.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if STRUMVEX_CAN_TARGET_AVX
#include <immintrin.h>
#endif

namespace strumvex
{

/** Sorts [first, last) by comp, keeping the order of equal elements. */
template <typename T, typename Compare>
void StableSortSmall (T* first, T* last, Compare comp)
{
    const std::ptrdiff_t count = last - first;
    for (std::ptrdiff_t i = 1; i < count; ++i)
    {
        T value = first[i];
        std::ptrdiff_t j = i;
        for (; j > 0 && comp (value, first[j - 1]); --j)
            first[j] = first[j - 1];
        first[j] = value;
    }
}

#if STRUMVEX_CAN_TARGET_AVX
/** SortByScoreDescending's places of a list without a not-a-number, its scores padded with minus infinity to 64:
    the scores above each entry's counted eight a comparison over all 64. */
STRUMVEX_AVX2_TARGET inline void placeByScoreAvx2 (const float* score, int count, const std::pair<float, int32_t>* entries,
                                                   std::pair<float, int32_t>* sorted)
{
    // All 64 scores, held in registers from one entry to the next (the padding is above nothing).
    __m256 scores[8];
    for (int j = 0; j < 8; ++j)
        scores[j] = _mm256_loadu_ps (score + 8 * j);
    int placedAt[64] = {};
    for (int i = 0; i < count; ++i)
    {
        const __m256 level = _mm256_set1_ps (score[i]);
        __m256i above = _mm256_setzero_si256();
        for (const __m256 other : scores)
            above = _mm256_sub_epi32 (above, _mm256_castps_si256 (_mm256_cmp_ps (other, level, _CMP_GT_OQ)));
        __m128i sum = _mm_add_epi32 (_mm256_castsi256_si128 (above), _mm256_extracti128_si256 (above, 1));
        sum = _mm_add_epi32 (sum, _mm_shuffle_epi32 (sum, _MM_SHUFFLE (1, 0, 3, 2)));
        sum = _mm_add_epi32 (sum, _mm_shuffle_epi32 (sum, _MM_SHUFFLE (2, 3, 0, 1)));
        const int higher = _mm_cvtsi128_si32 (sum);
        sorted[higher + placedAt[higher]++] = entries[i];
    }
}
#endif

/** Sorts up to 64 scored entries by descending score, keeping the order of equal scores: the order
    StableSortSmall gives with x.first > y.first. Each entry goes straight to its place, the number of
    entries scoring more plus the earlier ones scoring the same, which compares without branches. A score
    that is not a number compares false both ways, so the insertion sort leaves it where it is and moves
    nothing past it; the rare list holding one takes the insertion sort. width widest counts eight scores a
    comparison where the processor has AVX2, four four (the same order either way). */
inline void SortByScoreDescending (std::pair<float, int32_t>* entries, int count, SumLanes width = SumLanes::widest)
{
    constexpr int maxCount = 64;
    assert (count >= 0 && count <= maxCount);
    (void) width;
    float score[maxCount];
    bool unordered = false;
    for (int i = 0; i < count; ++i)
    {
        score[i] = entries[i].first;
        unordered |= score[i] != score[i];
    }
    if (unordered)
    {
        StableSortSmall (entries, entries + count,
                         [] (const auto& x, const auto& y) { return x.first > y.first; });
        return;
    }
    std::pair<float, int32_t> sorted[maxCount];
#if defined(__SSE2__)
    // The scores above each entry's, four a comparison (the list padded with minus infinity, which is above
    // nothing). Equal scores, and only they, have as many above them, so the entries of one score take the
    // places from that count on in their own order: the earlier ones scoring the same go first.
    for (int i = count; i < maxCount; ++i)
        score[i] = -std::numeric_limits<float>::infinity();
#if STRUMVEX_CAN_TARGET_AVX
    if (width == SumLanes::widest && ProcessorHasAvx2())
    {
        placeByScoreAvx2 (score, count, entries, sorted);
        for (int i = 0; i < count; ++i)
            entries[i] = sorted[i];
        return;
    }
#endif
    const int padded = (count + 3) & ~3;
    int placedAt[maxCount] = {};
    for (int i = 0; i < count; ++i)
    {
        const __m128 level = _mm_set1_ps (score[i]);
        __m128i above = _mm_setzero_si128();
        for (int j = 0; j < padded; j += 4)
            above = _mm_sub_epi32 (above, _mm_castps_si128 (_mm_cmpgt_ps (_mm_loadu_ps (score + j), level)));
        above = _mm_add_epi32 (above, _mm_shuffle_epi32 (above, _MM_SHUFFLE (1, 0, 3, 2)));
        above = _mm_add_epi32 (above, _mm_shuffle_epi32 (above, _MM_SHUFFLE (2, 3, 0, 1)));
        const int higher = _mm_cvtsi128_si32 (above);
        sorted[higher + placedAt[higher]++] = entries[i];
    }
#else
    for (int i = 0; i < count; ++i)
    {
        const float s = score[i];
        int place = 0;
        for (int j = 0; j < i; ++j)
            place += score[j] >= s ? 1 : 0;
        for (int j = i + 1; j < count; ++j)
            place += score[j] > s ? 1 : 0;
        sorted[place] = entries[i];
    }
#endif
    for (int i = 0; i < count; ++i)
        entries[i] = sorted[i];
}

} // namespace strumvex
