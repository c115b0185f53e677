#pragma once
// The common body of the built-in synth modules that play the tracked voices of their slot on an
// embedded MIDI synth engine. Every block the change between the previous and the current voice frame
// is encoded into MIDI, the engine renders it into the slot's stereo audio (the incoming audio is
// dropped) and no frame is returned, so the chain carries its frame on unchanged. The module's
// parameters are the engine program's parameters; its state text holds the program name and the
// values, its binary state an int32 program index and one program record (the values, then a
// 24-byte name).
//
// Threads: Process and Prepare run on the audio thread and allocate nothing after the first block
// (one MIDI buffer reserved at construction, cleared each block; the previous frame's controller list
// reserved). The face selects programs on the interface thread while Process runs: the choice is
// handed over as a pending program index that Process takes at the start of a block. The program bank
// is shared between the audio thread and the threads that load, save and select programs: those take
// bankLock, and Process only tries it (a block that finds it taken keeps the working values it had).
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/framework/hosting/EncodeFrameToMidi.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <string>

namespace strumvex
{
class TrackedSynthModule : public OstinelModule
{
public:
    static constexpr int kNameBytes = 24;
    static constexpr int kNumFaceTextures = 6;

    // A wheel of the engine's programs; choosing one selects it.
    class ProgramSelector : public SlotMachineSelector
    {
    public:
        ProgramSelector (TrackedSynthModule& owner, std::string nameBeyondBank);
        int GetNumItems() override;
        std::string GetItemName (int i) override;
        void DoAction (int index) override;
        int SelectedIndex() override;

    private:
        TrackedSynthModule& module;
        std::string beyondBank;
    };

    TrackedSynthModule (ModuleAPI& api, int numParameters, int numPrograms);

    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    bool LoadBinary (const void* data, size_t size) override;
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;

    // Interface thread: makes program i current (when it is in the bank) at the start of the next
    // block and sets every parameter to that program's values.
    void SelectProgram (int i);
    // The program that is current, or that a selection will make current at the next block.
    int CurrentProgram() const { return selectedProgram.load(); }
    std::string GetProgramName (int i);
    std::string GetParameterName (int i) const;
    int NumParameters() const { return numParameters; }
    int NumPrograms() const { return numPrograms; }
    Texture* GetFaceTexture (int i) const { return faceTextures[(size_t) i]; }

    // The face textures' common drawing: panel, slider track and the three section captions.
    void RenderSectionTextures();
    // The knob texture of parameter n with its caption (the name in capitals) and value text.
    void RenderKnobTexture (int n, Texture* texture, bool focused, const std::string& valueText, float darken);
    // A knob of parameter n in cell, with its texture drawn at the cell's square.
    void DrawParameterKnob (const Sprite& cell, int n, MouseState& mouse);

    // The size of the binary state: the program index and one program record.
    size_t BinaryStateSize() const { return 4 + 4 * (size_t) numParameters + kNameBytes; }

protected:
    // The derived constructor calls this once its engine exists.
    void LoadInitialState (const LoadData& state);

    virtual int enginesProgram() const = 0;
    virtual void setEnginesProgram (int i) = 0; // makes it current and recalculates
    virtual float* programValues (int program) = 0;
    virtual char* programName (int program) = 0;
    virtual const char* parameterName (int i) const = 0;
    virtual void recalculate() = 0;
    virtual void encode (const OstinelFrame& current, const OstinelFrame& previousFrame, VoiceChannelMap& map,
                         juce::MidiBuffer& out, int blockLength, float beat) = 0;
    virtual void render (float* left, float* right, int n, const juce::MidiBuffer& in) = 0;

    juce::SpinLock bankLock;

private:
    void setDescriptorsFromProgram (const float* values);

    const int numParameters;
    const int numPrograms;
    juce::MidiBuffer midi;
    VoiceChannelMap voiceMap;
    OstinelFrame previous;
    OstinelFrame empty;
    std::atomic<int> pendingProgram { -1 };
    std::atomic<int> selectedProgram { 0 };
    std::array<Texture*, kNumFaceTextures> faceTextures {};
};

// A value clamped to 0..1, with anything that is not a number read as 0.
float UnitValue (float v);
// The number at the start of a text (leading blanks skipped, the longest numeric prefix); 0 when the
// text starts with no number or the number is out of range or not finite.
float LeadingNumber (const std::string& text);
} // namespace strumvex
