/*
 * Checks the DX10 synth by playing short MIDI sequences in blocks of 128 samples and then reading
 * its state or its output. Each test builds its own synth, so nothing carries over between tests.
 * Where envelopes or the LFO matter, further renders on the same synth give them time to move.
 */
#include "modules/synths/engines/DX10.h"

#include <gtest/gtest.h>

#include <cmath>

namespace strumvex
{
namespace
{
juce::MidiBuffer DX10Midi (std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiBuffer b;
    for (const auto& m : messages)
        b.addEvent (m, 0);
    return b;
}

// The MIDI goes into the first block alone, so its events play once and later blocks just let time
// pass. The output is dropped because callers look at the synth's state.
void DX10Render (DX10& synth, const juce::MidiBuffer& midi, int blocks = 1)
{
    float l[128], r[128];
    synth.RenderBlock (l, r, 128, midi);
    for (int i = 1; i < blocks; ++i)
        synth.RenderBlock (l, r, 128, juce::MidiBuffer());
}
} // namespace

TEST (DX10, FineRatio)
{
    // The values 0.49 and 0.5 straddle a change of rule: 0.49 is expected to give 0.2 * 0.49 *
    // 0.49 = 0.04802, while 0.5 jumps to 0.25.
    const std::pair<float, float> cases[] = { { 0.5f, 0.25f }, { 1.0f, 0.75f }, { 0.49f, 0.04802f }, { 0.6f, 0.33333334f } };
    for (auto [fine, ratio] : cases)
    {
        DX10 synth;
        synth.SetParameter (4, fine);
        EXPECT_NEAR (synth.fineRatio, ratio, 1e-6f) << fine;
    }
}

TEST (DX10, PitchWheelExtremes)
{
    // The ends are two semitones away: 2^(-2/12) = 0.89090 and 2^(2/12) = 1.12246, with 8192 as
    // the centre.
    const std::pair<int, float> cases[] = { { 0, 0.89090f }, { 16383, 1.12246f }, { 8192, 1.0f } };
    for (auto [wheel, factor] : cases)
    {
        DX10 synth;
        DX10Render (synth, DX10Midi ({ juce::MidiMessage::pitchWheel (1, wheel) }));
        EXPECT_NEAR (synth.pitchBend, factor, 1e-5f) << wheel;
    }
}

TEST (DX10, ProgramChangeBeyondTheTableIsIgnored)
{
    DX10 synth;
    DX10Render (synth, DX10Midi ({ juce::MidiMessage::programChange (1, 22) }));
    EXPECT_EQ (synth.currentProgram, 0);
    DX10Render (synth, DX10Midi ({ juce::MidiMessage::programChange (1, 21) }));
    EXPECT_EQ (synth.currentProgram, 21);
    EXPECT_STREQ (synth.Current().name, "Scratch");
    std::string name;
    EXPECT_FALSE (synth.GetIndexedProgramName (22, name));
    EXPECT_FALSE (synth.CopyProgram (22));
}

TEST (DX10, EmptyBlockAfterTheVoicesDiedWritesZerosAndKeepsTheLfo)
{
    DX10 synth;
    synth.SetParameter (15, 1.0f);
    DX10Render (synth, DX10Midi ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) }));
    // Controller 123 is all notes off; 40 blocks, or 5120 samples, leave the voices time to end.
    DX10Render (synth, DX10Midi ({ juce::MidiMessage::controllerEvent (1, 123, 0) }), 40);
    ASSERT_EQ (synth.activeVoices, 0);
    const float lfo0 = synth.lfo0, lfo1 = synth.lfo1;
    // An LFO still at zero could not show that the silent block leaves it alone.
    ASSERT_NE (lfo0, 0.0f);
    float l[128], r[128];
    // A nonzero fill makes a block that is skipped without being written fail.
    std::fill_n (l, 128, 3.0f);
    std::fill_n (r, 128, 3.0f);
    synth.RenderBlock (l, r, 128, juce::MidiBuffer());
    for (int i = 0; i < 128; ++i)
        ASSERT_TRUE (l[i] == 0.0f && r[i] == 0.0f);
    EXPECT_EQ (synth.lfo0, lfo0);
    EXPECT_EQ (synth.lfo1, lfo1);
}

TEST (DX10, DecayAboveTheTopHoldsUntilNoteOff)
{
    DX10 synth;
    synth.SetParameter (1, 1.0f);
    DX10Render (synth, DX10Midi ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) }), 400);
    EXPECT_EQ (synth.activeVoices, 1);
    // Copied while the key is down, because the release that follows lets the envelope fall.
    const float held = synth.voices[0].carrierEnvelope;
    DX10Render (synth, DX10Midi ({ juce::MidiMessage::noteOff (1, 60) }), 2000);
    EXPECT_GT (held, 0.1f);
    EXPECT_EQ (synth.activeVoices, 0);
}

TEST (DX10, LiftingTheSustainPedalReleasesTheNotesItHeld)
{
    DX10 synth;
    synth.SetParameter (1, 1.0f); // no decay while held: without a release the voice would never end
    DX10Render (synth, DX10Midi ({ juce::MidiMessage::controllerEvent (1, 64, 127), juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) }), 10);
    DX10Render (synth, DX10Midi ({ juce::MidiMessage::noteOff (1, 60) }), 200);
    EXPECT_EQ (synth.activeVoices, 1) << "the pedal holds the note after its note-off";
    DX10Render (synth, DX10Midi ({ juce::MidiMessage::controllerEvent (1, 64, 0) }), 2000);
    EXPECT_EQ (synth.activeVoices, 0);
}

TEST (DX10, NewNoteWithAllVoicesAtFullLevelTakesVoiceZero)
{
    DX10 synth;
    // With equal levels no voice is quieter than another, so the choice has to fall on the first.
    for (auto& v : synth.voices)
        v.carrierEnvelope = 1.5f;
    synth.HandleNote (70, 100);
    EXPECT_EQ (synth.voices[0].note, 70);
}

TEST (DX10, OutputIsTheSameInBothChannelsAndFinite)
{
    DX10 synth;
    float l[128], r[128];
    synth.RenderBlock (l, r, 128, DX10Midi ({ juce::MidiMessage::noteOn (1, 48, (juce::uint8) 127), juce::MidiMessage::noteOn (1, 55, (juce::uint8) 127) }));
    bool sounding = false;
    for (int i = 0; i < 128; ++i)
    {
        ASSERT_EQ (l[i], r[i]);
        // A NaN would also count as nonzero and so as sounding below, hence this check comes
        // first.
        ASSERT_TRUE (std::isfinite (l[i]));
        sounding = sounding || l[i] != 0.0f;
    }
    EXPECT_TRUE (sounding);
}

TEST (DX10, ParameterTexts)
{
    DX10 synth;
    EXPECT_EQ (synth.ParameterText (11), "0");    // octave 0.5
    EXPECT_EQ (synth.ParameterText (12), "0");    // finetune 0.5
    EXPECT_EQ (synth.ParameterText (15), "6.25"); // lfo rate 0.5
    // 0.2 * 0.184 * 0.184 = 0.00677, shown to three places.
    EXPECT_EQ (synth.ParameterText (4), "0.007"); // fine 0.184
    EXPECT_EQ (synth.ParameterText (1), "70");
}
TEST (DX10, ResetLfoRestartsTheVibratoPhase)
{
    DX10 synth;
    synth.SetParameter (15, 1.0f);
    DX10Render (synth, DX10Midi ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) }), 8);
    ASSERT_NE (synth.lfo0, 0.0f);
    synth.ResetLfo();
    EXPECT_EQ (synth.lfo0, 0.0f);
    EXPECT_EQ (synth.lfo1, 1.0f);
}

} // namespace strumvex
