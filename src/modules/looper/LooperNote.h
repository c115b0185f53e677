#pragma once
// One recorded voice of a looper take: per 128-sample block its pitch, level and partial amplitudes.
// The three arrays live in the looper's note arena (StackAllocator), which owns them.
#include <cstdint>

namespace strumvex
{
struct LooperNote
{
    static constexpr int kPartialFloats = 12; // per entry; floats 1..11 are partials 1..11, float 0 unused

    int32_t start = 0;         // block of the first entry, counted from the take's start
    int32_t count = 0;         // entries
    float* pitch = nullptr;    // count floats
    float* level = nullptr;    // count floats
    float* partials = nullptr; // 12 * count floats

    const float* PartialEntry (int entry) const { return partials + (int64_t) entry * kPartialFloats; }
};
} // namespace strumvex
