#pragma once
// Runs a piece of work on the message thread and blocks the calling thread until it has run: creating
// external plug-in instances, opening devices and other work that JUCE allows only there.
//
// The caller must not hold a lock that the message thread needs for the posted work (the message
// manager's own lock is the exception: a thread holding it runs the work directly). The wait is made
// in slices: when the message manager is gone or has been told to stop before the work started, the
// work is withdrawn and never runs, and the call returns false, so no caller hangs at shutdown.
#include <functional>

namespace strumvex
{
// True when the work ran (directly on the message thread, or posted and finished there). An exception
// thrown by the work is rethrown on the calling thread.
bool waitForExecutionOnMainThread (const std::function<void()>& work);

// The length of one wait slice between checks of the message manager.
inline constexpr int kMessageThreadWaitSliceMs = 20;
} // namespace strumvex
