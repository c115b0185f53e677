#pragma once
// MIDI input ports that exist only in a test: installed for the fake's lifetime. Every opened port
// delivers what the test sends it on a thread of its own, as a platform's MIDI input thread would;
// a port that is closed while the test sends to it simply stops delivering.
#include "ui/platform/MidiInputDevices.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace strumvex::test
{
class FakeMidiInputDevices : public MidiInputDevices
{
public:
    // The thread of one open port.
    class Worker
    {
    public:
        Worker (juce::String portName, MidiInputPort& p, MidiInputHandler& h) : name (std::move (portName)), port (p), handler (h)
        {
            thread = std::thread ([this] { run(); });
        }
        ~Worker() { Stop(); }

        void Start()
        {
            const std::lock_guard<std::mutex> guard (lock);
            started = true;
        }
        // Delivers the messages on the port's thread and waits for them; false when the port is
        // not started or has closed.
        bool Deliver (const std::vector<juce::MidiMessage>& messages)
        {
            std::unique_lock<std::mutex> guard (lock);
            if (! started || stopped)
                return false;
            const uint64_t ticket = ++queued;
            jobs.push_back (messages);
            wake.notify_all();
            wake.wait (guard, [&] { return done >= ticket || stopped; });
            return done >= ticket;
        }
        void Stop()
        {
            {
                const std::lock_guard<std::mutex> guard (lock);
                stopped = true;
                wake.notify_all();
            }
            if (thread.joinable())
                thread.join();
        }

        const juce::String name;

    private:
        void run()
        {
            std::unique_lock<std::mutex> guard (lock);
            for (;;)
            {
                wake.wait (guard, [&] { return stopped || ! jobs.empty(); });
                if (stopped)
                    return;
                auto job = std::move (jobs.front());
                jobs.pop_front();
                guard.unlock();
                for (const auto& m : job)
                    handler.HandleIncomingMidi (port, m);
                guard.lock();
                ++done;
                wake.notify_all();
            }
        }

        MidiInputPort& port;
        MidiInputHandler& handler;
        std::mutex lock;
        std::condition_variable wake;
        std::deque<std::vector<juce::MidiMessage>> jobs;
        uint64_t queued = 0, done = 0;
        bool started = false, stopped = false;
        std::thread thread;
    };

    class Port : public MidiInputPort
    {
    public:
        Port (FakeMidiInputDevices& d, juce::MidiDeviceInfo i, MidiInputHandler& handler)
            : devices (d), info (std::move (i)), worker (std::make_shared<Worker> (info.name, *this, handler))
        {
            devices.add (worker);
        }
        ~Port() override
        {
            worker->Stop();
            devices.remove (worker);
        }
        juce::MidiDeviceInfo GetDeviceInfo() const override { return info; }
        void Start() override { worker->Start(); }

    private:
        FakeMidiInputDevices& devices;
        juce::MidiDeviceInfo info;
        std::shared_ptr<Worker> worker;
    };

    // Each name is a port; reportedNames, where given, is what the opened port calls itself.
    explicit FakeMidiInputDevices (std::vector<juce::String> portNames, std::vector<juce::String> reportedNames = {})
        : names (std::move (portNames)), reported (std::move (reportedNames))
    {
        Install (this);
    }
    ~FakeMidiInputDevices() override { Install (nullptr); }

    juce::Array<juce::MidiDeviceInfo> GetAvailableDevices() override
    {
        const std::lock_guard<std::mutex> guard (lock);
        juce::Array<juce::MidiDeviceInfo> list;
        for (const auto& name : names)
            list.add ({ name, "id:" + name });
        return list;
    }

    std::unique_ptr<MidiInputPort> OpenDevice (const juce::String& identifier, MidiInputHandler& handler) override
    {
        juce::MidiDeviceInfo info;
        {
            const std::lock_guard<std::mutex> guard (lock);
            size_t i = 0;
            while (i < names.size() && "id:" + names[i] != identifier)
                ++i;
            if (i == names.size())
                return nullptr;
            info = { i < reported.size() ? reported[i] : names[i], identifier };
            ++opened;
        }
        return std::make_unique<Port> (*this, info, handler);
    }

    void SetNames (std::vector<juce::String> portNames)
    {
        const std::lock_guard<std::mutex> guard (lock);
        names = std::move (portNames);
    }

    // Sends from the thread of every started port reporting that name; how many delivered.
    int Send (const juce::String& name, const std::vector<juce::MidiMessage>& messages)
    {
        std::vector<std::shared_ptr<Worker>> targets;
        {
            const std::lock_guard<std::mutex> guard (lock);
            for (const auto& w : workers)
                if (w->name == name)
                    targets.push_back (w);
        }
        int delivered = 0;
        for (const auto& w : targets)
            delivered += w->Deliver (messages) ? 1 : 0;
        return delivered;
    }

    // Names of the ports open now, in the order they were opened.
    std::vector<juce::String> OpenNames()
    {
        const std::lock_guard<std::mutex> guard (lock);
        std::vector<juce::String> list;
        for (const auto& w : workers)
            list.push_back (w->name);
        return list;
    }
    int OpenedCount()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return opened;
    }

private:
    void add (std::shared_ptr<Worker> w)
    {
        const std::lock_guard<std::mutex> guard (lock);
        workers.push_back (std::move (w));
    }
    void remove (const std::shared_ptr<Worker>& w)
    {
        const std::lock_guard<std::mutex> guard (lock);
        workers.erase (std::remove (workers.begin(), workers.end(), w), workers.end());
    }

    std::mutex lock;
    std::vector<juce::String> names, reported;
    std::vector<std::shared_ptr<Worker>> workers;
    int opened = 0;
};
} // namespace strumvex::test
