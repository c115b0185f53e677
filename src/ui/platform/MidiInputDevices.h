#pragma once
// The MIDI input ports of the machine: listing them and opening one with a handler that receives its
// messages. The platform's devices (juce::MidiInput) serve unless a test has installed its own.
//
// Threads: GetAvailableDevices and OpenDevice run on the message thread, the drawing thread or the
// thread that builds a module. A started port calls its handler on a MIDI input thread of its own
// (one per port with the fakes, one shared by all ports on ALSA). Destroying a port stops it: once its
// destructor has returned the handler is never called again for it. Install before the first module
// asks and uninstall after the last one is gone.
#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace strumvex
{
class MidiInputPort;

class MidiInputHandler
{
public:
    virtual ~MidiInputHandler() = default;
    // MIDI input thread: one complete message from source.
    virtual void HandleIncomingMidi (MidiInputPort& source, const juce::MidiMessage& message) = 0;
};

class MidiInputPort
{
public:
    virtual ~MidiInputPort() = default;
    // The name and identifier the open device reports; the name is empty for a port that did not
    // really open.
    virtual juce::MidiDeviceInfo GetDeviceInfo() const = 0;
    // Messages reach the handler from now on.
    virtual void Start() = 0;
};

class MidiInputDevices
{
public:
    virtual ~MidiInputDevices() = default;
    virtual juce::Array<juce::MidiDeviceInfo> GetAvailableDevices() = 0;
    // Null when the device cannot be opened. The handler must outlive the port.
    virtual std::unique_ptr<MidiInputPort> OpenDevice (const juce::String& identifier, MidiInputHandler& handler) = 0;

    // The installed devices, else the platform's.
    static MidiInputDevices& Get();
    // Tests: devices to use instead of the platform's (not owned); null gives the platform's back.
    static void Install (MidiInputDevices* devices);
};

// The system's own tracker products, which lists of MIDI inputs never show: true when the name
// starts with one of them, ignoring letter case.
bool IsOwnProductPort (const juce::String& name);
// True when the name holds one of them anywhere, ignoring letter case.
bool ContainsOwnProductName (const juce::String& name);
} // namespace strumvex
