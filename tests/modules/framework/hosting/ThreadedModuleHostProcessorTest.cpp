// Threaded module hosts: the worker starts with the first block, is named in construction order,
// and ends cooperatively; destruction waits for a slow worker instead of killing it.
#include "modules/framework/voice/AudioBus.h"
#include "modules/common/ModuleHostFakes.h"
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/hosting/ThreadedModuleHostProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace strumvex
{
namespace
{
// Lives in the test, outside the module, so it can still be read after the host is destroyed;
// declare it before the host. The flags are atomic because the worker writes them while the test
// thread reads.
struct WorkerLog
{
    std::atomic<bool> started { false };
    std::atomic<bool> finished { false };
};

// A worker that keeps working for a while after it was told to stop.
class SlowWorkerModule : public OstinelModule
{
public:
    SlowWorkerModule (ModuleAPI& api, WorkerLog& workerLog, int lingerMs)
        : OstinelModule (api, kindThreadedTracker), log (workerLog), linger (lingerMs)
    {
    }

    // Polls the flag every millisecond, then lingers. The finished flag is set last, so seeing it
    // true proves that the worker ran to its own end.
    bool RunWorker (const std::atomic<bool>* running) override
    {
        log.started = true;
        while (running->load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        std::this_thread::sleep_for (std::chrono::milliseconds (linger));
        log.finished = true;
        return true;
    }

    WorkerLog& log;
    int linger;
};

std::unique_ptr<ThreadedModuleHostProcessor> makeHost (test::TestHost& host, WorkerLog& log, int lingerMs)
{
    auto p = std::make_unique<ThreadedModuleHostProcessor> (host.api, "Tracker", "Tracker", 1);
    // The host must exist first, because the module is built with the API that the host provides.
    p->SetModule (new SlowWorkerModule (p->GetModuleAPI(), log, lingerMs));
    return p;
}

TEST (ThreadedModuleHostProcessor, WorkersAreNumberedInConstructionOrder)
{
    test::TestHost host;
    WorkerLog a, b;
    auto first = makeHost (host, a, 0);
    auto second = makeHost (host, b, 0);
    // The first number is read from the name, not assumed, since hosts built earlier in the same
    // process may have used up numbers.
    const int n = first->GetWorkerName().fromFirstOccurrenceOf ("worker", false, false).getIntValue();
    EXPECT_EQ (first->GetWorkerName(), "worker" + juce::String (n));
    EXPECT_EQ (second->GetWorkerName(), "worker" + juce::String (n + 1));
}

TEST (ThreadedModuleHostProcessor, TheWorkerRunsFromTheFirstBlockUntilStopped)
{
    test::TestHost host;
    WorkerLog log;
    auto p = makeHost (host, log, 0);
    EXPECT_FALSE (p->IsWorkerRunning());
    AudioBus bus;
    OstinelFrame frame;
    ProcessHostBlock (*p, bus, &frame, nullptr, 48000);
    ProcessHostBlock (*p, bus, &frame, nullptr, 48000);
    // The worker starts on its own thread, so the block calls can return before it has entered its
    // loop.
    while (! log.started.load())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_TRUE (p->IsWorkerRunning());
    p->Stop();
    // Polling until the worker has gone makes the check of the finished flag below valid even if
    // Stop returns earlier.
    while (p->IsWorkerRunning())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_TRUE (log.finished.load());
    EXPECT_TRUE (static_cast<OstinelModule*> (p->GetModule())->IsStopped());
}

TEST (ThreadedModuleHostProcessor, DestructionWaitsForALateWorkerInsteadOfKillingIt)
{
    test::TestHost host;
    WorkerLog log;
    // Lingering 300 ms beyond the warning time makes sure that the warning is due while the worker
    // is still busy.
    auto p = makeHost (host, log, ThreadedModuleHostProcessor::kStopWarningMs + 300);
    AudioBus bus;
    OstinelFrame frame;
    ProcessHostBlock (*p, bus, &frame, nullptr, 48000);
    // Without this wait, the host could be destroyed before the worker reached its loop, and the
    // test would not see a late worker.
    while (! log.started.load())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    // The destructor runs here. The finished flag is read straight afterwards with no further
    // wait, so it is true only if destruction waited for the worker.
    p.reset();
    EXPECT_TRUE (log.finished.load());
    const auto lines = test::readLogLines (host.api);
    ASSERT_FALSE (lines.empty());
    EXPECT_NE (lines.back().find ("is late to stop"), std::string::npos);
}

TEST (ThreadedModuleHostProcessor, WithoutAModuleNoWorkerStarts)
{
    test::TestHost host;
    ThreadedModuleHostProcessor p (host.api, "Tracker", "Tracker", 1);
    AudioBus bus;
    OstinelFrame frame;
    // With no module, the block call hands back the very frame it was given.
    EXPECT_EQ (ProcessHostBlock (p, bus, &frame, nullptr, 48000), &frame);
    EXPECT_FALSE (p.IsWorkerRunning());
}
} // namespace
} // namespace strumvex
