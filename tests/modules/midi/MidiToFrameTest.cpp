// MIDI that a hosted plug-in sends back becomes voices: starts, ends, replacement, refusals, and the
// per-channel wheel, pressure and brightness.
#include "modules/midi/MidiToFrame.h"

#include <gtest/gtest.h>

#include <vector>

namespace strumvex
{
namespace
{
using juce::MidiMessage;

// Holds what MidiToFrame carries from one buffer to the next: the voices, the record of their
// channels and the state per channel. Repeated Receive calls on one Receiver therefore act as
// consecutive blocks, and a new Receiver starts without voices.
struct Receiver
{
    // One buffer, in the given order.
    void Receive (const std::vector<MidiMessage>& messages, float bendRange = 48.0f)
    {
        juce::MidiBuffer buffer;
        // Every message gets sample position 0. A juce::MidiBuffer places an event behind those
        // already at its position, so the list order is the order in which MidiToFrame reads them.
        for (const auto& m : messages)
            buffer.addEvent (m, 0);
        MidiToFrame (buffer, frame, channels, states, bendRange);
    }
    OstinelFrame frame;
    ReturnVoiceChannels channels;
    MidiChannelStates states {};
};

// Plays each case into its own Receiver and compares the notes still sounding after the last
// buffer, in voice order.
TEST (MidiToFrame, NotesStartAndEndInBufferOrder)
{
    struct Case
    {
        const char* what;
        // The outer list is consecutive buffers, the inner one the messages of a single buffer.
        // The split matters: an off and an on for the same note give different results depending
        // on which comes first.
        std::vector<std::vector<MidiMessage>> buffers;
        std::vector<int> notesLeft;
    };
    const Case cases[] = {
        { "on then off in one buffer ends the note there",
          { { MidiMessage::noteOn (2, 60, (juce::uint8) 100), MidiMessage::noteOff (2, 60) } },
          {} },
        { "off then on in one buffer keeps the new note",
          { { MidiMessage::noteOn (2, 60, (juce::uint8) 100) }, { MidiMessage::noteOff (2, 60), MidiMessage::noteOn (2, 60, (juce::uint8) 90) } },
          { 60 } },
        { "a note-on of velocity 0 ends the note",
          { { MidiMessage::noteOn (2, 60, (juce::uint8) 100) }, { MidiMessage::noteOn (2, 60, (juce::uint8) 0) } },
          {} },
        { "an off on another channel ends nothing",
          { { MidiMessage::noteOn (2, 60, (juce::uint8) 100) }, { MidiMessage::noteOff (3, 60) } },
          { 60 } },
        { "notes 0 and 1 are refused",
          { { MidiMessage::noteOn (1, 0, (juce::uint8) 100), MidiMessage::noteOn (1, 1, (juce::uint8) 100), MidiMessage::noteOn (1, 2, (juce::uint8) 100) } },
          { 2 } },
        { "a ninth voice is refused",
          { { MidiMessage::noteOn (1, 40, (juce::uint8) 9), MidiMessage::noteOn (1, 41, (juce::uint8) 9), MidiMessage::noteOn (1, 42, (juce::uint8) 9),
              MidiMessage::noteOn (1, 43, (juce::uint8) 9), MidiMessage::noteOn (1, 44, (juce::uint8) 9), MidiMessage::noteOn (1, 45, (juce::uint8) 9),
              MidiMessage::noteOn (1, 46, (juce::uint8) 9), MidiMessage::noteOn (1, 47, (juce::uint8) 9), MidiMessage::noteOn (1, 48, (juce::uint8) 9) } },
          { 40, 41, 42, 43, 44, 45, 46, 47 } },
    };
    for (const auto& c : cases)
    {
        Receiver r;
        for (const auto& buffer : c.buffers)
            r.Receive (buffer);
        std::vector<int> notes;
        for (int v = 0; v < r.frame.numVoices; ++v)
            notes.push_back (r.frame.voices[v].note);
        EXPECT_EQ (notes, c.notesLeft) << c.what;
        // The channel record has to stay as long as the voice list, also after a note ended or was
        // refused; a leftover entry would pair later voices with the wrong channel.
        EXPECT_EQ (r.channels.Size(), r.frame.numVoices) << c.what;
    }
}

TEST (MidiToFrame, ASecondNoteOnReplacesTheVoiceUnderAFreshId)
{
    Receiver r;
    r.Receive ({ MidiMessage::noteOn (2, 60, (juce::uint8) 100) });
    ASSERT_EQ (r.frame.numVoices, 1);
    const int first = r.frame.voices[0].id;
    EXPECT_EQ (r.frame.voices[0].Age(), 1);
    EXPECT_FLOAT_EQ (r.frame.voices[0].GetNewestLevel(), 100.0f);

    r.Receive ({ MidiMessage::noteOn (2, 60, (juce::uint8) 70) });
    ASSERT_EQ (r.frame.numVoices, 1);
    // The higher id and the age of 1 tell a replacement from a voice that merely went on, which
    // would keep its id and reach age 2 in this second buffer.
    EXPECT_GT (r.frame.voices[0].id, first);
    EXPECT_EQ (r.frame.voices[0].Age(), 1);
    EXPECT_FLOAT_EQ (r.frame.voices[0].GetNewestLevel(), 70.0f);
    // A refused note still takes an id: the counter moved on by one for it.
    const int before = NextVoiceId();
    r.Receive ({ MidiMessage::noteOn (2, 1, (juce::uint8) 70) });
    // Reading the counter also takes an id: if before is n, the refused note gets n + 1 and this
    // call returns n + 2.
    EXPECT_EQ (NextVoiceId(), before + 2);
}

TEST (MidiToFrame, WheelPressureAndBrightnessApplyToEveryVoiceOfTheirChannel)
{
    Receiver r;
    r.Receive ({ MidiMessage::noteOn (2, 60, (juce::uint8) 100), MidiMessage::noteOn (2, 64, (juce::uint8) 100),
                 MidiMessage::noteOn (3, 67, (juce::uint8) 100) });
    // Controller 1 comes last on purpose of the check below: were it taken for brightness, its 5
    // would overwrite the full value that controller 74 set.
    r.Receive ({ MidiMessage::pitchWheel (2, 16383), MidiMessage::channelPressureChange (2, 30),
                 MidiMessage::controllerEvent (2, 74, 127), MidiMessage::controllerEvent (2, 1, 5) });
    ASSERT_EQ (r.frame.numVoices, 3);
    for (int v : { 0, 1 })
    {
        const auto& voice = r.frame.voices[v];
        // The wheel's centre is 8192, so 16383 bends by 8191 / 8192 of the 48 semitones, which is
        // 47.994 and just short of the full range.
        EXPECT_NEAR (voice.GetPitch() - (float) voice.note, 47.994f, 0.001f);
        // Channel pressure takes the place of the level 100 that the note-on velocity had set.
        EXPECT_FLOAT_EQ (voice.GetNewestLevel(), 30.0f);
        EXPECT_FLOAT_EQ (voice.GetNewestBrightness(), 1.0f);
        EXPECT_EQ (voice.Age(), 2);
    }
    // The third voice sits on channel 3, so nothing sent on channel 2 may reach it.
    EXPECT_FLOAT_EQ (r.frame.voices[2].GetPitch(), 67.0f);
    EXPECT_FLOAT_EQ (r.frame.voices[2].GetNewestLevel(), 100.0f);

    // The bend range counts in whole semitones; polyphonic aftertouch sets the channel's pressure.
    r.Receive ({ MidiMessage::pitchWheel (3, 0), MidiMessage::aftertouchChange (3, 67, 12) }, 2.9f);
    // A range of 2.9 counts as 2, and wheel value 0 is a full bend down: 67 - 2 = 65. The
    // unrounded range would give 64.1.
    EXPECT_FLOAT_EQ (r.frame.voices[2].GetPitch(), 65.0f);
    EXPECT_FLOAT_EQ (r.frame.voices[2].GetNewestLevel(), 12.0f);

    // An empty buffer still advances every voice.
    r.Receive ({});
    // Four buffers in all: age 1 at the note-on, then one more for each of the three that
    // followed.
    for (int v = 0; v < 3; ++v)
        EXPECT_EQ (r.frame.voices[v].Age(), 4);
}
} // namespace
} // namespace strumvex
