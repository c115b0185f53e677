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
// `steady` belongs to the history: how many of its newest values equal the newest one bit for bit (at
// most size). A history that starts all zeros starts with steady = size.
inline void PushBlockHistory (float* history, int size, const float* values, int count, int& steady)
{
    const int n = std::clamp (count, 0, size);
    if (n == 0)
        return;
    values += count - n; // a block longer than the history leaves only its newest values
    const uint32_t newest = std::bit_cast<uint32_t> (history[size - 1]);
    int alike = 0; // leading new values equal to the newest one
    while (alike < n && std::bit_cast<uint32_t> (values[alike]) == newest)
        ++alike;
    if (alike == n && steady >= size)
        return;
    std::memmove (history, history + n, sizeof (float) * (size_t) (size - n));
    std::memcpy (history + size - n, values, sizeof (float) * (size_t) n);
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
} // namespace strumvex
