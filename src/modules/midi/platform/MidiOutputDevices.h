#pragma once
// The MIDI output ports of the machine: listing them, opening one and sending to it. The platform's
// devices (juce::MidiOutput) serve unless a test has installed its own list of ports.
//
// Threads: GetAvailableDevices and OpenDevice run on the message thread; a port's SendBlockNow runs
// on the audio thread; a port is closed when it is destroyed, which its owner does on the message
// thread. Install before the first module asks and uninstall after the last one is gone.
#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace strumvex
{
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;
    // The name the open device reports; empty for a port that did not really open.
    virtual juce::String GetName() const = 0;
    virtual void SendBlockNow (const juce::MidiBuffer& messages) = 0;
};

class MidiOutputDevices
{
public:
    virtual ~MidiOutputDevices() = default;
    virtual juce::Array<juce::MidiDeviceInfo> GetAvailableDevices() = 0;
    // Null when the device cannot be opened.
    virtual std::unique_ptr<MidiOutputPort> OpenDevice (const juce::String& identifier) = 0;

    // The installed devices, else the platform's.
    static MidiOutputDevices& Get();
    // Tests: devices to use instead of the platform's (not owned); null gives the platform's back.
    static void Install (MidiOutputDevices* devices);
};
} // namespace strumvex
