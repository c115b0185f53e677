/*
 * Wraps JUCE's MIDI inputs behind the port interface. OpenDevice builds a port around the handler,
 * Open attaches a JUCE input to it, and after Start each incoming message goes from JUCE's
 * callback to the handler, with the port as its source. Get hands out the devices, preferring an
 * installed replacement, and two name tests share one product list.
 */
#include "ui/platform/MidiInputDevices.h"

#include <atomic>

namespace strumvex
{
namespace
{
const char* const ownProducts[] = { "Strumvex", "Lowvane", "Bowvane", "Arcvane", "Farvane" };

class InputPlatformPort : public MidiInputPort, private juce::MidiInputCallback
{
public:
    explicit InputPlatformPort (MidiInputHandler& h) : handler (h) {}
    // The input is closed first, so no callback of it runs once the port is gone.
    ~InputPlatformPort() override { input.reset(); }

    bool Open (const juce::String& identifier)
    {
        // The port registers its own address as the callback, so it must stay where it is while
        // the input lives; OpenDevice keeps it on the heap.
        input = juce::MidiInput::openDevice (identifier, this);
        return input != nullptr;
    }
    // Needs a successful Open, as Start does; OpenDevice returns no port without one.
    juce::MidiDeviceInfo GetDeviceInfo() const override { return input->getDeviceInfo(); }
    void Start() override { input->start(); }

private:
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
    {
        handler.HandleIncomingMidi (*this, message);
    }

    MidiInputHandler& handler;
    std::unique_ptr<juce::MidiInput> input;
};

class InputPlatformDevices : public MidiInputDevices
{
public:
    juce::Array<juce::MidiDeviceInfo> GetAvailableDevices() override { return juce::MidiInput::getAvailableDevices(); }
    std::unique_ptr<MidiInputPort> OpenDevice (const juce::String& identifier, MidiInputHandler& handler) override
    {
        auto port = std::make_unique<InputPlatformPort> (handler);
        if (! port->Open (identifier))
            return nullptr;
        return port;
    }
};

std::atomic<MidiInputDevices*> installedInputs { nullptr };
} // namespace

MidiInputDevices& MidiInputDevices::Get()
{
    static InputPlatformDevices platform;
    // A single load serves both the test and the return, so a concurrent Install cannot make the
    // result null.
    if (auto* devices = installedInputs.load())
        return *devices;
    return platform;
}

void MidiInputDevices::Install (MidiInputDevices* devices)
{
    installedInputs.store (devices);
}

bool IsOwnProductPort (const juce::String& name)
{
    for (const char* product : ownProducts)
        if (name.startsWithIgnoreCase (product))
            return true;
    return false;
}

bool ContainsOwnProductName (const juce::String& name)
{
    for (const char* product : ownProducts)
        if (name.containsIgnoreCase (product))
            return true;
    return false;
}
} // namespace strumvex
