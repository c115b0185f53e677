/*
 * Hands out consecutive pieces of one heap block by moving an offset forward.
 */
#include "modules/looper/StackAllocator.h"

namespace strumvex::ByteVector
{
StackAllocator::StackAllocator (size_t size) : block (new uint8_t[size]), capacity (size)
{
}

StackAllocator::~StackAllocator() = default;

void* StackAllocator::Allocate (size_t bytes)
{
    // Whole floats keep every array that follows aligned.
    const size_t rounded = (bytes + 3) & ~size_t (3);
    // The first test catches a size that wrapped when rounded up; an exact fit is refused too.
    if (rounded < bytes || rounded >= capacity - used)
        return nullptr;
    void* p = block.get() + used;
    used += rounded;
    return p;
}

float* StackAllocator::AllocateFloats (size_t count)
{
    // Keeps the multiplication below from wrapping.
    if (count > (capacity / sizeof (float)))
        return nullptr;
    return static_cast<float*> (Allocate (count * sizeof (float)));
}
} // namespace strumvex::ByteVector
