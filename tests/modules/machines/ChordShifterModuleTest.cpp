/*
 * Sets the pedal position and the heel, middle and toe transpositions through the host's
 * parameters, then checks the shift and gain of each string, the notes put out, the shifts left
 * for the audio and the saved state. Two paths use the same string shifts: ProcessFrame rewrites
 * the voices when the hex tracker is the instrument, and ProcessAudio adds the shifts to the
 * string block. A parameter reaches the module only once its row is published, which the set
 * helper does each time.
 */
#include "modules/machines/ChordShifterModule.h"

#include "modules/common/MachineTestKit.h"
#include "modules/framework/voice/AudioBus.h"

#include <gtest/gtest.h>

#include <memory>

namespace strumvex::test
{
namespace
{
constexpr int kMuted = ChordShifterModule::kMuted;

struct ChordShifterFixture : ::testing::Test
{
    // Member initialisers run before this body, so the module is already built when the instrument
    // kind is set.
    ChordShifterFixture() { host.setInstrumentKind (ChordShifterModule::kHexTracker); }

    std::unique_ptr<ChordShifterModule> make (const LoadData& load = LoadData())
    {
        return std::make_unique<ChordShifterModule> (host.api, load);
    }

    void set (int parameter, double value)
    {
        host.drawingRow()[parameter].SetValue ((float) value);
        host.publishRows();
    }
    // Heel, middle and toe of one string as transpositions (kMuted mutes).
    void setString (int string, int heel, int middle, int toe)
    {
        // Maps -13 to 12 onto 0 to 1: kMuted is -13 and gives 0, -8 gives 0.2, no shift gives 0.52
        // and 12 gives 1.
        set (ChordShifterModule::kFirstHeel + string, (heel + 13) / 25.0);
        set (ChordShifterModule::kFirstMiddle + string, (middle + 13) / 25.0);
        set (ChordShifterModule::kFirstToe + string, (toe + 13) / 25.0);
    }

    MachineHost host;
    std::unique_ptr<ChordShifterModule> shifter = make();
};

TEST_F (ChordShifterFixture, TheShiftMovesThroughHeelMiddleAndToeSets)
{
    struct Case
    {
        int heel, middle, toe;
        double m;
        float shift, gain;
    };
    // The heel set rules at 0, the middle from 0.4 to 0.6 and the toe at 1, with straight ramps
    // between. At 0.2 the shift is halfway from -8 to 0, so -4. A muted set fades the gain
    // instead: with the heel muted, 0.2 gives 0.5 and the shift stays at the middle's 0. A muted
    // middle beside an open heel counts as no shift.
    const Case cases[] = {
        { -8, 0, 5, 0.5, 0.0f, 1.0f },
        { -8, 0, 5, 0.0, -8.0f, 1.0f },
        { -8, 0, 5, 1.0, 5.0f, 1.0f },
        { -8, 0, 5, 0.2, -4.0f, 1.0f },
        { -8, 0, 5, 0.4, 0.0f, 1.0f },
        { -8, 0, 5, 0.6, 0.0f, 1.0f },
        { -8, 0, 5, 0.8, 2.5f, 1.0f },
        { kMuted, 0, 5, 0.0, 0.0f, 0.0f },
        { kMuted, 0, 5, 0.2, 0.0f, 0.5f },
        { -8, kMuted, 5, 0.5, 0.0f, 0.0f },
        { -8, kMuted, 5, 0.2, -4.0f, 0.5f },
        { -8, kMuted, 5, 0.8, 2.5f, 0.5f },
        // Heel and middle muted: the middle borrows the toe's shift on the heel side.
        { kMuted, kMuted, 5, 0.2, 5.0f, 0.0f },
        { kMuted, kMuted, 5, 0.8, 2.5f, 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.heel << "/" << c.middle << "/" << c.toe << " at " << c.m);
        setString (3, c.heel, c.middle, c.toe);
        set (ChordShifterModule::kShift, c.m);
        const auto s = shifter->GetStringShift (3);
        EXPECT_NEAR (s.semitones, c.shift, 1e-5f);
        EXPECT_NEAR (s.gain, c.gain, 1e-5f);
    }
    // Strings run from 0 to 5, so 6 gets no shift and full gain.
    const auto outside = shifter->GetStringShift (6);
    EXPECT_EQ (outside.semitones, 0.0f);
    EXPECT_EQ (outside.gain, 1.0f);
}

TEST_F (ChordShifterFixture, ANoteKeepsItsStartingNoteWhileItsPitchGlidesBetweenSets)
{
    set (ChordShifterModule::kShift, 0.0);
    OstinelFrame in;
    addVoice (in, 7, 52, 100.0f, 0);
    const OstinelFrame& out = *shifter->ProcessFrame (&in);
    ASSERT_EQ (out.numVoices, 1);
    // Copied now, because the next ProcessFrame may refill the frame behind the reference.
    const int32_t id = out.voices[0].id;
    EXPECT_EQ (out.voices[0].note, 44);
    EXPECT_FLOAT_EQ (out.voices[0].GetPitch(), 44.0f);
    EXPECT_TRUE (shifter->IsLit (0, 0));
    EXPECT_FALSE (shifter->IsLit (2, 0));

    set (ChordShifterModule::kShift, 1.0);
    stepVoices (in);
    const OstinelFrame& later = *shifter->ProcessFrame (&in);
    ASSERT_EQ (later.numVoices, 1);
    EXPECT_EQ (later.voices[0].id, id);
    // The note stays at its start, 52 - 8 = 44, while the pitch moves on to 52 + 5 = 57. The lit
    // set follows the pedal.
    EXPECT_EQ (later.voices[0].note, 44);
    EXPECT_FLOAT_EQ (later.voices[0].GetPitch(), 57.0f);
    EXPECT_TRUE (shifter->IsLit (2, 0));
    EXPECT_FALSE (shifter->IsLit (0, 0));
}

TEST_F (ChordShifterFixture, AFadingPositionLowersTheVoiceLevelByTheRootOfItsGain)
{
    setString (1, kMuted, 0, 5);
    set (ChordShifterModule::kShift, 0.2);
    OstinelFrame in;
    addVoice (in, 7, 45, 400.0f, 1);
    const OstinelFrame& out = *shifter->ProcessFrame (&in);
    ASSERT_EQ (out.numVoices, 1);
    // The gain at 0.2 is 0.5, so the level is 400 * 0.707, about 282.8, both at the start and now.
    EXPECT_NEAR (out.voices[0].startLevel, 400.0f * std::sqrt (0.5f), 1e-3f);
    EXPECT_NEAR (out.voices[0].GetNewestLevel(), 400.0f * std::sqrt (0.5f), 1e-3f);
}

TEST_F (ChordShifterFixture, WithoutTheHexTrackerTheFramePassesButTheStringsStillShift)
{
    host.setInstrumentKind (10);
    set (ChordShifterModule::kShift, 0.0);
    OstinelFrame in;
    addVoice (in, 7, 52, 100.0f, 0);
    // The very same frame comes back, not a copy.
    EXPECT_EQ (shifter->ProcessFrame (&in), &in);

    AudioBus bus;
    HexAudioBlock& hex = bus.MakeStrings();
    hex.Clear();
    hex.channelShifts[2] = 1.0f;
    hex.channelGains[2] = 0.5f;
    shifter->ProcessAudio (bus, &in, nullptr);
    EXPECT_EQ (hex.shiftPending, 1);
    EXPECT_FLOAT_EQ (hex.channelShifts[0], -8.0f);
    // The shift adds to what the block already holds, 1 - 8 = -7, and the gain stays 0.5 because
    // the heel's own gain is 1. Channel 6 lies beyond the six strings and is left alone.
    EXPECT_FLOAT_EQ (hex.channelShifts[2], -7.0f);
    EXPECT_FLOAT_EQ (hex.channelGains[2], 0.5f);
    EXPECT_FLOAT_EQ (hex.channelShifts[6], 0.0f);
}

TEST_F (ChordShifterFixture, StateListsTheSetsAndKeepsASetWhoseListIsNotSixLong)
{
    setString (0, kMuted, 2, 12);
    set (ChordShifterModule::kShift, 0.25);
    const auto [first, again] = saveLoadSave (*shifter, [this] (const LoadData& load) { return make (load); });
    EXPECT_EQ (first, "morph : 0.25\nheel : [-13,-8,-8,-8,-8,-8]\nmiddle : [2,0,0,0,0,0]\ntoe : [12,5,5,5,5,5]\n");
    EXPECT_EQ (again, first);

    // A list of five or seven items is refused whole and its set keeps the defaults. An item that
    // is not a number becomes 0 but still counts towards the six. The missing morph stays at 0.50.
    const auto tree = parseSlotSettings ("heel : [1,2,3,4,5]\nmiddle : [1,x,3,4,5,6]\ntoe : [0,0,0,0,0,0,0]");
    LoadData load;
    load.settings = tree.get();
    auto loaded = make (load);
    EXPECT_EQ (savedText (*loaded), "morph : 0.50\nheel : [-8,-8,-8,-8,-8,-8]\nmiddle : [1,0,3,4,5,6]\ntoe : [5,5,5,5,5,5]\n");
}
} // namespace
} // namespace strumvex::test
