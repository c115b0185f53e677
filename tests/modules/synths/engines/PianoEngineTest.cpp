/*
 * Checks the sampled piano in two ways: the loops in its sample table are measured directly, and
 * notes are played to see which recording, decay and level a voice gets. Comparisons between two
 * settings use separate fresh engines, so that a difference can come from the setting alone.
 * HandleNote is called directly where rendering would move the voice on before it is read.
 */
#include "modules/synths/engines/PianoEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace strumvex
{
namespace
{
juce::MidiBuffer PianoMidi (std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiBuffer b;
    for (const auto& m : messages)
        b.addEvent (m, 0);
    return b;
}

// Left and right are interleaved in one vector, so a single comparison of two results covers both
// channels.
std::vector<float> PianoRender (PianoEngine& piano, const juce::MidiBuffer& first, int blocks)
{
    std::vector<float> out;
    float l[128], r[128];
    for (int b = 0; b < blocks; ++b)
    {
        piano.RenderBlock (l, r, 128, b == 0 ? first : juce::MidiBuffer());
        for (int i = 0; i < 128; ++i)
        {
            out.push_back (l[i]);
            out.push_back (r[i]);
        }
    }
    return out;
}
} // namespace

TEST (PianoEngine, EveryRegionLoopsWithoutAStep)
{
    const auto& t = PianoEngine::SampleTable();
    ASSERT_EQ (t.size(), 586349u);
    for (const auto& g : PianoEngine::keygroups)
    {
        // After `end` the voice reads end + 1 - loopLength: the step across the jump is no larger than
        // the steps inside the loop, and the interpolation partner of `end` is that very sample.
        int largest = 0;
        // Measures the steps within the loop. With an end of 1000 and a loop length of 100, the
        // loop runs from 901 to 1000 and the jump goes from 1000 back to 901.
        for (int i = g.end + 1 - g.loopLength; i < g.end; ++i)
            largest = std::max (largest, std::abs (t[(size_t) i + 1] - t[(size_t) i]));
        // In a silent region all steps are zero and the checks below would pass without proving
        // anything.
        EXPECT_GT (largest, 50) << "silent region at root " << g.root;
        EXPECT_LE (std::abs (t[(size_t) (g.end + 1 - g.loopLength)] - t[(size_t) g.end]), largest) << g.root;
        EXPECT_EQ (t[(size_t) g.end + 1], t[(size_t) (g.end + 1 - g.loopLength)]) << g.root;
    }
}

TEST (PianoEngine, VelocityAbove100PlaysLike100)
{
    PianoEngine a, b;
    // The comparison is exact, sample by sample, so velocity 127 must act as 100 in level as well
    // as in the choice of recording.
    EXPECT_EQ (PianoRender (a, PianoMidi ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127) }), 20),
               PianoRender (b, PianoMidi ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) }), 20));
}

TEST (PianoEngine, NoteOffReleasesOnlyBelowNote94)
{
    // 93 is the highest note that a note-off damps; 100 lies in the range that rings on.
    const std::pair<int, bool> cases[] = { { 93, true }, { 100, false } };
    for (auto [note, released] : cases)
    {
        PianoEngine piano;
        // clang-format off
        PianoRender (piano, PianoMidi ({ juce::MidiMessage::noteOn (1, note, (juce::uint8) 90),
                               juce::MidiMessage::noteOn (1, note, (juce::uint8) 90) }), 1);
        // clang-format on
        ASSERT_EQ (piano.activeVoices, 2);
        // Both voices began at the same sample with the same note and velocity, so one value
        // serves for both. A smaller decay factor means a faster fade, and a single note-off has
        // to reach both voices.
        const float ringing = piano.voices[0].decay;
        PianoRender (piano, PianoMidi ({ juce::MidiMessage::noteOff (1, note) }), 1);
        for (int v = 0; v < 2; ++v)
        {
            if (released)
                EXPECT_LT (piano.voices[(size_t) v].decay, ringing) << note;
            else
                EXPECT_EQ (piano.voices[(size_t) v].decay, ringing) << note;
        }
    }
}

TEST (PianoEngine, LowNotesDecayLikeNote44)
{
    // A fresh voice holds 0.99, which would end a low note within a block.
    PianoEngine low, reference;
    PianoRender (low, PianoMidi ({ juce::MidiMessage::noteOn (1, 30, (juce::uint8) 80) }), 1);
    PianoRender (reference, PianoMidi ({ juce::MidiMessage::noteOn (1, 44, (juce::uint8) 80) }), 1);
    EXPECT_EQ (low.voices[0].decay, reference.voices[0].decay);
    // Another 12800 samples without events; the voice must outlast them.
    PianoRender (low, {}, 100);
    EXPECT_EQ (low.activeVoices, 1);
}

TEST (PianoEngine, VolumeControllerActsOnLaterNotes)
{
    PianoEngine piano;
    PianoRender (piano, PianoMidi ({ juce::MidiMessage::controllerEvent (1, 7, 127) }), 1);
    // The controller acts by its square: 0.00002 * 127 * 127 = 0.32258.
    EXPECT_NEAR (piano.volume, 0.32258f, 1e-5f);
}

TEST (PianoEngine, CombLengthFollowsTheRate)
{
    // The mask is the comb length less one, a power of two less one, so the position can wrap with
    // a bitwise and: 255 means 256 samples. A rate of 64000 still gets the shorter comb.
    const std::pair<float, int> cases[] = { { 96000.0f, 255 }, { 48000.0f, 127 }, { 64000.0f, 127 } };
    for (auto [rate, mask] : cases)
    {
        PianoEngine piano;
        piano.SetSampleRate (rate);
        EXPECT_EQ (piano.combMask, mask) << rate;
    }
}

TEST (PianoEngine, KeygroupFollowsHardness)
{
    // Hardness offset +6: note 36 still finds keygroup 0; a soft note gets no extra offset, a hard
    // one moves to a lower recording.
    struct Case
    {
        float hardness;
        int note, velocity, position;
    };
    // Hardness 0.5 is neutral, so the last two cases differ by velocity alone; the smaller start
    // position belongs to the lower recording.
    const Case cases[] = { { 1.0f, 36, 100, 0 }, { 0.5f, 60, 40, 290980 }, { 0.5f, 60, 100, 244910 } };
    for (const auto& c : cases)
    {
        PianoEngine piano;
        piano.SetParameter (2, c.hardness);
        piano.HandleNote (c.note, c.velocity);
        EXPECT_EQ (piano.voices[0].position, c.position) << c.note << " " << c.velocity;
    }
}

TEST (PianoEngine, ValueTexts)
{
    // clang-format off
    struct Case { int index; float value; const char* text; };
    // Some scales are not plain percentages: parameter 4 runs backwards, so 0.25 reads 75,
    // parameter 7 reaches 100 halfway, and parameter 11 starts at -50.0.
    const Case cases[] = { { 0, 0.5f, "50" }, { 2, 0.5f, "+0.0" }, { 4, 0.25f, "75" }, { 7, 0.5f, "100" },
                           { 8, 0.0f, "32" }, { 10, 1.0f, "50.0" }, { 11, 0.0f, "-50.0" } };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ (PianoEngine::ValueText (c.index, c.value), c.text) << c.index;
}
} // namespace strumvex
