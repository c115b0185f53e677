#include "modules/effects/Convolver.h"

namespace strumvex
{

ConvolverBackgroundThread::ConvolverBackgroundThread (Convolver* ownerToUse)
    : juce::Thread ("v"), owner (ownerToUse)
{
    // Realtime scheduling needs privileges the process may lack; the untimed wait of the audio thread
    // would then hang on a thread that never started.
    if (! startRealtimeThread (juce::Thread::RealtimeOptions {}))
        startThread();
}

ConvolverBackgroundThread::~ConvolverBackgroundThread()
{
    signalThreadShouldExit();
    notify();
    stopThread (-1); // cooperative: the loop leaves at its next wake-up
}

void ConvolverBackgroundThread::run()
{
    while (! threadShouldExit())
    {
        wait (-1);
        if (threadShouldExit())
            break;
        owner->runBackgroundBlock();
    }
}

Convolver::Convolver()
{
    thread = std::make_unique<ConvolverBackgroundThread> (this);
    completion.signal();
}

Convolver::~Convolver()
{
    thread.reset();
}

void Convolver::runBackgroundBlock()
{
    DoBackgroundProcessing();
    backgroundBlocks.fetch_add (1, std::memory_order_release);
    completion.signal();
}

void Convolver::StartBackgroundProcessing()
{
    completion.reset();
    thread->notify();
}

void Convolver::WaitForBackgroundProcessing()
{
    completion.wait (-1);
}

} // namespace strumvex
