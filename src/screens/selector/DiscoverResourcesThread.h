#pragma once
// The background worker that walks the user's resource folders into the program's resource lists
// (DiscoveredResourceLists): one worker for the whole program, which the plug-in selectors and the
// directories screen's APPLY ask to run. A run is one discovery pass with its 2-second budget,
// measured from the moment it was asked for.
//
// Requests coalesce: asking while a run is under way queues one more run with the newest folders,
// and every request made before that run began counts as served when it ends. Nobody waits for a
// run: askers keep the number Start answers and poll IsRunFinished. The folders are read from the
// module API on the asker's thread, so the worker never touches the API or the preferences.
//
// Threads: Start, IsScanning, IsRunFinished and TakeFirstRun from any thread. The worker thread
// ("scanforresources") is the lists' only writer; readers take snapshots (DiscoveredResourceLists).
// Stop (and the destructor) asks the running walk to end at its next folder entry and joins; a walk
// cut short leaves its list as it was.
#include "modules/synths/sampler/DiscoveredResourceLists.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace strumvex
{
class ModuleAPI;

class DiscoverResourcesThread
{
public:
    // One pass over the folders: the clock in seconds since the request, the stop test to ask
    // between steps and between folder entries.
    using Pass = std::function<void (const DiscoveredResourceLists::Folders& folders, const std::function<double()>& clock,
                                     const std::function<bool()>& stopRequested)>;

    // A worker over the program's lists; the thread starts with the first request.
    DiscoverResourcesThread();
    // A worker running another pass (tests).
    explicit DiscoverResourcesThread (Pass pass);
    ~DiscoverResourcesThread();
    DiscoverResourcesThread (const DiscoverResourcesThread&) = delete;
    DiscoverResourcesThread& operator= (const DiscoverResourcesThread&) = delete;

    // The program's worker.
    static DiscoverResourcesThread& Shared();

    // Asks for a run over the folders the API names now (its resource locations and the data
    // folder's "Lua"); answers the run's number (from 1 on).
    uint64_t Start (ModuleAPI& api);
    uint64_t Start (const DiscoveredResourceLists::Folders& folders);
    // The automatic discovery runs once per program: the first caller gets true (and should Start),
    // every later one false.
    bool TakeFirstRun() { return discoveryPending.exchange (false); }
    // True once the run of that number (or a later one) has ended.
    bool IsRunFinished (uint64_t run) const { return finishedRun.load() >= run; }
    // True while a pass executes.
    bool IsScanning() const { return scanning.load(); }
    // Ends the worker: the running walk stops at its next entry, queued runs are dropped, the thread
    // is joined. Later requests are refused (they answer a run that never finishes).
    void Stop();

private:
    void run();

    Pass pass;
    std::mutex lock; // guards the fields up to the thread
    std::condition_variable wake;
    DiscoveredResourceLists::Folders pendingFolders;
    double pendingSince = 0.0; // when the newest request was made, in seconds
    uint64_t requestedRun = 0; // the number the newest request got
    uint64_t startedRun = 0;   // the number of the run in progress or last begun
    bool stopping = false;
    std::thread thread;
    std::atomic<uint64_t> finishedRun { 0 }; // written by the worker, read by askers
    std::atomic<bool> scanning { false };    // written by the worker, read by askers
    std::atomic<bool> stopRequested { false };
    std::atomic<bool> discoveryPending { true };
};
} // namespace strumvex
