#pragma once
// One channel of delay-free convolution whose long tail is computed on a background thread of its own.
//
// Threads: Init and destruction on the owner's thread, never overlapping Process. Process runs on the
// audio thread; once per tail block (8192 samples as the convolver processor sets it) it waits for the
// background thread's last tail block (completion event, manual reset) and hands it the next one
// (juce::Thread::notify). The background input and tail output buffers are written by the background
// thread only between a start and the following completion signal, by the audio thread only after the
// wait returned. A response no longer than two tail blocks never wakes the thread.

#include "modules/effects/PartitionedConvolution.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace strumvex
{
class Convolver;

class ConvolverBackgroundThread : public juce::Thread
{
public:
    /** A thread named "v", started at once at realtime priority, or at normal priority where realtime
        scheduling is refused. */
    explicit ConvolverBackgroundThread (Convolver* owner);
    /** Asks the thread to leave its loop, wakes it and joins it (a tail block under way is finished). */
    ~ConvolverBackgroundThread() override;

    void run() override;

private:
    Convolver* owner;
};

class Convolver : public TwoStageConvolver
{
public:
    Convolver();
    ~Convolver() override;

    /** Tail blocks the background thread has computed (for tests). */
    int GetBackgroundBlockCount() const { return backgroundBlocks.load (std::memory_order_acquire); }

protected:
    void StartBackgroundProcessing() override;
    void WaitForBackgroundProcessing() override;

private:
    friend class ConvolverBackgroundThread;
    void runBackgroundBlock();

    std::unique_ptr<ConvolverBackgroundThread> thread;
    juce::WaitableEvent completion { true }; // signalled while no tail block is outstanding
    std::atomic<int> backgroundBlocks { 0 };
};

} // namespace strumvex
