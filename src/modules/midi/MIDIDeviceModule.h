#pragma once
// The "MIDI Device" module: opens one MIDI input (or all of them) and turns what it sends into
// controller rows (parameters 0-2 on the face, 0-9 in all, with learning) and into voices: every
// held note becomes a voice of fixed pitch, merged into the frame passing through.
//
// Threads:
// - MIDI input threads: HandleIncomingMidi pushes controllers and notes into the processor's ring;
//   pushes from several inputs are serialised by pushLock, which the audio thread never takes.
// - Audio thread: ProcessFrame and ObserveFrame; nothing allocates (the held notes live in fixed
//   arrays, the output frame's controller list and the id list keep their capacity).
// - Drawing thread: Draw, the wheels and the list views; device choices open and close inputs
//   there. The device list is polled once a second on the message thread. The device name, the
//   list and the open inputs are guarded by devicesLock, never taken on a MIDI or audio thread.
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/midi/ControlFifos.h"
#include "modules/midi/ControllerHistories.h"
#include "ui/platform/MidiInputDevices.h"

#include "engine/MidiMessageFifo.h"

#include <juce_events/juce_events.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace strumvex
{
class ModuleViewLink;
class OstinelEngine;

class MIDIDeviceModule : public OstinelModule, public MidiInputHandler, private juce::Timer
{
public:
    static constexpr int kRowCount = 3;
    static constexpr int kNumWheels = 12;
    static constexpr int kHistory = ModulationDesc::kControllerHistory;
    static constexpr const char* kNoController = "No MIDI Controller";
    static constexpr const char* kAnyController = "Any MIDI Controller";

    class Processor
    {
    public:
        explicit Processor (ModulationDesc* processingRows);
        // Audio thread: reads the ring, updates the held notes and the histories; the held notes.
        OstinelFrame* ProcessFrame (OstinelFrame* in);
        void Push (const juce::MidiMessage& message) { messages.PushDropOldest (message); }

        const float* History (int controller) const { return histories.Plain (controller); }
        const float* LatchedHistory (int controller) const { return histories.Latched (controller); }
        const OstinelFrame& GetNoteFrame() const { return noteFrame; }

        DropOldestFifo<LearnedRow, 100> learnedRows;

    private:
        void endNote (int note);

        ModulationDesc* rows;
        MidiMessageFifo messages { 2000 };
        ControllerHistories histories;
        ControllerHistories::Values current {};
        std::array<int32_t, 128> noteVoice {}; // voice id of each held note, 0 for none
        std::array<juce::MidiMessage, 32> scratch;
        OstinelFrame noteFrame;
    };

    class DeviceSelector : public OstinelModule::SlotMachineSelector
    {
    public:
        explicit DeviceSelector (MIDIDeviceModule& m) : module (m) {}
        float Meter (const Sprite& parent, MouseState& mouse) override;
        int GetNumItems() override;
        std::string GetItemName (int i) override;
        void DoAction (int index) override;
        int SelectedIndex() override;

    private:
        MIDIDeviceModule& module;
        int shownCount = -1;
    };

    class CCSelector : public OstinelModule::SlotMachineSelector
    {
    public:
        CCSelector (MIDIDeviceModule& m, int k) : module (m), parameter (k) {}
        int GetNumItems() override { return 128; }
        std::string GetItemName (int i) override;
        bool OnClicked() override;
        void DoAction (int index) override;
        int SelectedIndex() override;

    private:
        MIDIDeviceModule& module;
        int parameter;
    };

    MIDIDeviceModule (ModuleAPI& api, OstinelEngine* engine, const LoadData& load);
    ~MIDIDeviceModule() override;

    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    void ObserveFrame (OstinelFrame* processed) override;
    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    void Prepare (bool mode, int sampleRate, int blockSize) override;
    OstinelFrame* ProcessFrame (OstinelFrame* in) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;
    Apperance GetApperance() override;

    // MIDI input threads.
    void HandleIncomingMidi (MidiInputPort& source, const juce::MidiMessage& message) override;

    // The device choice: "No MIDI Controller", "Any MIDI Controller" or a device name; opens it.
    void SelectDevice (const juce::String& name);
    // Closes what is open and opens the current choice again.
    void OpenDevice();
    void RefreshDeviceList();
    // Message thread, once a second.
    void PollDeviceList();

    void SetControllerRow (int parameter, int controller, bool latched);
    void SetLearnRow (int parameter);

    std::vector<std::string> GetDeviceNames() const;
    std::vector<juce::String> GetOpenInputNames() const;
    juce::String GetDeviceName() const;
    Processor& GetProcessor() { return processor; }
    CCSelector& GetWheel (int k) { return *wheels[(size_t) k]; }
    DeviceSelector& GetDeviceSelector() { return deviceSelector; }
    ModulationDesc& Row (int k) { return modulations[k]; }

private:
    void timerCallback() override { PollDeviceList(); }
    std::vector<std::string> listNames() const;
    void closeInputs();

    double sampleRate = 48000.0;
    OstinelFrame output;
    std::vector<int> touchedIds;
    std::array<Texture*, 10> wheelTextures {};
    Texture* deviceTexture = nullptr;
    mutable juce::CriticalSection devicesLock;
    juce::String deviceName;
    std::vector<std::string> deviceNames;
    std::vector<std::unique_ptr<MidiInputPort>> openInputs;
    std::atomic<int> listRequest { -1 };
    std::array<std::unique_ptr<CCSelector>, kNumWheels> wheels;
    DeviceSelector deviceSelector { *this };
    Processor processor;
    std::shared_ptr<ModuleViewLink> viewLink;
    std::mutex pushLock; // MIDI input threads only
};
} // namespace strumvex
