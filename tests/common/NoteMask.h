#pragma once
// Note masks for tests: bit i stands for MIDI note 28 + i.

#include <cstdint>
#include <initializer_list>

namespace strumvex::test
{

inline uint64_t noteMask (std::initializer_list<int> notes)
{
    uint64_t mask = 0;
    for (int n : notes)
        mask |= uint64_t { 1 } << (n - 28);
    return mask;
}

} // namespace strumvex::test
