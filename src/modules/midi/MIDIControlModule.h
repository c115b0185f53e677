#pragma once
// The "MIDI Control" module: MIDI controllers become modulation rows for the rest of the patch, and
// controllers, program changes and the arrow keys change patches.
//
// Ten rows (parameters 0-9) each follow one controller through a shaping curve (kind 110, plain or
// latched history), follow the loudest voice's strike, pressure or brightness, or wait to learn the
// next controller that moves. Two controllers step to the previous and next patch (held: once more
// per second); a program change loads the patch of that number; the digit keys 1-9 toggle
// controllers 1-9; up and down step patches. MIDI comes from the inputs chosen on the device wheel
// or, with "MIDI control from DAW", from the controllers and program change in the voice frame.
//
// Threads:
// - MIDI input threads: HandleIncomingMidi filters by the device tables and pushes into the
//   processor's message ring. Several inputs may call at once: pushes are serialised among the MIDI
//   threads by pushLock, which the audio thread never takes (it only reads the ring).
// - Audio thread: Process, the processor block and ObserveFrame; nothing allocates or waits. Load-
//   patch commands are handed to the message thread through commandRing (audio thread writes,
//   message thread reads), where DeliverPatchCommands queues them with the module API.
// - Interface drawing thread: DrawWithKeys, the wheels and the views; it talks to the audio thread
//   only through the processor's atomics and the render rows (published to the processing rows by
//   the player).
#include "modules/framework/hosting/OstinelModule.h"
#include "ui/AbstractMIDIInputModule.h"
#include "modules/midi/ControlFifos.h"
#include "modules/midi/ControllerHistories.h"

#include "engine/MidiMessageFifo.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace strumvex
{
class ModuleViewLink;
class OstinelEngine;

// A controller row (kind 110) reading a controller's history (plain or latched) through a curve:
// floor at rest, ceil at half travel; the other fields as a fresh strike row has them.
ModulationDesc MakeControllerRow (const float* history, int controller, bool latched, float floor, float ceil, float curve);
// A row waiting to learn a controller: a plain value of 1.0 with the general defaults.
ModulationDesc MakeLearnRow();

class MIDIControlModule : public OstinelModule, public AbstractMIDIInputModule
{
public:
    static constexpr int kNumRows = 10;
    static constexpr int kNumWheels = 12;
    static constexpr int kHistory = ModulationDesc::kControllerHistory;
    using Clock = int64_t (*)();

    // The processing half: one block per audio block.
    class Processor
    {
    public:
        explicit Processor (ModulationDesc* processingRows);

        // Audio thread. fromHost takes the frame's controller changes and program change.
        OstinelFrame* Process (OstinelFrame* frame, bool fromHost);

        // MIDI threads (serialised by the caller).
        void Push (const juce::MidiMessage& message) { messages.PushDropOldest (message); }
        // Messages waiting for the next block (any thread).
        int GetNumWaiting() const { return messages.GetNumReady(); }

        const float* History (int controller) const { return histories.Plain (controller); }
        const float* LatchedHistory (int controller) const { return histories.Latched (controller); }
        void SetClock (Clock c) { clock = c; }

        std::atomic<int> previousPatchController { 14 };
        std::atomic<int> nextPatchController { 15 };
        std::atomic<int> pendingToggle { 0 };
        TimedValueFifo patchSteps;
        TimedValueFifo programChanges;
        LearnedRowFifo learnedRows;

    private:
        void patchController (int controller, int event, int64_t& pressTime, int64_t now);

        ModulationDesc* rows;
        MidiMessageFifo messages { 200 };
        ControllerHistories histories;
        ControllerHistories::Values current {};
        std::array<juce::MidiMessage, 32> scratch;
        int64_t previousPressTime = 0, nextPressTime = 0;
        Clock clock;
    };

    // Wheel i: 0 the previous-patch controller, 1 the next-patch controller, 2-11 rows 0-9.
    class CCSelector : public OstinelModule::SlotMachineSelector
    {
    public:
        CCSelector (MIDIControlModule& m, int i) : module (m), index (i) {}
        int GetNumItems() override { return 131; }
        std::string GetItemName (int i) override;
        bool OnClicked() override;
        void DoAction (int item) override;
        int SelectedIndex() override;
        int GetIndex() const { return index; }

    private:
        MIDIControlModule& module;
        int index;
    };

    class CCSelectorView;

    MIDIControlModule (ModuleAPI& api, OstinelEngine* engine, const LoadData& load);
    ~MIDIControlModule() override;

    void RenderFace (const std::string& title) override;
    void DrawWithKeys (const Sprite& sprite, MouseState& mouse, KeyState& keys, RenderComponentInterface* render) override;
    bool Stop() override;
    void ObserveFrame (OstinelFrame* processed) override;
    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    void Prepare (bool mode, int sampleRate, int blockSize) override;
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;

    // MIDI input threads.
    void HandleIncomingMidi (MidiInputPort& source, const juce::MidiMessage& message) override;

    // Rows (interface thread, or the thread that builds or loads the module).
    void SetControllerRow (int row, int controller, bool latched, float floor, float ceil, float curve);
    void SetVoiceRow (int row, int kind, float floor, float ceil, float curve);
    void SetLearnRow (int row);
    bool LoadModulation (const TextTreeNode& node, int row);
    // Reads the preferences file; the constructor calls it after the default rows are in place.
    void ReadPreferences();
    // The preferences text Save writes.
    std::string PreferencesText() const;
    static const char* PreferencesPath (bool standalone);

    // Message thread: queues the load-patch commands the audio thread has asked for.
    void DeliverPatchCommands();

    Processor& GetProcessor() { return processor; }
    CCSelector& GetWheel (int i) { return *wheels[(size_t) i]; }
    int GetCCViewRequest() const { return ccViewRequest.load(); }
    ModulationDesc& Row (int row) { return modulations[row]; }
    const OstinelFrame::Voice& LoudestVoice() const { return loudest; }
    double GetSampleRate() const { return sampleRate; }
    int GetPatchStep() const { return patchStep; }

private:
    // Load-patch requests from the audio thread: a signed step or a program number.
    struct PatchCommand
    {
        bool step = false;
        int32_t value = 0;
    };
    class CommandPump : public juce::Timer
    {
    public:
        explicit CommandPump (MIDIControlModule& m) : module (m) {}
        void timerCallback() override { module.DeliverPatchCommands(); }

    private:
        MIDIControlModule& module;
    };

    void requestPatchCommand (bool step, int value);
    void declareRow (int row);
    float rowOutput (int row) const;
    void openRequestedViews (RenderComponentInterface* render);

    double sampleRate = 48000.0;
    std::array<Texture*, kNumWheels> wheelTextures {};
    Texture* captionTexture = nullptr;
    Texture* deviceTexture = nullptr;
    std::atomic<int> ccViewRequest { -1 };
    OstinelFrame::Voice loudest;
    std::array<std::unique_ptr<CCSelector>, kNumWheels> wheels;
    Processor processor;
    int patchStep = 0; // audio thread

    std::shared_ptr<ModuleViewLink> viewLink; // shared with the views this face opened
    std::mutex pushLock;                      // MIDI input threads only
    juce::AbstractFifo commandFifo { 16 };    // audio thread writes, message thread reads
    std::array<PatchCommand, 16> commandRing {};
    CommandPump pump { *this };
};
} // namespace strumvex
