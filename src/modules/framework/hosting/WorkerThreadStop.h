#pragma once
// Ends a worker thread the cooperative way: the thread is told to exit and woken, then joined. When it
// takes longer than warningMs the module API's log says so (lateText, forced) and the wait goes on; a
// worker is never killed, so nothing it holds is left half changed. Not for the audio thread.
#include "modules/framework/api/ModuleAPI.h"

#include <juce_core/juce_core.h>

#include <string>

namespace strumvex
{
inline void StopWorkerThread (juce::Thread& thread, ModuleAPI& api, int warningMs, const std::string& lateText)
{
    thread.signalThreadShouldExit();
    thread.notify();
    if (! thread.waitForThreadToExit (warningMs))
    {
        api.Log (lateText, true);
        thread.waitForThreadToExit (-1);
    }
}
} // namespace strumvex
