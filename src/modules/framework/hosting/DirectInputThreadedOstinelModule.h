#pragma once
// A threaded tracker that can take its analysis input straight from the dedicated input device: when the
// device runs while the module is prepared, the module attaches itself as the device's consumer, analyses
// the device blocks inside the device callback (at the device's rate and block size), queues the frames
// for the audio thread and queues the raw device audio in its input queue, which the audio thread reads
// into the host bus when the device and the engine run at the same rate. Without a running device it is
// a plain ThreadedOstinelModule.
//
// Threads. Device thread: ProcessDedicatedInput (analysis, frame pushes, queue writes) under the engine's
// device lock. Audio thread: Prepare and Process; they never wait for that lock: the attach is tried and,
// when the device thread holds the lock, tried again with the next block. Stop and destruction detach
// under the lock (waiting for a device block in progress) and then join the worker.
#include "modules/framework/hosting/DedicatedInput.h"
#include "modules/framework/hosting/ThreadedOstinelModule.h"

#include <atomic>

namespace strumvex
{
class DirectInputThreadedOstinelModule : public ThreadedOstinelModule, public DedicatedInput
{
public:
    DirectInputThreadedOstinelModule (ModuleAPI& api, DedicatedInputSource& engine, int kind, int channels, bool threaded,
                                      const char* workerName = kDefaultWorkerName);
    ~DirectInputThreadedOstinelModule() override;

    bool Stop() override;
    void Prepare (bool mode, int sampleRate, int blockSize) override;
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    bool PushDedicatedInput (const float* const* channels, int numChannels, int numSamples, OstinelQueue* queue) override;
    std::string GetFeedLabel() const override;

    // DedicatedInput
    void ProcessDedicatedInput (int sampleRate, const float* const* channels, int numChannels, int numSamples) override;
    bool WantsDedicatedInput() const override { return enabled.load(); }

    bool IsFedByDevice() const { return enabled.load(); }
    // Whether the module is the engine's consumer (an attach may wait for the next block).
    bool IsAttached() const { return attached.load(); }
    OstinelQueue* GetInputQueue() const { return inputQueue; }

private:
    // Copies channel data into samples [offset, offset + count) of a mono bus; silence without data.
    static void CopyMono (AudioBus& bus, const float* source, int from, int offset, int count);
    void Analyse (AudioBus& bus, bool use256);
    void AnalyseStrings (const float* const* channels, int numChannels, int numSamples);
    void AnalyseMono (const float* channel, int numSamples);

    DedicatedInputSource& engine;
    AudioBus bus128, bus256;
    bool half = true;                     // device thread: the next 128-sample block fills the first half
    std::atomic<bool> enabled { false };  // set by Prepare, cleared by Stop under the device lock
    std::atomic<bool> attached { false }; // audio thread: the attach went through
};
} // namespace strumvex
