#pragma once
// Wakes a thread that waits for work (or for an answer) without a lock: a binary semaphore and a flag
// that lets one release wait at a time, so the semaphore never passes its maximum. Signal never waits
// and may be called on the audio thread (juce::Thread::notify and juce::WaitableEvent take a mutex).
// The waiting side checks its condition again after every wake and after every timeout.
#include <atomic>
#include <chrono>
#include <semaphore>

namespace strumvex
{
class WorkerWake
{
public:
    // Any thread; never waits.
    void Signal()
    {
        if (! pending.exchange (true, std::memory_order_acq_rel))
            semaphore.release();
    }

    // The one waiting thread: true when a signal came within the timeout.
    template <typename Rep, typename Period>
    bool WaitFor (std::chrono::duration<Rep, Period> timeout)
    {
        if (! semaphore.try_acquire_for (timeout))
            return false;
        pending.exchange (false, std::memory_order_acq_rel);
        return true;
    }

private:
    std::binary_semaphore semaphore { 0 };
    std::atomic<bool> pending { false };
};
} // namespace strumvex
