/*
 * Drives UpdateVoiceState frame by frame and checks which state voices start, continue, restart or
 * end. Each test edits an input frame, calls Update, then reads the state frame and the map, which
 * links input ids to state ids. The input frame persists between calls, so a continuing voice is
 * stepped before the next Update to stop it counting as new. The final test exercises the id map
 * by itself.
 */
#include "modules/framework/voice/VoiceStateUpdate.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
using Voice = OstinelFrame::Voice;

// A tracker's frame: voices are added new (age 1) and then moved on with Step.
struct Input
{
    OstinelFrame frame;

    // Appends without a bounds check. The returned reference points into the frame, so a test can
    // go on changing the voice through it.
    Voice& Start (int id, float pitch, float level = 50.0f, int stringIndex = 0)
    {
        Voice& v = frame.voices[frame.numVoices++];
        v = Voice (id, (int) pitch, pitch, level, 0.4f, false, stringIndex);
        return v;
    }
    // One more frame of the same voice at a new pitch: no longer new.
    void Step (int id, float pitch, float level = 50.0f)
    {
        Voice* v = frame.GetVoiceById (id);
        ASSERT_NE (v, nullptr);
        // A failed ASSERT_NE leaves Step only, not the calling test, and needs Step to return
        // void.
        v->Update (pitch, pitch, level, 0.4f);
    }
    void Remove (int id)
    {
        // Ids within a test's frame are distinct, so at most one voice matches.
        for (int i = 0; i < frame.numVoices; ++i)
            if (frame.voices[i].id == id)
                frame.RemoveVoiceAt (i);
    }
};

struct VoiceState : ::testing::Test
{
    // A new fixture is built for every test, so the frames and map start empty. Voice ids come
    // from a counter outside it, which is why tests compare with a freshly drawn id and not with
    // fixed numbers.
    Input input;
    OstinelFrame state;
    VoiceIdMap map;

    void Update (int threshold, bool useInputLevel = false) { UpdateVoiceState (input.frame, state, threshold, map, useInputLevel); }
    const Voice& Only()
    {
        // EXPECT because ASSERT cannot be used in a function that returns a value. The reference
        // is into state, so ids needed after another Update are copied first.
        EXPECT_EQ (state.numVoices, 1);
        return state.voices[0];
    }
};

TEST_F (VoiceState, NewInputVoiceStartsAStateVoiceThatIsNewInThisFrame)
{
    input.Start (7, 59.7f, 30.0f, 2);
    input.frame.durationInMs = 2.9f;
    input.frame.controllers = { { 1, 64 } };
    // Asking for the id uses it up, so the voice started next gets before + 1.
    const int32_t before = NextVoiceId();

    Update (96);

    const Voice& v = Only();
    EXPECT_EQ (v.id, before + 1);
    // Start hands over (int) 59.7f = 59, so 60 cannot be a copy of that argument; it is the
    // nearest note to the pitch.
    EXPECT_EQ (v.note, 60);
    EXPECT_EQ (v.age, 1);
    EXPECT_EQ (v.stringIndex, 2);
    EXPECT_FLOAT_EQ (v.GetPitch(), 59.7f);
    EXPECT_FLOAT_EQ (state.durationInMs, 2.9f);
    ASSERT_EQ (state.controllers.size(), 1u);
    EXPECT_EQ (state.controllers[0].second, 64);
    ASSERT_NE (map.Find (7), nullptr);
    EXPECT_EQ (*map.Find (7), v.id);
}

TEST_F (VoiceState, RefusedVoiceStillDrawsAnIdAndJoinsTheNewestVoice)
{
    input.Start (1, 60.0f, 30.0f, 6); // string 6: refused
    int32_t before = NextVoiceId();
    Update (96);
    EXPECT_EQ (state.numVoices, 0);
    EXPECT_EQ (map.Find (1), nullptr); // nothing to join
    // The refused voice took before + 1, so this draw gives before + 2.
    EXPECT_EQ (NextVoiceId(), before + 2);

    input.frame.numVoices = 0;
    input.Start (2, 50.0f);
    Update (96);
    // Voice 2 continues and draws no id, leaving voice 3 as the only one that does.
    input.Step (2, 50.0f);
    input.Start (3, 62.0f, 30.0f, 6);
    before = NextVoiceId();
    Update (96);
    EXPECT_EQ (NextVoiceId(), before + 2);
    ASSERT_EQ (state.numVoices, 1);
    ASSERT_NE (map.Find (3), nullptr);
    EXPECT_EQ (*map.Find (3), state.voices[0].id);
}

TEST_F (VoiceState, ThresholdZeroQuantisesAndRetriggersOnTheNextSemitone)
{
    input.Start (5, 60.0f);
    Update (0);
    const int32_t first = Only().id;

    input.Step (5, 60.4f);
    Update (0);
    EXPECT_EQ (Only().id, first);
    // The pitch is held at the semitone while sourcePitch keeps the unrounded input. 60.4 still
    // rounds to 60, so the voice lives on; 60.6 below rounds to 61 and replaces it.
    EXPECT_FLOAT_EQ (Only().GetPitch(), 60.0f);
    EXPECT_FLOAT_EQ (Only().sourcePitch, 60.4f);

    input.Step (5, 60.6f);
    Update (0);
    EXPECT_NE (Only().id, first); // the old voice went in the same call
    EXPECT_EQ (Only().note, 61);
    EXPECT_EQ (Only().age, 1);
    EXPECT_FLOAT_EQ (Only().GetPitch(), 61.0f);
}

TEST_F (VoiceState, WideThresholdFollowsVoicesOneToOne)
{
    input.Start (1, 40.0f);
    input.Start (2, 52.0f);
    Update (96);
    ASSERT_EQ (state.numVoices, 2);
    const int32_t a = state.voices[0].id, b = state.voices[1].id;
    // The voices meet at bend 8, both at pitch 48, and then cross, so the link has to follow ids
    // and not pitch. The largest bend, 30, stays under the threshold of 96. Final pitches are 40 +
    // 30 = 70 and 52 - 15 = 37, and the age is 1 + 30 = 31.
    for (float bend = 1.0f; bend <= 30.0f; bend += 1.0f)
    {
        input.Step (1, 40.0f + bend);
        input.Step (2, 52.0f - bend * 0.5f);
        Update (96);
    }
    ASSERT_EQ (state.numVoices, 2);
    EXPECT_EQ (state.voices[0].id, a);
    EXPECT_EQ (state.voices[1].id, b);
    EXPECT_FLOAT_EQ (state.voices[0].GetPitch(), 70.0f);
    EXPECT_FLOAT_EQ (state.voices[1].GetPitch(), 37.0f);
    EXPECT_EQ (state.voices[0].age, 31);
}

TEST_F (VoiceState, NinthVoiceIsRefusedAndJoinsTheNewest)
{
    for (int i = 0; i < 8; ++i)
        input.Start (100 + i, 40.0f + (float) i);
    Update (96);
    ASSERT_EQ (state.numVoices, 8);
    // Stepping makes these eight continue, so only voice 200 asks for a new state voice.
    for (int i = 0; i < 8; ++i)
        input.Step (100 + i, 40.0f + (float) i);
    input.Start (200, 70.0f);
    Update (96);
    EXPECT_EQ (state.numVoices, 8);
    ASSERT_NE (map.Find (200), nullptr);
    // Voices are appended in order, so the newest sits in the last slot.
    EXPECT_EQ (*map.Find (200), state.voices[7].id);
}

TEST_F (VoiceState, EndedInputVoiceTakesItsStateVoiceAlong)
{
    input.Start (1, 40.0f);
    input.Start (2, 45.0f);
    input.Start (3, 50.0f);
    Update (96);
    const int32_t first = state.voices[0].id, third = state.voices[2].id;
    input.Step (1, 40.0f);
    input.Step (3, 50.0f);
    input.Remove (2);
    Update (96);
    ASSERT_EQ (state.numVoices, 2);
    EXPECT_EQ (state.voices[0].id, first);
    // The third voice moves down from slot 2 to slot 1 and keeps its id.
    EXPECT_EQ (state.voices[1].id, third);
    EXPECT_EQ (map.Find (2), nullptr);
    EXPECT_EQ (map.Size(), 2);
}

TEST_F (VoiceState, InputLevelModeStartsRetriggeredVoicesAtTheInputLevel)
{
    // v stays bound to the input voice, so the write to startLevel further down reaches the frame
    // that Update reads.
    Voice& v = input.Start (9, 60.0f, 25.0f);
    Update (0);
    input.Step (9, 62.0f, 80.0f);
    Update (0, true);
    EXPECT_EQ (Only().note, 62);
    // The restarted voice takes the input voice's start level of 25, not its current level of 80.
    EXPECT_FLOAT_EQ (Only().startLevel, 25.0f);

    // A start level of 0 cannot start a voice: the input voice joins the newest one, which follows it.
    const int32_t kept = Only().id;
    v.startLevel = 0.0f;
    input.Step (9, 65.0f, 80.0f);
    Update (0, true);
    EXPECT_EQ (Only().id, kept);
    EXPECT_FLOAT_EQ (Only().GetPitch(), 65.0f);
}
} // namespace
} // namespace strumvex

namespace strumvex
{
namespace
{
// Entries run from input id to state id; FindInput searches the other way.
TEST (VoiceIdMapEntries, ReverseLookupAndEraseKeepTheOrderOfTheRest)
{
    VoiceIdMap map;
    map.Set (1001, 5);
    map.Set (1002, 6);
    map.Set (1003, 7);
    ASSERT_NE (map.FindInput (6), nullptr);
    EXPECT_EQ (*map.FindInput (6), 1002);
    EXPECT_EQ (map.FindInput (9), nullptr);

    EXPECT_TRUE (map.Erase (1001));
    // Erase reports whether an entry was there, so a second call for the same id returns false.
    EXPECT_FALSE (map.Erase (1001));
    ASSERT_EQ (map.Size(), 2);
    // The later entries close the gap, moving 1002 from index 1 to 0.
    EXPECT_EQ (map.At (0).inputId, 1002);
    EXPECT_EQ (map.At (1).inputId, 1003);
    EXPECT_EQ (map.Find (1001), nullptr);
}
} // namespace
} // namespace strumvex
