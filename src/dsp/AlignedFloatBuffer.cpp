/*
 * Allocates zeroed floats with spare room, points data at the first 16-byte boundary inside, and
 * frees the storage only through the object that owns it; moves pass that ownership on.
 */
#include "dsp/AlignedFloatBuffer.h"

#include <cstring>
#include <utility>

namespace strumvex
{

AlignedFloatBuffer::AlignedFloatBuffer (uint32_t n) : count (n)
{
    storage = new float[(size_t) n + 16];
    owns = true;
    auto address = reinterpret_cast<uintptr_t> (storage);
    // Rounds up to a multiple of 16: an address ending in hex 8 moves on by 8 bytes, two of the 16
    // spare floats.
    data = reinterpret_cast<float*> ((address + 15) & ~(uintptr_t) 15);
    std::memset (data, 0, (size_t) n * sizeof (float));
}

AlignedFloatBuffer::~AlignedFloatBuffer()
{
    if (owns)
        delete[] storage;
}

AlignedFloatBuffer::AlignedFloatBuffer (AlignedFloatBuffer&& other) noexcept
    : count (std::exchange (other.count, 0u)),
      data (std::exchange (other.data, nullptr)),
      storage (std::exchange (other.storage, nullptr)),
      owns (std::exchange (other.owns, false))
{
}

AlignedFloatBuffer& AlignedFloatBuffer::operator= (AlignedFloatBuffer&& other) noexcept
{
    if (this != &other)
    {
        if (owns)
            delete[] storage;
        // Emptying the source keeps its destructor from freeing the storage again.
        count = std::exchange (other.count, 0u);
        data = std::exchange (other.data, nullptr);
        storage = std::exchange (other.storage, nullptr);
        owns = std::exchange (other.owns, false);
    }
    return *this;
}

} // namespace strumvex
