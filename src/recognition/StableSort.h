#pragma once
// A stable sort for the short lists of one analysed frame (a few dozen entries at most). Unlike
// std::stable_sort it never asks for a temporary buffer, so it allocates nothing on the worker thread.

#include <utility>

namespace strumvex
{

/** Sorts [first, last) by comp, keeping the order of equal elements. */
template <typename T, typename Compare>
void StableSortSmall(T* first, T* last, Compare comp)
{
    for (T* i = first + 1; i < last; ++i)
    {
        T value = std::move(*i);
        T* j = i;
        for (; j > first && comp(value, *(j - 1)); --j)
            *j = std::move(*(j - 1));
        *j = std::move(value);
    }
}

} // namespace strumvex
