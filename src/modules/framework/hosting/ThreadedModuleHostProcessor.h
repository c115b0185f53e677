#pragma once
// A module host that also runs the module's worker loop on a thread of its own ("worker" and a number
// counted from 1 over the process), at real-time priority where the system allows it, started by
// Prepare and stopped cooperatively: Stop clears the running flag, which the module's worker loop sees
// within a few milliseconds of its wait, and destruction waits for the thread to end. The thread is never
// killed. VSTHostProcessor.h gives the threads of the other operations.
#include "modules/framework/hosting/ModuleHostProcessor.h"

#include <atomic>
#include <memory>

namespace strumvex
{
class ThreadedModuleHostProcessor : public ModuleHostProcessor
{
public:
    // How long destruction waits before it logs that the worker is late (it keeps waiting).
    static constexpr int kStopWarningMs = 1000;

    ThreadedModuleHostProcessor (ModuleAPI& hostApi, juce::String name, juce::String description, PluginHostID host);
    ~ThreadedModuleHostProcessor() override;

    void Stop() override;
    // Audio thread, once: also starts the worker when there is a module.
    bool Prepare (int sampleRate, int blockSize) override;

    juce::String GetWorkerName() const;
    bool IsWorkerRunning() const;

private:
    class Worker;
    void stopWorker();

    std::unique_ptr<Worker> worker;
    std::atomic<bool> running { false };
};
} // namespace strumvex
