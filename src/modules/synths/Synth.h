#pragma once
// The host processor of a built-in sample-playback keyboard (the piano and the electric piano). It
// presents itself like a hosted instrument plug-in: a name, a program list, twelve parameters, a
// 76-byte binary state and a plug-in description; it draws no face. Every block the change between
// the previous and the current voice state (tracked voices rounded to whole semitones) becomes MIDI,
// the engine renders it into the slot's stereo audio (the incoming audio is dropped) and no frame is
// returned, so the chain carries its frame on unchanged.
//
// Threads: Prepare and Process run on the audio thread; program, parameter and state calls come from
// the interface and loading threads while it runs. Those calls edit a copy of the program table under
// bankLock and mark it changed; the audio thread takes the copy into the engine at the start of a
// block when it gets the lock at once (otherwise a block later), so the engine itself is only ever
// touched by the audio thread. Process allocates nothing: one MIDI buffer reserved at construction
// and cleared each block, frames whose controller lists are reserved.
#include "modules/framework/hosting/JUCEVSTHostProcessor.h"
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/framework/voice/VoiceStateUpdate.h"
#include "modules/framework/hosting/EncodeFrameToMidi.h"

#include <array>
#include <atomic>
#include <string>

namespace strumvex
{
struct LoadData;

class Synth : public JUCEVSTHostProcessor
{
public:
    static constexpr int kNumParameters = 12;
    static constexpr int kMaxPrograms = 8;
    static constexpr size_t kStateSize = 76;

    // One program as both engines keep it: the values, then a NUL-terminated name.
    struct Program
    {
        float parameters[kNumParameters] {};
        char name[24] {};
    };
    static_assert (sizeof (Program) == 72);

    Synth (std::string name, std::string descriptiveName, int numPrograms);

    std::string GetName() override { return name; }
    std::string GetDescription() override { return descriptiveName; }
    int GetNumPrograms() override { return numPrograms; }
    std::string GetProgramName (int index) override;
    std::string GetCurrentProgramName() override;
    // An index outside the program table is refused.
    void SetCurrentProgram (int index) override;
    int GetNumParameters() override { return kNumParameters; }
    std::string GetParameterName (int index) override;
    double GetParameter (int index) override;
    void SetParameter (int index, double value) override;
    std::string GetParameterText (int index) override;

    // Takes only a block of exactly 76 bytes whose program index lies in the table.
    bool SetState (const void* data, size_t size) override;
    void GetState (juce::MemoryBlock& block) override;
    void GetPluginDescription (juce::PluginDescription& out) override;
    int GetNumInputChannels() override { return 0; }
    int GetNumOutputChannels() override { return 2; }
    bool Prepare (int sampleRate, int blockSize) override;
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;

    int CurrentProgram() const { return currentProgram.load(); }
    // The MIDI the engine was given in the last block (read between blocks).
    const juce::MidiBuffer& LastBlockMidi() const { return midi; }

protected:
    // The derived constructor calls this once its engine exists: takes the engine's program table and
    // applies the creation data's binary state.
    void Initialise (const LoadData* loadData);

    // Entry index of the engine's program table, laid out like Program.
    virtual void* engineProgram (int index) = 0;
    virtual void setEngineProgram (int index) = 0; // makes it current and recalculates
    virtual void setEngineSampleRate (float rate) = 0;
    virtual void render (float* left, float* right, int n, const juce::MidiBuffer& midi) = 0;
    virtual const char* parameterName (int index) const = 0;
    virtual const char* parameterUnit (int index) const = 0;
    virtual std::string valueText (int index, float value) const = 0;

private:
    // Audio thread: the edited program table into the engine, when it has changed and the lock is free.
    void takeEdits();

    const std::string name;
    const std::string descriptiveName;
    const int numPrograms;

    juce::SpinLock bankLock;
    std::array<Program, kMaxPrograms> bank {};
    std::atomic<int> currentProgram { 0 };
    std::atomic<bool> edited { false };

    double sampleRate = 44100.0;
    juce::MidiBuffer midi;
    VoiceChannelMap voiceMap;
    OstinelFrame previousFrame;
    OstinelFrame stateFrame;
    OstinelFrame empty;
    VoiceIdMap idMap;
};

// A Synth around an engine with a program table of Synth::Program layout, static parameter names,
// units and value texts, and SetProgram, SetSampleRate and RenderBlock.
template <typename Engine>
class EngineSynth : public Synth
{
public:
    EngineSynth (std::string name, std::string descriptiveName) : Synth (std::move (name), std::move (descriptiveName), Engine::kNumPrograms) {}

    // Audio thread only (tests read it between blocks).
    const Engine& GetEngine() const { return engine; }

protected:
    void* engineProgram (int index) override { return &engine.programs[(size_t) index]; }
    void setEngineProgram (int index) override { engine.SetProgram (index); }
    void setEngineSampleRate (float rate) override { engine.SetSampleRate (rate); }
    void render (float* left, float* right, int n, const juce::MidiBuffer& midi) override
    {
        engine.RenderBlock (left, right, n, midi);
    }
    const char* parameterName (int index) const override { return Engine::ParameterName (index); }
    const char* parameterUnit (int index) const override { return Engine::ParameterUnit (index); }
    std::string valueText (int index, float value) const override { return Engine::ValueText (index, value); }

    Engine engine;
};
} // namespace strumvex
