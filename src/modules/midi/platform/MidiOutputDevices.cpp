/*
 * Hands out the installed device list or the one built on juce::MidiOutput, and wraps each opened
 * output in a port that owns it, so destroying the port closes the device.
 */
#include "modules/midi/platform/MidiOutputDevices.h"

#include <atomic>

namespace strumvex
{
namespace
{
class PlatformPort : public MidiOutputPort
{
public:
    explicit PlatformPort (std::unique_ptr<juce::MidiOutput> opened) : output (std::move (opened)) {}
    juce::String GetName() const override { return output->getName(); }
    void SendBlockNow (const juce::MidiBuffer& messages) override { output->sendBlockOfMessagesNow (messages); }

private:
    std::unique_ptr<juce::MidiOutput> output;
};

class PlatformDevices : public MidiOutputDevices
{
public:
    juce::Array<juce::MidiDeviceInfo> GetAvailableDevices() override { return juce::MidiOutput::getAvailableDevices(); }
    std::unique_ptr<MidiOutputPort> OpenDevice (const juce::String& identifier) override
    {
        auto output = juce::MidiOutput::openDevice (identifier);
        // A port is built only around a real output, because GetName and SendBlockNow dereference
        // it directly.
        if (output == nullptr)
            return nullptr;
        return std::make_unique<PlatformPort> (std::move (output));
    }
};

std::atomic<MidiOutputDevices*> installed { nullptr };
} // namespace

MidiOutputDevices& MidiOutputDevices::Get()
{
    static PlatformDevices platform;
    // Read on each call, so Install takes effect from the next Get.
    if (auto* devices = installed.load())
        return *devices;
    return platform;
}

void MidiOutputDevices::Install (MidiOutputDevices* devices)
{
    installed.store (devices);
}
} // namespace strumvex
