#pragma once
// The acoustic-piano voice engine: 32 voices playing looped 16-bit notes of one shared sample table
// (15 keygroups at 22050 Hz) with a 16.16 fixed-point step, each with its own velocity-dependent
// level, one-pole muffling filter, decay and stereo place, summed and widened by a short comb delay.
// MIDI is read at the start of each block (sample positions and channels are ignored). It keeps a
// table of 8 programs of 12 parameters and derives its working values from the current program.
//
// Threads: none of its own. Construction builds the process-wide sample table on first use (a
// loading thread); RenderBlock allocates nothing and takes no lock. The owner keeps program edits
// and rendering on one thread.
#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace strumvex
{
struct PianoProgram
{
    float parameters[12] {};
    char name[24] {};
};
static_assert (sizeof (PianoProgram) == 72);

struct PianoKeygroup
{
    int32_t root, high, position, end, loopLength;
};

struct PianoVoice
{
    int32_t step = 0;
    int32_t fraction = 0;
    int32_t position = 0;
    int32_t end = 0;
    int32_t loopLength = 0;
    float envelope = 0.0f;
    float decay = 0.99f;
    float filterState = 0.0f;
    float lastSample = 0.0f;
    float filterCoefficient = 0.0f;
    float gainLeft = 0.0f;
    float gainRight = 0.0f;
    int32_t note = 0;
};

class PianoEngine
{
public:
    static constexpr int kNumPrograms = 8;
    static constexpr int kNumParameters = 12;
    static constexpr int kNumVoices = 32;
    static constexpr int kNumKeygroups = 15;
    static constexpr int kTableSize = 586349;
    static const std::array<PianoKeygroup, kNumKeygroups> keygroups;

    PianoEngine();

    // The shared sample table, built on the first call.
    static const std::vector<int16_t>& SampleTable();
    static const char* ParameterName (int index);
    // "cents" for the three tunings, "voices" for the polyphony, "%" for the others.
    static const char* ParameterUnit (int index);

    void SetSampleRate (float rate);
    void SetProgram (int index);
    void SetParameter (int index, float value);
    void Recalculate();
    // The value text of parameter index of the current program, at most 8 characters.
    std::string ParameterText (int index) const;
    // The same text for value v of parameter index; it depends on nothing else.
    static std::string ValueText (int index, float v);
    void RenderBlock (float* left, float* right, int n, const juce::MidiBuffer& midi);
    void HandleNote (int note, int velocity);

    PianoProgram& Current() { return programs[(size_t) currentProgram]; }

    std::array<PianoProgram, kNumPrograms> programs {};
    int32_t currentProgram = 0;
    float sampleRate = 44100.0f;
    float inverseRate = 1.0f / 44100.0f;
    std::array<PianoVoice, kNumVoices> voices {};
    int32_t activeVoices = 0;
    int32_t polyphony = kNumVoices;
    std::array<float, 256> comb {};
    int32_t combPosition = 0;
    int32_t combMask = 127;

    int32_t keygroupOffset = 0;
    float hardnessVelocity = 0, mufflingVelocity = 0, velocitySensitivity = 0;
    float tune = 0, randomDepth = 0, stretch = 0, width = 0, panSpread = 0, volumeTrim = 0;
    float muffling = 160.0f;
    float volume = 0.2f;

private:
    const int16_t* table;
};
} // namespace strumvex
