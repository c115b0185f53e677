/*
 * Checks the JX10 synth through its rendered sound, its voice fields and its parameter texts.
 * Tests that measure pitch first strip the sound down with MakePlain, then render about a second
 * and search the spectrum for the strongest component. The others send a few MIDI events and
 * compare voices, envelopes or counters before and after. Parameters are written straight into the
 * current program, so Recalculate has to run before they can be relied on.
 */
#include "modules/synths/engines/JX10.h"

#include "common/SignalMeasures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace strumvex
{
namespace
{
// A plain single-oscillator sound: oscillator 2 off, no vibrato, no glide, full sustain.
void MakePlain (JX10& synth)
{
    // These writes bypass any setter; the Recalculate at the end brings the values derived from
    // them up to date.
    auto& p = synth.Current().params;
    p[JX10::kOscMix] = 0.0f;
    p[JX10::kGlide] = 0.0f;
    // The middle is the neutral point: the texts tested below show 0.2 as PWM 60 and 0.9 as 80,
    // which are 200 times the distance from 0.5.
    p[JX10::kVibrato] = 0.5f;
    p[JX10::kEnvSus] = 1.0f;
    p[JX10::kNoise] = 0.0f;
    synth.Recalculate();
}

// Renders in blocks of 128 with a shorter last one: 44100 samples make 344 full blocks and one of
// 68. The events go into the first block alone. The right channel is handed back just when the
// caller asks for it.
std::vector<float> JX10Render (JX10& synth, juce::MidiBuffer first, int samples, std::vector<float>* right = nullptr)
{
    std::vector<float> out ((size_t) samples), other ((size_t) samples);
    const juce::MidiBuffer empty;
    for (int pos = 0; pos < samples; pos += 128)
    {
        const int n = std::min (128, samples - pos);
        synth.RenderBlock (out.data() + pos, other.data() + pos, n, pos == 0 ? first : empty);
    }
    if (right != nullptr)
        *right = other;
    return out;
}

juce::MidiBuffer JX10Midi (std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiBuffer b;
    for (const auto& m : messages)
        b.addEvent (m, 0);
    return b;
}
} // namespace

TEST (JX10, Note69At44100HasPeriod50AndSounds440HzInBothChannels)
{
    JX10 synth;
    MakePlain (synth);
    // The period is half a cycle in samples: 44100 / (2 * 440) = 50.11.
    EXPECT_NEAR (synth.NotePeriod (69, 0), 50.1f, 0.05f);

    std::vector<float> right;
    const auto left = JX10Render (synth, JX10Midi ({ juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100) }), 44100, &right);
    EXPECT_EQ (left, right);
    // Drops the first tenth of a second, so that the attack does not blur the spectrum.
    const std::vector<float> settled (left.begin() + 4410, left.end());
    EXPECT_NEAR (test::PeakFrequency (settled, 44100.0, 100.0, 2000.0, 0.5), 440.0, 1.0);
}

TEST (JX10, NinthPolyNoteWithAllEightInAttackTakesVoiceZero)
{
    JX10 synth;
    juce::MidiBuffer midi;
    // Notes 50 to 58 all start at sample 0, so the first eight are still in their attack when 58
    // arrives and none is an obvious one to give up.
    for (int i = 0; i < 9; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, 50 + i, (juce::uint8) 100), 0);
    float l[64], r[64];
    synth.RenderBlock (l, r, 64, midi);
    EXPECT_EQ (synth.voices[0].note, 58);
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ (synth.voices[(size_t) i].note, 50 + i);
}

TEST (JX10, PitchBendOnOneChannelBendsOnlyThatChannelsVoice)
{
    JX10 synth;
    MakePlain (synth);
    // Note 57 on channels 2 and 3, then the full bend up on channel 3 only.
    auto midi = JX10Midi ({ juce::MidiMessage::noteOn (2, 57, (juce::uint8) 100), juce::MidiMessage::noteOn (3, 57, (juce::uint8) 100),
                            juce::MidiMessage::pitchWheel (3, 16383) });
    const auto out = JX10Render (synth, midi, 44100);
    const std::vector<float> settled (out.begin() + 4410, out.end());
    // Turns the half-cycle period back into a frequency, so the expectation follows the synth's
    // own tuning.
    const double unbent = 44100.0 / (2.0 * synth.NotePeriod (57, 0));
    EXPECT_NEAR (test::PeakFrequency (settled, 44100.0, unbent * 0.9, unbent * 1.1, 0.25), unbent, 1.0);
    // The search band starts at 1.4 times the unbent pitch, which keeps the louder or equal peak
    // of the other voice out of it. The full bend is eight semitones: 2^(8/12) = 1.587.
    const double bent = test::PeakFrequency (settled, 44100.0, unbent * 1.4, unbent * 1.8, 0.25);
    EXPECT_NEAR (bent / unbent, 1.587, 1.587 * 0.002);
    EXPECT_FLOAT_EQ (synth.bendFactor[1], 1.0f);
}

TEST (JX10, AllNotesOffSilencesWithinTheBlock)
{
    JX10 synth;
    const auto sounding = JX10Render (synth, JX10Midi ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) }), 1024);
    // Two samples are added up because a single one could fall on a zero crossing.
    ASSERT_GT (std::abs (sounding.back()) + std::abs (sounding[1000]), 0.0f);

    float l[128], r[128];
    // The event sits at sample 0, so even the first sample of this block must be silent.
    synth.RenderBlock (l, r, 128, JX10Midi ({ juce::MidiMessage::controllerEvent (1, 123, 0) }));
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ (l[i], 0.0f) << i;
    EXPECT_EQ (synth.activeVoices, 0);
}

TEST (JX10, VelocityZeroReleasesLikeNoteOff)
{
    JX10 synth;
    JX10Render (synth, JX10Midi ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) }), 256);
    JX10Render (synth, JX10Midi ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0) }), 128);
    EXPECT_EQ (synth.voices[0].note, 0);
    EXPECT_EQ (synth.voices[0].ampTarget, 0.0f);
}

TEST (JX10, SilentBlockWithoutEventsWritesZerosAndKeepsState)
{
    JX10 synth;
    float l[128], r[128];
    std::fill_n (l, 128, 5.0f);
    std::fill_n (r, 128, 5.0f);
    // Noise and LFO must not advance during a silent block, so both are compared exactly
    // afterwards.
    const auto seed = synth.noiseSeed;
    const auto phase = synth.lfoPhase;
    synth.RenderBlock (l, r, 128, juce::MidiBuffer());
    for (int i = 0; i < 128; ++i)
        ASSERT_TRUE (l[i] == 0.0f && r[i] == 0.0f);
    EXPECT_EQ (synth.noiseSeed, seed);
    EXPECT_EQ (synth.lfoPhase, phase);
}

TEST (JX10, MoreNoteEventsThanTheListHoldsAreDroppedSafely)
{
    JX10 synth;
    juce::MidiBuffer midi;
    // Goes 100 events past the list's capacity; the list must be empty again after the block and
    // the output finite.
    for (int i = 0; i < JX10::kMaxEvents + 100; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, 40 + i % 40, (juce::uint8) 90), 0);
    float l[128], r[128];
    synth.RenderBlock (l, r, 128, midi);
    EXPECT_EQ (synth.numEvents, 0);
    for (int i = 0; i < 128; ++i)
        ASSERT_TRUE (std::isfinite (l[i]));
}

TEST (JX10, ParameterTexts)
{
    struct Case
    {
        int index;
        float value;
        const char* text;
    };
    // Texts are compared with their padding. The filter velocity is centred too: (0.47 - 0.5) *
    // 200 = -6, while 0.04 lies in the range that reads as off.
    const Case cases[] = {
        { JX10::kVcfVel, 0.47f, "-6" },
        { JX10::kVcfVel, 0.04f, "   OFF  " },
        { JX10::kOscMix, 0.0f, " 100: 0" },
        { JX10::kVibrato, 0.2f, "PWM  60" },
        { JX10::kVibrato, 0.9f, "     80" },
        { JX10::kOctave, 0.5f, "0" },
        { JX10::kVcfEnv, 0.25f, "-50.0" },
        { JX10::kEnvRel, 0.3f, "30" },
    };
    for (const auto& c : cases)
    {
        JX10 synth;
        synth.Current().params[c.index] = c.value;
        synth.Recalculate();
        EXPECT_EQ (synth.ParameterText (c.index), c.text) << c.index << " " << c.value;
    }
}

TEST (JX10, MonoLegatoReturnsToTheHeldNoteWithoutRestartingEnvelopes)
{
    JX10 synth;
    synth.Current().params[JX10::kGlide] = 6.0f / 7.0f; // mono legato
    synth.Recalculate();
    ASSERT_EQ (synth.mode, 6);
    JX10Render (synth, JX10Midi ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) }), 1024);
    const float target = synth.voices[0].ampTarget;
    // Key 60 is still down here. Voice 0 takes over the new pitch and voice 1's note field keeps
    // the older key, which is what the note-off below returns to.
    JX10Render (synth, JX10Midi ({ juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100) }), 128);
    EXPECT_EQ (synth.voices[0].note, 64);
    EXPECT_EQ (synth.voices[1].note, 60);
    // An unchanged target shows that the second key did not start the envelope again.
    EXPECT_EQ (synth.voices[0].ampTarget, target);
    JX10Render (synth, JX10Midi ({ juce::MidiMessage::noteOff (1, 64) }), 128);
    EXPECT_EQ (synth.voices[0].note, 60);
    EXPECT_FLOAT_EQ (synth.voices[0].periodTarget, synth.NotePeriod (60, 0));
}
} // namespace strumvex
