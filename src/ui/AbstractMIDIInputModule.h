#pragma once
// The part of a module that listens to MIDI input devices: the list of inputs to choose from (with
// "MIDI control from DAW" first in the plug-in builds), the inputs it has open, a channel filter
// and a program-change permission per device, the "MIDI control from DAW" flag, and the wheel that
// picks the device. What happens to the messages is the owning module's business
// (HandleIncomingMidi).
//
// Threads:
// - HandleIncomingMidi runs on the MIDI input threads, several at once when several inputs are
//   open. It reads the device tables only through GetTables: an immutable snapshot that writers
//   replace whole (AtomicSharedPtr), so a reader never sees a table being changed.
// - The device list and the open inputs are changed by the drawing thread (wheels), the message
//   thread (the device-list poll) and the thread that builds the module; they are guarded by
//   inputsLock, which no MIDI thread ever takes. Closing an input waits for its running callback.
// - fromHost and the wheel's synced flag are atomics.
// - The device list is polled once a second on the message thread (PollDeviceList) and the change
//   handler runs when it differs; StopFollowingDevices ends that.
#include "modules/framework/hosting/AtomicSharedPtr.h"
#include "modules/framework/hosting/OstinelModule.h"
#include "ui/platform/MidiInputDevices.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace strumvex
{
class ListView;
class OstinelEngine;

class AbstractMIDIInputModule : public MidiInputHandler, private juce::Timer
{
public:
    static constexpr const char* kNoController = "No MIDI Controller";
    static constexpr const char* kAnyController = "Any MIDI Controller";
    static constexpr const char* kFromHost = "MIDI control from DAW";

    // Per device name: the MIDI channel 1-16 it is limited to (absent: any channel) and whether its
    // program changes pass (absent: no).
    struct DeviceTables
    {
        std::map<juce::String, int> channels;
        std::map<juce::String, bool> programChange;

        int ChannelOf (const juce::String& name) const;
        bool ProgramChangeOf (const juce::String& name) const;
    };

    // The wheel that picks the input: "No MIDI Controller", "Any MIDI Controller", then the list.
    // A click asks the owner for the device list view instead of turning the wheel.
    class DeviceSelector : public OstinelModule::SlotMachineSelector
    {
    public:
        explicit DeviceSelector (AbstractMIDIInputModule& m) : module (m) {}
        int GetNumItems() override;
        std::string GetItemName (int i) override;
        bool OnClicked() override;
        void DoAction (int index) override;
        int SelectedIndex() override;
        // Whether the item is in effect now.
        bool IsItemActive (int item);
        AbstractMIDIInputModule& GetModule() { return module; }

    private:
        AbstractMIDIInputModule& module;
    };

    // The side wheels of the device list view, each for one device name.
    class DeviceEnabledSelector : public OstinelModule::SlotMachineSelector
    {
    public:
        DeviceEnabledSelector (AbstractMIDIInputModule& m, std::string deviceName, ListView* v)
            : module (m), name (std::move (deviceName)), view (v) {}
        int GetNumItems() override { return 2; }
        std::string GetItemName (int i) override;
        void DoAction (int index) override;
        int SelectedIndex() override;

    private:
        AbstractMIDIInputModule& module;
        std::string name;
        ListView* view;
    };

    class ProgramChangeSelector : public OstinelModule::SlotMachineSelector
    {
    public:
        ProgramChangeSelector (AbstractMIDIInputModule& m, std::string deviceName) : module (m), name (std::move (deviceName)) {}
        int GetNumItems() override { return 2; }
        std::string GetItemName (int i) override;
        void DoAction (int index) override;
        int SelectedIndex() override;

    private:
        AbstractMIDIInputModule& module;
        std::string name;
    };

    class ChannelSelector : public OstinelModule::SlotMachineSelector
    {
    public:
        ChannelSelector (AbstractMIDIInputModule& m, std::string deviceName, ListView* v)
            : module (m), name (std::move (deviceName)), view (v) {}
        int GetNumItems() override { return 17; }
        std::string GetItemName (int i) override;
        void DoAction (int index) override;
        int SelectedIndex() override;

    private:
        AbstractMIDIInputModule& module;
        std::string name;
        ListView* view;
    };

    class DeviceSelectorView;

    // kind is the owning module's kind (stored only).
    AbstractMIDIInputModule (ModuleAPI& api, OstinelEngine* engine, int kind);
    ~AbstractMIDIInputModule() override;

    // Rebuilds the list of inputs to choose from.
    void RefreshDeviceList();
    // One wheel choice: "No MIDI Controller", "Any MIDI Controller", "MIDI control from DAW" or a
    // device name.
    void SelectDevice (const juce::String& name);
    bool OpenDevice (const juce::String& identifier);
    // A name may end in " (n)": n of 1 to 16 is recorded as the device's channel.
    bool OpenDeviceByName (const std::string& text);
    void CloseDeviceByName (const std::string& text);
    // Index in the open inputs of the first open one with that name or identifier; -1 when none.
    int FindOpenInputByName (const juce::String& name) const;
    int FindOpenInputByIdentifier (const juce::String& identifier) const;
    // The device list changed (message thread).
    void DeviceListChanged();
    // Message thread, once a second: calls DeviceListChanged when the list differs.
    void PollDeviceList();
    // No more device-list polling.
    void StopFollowingDevices();

    std::vector<juce::MidiDeviceInfo> GetDevices() const;
    // The names of the open inputs, in order, without the closed ones.
    std::vector<juce::String> GetOpenInputNames() const;
    int CountOpenInputs() const;
    bool IsFromHost() const { return fromHost.load(); }
    void SetFromHost (bool on) { fromHost.exchange (on); }
    // Any thread.
    std::shared_ptr<const DeviceTables> GetTables() const { return tables.load(); }
    void SetDeviceChannel (const juce::String& name, int channel);
    void SetProgramChangeEnabled (const juce::String& name, bool enabled);
    DeviceSelector& GetDeviceSelector() { return deviceSelector; }
    bool IsStandaloneBuild() const { return standalone; }

    // Set when the device wheel is clicked; the owner opens the device list view and clears it.
    std::atomic<bool> deviceViewRequested { false };

    // Splits "Name (n)" into the name and n (0 when the text has no such ending or n is not a
    // small number). A text without " (" before its closing ")" is a name as a whole.
    static void SplitChannelSuffix (const std::string& text, juce::String& name, int& channel);
    // The port of that identifier, opened but not started and logged as "Opening MIDI controller: ";
    // null when it cannot be opened or opens without a name.
    static std::unique_ptr<MidiInputPort> OpenInput (const juce::String& identifier, MidiInputHandler& handler, ModuleAPI& api);

protected:
    // Closes every input; a subclass calls it first thing in its destructor, so that no MIDI thread
    // reaches its parts once they are gone.
    void CloseAllInputs();

    ModuleAPI& inputApi;
    OstinelEngine* engine;
    int moduleKind;

private:
    void timerCallback() override { PollDeviceList(); }
    // The name of a " (n)" text, recording n of 1 to 16 as its channel.
    juce::String takeChannelSuffix (const std::string& text);
    juce::Array<juce::MidiDeviceInfo> listDevices() const;
    void changeTables (const std::function<void (DeviceTables&)>& change);

    const bool standalone;
    mutable juce::CriticalSection inputsLock; // devices and openInputs; never on a MIDI thread
    std::vector<juce::MidiDeviceInfo> devices;
    std::vector<std::unique_ptr<MidiInputPort>> openInputs; // null: disabled on its own
    std::atomic<bool> fromHost { false };
    juce::CriticalSection tablesWriteLock;      // writers of the tables take turns
    AtomicSharedPtr<const DeviceTables> tables; // writers replace, MIDI threads read
    DeviceSelector deviceSelector { *this };
};
} // namespace strumvex
