/*
 * Gives a module's RunWorker loop its own thread, steered by one atomic flag whose address the
 * loop receives. Prepare raises the flag and starts the thread, Stop lowers it without waiting for
 * the thread, and the destructor lowers it and waits, because the thread uses the module until its
 * loop returns.
 */
#include "modules/framework/hosting/ThreadedModuleHostProcessor.h"

#include "modules/framework/hosting/WorkerThreadStop.h"

namespace strumvex
{
namespace
{
std::atomic<int> workerCounter { 0 };
} // namespace

class ThreadedModuleHostProcessor::Worker : public juce::Thread
{
public:
    Worker (ThreadedModuleHostProcessor& owner, int number)
        : juce::Thread ("worker" + juce::String (number)), processor (owner)
    {
    }

    void run() override
    {
        if (QuillmarModule* m = processor.GetModule())
            m->RunWorker (&processor.running);
    }

private:
    ThreadedModuleHostProcessor& processor;
};

ThreadedModuleHostProcessor::ThreadedModuleHostProcessor (ModuleAPI& hostApi, juce::String processorName,
                                                          juce::String processorDescription, PluginHostID host)
    : ModuleHostProcessor (hostApi, std::move (processorName), std::move (processorDescription), host),
      worker (std::make_unique<Worker> (*this, ++workerCounter))
{
}

ThreadedModuleHostProcessor::~ThreadedModuleHostProcessor()
{
    // The module is destroyed after this body: its worker loop must have ended first.
    stopWorker();
}

void ThreadedModuleHostProcessor::stopWorker()
{
    running.exchange (false);
    StopWorkerThread (*worker, moduleApi, kStopWarningMs,
                      "Module worker " + worker->getThreadName().toStdString() + " is late to stop");
}

void ThreadedModuleHostProcessor::Stop()
{
    // The flag goes down before the base class does its own stopping, so the loop can already be
    // leaving by then.
    running.exchange (false);
    ModuleHostProcessor::Stop();
}

bool ThreadedModuleHostProcessor::Prepare (int sampleRate, int blockSize)
{
    const bool wasPrepared = ModuleHostProcessor::Prepare (sampleRate, blockSize);
    // A base answer of true means the host was prepared before: the worker is then left as it is
    // and not started a second time.
    if (module != nullptr && ! wasPrepared)
    {
        // Raised before the thread starts, since a loop that found the flag still false could
        // return at once.
        running.exchange (true);
        // Real-time scheduling needs rights the program may not have: a normal thread then does the work.
        if (! worker->startRealtimeThread (juce::Thread::RealtimeOptions {}))
            worker->startThread (juce::Thread::Priority::highest);
    }
    return wasPrepared;
}

juce::String ThreadedModuleHostProcessor::GetWorkerName() const
{
    return worker->getThreadName();
}

bool ThreadedModuleHostProcessor::IsWorkerRunning() const
{
    return worker->isThreadRunning();
}
} // namespace strumvex
