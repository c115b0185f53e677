/*
 * Global new bumps one atomic counter, then takes memory from malloc; callers subtract two
 * readings of the running total.
 */
#include "CountingNew.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<long> allocations { 0 };
}

long AllocationsSoFar()
{
    return allocations.load();
}

void* operator new (std::size_t size)
{
    allocations.fetch_add (1, std::memory_order_relaxed);
    // malloc (0) may return null, which would throw below, so size 0 requests 1 byte.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
