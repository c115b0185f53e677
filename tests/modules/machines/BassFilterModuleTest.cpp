/*
 * Feeds hand-made input frames to the bass and melody followers and checks the single voice they
 * put out. A follower picks an outer note of the input, gives it an id of its own and then tracks
 * it over later frames. Each test therefore depends on the order of its frames: stepVoices ages
 * the notes already sounding, so that only a voice added afterwards counts as new.
 */
#include "modules/machines/BassFilterModule.h"

#include "modules/common/MachineTestKit.h"

#include <gtest/gtest.h>

namespace strumvex::test
{
namespace
{
TEST (AutoBassist, FollowsTheLowestFreshNoteAtOrBelowTheSplit)
{
    MachineHost host;
    auto bass = makeMachine<AutoBassistModule> (host);
    OstinelFrame in;
    for (const auto& [id, note] : { std::pair { 1, 40 }, { 2, 47 }, { 3, 52 } })
        addVoice (in, id, note);
    const OstinelFrame* out = bass->ProcessFrame (&in);
    ASSERT_EQ (out->numVoices, 1);
    EXPECT_EQ (out->voices[0].note, 40);
    // The output voice carries an id of its own and not the input's 1.
    EXPECT_GT (out->voices[0].id, 1000);

    stepVoices (in);
    addVoice (in, 4, 36);
    out = bass->ProcessFrame (&in);
    ASSERT_EQ (out->numVoices, 1);
    EXPECT_EQ (out->voices[0].note, 36);

    stepVoices (in);
    // 45 is new but lies above the 36 being followed, so it must not take over.
    addVoice (in, 5, 45);
    out = bass->ProcessFrame (&in);
    ASSERT_EQ (out->numVoices, 1);
    EXPECT_EQ (out->voices[0].note, 36);
}

TEST (AutoMelody, FollowsTheHighestFreshNoteAtOrAboveTheSplit)
{
    MachineHost host;
    auto melody = makeMachine<AutoMelodyModule> (host);
    OstinelFrame in;
    addVoice (in, 1, 64);
    addVoice (in, 2, 67);
    addVoice (in, 3, 50);
    const OstinelFrame* out = melody->ProcessFrame (&in);
    ASSERT_EQ (out->numVoices, 1);
    EXPECT_EQ (out->voices[0].note, 67);

    // A second follower is used because the first already holds a voice. 56 and 57 lie on either
    // side of the split: 56 starts nothing, 57 does.
    OstinelFrame low;
    addVoice (low, 4, 56);
    auto other = makeMachine<AutoMelodyModule> (host);
    EXPECT_EQ (other->ProcessFrame (&low)->numVoices, 0);
    OstinelFrame atSplit;
    addVoice (atSplit, 5, 57);
    EXPECT_EQ (other->ProcessFrame (&atSplit)->numVoices, 1);
}

TEST (AutoBassist, KeepsWholeSemitonesAndFollowsSlidesWithin3AndAHalf)
{
    MachineHost host;
    auto bass = makeMachine<AutoBassistModule> (host);
    OstinelFrame in;
    addVoice (in, 1, 40, 100.0f, -1, 40.4f).sourcePitch = 40.4f;
    const OstinelFrame* out = bass->ProcessFrame (&in);
    ASSERT_EQ (out->numVoices, 1);
    EXPECT_FLOAT_EQ (out->voices[0].GetPitch(), 40.0f);
    // Only the sounding pitch is rounded; the source pitch keeps its fraction.
    EXPECT_FLOAT_EQ (out->voices[0].sourcePitch, 40.4f);
    const int32_t id = out->voices[0].id;

    // The reach is measured from the last followed pitch, not from the start: 46.2 is 5.8
    // semitones above 40.4 but only 2.9 above 43.3, so the id stays. The later jump to 50.6 is 4.4
    // and breaks it.
    for (float pitch : { 43.3f, 46.2f })
    {
        bendVoice (in, 1, pitch);
        out = bass->ProcessFrame (&in);
        ASSERT_EQ (out->numVoices, 1) << pitch;
        EXPECT_EQ (out->voices[0].id, id);
        EXPECT_FLOAT_EQ (out->voices[0].GetPitch(), std::round (pitch));
    }
    // Out of reach: the voice ends, and the still sounding input starts a new one.
    bendVoice (in, 1, 50.6f);
    out = bass->ProcessFrame (&in);
    ASSERT_EQ (out->numVoices, 1);
    EXPECT_NE (out->voices[0].id, id);
    EXPECT_EQ (out->voices[0].note, 51);
}

TEST (AutoBassist, SwitchedOffTheVoiceRingsOutButNoneStarts)
{
    MachineHost host;
    auto bass = makeMachine<AutoBassistModule> (host);
    OstinelFrame in;
    addVoice (in, 1, 40);
    bass->ProcessFrame (&in);
    // Parameter 0 is the switch. It is set in the drawing row, so it has to be published before
    // the next block.
    host.drawingRow()[0].SetValue (0.0f);
    host.publishRows();
    stepVoices (in);
    addVoice (in, 2, 38);
    const OstinelFrame* out = bass->ProcessFrame (&in);
    ASSERT_EQ (out->numVoices, 1);
    EXPECT_EQ (out->voices[0].note, 40);
    releaseVoice (in, 1);
    stepVoices (in);
    // Voice 2 at 38 is within reach and no longer new: the output follows it.
    EXPECT_FLOAT_EQ (bass->ProcessFrame (&in)->voices[0].GetPitch(), 38.0f);
}

TEST (BassFilterState, SplitNoteRoundTripsAndTheSelectorShowsItClamped)
{
    MachineHost host;
    auto bass = makeMachine<AutoBassistModule> (host, "to : 100");
    EXPECT_EQ (bass->GetSplitNote(), 100);
    // The stored note stays 100 and is saved as 100; only the selector is held at its last place.
    EXPECT_EQ (bass->GetSelector().SelectedIndex(), 63);
    EXPECT_EQ (bass->GetSelector().GetItemName (0), "E 1");
    EXPECT_EQ (savedText (*bass), "enabled : 1.00\nto : 100\n");
    // The text saved by the bass is loaded into a melody module, which shows that both share one
    // state format.
    const auto [first, second] = saveLoadSave (*bass, [&] (const LoadData& d) { return std::make_unique<AutoMelodyModule> (host.api, d); });
    EXPECT_EQ (first, second);
}
} // namespace
} // namespace strumvex::test
