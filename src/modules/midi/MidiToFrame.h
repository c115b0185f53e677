#pragma once
// Turns the MIDI that a hosted plug-in sends back into the voices of a frame: each note-on starts a
// voice (at most eight in the frame, notes 2..127) under a fresh id from NextVoiceId, each note-off
// ends the voices of its note and channel, and pitch wheel, pressure and controller 74 apply to every
// voice of their channel. Messages are taken in buffer order, so a note switched on and off within
// one buffer ends there.
//
// Audio thread: nothing allocates (the voice-channel map has fixed room) and nothing locks.
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/framework/hosting/EncodeFrameToMidi.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace strumvex
{
// What the last messages of one MIDI channel set.
struct MidiChannelState
{
    float bend = 0.0f;       // semitones
    float pressure = 0.0f;   // 0..127
    float brightness = 0.0f; // 0..1
};

// Indexed by channel 1..16; entry 0 is not used.
using MidiChannelStates = std::array<MidiChannelState, 17>;

// Voice id of the return frame -> the channel its note-on came on.
using ReturnVoiceChannels = FixedIdMap<int32_t>;

// Applies received to returnFrame and then updates every voice once (so a voice started here has age
// 1 afterwards, and an empty buffer still ages every voice). Messages on channels outside 1..16 are
// ignored. The pitch wheel gives bendRange (truncated to whole semitones) * (value / 16384 * 2 - 1).
void MidiToFrame (const juce::MidiBuffer& received, OstinelFrame& returnFrame, ReturnVoiceChannels& voiceChannels,
                  MidiChannelStates& states, float bendRange);
} // namespace strumvex
