#pragma once
// A bump arena over one fixed block of bytes: the looper keeps the pitch, level and partial arrays of
// its recorded notes here, so finishing a note on the audio thread allocates nothing. Rewind hands
// every byte back at once (the take that used them is gone by then).
//
// Threads: one user at a time (the audio thread while processing, the loading thread before that or
// while the module's processing is held off).
#include <cstddef>
#include <cstdint>
#include <memory>

namespace strumvex::ByteVector
{
class StackAllocator
{
public:
    explicit StackAllocator (size_t capacity);
    virtual ~StackAllocator();
    StackAllocator (const StackAllocator&) = delete;
    StackAllocator& operator= (const StackAllocator&) = delete;

    virtual size_t Used() const { return used; }
    virtual size_t Available() const { return capacity - used; }
    // The next `bytes` bytes (rounded up to whole floats), or null unless they fit with room to spare.
    virtual void* Allocate (size_t bytes);
    virtual float* AllocateFloats (size_t count);

    void Rewind() { used = 0; }
    size_t Capacity() const { return capacity; }

private:
    std::unique_ptr<uint8_t[]> block;
    size_t capacity;
    size_t used = 0;
};
} // namespace strumvex::ByteVector
