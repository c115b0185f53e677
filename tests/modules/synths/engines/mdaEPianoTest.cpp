/*
 * Checks the sampled electric piano: the loops in its table and the blending that prepares them,
 * the choice of recording by velocity, and the handling of programs, controllers and texts. Voices
 * are mostly started with HandleNote and read at once, so their fields still hold the starting
 * values. Controllers and note-offs go through RenderBlock as MIDI. The last tests compare the
 * output of two engines that differ in one respect.
 */
#include "modules/synths/engines/mdaEPiano.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace strumvex
{
namespace
{
juce::MidiBuffer EPianoMidi (std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiBuffer b;
    for (const auto& m : messages)
        b.addEvent (m, 0);
    return b;
}

// The events are sent with the first block alone; further blocks would get an empty buffer.
void EPianoRender (mdaEPiano& piano, const juce::MidiBuffer& midi, int blocks = 1)
{
    float l[128], r[128];
    for (int b = 0; b < blocks; ++b)
        piano.RenderBlock (l, r, 128, b == 0 ? midi : juce::MidiBuffer());
}
} // namespace

TEST (mdaEPiano, EveryRegionLoopsWithoutAStep)
{
    const auto& t = mdaEPiano::SampleTable();
    ASSERT_GE (t.size(), 422409u);
    for (const auto& g : mdaEPiano::keygroups)
    {
        // A voice plays up to end - 1 and goes on at end - loopLength.
        int largest = 0;
        // The loop here ends one sample earlier than in the other piano: with an end of 1000 and a
        // loop length of 100 it runs from 900 to 999, and the jump goes from 999 to 900.
        for (int i = g.end - g.loopLength; i < g.end - 1; ++i)
            largest = std::max (largest, std::abs (t[(size_t) i + 1] - t[(size_t) i]));
        // Without this a region of zeros would pass the comparison below.
        EXPECT_GT (largest, 20) << "silent region at " << g.position;
        EXPECT_LE (std::abs (t[(size_t) (g.end - g.loopLength)] - t[(size_t) (g.end - 1)]), largest) << g.position;
    }
}

TEST (mdaEPiano, LoopPreparationBlendsTheLast51Samples)
{
    std::vector<int16_t> t ((size_t) mdaEPiano::kTableSize, 0);
    const auto& g = mdaEPiano::keygroups[12];
    // Just the stretch around the loop end is nonzero, so whatever is blended in from one loop
    // length earlier counts as zero and each result shows the weight directly.
    for (int i = g.end - 60; i <= g.end; ++i)
        t[(size_t) i] = 1000;
    mdaEPiano::PrepareLoops (t);
    EXPECT_EQ (t[(size_t) g.end], 0);             // weight 1 on the earlier sample
    // The weight of the earlier sample falls by 0.02 for each sample away from the end: 25 back it
    // is 0.5, giving 1000 * 0.5 = 500. The tolerance allows for rounding to whole numbers.
    EXPECT_NEAR (t[(size_t) g.end - 25], 500, 1); // halfway
    EXPECT_EQ (t[(size_t) g.end - 51], 1000);     // outside the blend
    // Keygroups past the first of group 9 are left alone.
    const auto& last = mdaEPiano::keygroups[29];
    // The samples around this one are zero, so a blend here would pull 1234 down.
    t[(size_t) last.end] = 1234;
    mdaEPiano::PrepareLoops (t);
    EXPECT_EQ (t[(size_t) last.end], 1234);
}

TEST (mdaEPiano, VelocityPicksTheLayer)
{
    // Velocities on both sides of each limit, 48 and 80, pin down the three layers.
    const std::pair<int, int> cases[] = { { 48, 144114 }, { 49, 152864 }, { 80, 152864 }, { 81, 173108 }, { 127, 173108 } };
    for (auto [velocity, position] : cases)
    {
        mdaEPiano piano;
        piano.HandleNote (60, velocity);
        EXPECT_EQ (piano.voices[0].position, position) << velocity;
        // The comparisons count as 0 or 1: velocity 49 gives keygroup 12 + 1 + 0 = 13 and 81 gives
        // 14. The voice stores the last sample it plays, one before the keygroup's end.
        EXPECT_EQ (piano.voices[0].end, piano.keygroups[(size_t) (12 + (velocity > 48) + (velocity > 80))].end - 1);
    }
    mdaEPiano a, b;
    a.HandleNote (60, 127);
    b.HandleNote (60, 100);
    // Both velocities use the same layer, so the envelope alone has to carry the difference.
    EXPECT_GT (a.voices[0].envelope, b.voices[0].envelope) << "velocity is not limited";
}

TEST (mdaEPiano, NoteOffReleasesHighNotesToo)
{
    mdaEPiano piano;
    // Note 100 rings on after its note-off in the other piano, but must be damped here.
    EPianoRender (piano, EPianoMidi ({ juce::MidiMessage::noteOn (1, 100, (juce::uint8) 90) }));
    const float ringing = piano.voices[0].decay;
    EPianoRender (piano, EPianoMidi ({ juce::MidiMessage::noteOff (1, 100) }));
    EXPECT_LT (piano.voices[0].decay, ringing);
}

TEST (mdaEPiano, LowNotesDecayLikeNote44)
{
    mdaEPiano low, reference;
    low.HandleNote (30, 80);
    reference.HandleNote (44, 80);
    EXPECT_EQ (low.voices[0].decay, reference.voices[0].decay);
}

TEST (mdaEPiano, ModulationWheelReplacesTheDepthAboveAThreshold)
{
    struct Case
    {
        int program;
        int value;
        float left, right;
    };
    // Value 6 leaves the program's own depth, 0.5 in program 4, while 7 replaces it with 7 *
    // 0.0078 = 0.0546. Program 3 gets opposite signs, which pans the sound; equal signs move both
    // sides together.
    const Case cases[] = { { 0, 6, 0.0f, 0.0f }, { 0, 7, 0.0546f, 0.0546f }, { 3, 7, 0.0546f, -0.0546f }, { 4, 6, 0.5f, 0.5f } };
    for (const auto& c : cases)
    {
        mdaEPiano piano;
        piano.SetProgram (c.program);
        EPianoRender (piano, EPianoMidi ({ juce::MidiMessage::controllerEvent (1, 1, c.value) }));
        EXPECT_NEAR (piano.modulationLeft, c.left, 1e-6f) << c.program << " " << c.value;
        EXPECT_NEAR (piano.modulationRight, c.right, 1e-6f) << c.program << " " << c.value;
    }
}

TEST (mdaEPiano, Texts)
{
    // clang-format off
    struct Case { int index; float value; const char* text; };
    // Parameter 4 is centred: below 0.5 it reads as pan, above as tremolo, by 200 times the
    // distance, so 0.25 gives Pan 50.
    const Case cases[] = { { 4, 0.5f, "Pan 0" }, { 4, 0.25f, "Pan 50" }, { 4, 1.0f, "Trem 100" }, { 5, 0.65f, "4.19" },
                           { 8, 0.9f, "32" },    { 2, 0.0f, "-50" },    { 10, 0.5f, "12.5" },     { 11, 1.0f, "100.0" } };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ (mdaEPiano::ValueText (c.index, c.value), c.text) << c.index << " " << c.value;
    EXPECT_STREQ (mdaEPiano::ParameterUnit (5), "Hz");
    EXPECT_STREQ (mdaEPiano::ParameterName (6), "Velocity Sense");
    mdaEPiano piano;
    EXPECT_EQ (piano.CanDo ("receiveVstMidiEvent"), 1);
    EXPECT_EQ (piano.CanDo ("sendVstEvents"), -1);
}

TEST (mdaEPiano, ProgramCopiesAndNames)
{
    mdaEPiano piano;
    piano.SetProgram (2);
    piano.SetParameter (3, 0.9f);
    // A full copy, so that the byte comparison shows a refused copy changed none of the programs.
    const auto before = piano.programs;
    EXPECT_FALSE (piano.CopyProgram (5));
    EXPECT_EQ (std::memcmp (&before, &piano.programs, sizeof (before)), 0);
    EXPECT_TRUE (piano.CopyProgram (4));
    // The copy takes the name along with the parameters, including the edit made above.
    EXPECT_STREQ (piano.programs[4].name, "Mellow");
    EXPECT_EQ (piano.programs[4].parameters[3], 0.9f);

    piano.SetProgramName ("A name much longer than twenty-three");
    // Larger than the 36 characters set above, so a name that was not cut to 23 would show up in
    // its length instead of overrunning the buffer.
    char name[64];
    piano.GetProgramName (name);
    EXPECT_EQ (std::strlen (name), 23u);
    EXPECT_FALSE (piano.GetIndexedProgramName (5, name));
    ASSERT_TRUE (piano.GetIndexedProgramName (0, name));
    EXPECT_STREQ (name, "Plain");
}

TEST (mdaEPiano, OverdriveZeroIsLinear)
{
    // Twice the velocity sensitivity's envelope gives twice the output while nothing bends it.
    mdaEPiano soft, loud;
    soft.HandleNote (60, 40);
    loud.HandleNote (60, 40);
    // The voices are otherwise identical, so any departure from a factor of two must come from a
    // bend in the signal path.
    loud.voices[0].envelope *= 2.0f;
    float sl[128], sr[128], ll[128], lr[128];
    soft.RenderBlock (sl, sr, 128, {});
    loud.RenderBlock (ll, lr, 128, {});
    for (int i = 0; i < 128; ++i)
        EXPECT_NEAR (ll[i], 2.0f * sl[i], 1e-6f) << i;
}
TEST (mdaEPiano, RenderAddAddsTheSynthesisOfRenderBlockToTheBuffers)
{
    mdaEPiano played, added;
    const auto on = EPianoMidi ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90) });
    float l[128], r[128], addL[128], addR[128];
    played.RenderBlock (l, r, 128, on);
    // RenderAdd takes no MIDI, so the note has to be started beforehand, with the same pitch and
    // velocity as the event.
    added.HandleNote (60, 90);
    // Different offsets on the two sides reveal overwriting as well as swapped channels.
    std::fill_n (addL, 128, 0.25f);
    std::fill_n (addR, 128, -0.25f);
    added.RenderAdd (addL, addR, 128);
    for (int i = 0; i < 128; ++i)
    {
        ASSERT_FLOAT_EQ (addL[i], 0.25f + l[i]) << i;
        ASSERT_FLOAT_EQ (addR[i], -0.25f + r[i]) << i;
    }
    // If the note were silent, the loop above would pass with nothing added.
    EXPECT_GT (std::abs (l[100]), 0.0f);
}

} // namespace strumvex
