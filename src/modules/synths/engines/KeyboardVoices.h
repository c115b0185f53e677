#pragma once
// What the two sample-playback keyboard engines share: their program rows, the choice of a voice for
// a new note, the 16.16 fixed-point walk through a looped region with linear interpolation, the
// removal of voices that have died away, and the reading of a short MIDI message.
//
// Audio thread: everything here is allocation-free and lock-free.
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace strumvex
{
// A built-in program: its name and its twelve values.
struct KeyboardProgramRow
{
    const char* name;
    float p[12];
};

template <typename Program, size_t N>
void FillKeyboardPrograms (std::array<Program, N>& programs, const KeyboardProgramRow (&rows)[N])
{
    for (size_t i = 0; i < N; ++i)
    {
        std::copy (std::begin (rows[i].p), std::end (rows[i].p), programs[i].parameters);
        std::strncpy (programs[i].name, rows[i].name, sizeof (programs[i].name) - 1);
    }
}

// The next free voice while fewer than polyphony sound (the count grows), else the quietest one,
// searched from voice 0 with a starting bound of 99, the first on ties.
template <typename Voice, size_t N>
Voice& TakeKeyboardVoice (std::array<Voice, N>& voices, int32_t& active, int polyphony)
{
    if (active < polyphony)
        return voices[(size_t) active++];
    size_t quietest = 0;
    float lowest = 99.0f;
    for (size_t i = 0; i < (size_t) polyphony; ++i)
        if (voices[i].envelope < lowest)
        {
            lowest = voices[i].envelope;
            quietest = i;
        }
    return voices[quietest];
}

// One step of a voice through its region (looping back by loopLength past its end) and the sample
// there, interpolated between the two table samples by the fraction.
template <typename Voice>
int32_t NextKeyboardSample (Voice& v, const int16_t* table)
{
    const int32_t a = v.fraction + v.step;
    v.fraction = a & 0xFFFF;
    v.position += a >> 16;
    if (v.position > v.end)
        v.position -= v.loopLength;
    const int32_t s0 = table[v.position];
    return s0 + (((int32_t) table[v.position + 1] - s0) * v.fraction >> 16);
}

// After a block: voices whose envelope fell below 0.0001 leave the active set, the last active voice
// taking the place (it is not tested again in this pass).
template <typename Voice, size_t N>
void RemoveSilentKeyboardVoices (std::array<Voice, N>& voices, int32_t& active)
{
    for (int32_t i = 0; i < active; ++i)
        if (voices[(size_t) i].envelope < 0.0001f)
            voices[(size_t) i] = voices[(size_t) (--active)];
}

// The status (channel left out) and data bytes of a message of two or three bytes; false otherwise.
struct ShortMidiMessage
{
    int status = 0;
    int data1 = 0;
    int data2 = 0;
};

inline bool ReadShortMidiMessage (const juce::MidiMessageMetadata& event, ShortMidiMessage& m)
{
    if (event.numBytes < 2)
        return false;
    m.status = event.data[0] & 0xF0;
    m.data1 = event.data[1] & 0x7F;
    m.data2 = event.numBytes > 2 ? (event.data[2] & 0x7F) : 0;
    return true;
}
} // namespace strumvex
