#pragma once
// The two-operator FM engine: 8 voices, each a sine modulator with its own decaying envelope that
// moves the phase of a carrier whose wave is a polynomial shaped by "waveform"; an LFO adds vibrato.
// It reads MIDI at the start of a block (channels are ignored) and renders one mono signal into two
// buffers. The owner writes parameter values straight into the current program and recalculates.
//
// Audio thread: RenderBlock allocates nothing and takes no lock.
#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <string>

namespace strumvex
{
struct DX10Program
{
    float parameters[16] {};
    char name[24] {};
};
static_assert (sizeof (DX10Program) == 88);

struct DX10Voice
{
    float carrierEnvelope = 0;
    float modStep = 0;
    float modState = 0;
    float modPrevious = 0;
    float modEnvelope = 0;
    float modTarget = 0;
    float modRate = 0;
    float carrierPhase = 0;
    float carrierStep = 0;
    float smoothedEnvelope = 0;
    float attackRate = 0;
    float decayRate = 0.99f;
    int32_t note = 0;
    float targetVelocity = 0;
    float smoothedVelocity = 0;
};

class DX10
{
public:
    static constexpr int kNumPrograms = 22;
    static constexpr int kNumParameters = 16;
    static constexpr int kNumVoices = 8;
    // The note a voice gets while the sustain pedal holds it after its note-off.
    static constexpr int kHeldNote = 128;

    DX10();

    static const char* ParameterName (int index);

    void SetSampleRate (float rate);
    void SetProgram (int index);
    void SetParameter (int index, float value);
    void Recalculate();
    std::string ParameterText (int index) const;
    // The same text for value v of parameter index; it depends on nothing else.
    static std::string ValueText (int index, float v);
    void RenderBlock (float* left, float* right, int n, const juce::MidiBuffer& midi);
    void HandleNote (int note, int velocity);
    void ResetLfo();
    bool GetIndexedProgramName (int index, std::string& name) const;
    bool CopyProgram (int destination);

    DX10Program& Current() { return programs[(size_t) currentProgram]; }
    const DX10Program& Current() const { return programs[(size_t) currentProgram]; }

    std::array<DX10Program, kNumPrograms> programs {};
    float sampleRate = 44100.0f;
    int32_t currentProgram = 0;
    std::array<DX10Voice, kNumVoices> voices {};
    int32_t activeVoices = 0;
    int32_t lfoCounter = 0;
    bool sustain = false;
    float pitchBend = 1.0f;
    float modWheel = 0.0f;
    float volume = 0.0035f;
    float lfo0 = 0.0f, lfo1 = 1.0f, pitchModulation = 0.0f;

    float tune = 0, coarseRatio = 0, fineRatio = 0, modulatorRatio = 0;
    float carrierAttack = 0, carrierDecay = 0, carrierRelease = 0;
    float modDepth = 0, modSustain = 0, modDecay = 0, modRelease = 0;
    float velocitySensitivity = 0, vibratoDepth = 0, richness = 0, modThru = 0, lfoStep = 0;

private:
    static float fineRatioOf (float p4);
    void release (DX10Voice& v);
};
} // namespace strumvex
