#pragma once
// The module of a slot that hosts an external plug-in (the instance is owned by its
// ExternalVSTProcessor). The base encodes the incoming voices as MIDI or MPE; each block this module
// hands that MIDI and the slot's audio to the plug-in, crossfades the plug-in's output into the bus by
// parameter 0 (the main switch; the plug-in runs also when it is off), drives plug-in parameters from
// four learnable knobs (parameters 10..13), and the base turns the MIDI a plug-in sends back into
// voices. The face adds the program wheel, which also opens the plug-in's window.
//
// A patch keeps the settings, the knobs and the plug-in's own state: in a patch folder as the
// resource file "plugin <host>.bin", else (100 bytes at most) inline as base-64 text.
//
// Threads: ProcessMidi runs on the audio thread and allocates nothing (the spare mono and stereo
// blocks, 128 scratch channels and two local channels are made at construction) and takes no lock.
// The face and the program wheel run on the render thread; the only way from there to the plug-in's
// parameters is the parameter queue (render thread writes, audio thread reads; a VST 2 plug-in's
// values go straight into its effect record in the processing call, without JUCE's instance lock),
// and a program change
// is posted to the message thread. Knob mappings are atomics of the base's processor. Save and Load
// run on patch threads (Load from the constructor, before the slot is processed).
#include "modules/midi/AbstractMIDIOutputModule.h"
#include "ui/ModuleViewLink.h"
#include "modules/framework/hosting/ExternalVSTProcessor.h"
#include "modules/framework/modulation/PluginHostID.h"
#include "modules/framework/voice/AudioBus.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>

namespace strumvex
{
class ExternalVSTModule : public AbstractMIDIOutputModule
{
public:
    static constexpr int kNumKnobSlots = 4;
    static constexpr int kSyncSwitch = 9;
    static constexpr int kMaxPrograms = 128;
    // Plug-ins with more channels than this are not run.
    static constexpr int kScratchChannels = 128;
    // Largest plug-in state written inline when there is no folder for its file.
    static constexpr size_t kMaxInlineState = kMaxInlinePluginState;

    // Values of plug-in parameters on their way from the face to the audio thread. One writer (the
    // render thread), one reader (the audio thread). The writer never moves the read position: when
    // the queue is full, entries go to a one-entry overwrite box (newest wins) until the reader has
    // taken it, and the reader takes the box after the queue, so values arrive in the order written.
    class ParameterQueue
    {
    public:
        struct Entry
        {
            int index = 0;
            float value = 0.0f;
        };
        static constexpr int kCapacity = 100;

        // Always true: a full queue keeps the newest value in the overwrite box.
        bool Push (int index, float value);
        bool Pop (Entry& entry);

    private:
        static constexpr uint64_t kBoxEmpty = 0;
        static constexpr uint64_t kBoxFull = uint64_t { 1 } << 63;
        juce::AbstractFifo fifo { kCapacity };
        std::array<Entry, kCapacity> entries {};
        // Writer: the render thread (stores while full or while the box is taken); reader: the audio
        // thread (exchanges it for empty after draining the queue).
        std::atomic<uint64_t> box { kBoxEmpty };
    };

    // The program wheel: the plug-in's first 128 programs, or "Show editor" when it has none.
    class ProgramSelector : public SlotMachineSelector
    {
    public:
        explicit ProgramSelector (ExternalVSTModule& owner) : module (owner) {}
        // Reads the plug-in's programs once (after its state has been restored).
        void ReadPrograms();
        int GetNumItems() override { return numItems; }
        std::string GetItemName (int i) override;
        // Records the index and asks the message thread to switch the plug-in to it.
        void DoAction (int index) override;
        int SelectedIndex() override { return currentProgram; }

    private:
        ExternalVSTModule& module;
        int currentProgram = 0;
        int numItems = 1;
        std::array<std::string, kMaxPrograms> items { "Show editor" };
    };

    class ParameterSelectorView;

    ExternalVSTModule (ModuleAPI& api, PluginHostID host, OstinelEngine* engine, const juce::PluginDescription& description,
                       juce::AudioProcessor* plugin, int inputChannels, int outputChannels, bool acceptsMidi,
                       bool producesMidi, bool knobsEditable, const LoadData* load);
    ~ExternalVSTModule() override;

    void RenderFace (const std::string& title) override;
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    bool Save (ByteBuffer& text, FileTree* resources) override;
    bool Load (const LoadData& load) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;
    void ProcessMidi (AudioBus& bus, const OstinelFrame& encoded, const juce::MidiBuffer& toSend,
                      juce::MidiBuffer& received) override;

    // Puts a knob into a slot: one learned from a plug-in parameter (captioned with its name) or one
    // that sends a MIDI controller ("CC <n>"). Out-of-range slots, indexes and controllers do nothing.
    void AssignParameter (int slot, int parameterIndex, const juce::String& caption, float value);
    void AssignController (int slot, int controller);
    // Draws the slot buttons that have not been drawn yet.
    void UpdateSlotButtons();

    ParameterQueue& GetParameterQueue() { return parameterQueue; }
    ProgramSelector& GetProgramSelector() { return *programSelector; }
    int GetMapping (int slot) const;
    const KnobWidget* GetKnob (int slot) const;
    int GetModuleWidth() const { return moduleWidth; }
    int GetLearnSlot() const { return learnSlot; }
    float GetDisplayBeat() const { return displayBeat; }

protected:
    // For a module without a plug-in that shows no program wheel.
    void DropProgramWheel() { programTexture = nullptr; }

    // Shared with the views this face opened; closed first when the module goes.
    std::shared_ptr<ModuleViewLink> viewLink = std::make_shared<ModuleViewLink>();

private:
    void loadPluginState (const TextTreeNode& state, FileTree* resources);
    // Hands state bytes to the plug-in; a VST 2 block that fails its check is refused with a message.
    void restorePluginState (const void* data, size_t size);
    void loadWidgets (const TextTreeNode& widgetsNode);
    void setKnob (int slot, std::unique_ptr<KnobWidget> knob, int mapping, float value);
    void clearSlot (int slot);
    void runPlugin (AudioBus& bus, juce::MidiBuffer& midi);
    // Audio thread: one parameter of the plug-in (a VST 2 plug-in's through its effect record).
    void setPluginParameter (juce::AudioProcessorParameter& parameter, int index, float value);

    int learnSlot = -1;
    PluginHostID host;
    juce::AudioProcessor* plugin; // not owned; null for a module without a plug-in
    // A hosted VST 2 plug-in's effect record (AEffect), else null: the audio thread sets its
    // parameters through it, since JUCE's parameter objects take the instance's lock.
    void* vst2Effect = nullptr;
    bool knobsEditable;
    int inputChannels, outputChannels;
    Texture* programTexture = nullptr;
    float displayBeat = -1.0f;
    // Channels 3 and up of a plug-in with more than two; zeroed before every block.
    std::unique_ptr<float[]> scratch;
    std::array<float*, kScratchChannels> scratchPointers {};
    std::array<float, kMaxBlockSamples> localLeft {}, localRight {};
    // Handed to a bus that has no block of that layout yet, so the audio thread never makes one.
    std::unique_ptr<MonoBlock> spareMono;
    std::unique_ptr<StereoBlock> spareStereo;
    ParameterQueue parameterQueue;
    std::array<Texture*, 6> slotButtonTextures {};
    std::array<std::string, 6> slotButtonCaptions;
    int numKnobSlots = kNumKnobSlots;
    // The plug-in as the message thread may still reach it: cleared by the destructor, read by the
    // program changes posted to the message thread (both on the message thread when a slot is
    // replaced, so a posted change never reaches a deleted plug-in).
    std::shared_ptr<std::atomic<juce::AudioProcessor*>> postedTarget;
    std::unique_ptr<ProgramSelector> programSelector;
};

// Makes the modules of external plug-in slots for the framework's processors. Called once at
// start-up, before the first slot is filled.
void RegisterExternalPluginModule();
} // namespace strumvex
