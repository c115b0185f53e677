#pragma once
// Moving a fixed history of the newest values (newest last) on by a block. A history whose values are
// all alike stays as it is when the block brings more of the same value, so its move is skipped: a
// silent chain or an untouched controller costs no copy. Audio thread; no allocation.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace strumvex
{
namespace detail
{
// The run of values alike at the end of a history that took the n values and was not steady before
// (alike: how many leading new values equal its newest one).
inline void StepSteady (const float* values, int n, int alike, int size, int& steady)
{
    if (alike == n)
    {
        steady = std::min (size, steady + n);
        return;
    }
    const uint32_t last = std::bit_cast<uint32_t> (values[n - 1]);
    int run = 1;
    while (run < n && std::bit_cast<uint32_t> (values[n - 1 - run]) == last)
        ++run;
    steady = run;
}

// How many leading values equal newest bit for bit.
inline int LeadingAlike (const float* values, int n, float newest)
{
    const uint32_t bits = std::bit_cast<uint32_t> (newest);
    int alike = 0;
    while (alike < n && std::bit_cast<uint32_t> (values[alike]) == bits)
        ++alike;
    return alike;
}
} // namespace detail

// `steady` belongs to the history: how many of its newest values equal the newest one bit for bit (at
// most size). A history that starts all zeros starts with steady = size.
inline void PushBlockHistory (float* history, int size, const float* values, int count, int& steady)
{
    const int n = std::clamp (count, 0, size);
    if (n == 0)
        return;
    values += count - n; // a block longer than the history leaves only its newest values
    const int alike = detail::LeadingAlike (values, n, history[size - 1]);
    if (alike == n && steady >= size)
        return;
    std::memmove (history, history + n, sizeof (float) * (size_t) (size - n));
    std::memcpy (history + size - n, values, sizeof (float) * (size_t) n);
    detail::StepSteady (values, n, alike, size, steady);
}

// The same history kept as a ring of 2 * size floats that holds every value twice, size apart: the
// history, oldest first, reads as the one array ring + start, and a block writes only its own values
// (into the oldest places and their twins) instead of moving the whole history. `start` (0 at first,
// with the ring all zeros and steady = size) and `steady` belong to the ring.
inline void PushBlockRing (float* ring, int size, int& start, const float* values, int count, int& steady)
{
    const int n = std::clamp (count, 0, size);
    if (n == 0)
        return;
    values += count - n;
    const int alike = detail::LeadingAlike (values, n, ring[start + size - 1]);
    if (alike == n && steady >= size)
        return;
    const int first = std::min (n, size - start); // up to the ring's end, the rest from its beginning
    std::memcpy (ring + start, values, sizeof (float) * (size_t) first);
    std::memcpy (ring + start + size, values, sizeof (float) * (size_t) first);
    std::memcpy (ring, values + first, sizeof (float) * (size_t) (n - first));
    std::memcpy (ring + size, values + first, sizeof (float) * (size_t) (n - first));
    start = (start + n) % size;
    detail::StepSteady (values, n, alike, size, steady);
}
} // namespace strumvex
