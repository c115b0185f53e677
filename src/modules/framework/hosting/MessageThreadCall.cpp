/*
 * Hands work from a calling thread to the message thread through a CallState that both sides hold
 * by shared pointer. The caller posts a CallMessage and sleeps in slices on the condition
 * variable; the message moves the status from pending through running to done and wakes it. Status
 * changes happen under the mutex, so a start and a withdrawal cannot both succeed.
 */
#include "modules/framework/hosting/MessageThreadCall.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace strumvex
{
namespace
{
// Shared by the waiting thread and the posted message; whichever lives longer releases it.
struct CallState
{
    enum class Status
    {
        pending,
        running,
        done,
        withdrawn
    };

    std::mutex mutex;
    std::condition_variable finished;
    Status status = Status::pending;
    const std::function<void()>* work = nullptr; // valid while the waiter waits
    std::exception_ptr failure;
};

class CallMessage : public juce::MessageManager::MessageBase
{
public:
    explicit CallMessage (std::shared_ptr<CallState> s) : state (std::move (s)) {}

    void messageCallback() override
    {
        {
            const std::lock_guard<std::mutex> lock (state->mutex);
            if (state->status != CallState::Status::pending)
                return; // the waiter gave up: its work may no longer exist
            state->status = CallState::Status::running;
        }
        // The work runs without the lock, so the waiter can still wake after each slice and read
        // the status.
        std::exception_ptr failure;
        try
        {
            (*state->work)();
        }
        catch (...)
        {
            // The exception must not escape into the message loop; it is kept for the waiter to
            // rethrow.
            failure = std::current_exception();
        }
        {
            const std::lock_guard<std::mutex> lock (state->mutex);
            // Stored under the same lock as done, so a waiter that sees done also sees the
            // failure.
            state->failure = failure;
            state->status = CallState::Status::done;
        }
        state->finished.notify_all();
    }

private:
    std::shared_ptr<CallState> state;
};

bool messageLoopStopping()
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager == nullptr || manager->hasStopMessageBeenSent();
}
} // namespace

bool waitForExecutionOnMainThread (const std::function<void()>& work)
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (manager == nullptr)
        return false;
    // Posting from the message thread and then waiting would block the very thread that has to
    // deliver the message.
    if (manager->isThisTheMessageThread() || manager->currentThreadHasLockedMessageManager())
    {
        work();
        return true;
    }
    if (manager->hasStopMessageBeenSent())
        return false;

    auto state = std::make_shared<CallState>();
    state->work = &work;
    juce::MessageManager::MessageBase::Ptr message (new CallMessage (state));
    if (! message->post())
        return false;
    message = nullptr;

    std::unique_lock<std::mutex> lock (state->mutex);
    for (;;)
    {
        state->finished.wait_for (lock, std::chrono::milliseconds (kMessageThreadWaitSliceMs),
                                  [&] { return state->status == CallState::Status::done; });
        if (state->status == CallState::Status::done)
        {
            if (state->failure != nullptr)
                std::rethrow_exception (state->failure);
            return true;
        }
        // Work that has started is waited for to its end; work still queued is withdrawn.
        if (state->status == CallState::Status::pending && messageLoopStopping())
        {
            // Set while the lock is held, so a callback that arrives later returns before it
            // touches work, which dies with this call.
            state->status = CallState::Status::withdrawn;
            return false;
        }
    }
}
} // namespace strumvex
