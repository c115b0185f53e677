#pragma once
// Frames from short voice lists and MIDI buffers as readable hex, shared by the MIDI tests.
#include "modules/framework/voice/OstinelFrame.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace strumvex::test
{
struct TestVoice
{
    int id = 0;
    int note = 0;
    float pitch = 0.0f;
    int string = -1;
    bool connected = false;
};

// Builds the frames of consecutive blocks; a voice's age counts the blocks it has been in so far.
class FrameSequence
{
public:
    OstinelFrame Next (const std::vector<TestVoice>& voices)
    {
        OstinelFrame frame;
        std::map<int, int> nextAges;
        for (const auto& v : voices)
        {
            auto& slot = frame.voices[frame.numVoices++];
            slot = OstinelFrame::Voice (v.id, v.note, v.pitch, 100.0f, 0.5f, v.connected, v.string);
            slot.age = ages.count (v.id) != 0 ? ages[v.id] + 1 : 1;
            nextAges[v.id] = slot.age;
        }
        ages = nextAges;
        return frame;
    }

private:
    std::map<int, int> ages;
};

// "90 3C 64 | 80 3C 00": the messages of a buffer in order, each as hex bytes.
inline std::string Hex (const juce::MidiBuffer& buffer)
{
    std::string text;
    for (const auto event : buffer)
    {
        if (! text.empty())
            text += " | ";
        for (int i = 0; i < event.numBytes; ++i)
        {
            char byte[4];
            std::snprintf (byte, sizeof byte, i == 0 ? "%02X" : " %02X", event.data[i]);
            text += byte;
        }
    }
    return text;
}

// CC 120 then CC 121 on every channel, as every set-up burst begins.
inline juce::MidiBuffer ResetAllChannels()
{
    juce::MidiBuffer b;
    for (int channel = 1; channel <= 16; ++channel)
        b.addEvent (juce::MidiMessage::allSoundOff (channel), 0);
    for (int channel = 1; channel <= 16; ++channel)
        b.addEvent (juce::MidiMessage::allControllersOff (channel), 0);
    return b;
}

// The set-up burst of the MPE convention for a bend range.
inline std::string MpeBurst (int bendRange)
{
    auto b = ResetAllChannels();
    juce::MPEZoneLayout layout;
    layout.setLowerZone (8, bendRange, 2);
    layout.setUpperZone (0, bendRange, 2);
    b.addEvents (juce::MPEMessages::setZoneLayout (layout), 0, -1, 0);
    return Hex (b);
}
} // namespace strumvex::test
