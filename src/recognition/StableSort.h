#pragma once
// A stable sort for the short lists of one analysed frame (a few dozen entries at most). Unlike
// std::stable_sort it never asks for a temporary buffer, so it allocates nothing on the worker thread.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <utility>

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
    for (int i = 0; i < count; ++i)
        entries[i] = sorted[i];
}

} // namespace strumvex
