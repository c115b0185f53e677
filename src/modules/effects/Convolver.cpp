#include "modules/effects/Convolver.h"

namespace strumvex
{

ConvolverBackgroundThread::ConvolverBackgroundThread (Convolver* ownerToUse)
    : juce::Thread ("convolver"), owner (ownerToUse)
{
    // Realtime scheduling needs privileges the process may lack; an offline render's wait would then
    // hang on a thread that never started.
    if (! startRealtimeThread (juce::Thread::RealtimeOptions {}))
        startThread();
}

ConvolverBackgroundThread::~ConvolverBackgroundThread()
{
    signalThreadShouldExit();
    owner->wake.release();
    stopThread (-1); // cooperative: the loop leaves at its next wake-up
}

void ConvolverBackgroundThread::run()
{
    while (! threadShouldExit())
    {
        owner->wake.acquire();
        if (threadShouldExit())
            break;
        owner->runBackgroundBlock();
    }
}

Convolver::Convolver()
{
    thread = std::make_unique<ConvolverBackgroundThread> (this);
}

Convolver::~Convolver()
{
    thread.reset();
}

void Convolver::runBackgroundBlock()
{
    DoBackgroundProcessing();
    backgroundBlocks.fetch_add (1, std::memory_order_release);
    finished.store (true, std::memory_order_release);
    finished.notify_one();
}

void Convolver::StartBackgroundProcessing()
{
    finished.store (false, std::memory_order_relaxed);
    wake.release();
}

bool Convolver::BackgroundProcessingFinished()
{
    if (waitsForTail)
        finished.wait (false, std::memory_order_acquire);
    return finished.load (std::memory_order_acquire);
}

} // namespace strumvex
