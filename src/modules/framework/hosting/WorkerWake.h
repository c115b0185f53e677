#pragma once
// Wakes a thread that waits for work (or for an answer) without a lock: a semaphore and a flag that lets
// one release wait at a time, so the count never passes one. Signal never waits and may be called on the
// audio thread (juce::Thread::notify and juce::WaitableEvent take a mutex). The waiting side sleeps in
// the kernel until a signal or the timeout (the C++ library's timed semaphore wait polls with yields and
// short sleeps through its whole timeout, which cost a worker that waits most of the time a tenth of a
// core), and checks its condition again after every wake and after every timeout.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>

#include <semaphore.h>

namespace strumvex
{
class WorkerWake
{
public:
    WorkerWake() { sem_init (&semaphore, 0, 0); }
    ~WorkerWake() { sem_destroy (&semaphore); }
    WorkerWake (const WorkerWake&) = delete;
    WorkerWake& operator= (const WorkerWake&) = delete;

    // Any thread; never waits.
    void Signal()
    {
        if (! pending.exchange (true, std::memory_order_acq_rel))
            sem_post (&semaphore);
    }

    // The one waiting thread: true when a signal came within the timeout.
    template <typename Rep, typename Period>
    bool WaitFor (std::chrono::duration<Rep, Period> timeout)
    {
        const long long limit = (long long) std::chrono::duration_cast<std::chrono::nanoseconds> (timeout).count();
        timespec deadline {};
        clock_gettime (CLOCK_MONOTONIC, &deadline);
        const long long ns = (long long) deadline.tv_nsec + limit;
        deadline.tv_sec += (time_t) (ns / 1000000000);
        deadline.tv_nsec = (long) (ns % 1000000000);
        while (sem_clockwait (&semaphore, CLOCK_MONOTONIC, &deadline) != 0)
            if (errno != EINTR)
                return false;
        pending.exchange (false, std::memory_order_acq_rel);
        return true;
    }

private:
    sem_t semaphore;
    std::atomic<bool> pending { false };
};
} // namespace strumvex
