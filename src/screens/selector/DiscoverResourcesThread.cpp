/*
 * Runs discovery passes on one thread that sleeps until the requested run number passes the
 * started one. Start records the folders and the time under the lock and wakes the thread; run
 * copies them, lets go of the lock for the pass, then publishes the number as finished. Stop sets
 * a flag for the sleeping thread and an atomic one for a pass under way.
 */
#include "screens/selector/DiscoverResourcesThread.h"

#include <juce_core/juce_core.h>

namespace strumvex
{
namespace
{
// Only differences between two readings mean anything, since the counter does not start at a
// calendar time.
double nowSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}
} // namespace

DiscoverResourcesThread::DiscoverResourcesThread()
    : DiscoverResourcesThread ([] (const DiscoveredResourceLists::Folders& folders, const std::function<double()>& clock,
                                   const std::function<bool()>& stop) { DiscoveredResourceLists::Shared().RunPass (folders, clock, stop); })
{
    // The lists are made before this worker, so they outlive it at program exit.
    DiscoveredResourceLists::Shared();
}

DiscoverResourcesThread::DiscoverResourcesThread (Pass p) : pass (std::move (p)) {}

DiscoverResourcesThread::~DiscoverResourcesThread()
{
    Stop();
}

DiscoverResourcesThread& DiscoverResourcesThread::Shared()
{
    static DiscoverResourcesThread worker;
    return worker;
}

uint64_t DiscoverResourcesThread::Start (ModuleAPI& api)
{
    return Start (DiscoveredResourceLists::FoldersOf (api));
}

uint64_t DiscoverResourcesThread::Start (const DiscoveredResourceLists::Folders& folders)
{
    const std::lock_guard<std::mutex> guard (lock);
    // If requests 2 and 3 arrive during run 1, the worker next takes number 3 with the newest
    // folders, and finishing 3 answers request 2 as well.
    const uint64_t number = ++requestedRun;
    if (stopping)
        return number;
    pendingFolders = folders;
    pendingSince = nowSeconds();
    if (! thread.joinable())
        thread = std::thread ([this] { run(); });
    wake.notify_one();
    return number;
}

void DiscoverResourcesThread::Stop()
{
    std::thread worker;
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
        stopRequested.store (true);
        // Moved out under the lock but joined outside it, because run needs the lock to see
        // stopping; a second Stop finds nothing to join.
        worker = std::move (thread);
    }
    wake.notify_one();
    if (worker.joinable())
        worker.join();
}

void DiscoverResourcesThread::run()
{
    juce::Thread::setCurrentThreadName ("scanforresources");
    std::unique_lock<std::mutex> guard (lock);
    for (;;)
    {
        // The test on the counters catches a request whose wake-up came while a pass was running.
        wake.wait (guard, [this] { return stopping || requestedRun > startedRun; });
        if (stopping)
            return;
        const uint64_t number = requestedRun;
        startedRun = number;
        const DiscoveredResourceLists::Folders folders = pendingFolders;
        // Time spent queued counts: asked for at 10.0 s and begun at 11.5 s, a pass reads 1.5 on
        // its first look at the clock.
        const double since = pendingSince;
        guard.unlock();

        scanning.store (true);
        pass (
            folders, [since] { return nowSeconds() - since; }, [this] { return stopRequested.load(); });
        // Cleared before the number is published, so an asker that sees its run finished does not
        // find that same run still scanning.
        scanning.store (false);
        if (! stopRequested.load())
            finishedRun.store (number);

        guard.lock();
    }
}
} // namespace strumvex
