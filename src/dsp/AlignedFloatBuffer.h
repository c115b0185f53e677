#pragma once
// A run of floats whose first element lies on a 16-byte boundary, for the 4-wide vector code of the FFT.
// Allocates only when constructed with a count; moving it hands the storage over.

#include <cstdint>

namespace strumvex
{

class AlignedFloatBuffer
{
public:
    AlignedFloatBuffer() = default;
    /** count floats, all 0. Throws the standard allocation failure. */
    explicit AlignedFloatBuffer (uint32_t count);
    /** A view of floats owned elsewhere. */
    AlignedFloatBuffer (float* data, uint32_t count) : count (count), data (data) {}
    ~AlignedFloatBuffer();

    AlignedFloatBuffer (AlignedFloatBuffer&& other) noexcept;
    AlignedFloatBuffer& operator= (AlignedFloatBuffer&& other) noexcept;
    AlignedFloatBuffer (const AlignedFloatBuffer&) = delete;
    AlignedFloatBuffer& operator= (const AlignedFloatBuffer&) = delete;

    uint32_t count = 0;
    float* data = nullptr;
    float* storage = nullptr;
    bool owns = false;
};

} // namespace strumvex
