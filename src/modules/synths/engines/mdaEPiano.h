#pragma once
// The electric-piano voice engine: 32 voices playing looped 16-bit notes in three velocity layers per
// keygroup (11 groups at 32000 Hz) with a 16.16 fixed-point step and a soft overdrive per voice; a
// treble shelf shapes the sum and a sine LFO drives tremolo or autopan. MIDI is read at the start of
// each block (sample positions and channels are ignored). 5 programs of 12 parameters.
//
// Threads: none of its own. Construction prepares the process-wide sample table on first use (a
// loading thread); rendering allocates nothing and takes no lock. The owner keeps program edits and
// rendering on one thread.
#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace strumvex
{
struct EPianoProgram
{
    float parameters[12] {};
    char name[24] {};
};
static_assert (sizeof (EPianoProgram) == 72);

struct EPianoKeygroup
{
    int32_t root, high, position, end, loopLength;
};

struct EPianoVoice
{
    int32_t step = 0;
    int32_t fraction = 0;
    int32_t position = 0;
    int32_t end = 0;
    int32_t loopLength = 0;
    float envelope = 0.0f;
    float decay = 0.99f;
    float gainLeft = 0.0f;
    float gainRight = 0.0f;
    int32_t note = 0;
};

class mdaEPiano
{
public:
    static constexpr int kNumPrograms = 5;
    static constexpr int kNumParameters = 12;
    static constexpr int kNumVoices = 32;
    static constexpr int kNumKeygroups = 33;
    static constexpr int kTableSize = 422409;
    static const std::array<EPianoKeygroup, kNumKeygroups> keygroups;

    mdaEPiano();

    // The shared, prepared sample table, built on the first call.
    static const std::vector<int16_t>& SampleTable();
    // The table as generated, before the loop preparation.
    static std::vector<int16_t> GenerateSamples();
    // The 51-sample blend of every looped region's end into the samples one loop earlier.
    static void PrepareLoops (std::vector<int16_t>& table);

    void SetSampleRate (float rate);
    void SetProgram (int index);
    void SetParameter (int index, float value);
    float GetParameter (int index) const;
    void SetProgramName (const char* name);
    void GetProgramName (char* name) const;
    bool GetIndexedProgramName (int index, char* name) const;
    bool CopyProgram (int destination);
    int CanDo (const char* text) const;
    void GetParameterName (int index, char* text) const;
    void GetParameterUnit (int index, char* text) const;
    void ParameterText (int index, char* text) const;
    static const char* ParameterName (int index);
    static const char* ParameterUnit (int index);
    std::string ParameterText (int index) const;
    // The same text for value v of parameter index; it depends on nothing else.
    static std::string ValueText (int index, float v);
    void Recalculate();
    void RenderBlock (float* left, float* right, int n, const juce::MidiBuffer& midi);
    void RenderAdd (float* left, float* right, int n);
    void HandleNote (int note, int velocity);

    EPianoProgram& Current() { return programs[(size_t) currentProgram]; }

    std::array<EPianoProgram, kNumPrograms> programs {};
    int32_t currentProgram = 0;
    float sampleRate = 44100.0f;
    float inverseRate = 1.0f / 44100.0f;
    std::array<EPianoVoice, kNumVoices> voices {};
    int32_t activeVoices = 0;
    int32_t polyphony = kNumVoices;
    float trebleLeft = 0.0f, trebleRight = 0.0f;
    float lfo0 = 0.0f, lfo1 = 1.0f;

    int32_t keygroupOffset = 0;
    float treble = 0, trebleCoefficient = 0, modulationLeft = 0, modulationRight = 0, lfoStep = 0;
    float velocitySensitivity = 0, width = 0, tune = 0, randomDepth = 0, overdrive = 0;
    float volume = 0.2f;

private:
    template <bool add>
    void render (float* left, float* right, int n);

    const int16_t* table;
};
} // namespace strumvex
