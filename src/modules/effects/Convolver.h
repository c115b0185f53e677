#pragma once
// One channel of delay-free convolution whose long tail is computed on a background thread of its own.
//
// Threads: Init and destruction on the owner's thread, never overlapping Process. Process runs on the
// audio thread; once per tail block (8192 samples as the convolver processor sets it) it takes the
// background thread's last tail block if it is finished and wakes the thread for the next one with a
// semaphore (neither locks nor allocates). In real time it never waits: a tail block not finished in
// time leaves the next stretch without the long tail (TwoStageConvolver). Rendering offline
// (SetWaitsForTail) it waits for the block instead. The background input and tail output buffers are
// written by the background thread only between a wake and its finished flag, by the audio thread
// only after it saw the flag. A response no longer than two tail blocks never wakes the thread.

#include "modules/effects/PartitionedConvolution.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <semaphore>

namespace strumvex
{
class Convolver;

class ConvolverBackgroundThread : public juce::Thread
{
public:
    /** A thread named "convolver", started at once at realtime priority, or at normal priority where realtime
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
    /** Offline rendering (faster than real time) waits for a late tail block; real time never does. */
    void SetWaitsForTail (bool wait) { waitsForTail = wait; }

protected:
    void StartBackgroundProcessing() override;
    bool BackgroundProcessingFinished() override;

private:
    friend class ConvolverBackgroundThread;
    void runBackgroundBlock();

    std::unique_ptr<ConvolverBackgroundThread> thread;
    // The audio thread releases once per started block and the destructor once: at most two.
    std::counting_semaphore<2> wake { 0 };
    std::atomic<bool> finished { true }; // background thread sets, audio thread clears at a start
    bool waitsForTail = false;
    std::atomic<int> backgroundBlocks { 0 };
};

} // namespace strumvex
