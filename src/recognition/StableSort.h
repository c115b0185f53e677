#pragma once
// A stable sort for the short lists of one analysed frame (a few dozen entries at most). Unlike
// std::stable_sort it never asks for a temporary buffer, so it allocates nothing on the worker thread.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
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

/** Sorts up to 64 scored entries by descending score, keeping the order of equal scores: the order
    StableSortSmall gives with x.first > y.first. Each entry goes straight to its place, the number of
    entries scoring more plus the earlier ones scoring the same, which compares without branches. A score
    that is not a number compares false both ways, so the insertion sort leaves it where it is and moves
    nothing past it; the rare list holding one takes the insertion sort. */
inline void SortByScoreDescending (std::pair<float, int32_t>* entries, int count)
{
    constexpr int maxCount = 64;
    assert (count >= 0 && count <= maxCount);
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
    // Four scores a comparison: the earlier entries scoring at least as much, four at a time as far as whole
    // fours go, the rest of them one by one, and every later one scoring more (the entry itself never does). The
    // list is padded with minus infinity, which scores more than nothing.
    for (int i = count; i < maxCount; ++i)
        score[i] = -std::numeric_limits<float>::infinity();
    const int padded = (count + 3) & ~3;
    for (int i = 0; i < count; ++i)
    {
        const float s = score[i];
        const __m128 level = _mm_set1_ps (s);
        __m128i counted = _mm_setzero_si128();
        const int wholeBefore = i & ~3;
        int j = 0;
        for (; j < wholeBefore; j += 4)
            counted = _mm_sub_epi32 (counted, _mm_castps_si128 (_mm_cmpge_ps (_mm_loadu_ps (score + j), level)));
        for (; j < padded; j += 4)
            counted = _mm_sub_epi32 (counted, _mm_castps_si128 (_mm_cmpgt_ps (_mm_loadu_ps (score + j), level)));
        counted = _mm_add_epi32 (counted, _mm_shuffle_epi32 (counted, _MM_SHUFFLE (1, 0, 3, 2)));
        counted = _mm_add_epi32 (counted, _mm_shuffle_epi32 (counted, _MM_SHUFFLE (2, 3, 0, 1)));
        int place = _mm_cvtsi128_si32 (counted);
        for (int k = wholeBefore; k < i; ++k)
            place += score[k] == s ? 1 : 0;
        sorted[place] = entries[i];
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
