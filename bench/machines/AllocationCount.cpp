/*
 * Replaces the program's global new and delete with malloc and free and counts each request in one
 * atomic, which a benchmark reads before and after its loop to get the difference.
 */
#include "AllocationCount.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<long> allocations { 0 };
}

void* operator new (std::size_t size)
{
    allocations.fetch_add (1, std::memory_order_relaxed);
    // malloc may return null for zero bytes, which would look like exhausted memory, so one byte
    // is requested.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size) { return operator new (size); }

void operator delete (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

long strumvex::bench::AllocationCount() { return allocations.load (std::memory_order_relaxed); }
