#pragma once
// What a module shares with the pop-up views it opened, which the render component owns and may
// keep after the module has gone. The module calls Close first thing in its destructor; a view draws
// only while holding the lock with the link open, and a view that holds references into the module
// or its plug-in (listeners, parameters) registers as a client and lets go of them in ModuleGone.
//
// Threads: Close on the thread that destroys the module; everything else on the render thread,
// except client callbacks, which run inside Close with the lock held.
#include <algorithm>
#include <mutex>
#include <vector>

namespace strumvex
{
class ModuleViewLink
{
public:
    class Client
    {
    public:
        virtual ~Client() = default;
        // The module is going: drop every reference into it. Called with the link's lock held.
        virtual void ModuleGone() = 0;
    };

    // Waits for a view that is drawing, tells the clients, and from then on no view draws again.
    void Close()
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (! open)
            return;
        open = false;
        for (auto* client : clients)
            client->ModuleGone();
        clients.clear();
    }
    // A view's client part while the link is open; false once the module has gone.
    bool Add (Client* client)
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (open)
            clients.push_back (client);
        return open;
    }
    // True when the client was still registered (the module is still there).
    bool Remove (Client* client)
    {
        const std::lock_guard<std::mutex> guard (lock);
        const auto it = std::find (clients.begin(), clients.end(), client);
        if (it == clients.end())
            return false;
        clients.erase (it);
        return true;
    }

    // Held by a view for the whole of its drawing.
    std::mutex& Lock() { return lock; }
    // Read with the lock held.
    bool IsOpen() const { return open; }

private:
    std::mutex lock;
    bool open = true;
    std::vector<Client*> clients;
};
} // namespace strumvex
