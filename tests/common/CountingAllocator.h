#pragma once
// Replaces the program's operator new and delete with ones that count the allocations the calling
// thread makes while a check is open. Include it in exactly one source file of a test binary: the
// replacement holds for the whole program, so such checks live in binaries of their own.
//
// Under the address and thread sanitizers their runtime owns operator new and delete (a second
// definition clashes with it or hides allocations from it), so there the replacement steps aside and
// the checks count nothing; the plain build keeps counting.
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define STRUMVEX_SANITIZER_OWNS_NEW 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define STRUMVEX_SANITIZER_OWNS_NEW 1
#endif
#endif

namespace
{
thread_local bool counting = false;
thread_local int allocations = 0;
} // namespace

#ifndef STRUMVEX_SANITIZER_OWNS_NEW
void* operator new (std::size_t size)
{
    if (counting)
        ++allocations;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (std::size_t size)
{
    return operator new (size);
}
void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete[] (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}
#endif
