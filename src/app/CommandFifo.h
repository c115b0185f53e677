#pragma once
// A bounded queue of owned command pointers: 100 places, at most 99 waiting. A push into a full
// queue destroys the oldest command so the newest user actions survive a stalled message thread.
// Producers: any thread except the audio thread (message thread, module code, state restore).
// Consumer: the interface's timer on the message thread. A short mutex serialises pushes with
// each other and with pops, because the drop-oldest path reads from the consumer's end.
#include "app/StrumvexCommand.h"
#include <juce_core/juce_core.h>
#include <mutex>

namespace strumvex
{
class CommandFifo
{
public:
    static constexpr int capacity = 100;

    CommandFifo() = default;
    ~CommandFifo();
    CommandFifo (const CommandFifo&) = delete;
    CommandFifo& operator= (const CommandFifo&) = delete;

    // Takes ownership of command in every case; false only when it could not be stored.
    bool Push (StrumvexCommand* command);
    // The oldest waiting command, now owned by the caller; null when the queue is empty.
    StrumvexCommand* Pop();
    int GetNumWaiting() const;
    // Cancels and deletes every waiting command.
    void Clear();

private:
    mutable std::mutex mutex;
    juce::AbstractFifo fifo { capacity };
    StrumvexCommand* items[capacity] {};
};

// Appends one command to a queue; the caller gives up ownership.
bool pushCommand (CommandFifo& queue, StrumvexCommand* command);
} // namespace strumvex
