#pragma once
// A shared reference that one thread can replace while others take counted copies of it, such as a
// slot's processor that loading threads swap while the audio thread runs it.
//
// Each load and exchange holds a one-bit spin lock only while it copies or swaps the two words of
// the reference (no allocation, no system call, no destruction inside), so the audio thread never
// waits longer than another thread's copy. What an exchange replaces is handed back to the caller
// and released outside the lock. (The standard library's atomic shared_ptr of GCC 12 does the same
// but releases its lock without ordering, which the thread sanitizer rightly reports.)
#include <atomic>
#include <memory>

namespace strumvex
{
template <typename T>
class AtomicSharedPtr
{
public:
    AtomicSharedPtr() = default;
    AtomicSharedPtr (const AtomicSharedPtr&) = delete;
    AtomicSharedPtr& operator= (const AtomicSharedPtr&) = delete;

    std::shared_ptr<T> load() const
    {
        lock();
        std::shared_ptr<T> copy = value;
        unlock();
        return copy;
    }

    // Installs the new reference and returns the one it replaced.
    std::shared_ptr<T> exchange (std::shared_ptr<T> newValue)
    {
        lock();
        value.swap (newValue);
        unlock();
        return newValue;
    }

    void store (std::shared_ptr<T> newValue) { exchange (std::move (newValue)); }

private:
    void lock() const
    {
        while (busy.test_and_set (std::memory_order_acquire))
        {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
    }

    void unlock() const { busy.clear (std::memory_order_release); }

    mutable std::atomic_flag busy = ATOMIC_FLAG_INIT;
    std::shared_ptr<T> value;
};
} // namespace strumvex
