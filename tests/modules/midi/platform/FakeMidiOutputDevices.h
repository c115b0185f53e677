#pragma once
// MIDI output ports that exist only in a test: installed for the fake's lifetime, they record what
// each port was sent, which thread closed it, and refuse to open where asked to.
#include "modules/midi/MidiTestFrames.h"
#include "modules/midi/platform/MidiOutputDevices.h"

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace strumvex::test
{
class FakeMidiOutputDevices : public MidiOutputDevices
{
public:
    struct Record
    {
        std::mutex lock;
        std::vector<std::string> sent;         // "port: hex" per non-empty block
        std::vector<std::thread::id> closedOn; // one entry per closed port
        int opened = 0;
    };

    // Each name is a port; reportedNames, where given, is what the opened port calls itself.
    explicit FakeMidiOutputDevices (std::vector<juce::String> portNames, std::vector<juce::String> reportedNames = {})
        : names (std::move (portNames)), reported (std::move (reportedNames))
    {
        Install (this);
    }
    ~FakeMidiOutputDevices() override { Install (nullptr); }

    juce::Array<juce::MidiDeviceInfo> GetAvailableDevices() override
    {
        const std::lock_guard<std::mutex> guard (listLock);
        juce::Array<juce::MidiDeviceInfo> list;
        for (const auto& name : names)
            list.add ({ name, "id:" + name });
        return list;
    }

    std::unique_ptr<MidiOutputPort> OpenDevice (const juce::String& identifier) override
    {
        const std::lock_guard<std::mutex> guard (listLock);
        for (size_t i = 0; i < names.size(); ++i)
            if ("id:" + names[i] == identifier)
            {
                const std::lock_guard<std::mutex> recordGuard (record.lock);
                ++record.opened;
                return std::make_unique<Port> (i < reported.size() ? reported[i] : names[i], record);
            }
        return nullptr;
    }

    void SetNames (std::vector<juce::String> portNames)
    {
        const std::lock_guard<std::mutex> guard (listLock);
        names = std::move (portNames);
    }

    std::vector<std::string> Sent()
    {
        const std::lock_guard<std::mutex> guard (record.lock);
        return record.sent;
    }

    Record record;

private:
    class Port : public MidiOutputPort
    {
    public:
        Port (juce::String reportedName, Record& r) : name (std::move (reportedName)), record (r) {}
        ~Port() override
        {
            const std::lock_guard<std::mutex> guard (record.lock);
            record.closedOn.push_back (std::this_thread::get_id());
        }
        juce::String GetName() const override { return name; }
        void SendBlockNow (const juce::MidiBuffer& messages) override
        {
            if (messages.isEmpty())
                return;
            const std::lock_guard<std::mutex> guard (record.lock);
            record.sent.push_back (name.toStdString() + ": " + Hex (messages));
        }

    private:
        juce::String name;
        Record& record;
    };

    std::mutex listLock;
    std::vector<juce::String> names, reported;
};
} // namespace strumvex::test
