#pragma once
// The engine's platform object: a set of observers for operating-system events. This system sends
// no platform event; the set exists so the engine and the interface can register as they do on
// every platform. Message thread only.
#include <cstddef>
#include <set>

namespace strumvex
{
class PlatformObserver
{
public:
    virtual ~PlatformObserver() = default;
    virtual void OnPlatformEvent1() {}
    virtual void OnPlatformEvent2() {}
    virtual void OnPlatformEvent3() {}
};

class Platform
{
public:
    virtual ~Platform() = default;
    void AddObserver (PlatformObserver* observer) { observers.insert (observer); }
    void RemoveObserver (PlatformObserver* observer) { observers.erase (observer); }
    void ClearObservers() { observers.clear(); }
    size_t GetNumObservers() const { return observers.size(); }

private:
    std::set<PlatformObserver*> observers;
};
} // namespace strumvex
