#pragma once
// Work that a module's Prepare needs but that must not run on the audio thread (building and
// preparing a convolver or a stretcher allocates, reads files and starts threads): Prepare asks for
// it with Request, and one thread shared by every request object of the process ("prepare builds")
// runs it soon after. The work hands its result to the audio thread through the module's own
// hand-over.
//
// Threads. Request: any thread, the audio thread included (an atomic flag and a semaphore's release,
// neither of which locks or allocates). The build function runs on the build thread, never for two
// objects at once, and never after Stop or the destructor returned. Construction, Stop and destruction:
// any thread but the audio thread; they wait for this object's build when it is running.
#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

namespace strumvex
{
class BuildRequest
{
public:
    explicit BuildRequest (std::function<void()> build);
    ~BuildRequest();
    BuildRequest (const BuildRequest&) = delete;
    BuildRequest& operator= (const BuildRequest&) = delete;

    /** Asks for one run of the build function; requests before it starts make one run. */
    void Request() noexcept;
    /** No build runs after this returns (it waits for one under way); the destructor does it too. An
        owner whose destructor frees what the build function touches calls it first. */
    void Stop();

    class BuildThread;

private:
    friend class BuildThread;
    std::function<void()> build;
    std::atomic<bool> requested { false }; // Request -> build thread
    bool registered = true;
    juce::SharedResourcePointer<BuildThread> thread;
};
} // namespace strumvex
