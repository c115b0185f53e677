#include "modules/effects/BuildRequest.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <semaphore>
#include <utility>
#include <vector>

namespace strumvex
{
// The shared thread: made with the first request object, stopped with the last. clientsLock guards
// the list and is held while a build runs, so a destructor that removes its object waits for it.
class BuildRequest::BuildThread : public juce::Thread
{
public:
    BuildThread() : juce::Thread ("prepare builds") { startThread(); }

    ~BuildThread() override
    {
        signalThreadShouldExit();
        Wake();
        stopThread (-1);
    }

    // Any thread, the audio thread included: a semaphore's release neither locks nor allocates (JUCE's
    // event takes its mutex). One release at a time waits for the thread, so the count stays within 1.
    void Wake() noexcept
    {
        if (! wakePending.exchange (true))
            wake.release();
    }

    void Add (BuildRequest* client)
    {
        const std::lock_guard<std::mutex> held (clientsLock);
        clients.push_back (client);
    }

    void Remove (BuildRequest* client)
    {
        const std::lock_guard<std::mutex> held (clientsLock);
        clients.erase (std::remove (clients.begin(), clients.end(), client), clients.end());
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            bool built = false;
            {
                const std::lock_guard<std::mutex> held (clientsLock);
                for (auto* client : clients)
                    if (client->requested.exchange (false))
                    {
                        client->build();
                        built = true;
                    }
            }
            // A request made while building was seen by the next pass, or wakes the wait at once.
            if (! built && ! threadShouldExit())
            {
                wake.acquire();
                wakePending.store (false);
            }
        }
    }

private:
    // Wake releases, the thread acquires; wakePending is set by the releaser, cleared by the thread.
    std::binary_semaphore wake { 0 };
    std::atomic<bool> wakePending { false };
    std::mutex clientsLock;
    std::vector<BuildRequest*> clients;
};

BuildRequest::BuildRequest (std::function<void()> buildFunction) : build (std::move (buildFunction))
{
    thread->Add (this);
}

BuildRequest::~BuildRequest()
{
    Stop();
}

void BuildRequest::Stop()
{
    if (std::exchange (registered, false))
        thread->Remove (this);
}

void BuildRequest::Request() noexcept
{
    requested.store (true);
    thread->Wake();
}
} // namespace strumvex
