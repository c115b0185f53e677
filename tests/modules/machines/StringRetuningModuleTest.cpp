/*
 * Checks that the retuning machine moves voices and string audio by an amount set for each string.
 * Amounts are written as knob positions into the drawing row and published; then ProcessFrame
 * shows the effect on notes and pitches, and ProcessAudio the shifts handed to the string
 * channels. Saving and loading the state is covered as well, including lists that don't fit.
 */
#include "modules/machines/StringRetuningModule.h"

#include "modules/common/MachineTestKit.h"
#include "modules/framework/voice/AudioBus.h"

#include <gtest/gtest.h>

#include <memory>

namespace strumvex::test
{
namespace
{
struct StringRetuningFixture : ::testing::Test
{
    std::unique_ptr<StringRetuningModule> make (const LoadData& load = LoadData())
    {
        return std::make_unique<StringRetuningModule> (host.api, load);
    }

    // The value goes into the drawing row first and is then published, since the processing calls
    // work on published rows.
    void set (int parameter, double value)
    {
        host.drawingRow()[parameter].SetValue ((float) value);
        host.publishRows();
    }
    // Turns amounts into knob positions from 0 to 1: semitones run from -24 to 24 and cents from
    // -50 to 50. So -2 semitones become 22 / 48 and -40 cents become 0.1.
    void retune (int string, int semitones, int cents)
    {
        set (StringRetuningModule::kFirstSemitones + string, (semitones + 24) / 48.0);
        set (StringRetuningModule::kFirstCents + string, (cents + 50) / 100.0);
    }

    // Declared before the module, which is built on this host's api and must be destroyed first.
    MachineHost host;
    std::unique_ptr<StringRetuningModule> retuning = make();
};

TEST_F (StringRetuningFixture, EachStringsVoicesMoveByThatStringsRetuning)
{
    set (StringRetuningModule::kEnable, 1.0);
    retune (0, -2, 0);
    retune (2, 1, -40);
    OstinelFrame in;
    addVoice (in, 7, 40, 100.0f, 0);
    addVoice (in, 8, 45, 100.0f, 1);
    addVoice (in, 9, 50, 100.0f, 2);
    addVoice (in, 10, 60, 100.0f, -1);
    const OstinelFrame& out = *retuning->ProcessFrame (&in);
    ASSERT_EQ (out.numVoices, 4);
    // String 2 moves by 1 - 0.4 = 0.6 semitones, so 50 sounds at 50.6 and its note rounds to 51.
    // The voice on string -1 belongs to no string and keeps its pitch.
    const struct
    {
        int note;
        float pitch;
    } expected[] = { { 38, 38.0f }, { 45, 45.0f }, { 51, 50.6f }, { 60, 60.0f } };
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (out.voices[i].note, expected[i].note);
        EXPECT_NEAR (out.voices[i].GetPitch(), expected[i].pitch, 1e-5f);
        // Even voices that don't move leave under ids of the module's own.
        EXPECT_NE (out.voices[i].id, in.voices[i].id);
    }
    EXPECT_TRUE (retuning->IsLit (0));
    EXPECT_FALSE (retuning->IsLit (3));
}

TEST_F (StringRetuningFixture, SwitchingOffKeepsTheNoteButReturnsThePitchAndTheSound)
{
    set (StringRetuningModule::kEnable, 1.0);
    retune (0, -2, 0);
    OstinelFrame in;
    addVoice (in, 7, 40, 100.0f, 0);
    const int32_t id = retuning->ProcessFrame (&in)->voices[0].id;

    AudioBus bus;
    HexAudioBlock& hex = bus.MakeStrings();
    hex.Clear();
    retuning->ProcessAudio (bus, &in, nullptr);
    EXPECT_EQ (hex.shiftPending, 1);
    EXPECT_FLOAT_EQ (hex.channelShifts[0], -2.0f);
    EXPECT_FLOAT_EQ (hex.channelShifts[1], 0.0f);

    set (StringRetuningModule::kEnable, 0.0);
    stepVoices (in);
    const OstinelFrame& out = *retuning->ProcessFrame (&in);
    ASSERT_EQ (out.numVoices, 1);
    EXPECT_EQ (out.voices[0].id, id);
    // The running voice keeps the id and note it started with; only its pitch goes back from 38 to
    // the played 40.
    EXPECT_EQ (out.voices[0].note, 38);
    EXPECT_FLOAT_EQ (out.voices[0].GetPitch(), 40.0f);
    EXPECT_FALSE (retuning->IsLit (0));

    hex.Clear();
    // Reset by hand, so that a 0 after the call shows that ProcessAudio asked for no shift.
    hex.shiftPending = 0;
    retuning->ProcessAudio (bus, &in, nullptr);
    EXPECT_EQ (hex.shiftPending, 0);
    EXPECT_FLOAT_EQ (hex.channelShifts[0], 0.0f);
}

TEST_F (StringRetuningFixture, StateListsTheAmountsAndIgnoresListsOfAnotherLength)
{
    set (StringRetuningModule::kEnable, 1.0);
    retune (0, -2, 0);
    retune (5, 24, -50);
    const auto [first, again] = saveLoadSave (*retuning, [this] (const LoadData& load) { return make (load); });
    EXPECT_EQ (first, "enable : 1.00\nsemitones : [-2,0,0,0,0,24]\ncents : [0,0,0,0,0,-50]\n");
    EXPECT_EQ (again, first);

    // The semitone list has the right length, so it is taken and its 99 is limited to 24. The
    // cents list has seven entries instead of six and is ignored as a whole.
    const auto tree = parseSlotSettings ("semitones : [1,2,3,4,5,99]\ncents : [1,2,3,4,5,6,7]");
    LoadData load;
    load.settings = tree.get();
    auto loaded = make (load);
    EXPECT_EQ (savedText (*loaded), "enable : 1.00\nsemitones : [1,2,3,4,5,24]\ncents : [0,0,0,0,0,0]\n");
}
} // namespace
} // namespace strumvex::test
