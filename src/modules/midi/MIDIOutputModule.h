#pragma once
// The "MIDI Output" module: sends the MIDI or MPE its base encodes from the incoming voices to a
// MIDI output port or, in the plug-in builds, into the host's MIDI output ("Direct MIDI output",
// through the engine's MIDI queue). It is the hosted plug-in module without a plug-in and without
// the program wheel, with a device wheel and one more state line ("device"). The slot's audio is
// always silent; the voices pass on.
//
// It opens the preferred device: the saved "device", else "Direct MIDI output" in the VST and VST3
// builds, else (standalone and AudioUnit kinds) the first loopback port it finds. "Direct MIDI
// output" opens no port and is open from creation on, so nothing the host renders is lost; a port
// opens one second after creation. From then on the device list is polled once a second; a list
// change never opens or closes a device by itself. The device wheel picks another device at any time.
// Every device opened gets the encoder's set-up burst in its first block.
//
// Threads: ProcessMidi runs on the audio thread and takes its own counted copy of the current device
// for the block (AtomicSharedPtr: no allocation, no waiting). Ports are opened, replaced and
// destroyed on the message thread only (the portless host output may be made with the module, before
// any block): a replaced device is kept in the retired list until nothing
// else holds it, so the audio thread never closes a port. The timer, the list and the wheel's choice
// run on the message thread (the wheel's choice is posted there without waiting); the names are read
// by the drawing thread under namesLock.
#include "modules/midi/ExternalVSTModule.h"
#include "modules/midi/platform/MidiOutputDevices.h"
#include "modules/framework/api/LoadData.h"
#include "modules/framework/hosting/AtomicSharedPtr.h"
#include "modules/framework/modulation/PluginHostID.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace strumvex
{
class MIDIOutputModule : public ExternalVSTModule, private juce::Timer, private juce::AsyncUpdater
{
public:
    static constexpr const char* kNoOutput = "No MIDI output";
    static constexpr const char* kDirectOutput = "Direct MIDI output";

    // An open output, or none ("No MIDI output"), or the host's MIDI output ("Direct MIDI output").
    // Held only through std::shared_ptr; destroying it closes the port (message thread only).
    class Device
    {
    public:
        // Opens the device of that name (message thread); logs what it opened.
        Device (const juce::String& name, ModuleAPI& api);
        juce::String name { kNoOutput };
        bool direct = false;
        std::unique_ptr<MidiOutputPort> output;
    };

    class DeviceSelector : public DarkSlotMachineSelector
    {
    public:
        explicit DeviceSelector (MIDIOutputModule& m) : module (m) {}
        void DrawItem (int i, float y, Texture* tex, const Canvas2::Style& style) override;
        float Meter (const Sprite& parent, MouseState& mouse) override;
        int GetNumItems() override;
        std::string GetItemName (int i) override;
        void DoAction (int index) override;
        int SelectedIndex() override;
        // A click opens the list of devices instead of turning the wheel.
        bool OnClicked() override;
        // What the wheel shows for item i.
        std::string DisplayName (int i);

    private:
        MIDIOutputModule& module;
    };

    MIDIOutputModule (ModuleAPI& api, PluginHostID host, OstinelEngine* engine,
                      const juce::PluginDescription& description, const LoadData* load);
    ~MIDIOutputModule() override;

    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    bool Stop() override;
    bool Save (ByteBuffer& text, FileTree* resources) override;
    bool Load (const LoadData& load) override;
    void ProcessMidi (AudioBus& bus, const OstinelFrame& encoded, const juce::MidiBuffer& toSend,
                      juce::MidiBuffer& received) override;

    // Message thread.
    void RefreshDeviceList();
    void OpenOutputDevice (int index);

    std::vector<std::string> GetDeviceNames() const;
    // The current device's name; "No MIDI output" when there is none.
    juce::String GetCurrentDeviceName() const;
    juce::String GetPreferredDevice() const { return preferredDevice; }
    bool IsSending() const { return sending.load(); }
    DeviceSelector& GetDeviceSelector() { return *deviceSelector; }
    int GetNumRetiredDevices() const;

private:
    void timerCallback() override;
    void handleAsyncUpdate() override;
    void openByName (const juce::String& name);
    void replaceDevice (std::shared_ptr<Device> device);
    void freeUnusedRetired();
    std::vector<std::string> listNames() const;

    int pluginKind;
    bool firstTick = true;
    mutable juce::CriticalSection namesLock; // names: message thread writes, drawing thread reads
    std::vector<std::string> deviceNames;
    AtomicSharedPtr<Device> currentDevice;     // message thread writes, audio thread copies
    mutable juce::CriticalSection retiredLock; // never taken on the audio thread
    std::vector<std::shared_ptr<Device>> retired;
    juce::String preferredDevice; // message thread (and the constructor)
    Texture* deviceTexture = nullptr;
    std::atomic<bool> sending { false };       // audio thread writes, drawing thread reads
    std::atomic<int> pendingChoice { -1 };     // drawing thread writes, message thread takes
    std::atomic<bool> listRequested { false }; // drawing thread
    std::unique_ptr<DeviceSelector> deviceSelector;
};
} // namespace strumvex
