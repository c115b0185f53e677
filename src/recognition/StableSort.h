#pragma once
// A stable sort for the short lists of one analysed frame (a few dozen entries at most). Unlike
// std::stable_sort it never asks for a temporary buffer, so it allocates nothing on the worker thread.

#include <cstddef>

namespace strumvex
{

/** Sorts [first, last) by comp, keeping the order of equal elements. */
template <typename T, typename Compare>
void StableSortSmall(T* first, T* last, Compare comp)
{
    const std::ptrdiff_t count = last - first;
    for (std::ptrdiff_t i = 1; i < count; ++i)
    {
        T value = first[i];
        std::ptrdiff_t j = i;
        for (; j > 0 && comp(value, first[j - 1]); --j)
            first[j] = first[j - 1];
        first[j] = value;
    }
}

} // namespace strumvex
