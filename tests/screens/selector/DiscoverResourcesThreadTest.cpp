// The one discovery worker: who starts its runs, that nobody waits for one, and the lists read while
// a run writes them.
#include "screens/selector/DiscoverResourcesThread.h"
#include "screens/selector/PluginSelectorView.h"

#include "screens/ScreenTestHost.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace strumvex
{
namespace
{
using Lists = DiscoveredResourceLists;

// A pass that holds inside its "walk" until the test opens the gate, counting the runs.
struct GatedPass
{
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    int runs = 0;
    std::vector<std::string> folders; // the sample-bank folder each run was given

    DiscoverResourcesThread::Pass Make()
    {
        return [this] (const Lists::Folders& f, const std::function<double()>&, const std::function<bool()>& stop) {
            std::unique_lock<std::mutex> guard (lock);
            ++runs;
            folders.push_back (f.samplebanks);
            changed.notify_all();
            // The stop request comes without a notification: look again every millisecond.
            while (! open && ! stop())
                changed.wait_for (guard, std::chrono::milliseconds (1));
        };
    }
    void WaitForRuns (int n)
    {
        std::unique_lock<std::mutex> guard (lock);
        changed.wait (guard, [&] { return runs >= n; });
    }
    void Open()
    {
        const std::lock_guard<std::mutex> guard (lock);
        open = true;
        changed.notify_all();
    }
};

void waitFor (const DiscoverResourcesThread& worker, uint64_t run)
{
    while (! worker.IsRunFinished (run))
        std::this_thread::yield();
}

using HeaderSelector = HeaderPluginSelectorView;

TEST (DiscoverResourcesThread, TheFirstSelectorStartsTheOneRunAndClosingItDoesNotWait)
{
    test::ScreenHost host;
    GatedPass gate;
    DiscoverResourcesThread worker (gate.Make());
    PatchGraphNode chain;

    auto* first = new HeaderSelector (&host.api, &chain, 1, worker);
    gate.WaitForRuns (1);
    EXPECT_TRUE (first->IsScanning());
    EXPECT_TRUE (worker.IsScanning());
    auto* second = new HeaderSelector (&host.api, &chain, 2, worker);
    EXPECT_FALSE (second->IsScanning());

    // Both close while the walk still holds: neither waits for it (the gate is still shut here).
    first->Release();
    second->Release();
    EXPECT_TRUE (worker.IsScanning());

    gate.Open();
    const uint64_t later = worker.Start (Lists::Folders {});
    waitFor (worker, later);
    HeaderSelector third (&host.api, &chain, 1, worker);
    EXPECT_FALSE (third.IsScanning());
    EXPECT_EQ (gate.runs, 2); // the selectors' one run, then the explicit request
}

TEST (DiscoverResourcesThread, ARunAskedForEndsOnlyAfterItsPassAndRequestsMadeMeanwhileShareTheNextRun)
{
    GatedPass gate;
    DiscoverResourcesThread worker (gate.Make());
    Lists::Folders folders;
    folders.samplebanks = "/first";
    const uint64_t apply = worker.Start (folders);
    gate.WaitForRuns (1);
    EXPECT_FALSE (worker.IsRunFinished (apply));

    // Two more requests while the first run walks: one more run, with the newest folders.
    folders.samplebanks = "/second";
    const uint64_t a = worker.Start (folders);
    folders.samplebanks = "/third";
    const uint64_t b = worker.Start (folders);
    EXPECT_FALSE (worker.IsRunFinished (a));
    gate.Open();
    waitFor (worker, b);
    EXPECT_TRUE (worker.IsRunFinished (apply));
    EXPECT_TRUE (worker.IsRunFinished (a));
    EXPECT_EQ (gate.folders, (std::vector<std::string> { "/first", "/third" }));
}

TEST (DiscoverResourcesThread, StoppingEndsAWalkInProgress)
{
    GatedPass gate;
    auto worker = std::make_unique<DiscoverResourcesThread> (gate.Make());
    const uint64_t run = worker->Start (Lists::Folders {});
    gate.WaitForRuns (1);
    worker->Stop(); // the gate never opens: only the stop request ends the pass
    EXPECT_FALSE (worker->IsRunFinished (run));
    EXPECT_FALSE (worker->IsScanning());
    worker.reset();
}

TEST (DiscoverResourcesThread, ReadersSeeWholeListsWhileARunReplacesThem)
{
    test::DataFolderScope data;
    const juce::File banks = data.folder.file().getChildFile ("banks");
    for (int i = 0; i < 200; ++i)
        banks.getChildFile ("b" + juce::String (i) + ".sfz").create();
    Lists::Folders folders;
    folders.samplebanks = banks.getFullPathName().toStdString();

    DiscoverResourcesThread worker;
    Lists::Shared().Replace (Lists::SfzInstrumentFiles, {});
    std::atomic<bool> done { false };
    size_t largest = 0;
    std::thread reader ([&] {
        while (! done.load())
        {
            const auto files = Lists::Shared().Get (Lists::SfzInstrumentFiles);
            // A list is either the old empty one or the whole new one.
            EXPECT_TRUE (files->empty() || files->size() == 200u);
            largest = std::max (largest, files->size());
            (void) worker.IsScanning();
        }
    });
    for (int i = 0; i < 5; ++i)
        waitFor (worker, worker.Start (folders));
    done.store (true);
    reader.join();
    EXPECT_EQ (Lists::Shared().Get (Lists::SfzInstrumentFiles)->size(), 200u);
    Lists::Shared().Replace (Lists::SfzInstrumentFiles, {});
}
} // namespace
} // namespace strumvex
