/*
 * Checks the functions that copy input voices into a target frame and keep those copies in step
 * with their input. AdmitVoice takes a rule that chooses the start level, the id, what a full
 * frame does, where the note comes from and whether the copy takes its first step at once;
 * AdmitNewVoice is called without one. Refusal shows as a null result. Once admitted, copies are
 * driven by UpdateHeldVoices, which steps those still present in the input and drops the rest but
 * admits none, so new voices need their own admission call.
 */
#include "modules/machines/VoiceAdmission.h"

#include "modules/common/MachineTestKit.h"

#include <gtest/gtest.h>

namespace strumvex::test
{
namespace
{
using Rule = VoiceAdmissionRule;

// An input voice of the given newest level whose strike level differs from it.
OstinelFrame::Voice inputVoice (int note, float strike, float latest, int string = -1)
{
    // The constructor sets the strike values and Update the latest ones. Strike and latest level,
    // brightness 0.25 and 0.75, and note, pitch and sourcePitch all differ, so a copy that takes
    // the wrong one is caught. The amplitude on partial 3 marks whether partials are copied.
    OstinelFrame::Voice v (77, note, (float) note, strike, 0.25f, true, string);
    v.Update (61.0f, (float) note + 0.3f, latest, 0.75f);
    v.partials[3].amplitude = 0.5f;
    return v;
}

// One row of the admission table. startLevel is compared only for admitted rows, so refused rows
// carry 0 there.
struct AdmissionCase
{
    const char* what;
    int note;
    float strike, latest;
    int string;
    Rule::Level level;
    bool admitted;
    float startLevel;
};

class AdmissionChecks : public ::testing::TestWithParam<AdmissionCase>
{
};

TEST_P (AdmissionChecks, AdmitsOrRefusesByNoteLevelAndString)
{
    const auto& c = GetParam();
    OstinelFrame target;
    const auto v = inputVoice (c.note, c.strike, c.latest, c.string);
    const auto* copy = AdmitVoice (target, v, Rule { c.level, Rule::Id::input, Rule::WhenFull::refuse });
    ASSERT_EQ (copy != nullptr, c.admitted) << c.what;
    // A refusal must leave the target empty, not just return null.
    EXPECT_EQ (target.numVoices, c.admitted ? 1 : 0) << c.what;
    if (copy == nullptr)
        return;
    EXPECT_FLOAT_EQ (copy->startLevel, c.startLevel) << c.what;
    EXPECT_EQ (copy->age, 1) << c.what;
    EXPECT_EQ (copy->note, c.note) << c.what;
}

// The latest level is clamped to 1..1000 by the update, so the "latest" column holds what the voice reports.
INSTANTIATE_TEST_SUITE_P (
    Table, AdmissionChecks,
    ::testing::Values (AdmissionCase { "plain voice", 60, 300.0f, 200.0f, 2, Rule::Level::latestRaised, true, 200.0f },
                       AdmissionCase { "note 1", 1, 300.0f, 200.0f, -1, Rule::Level::latestRaised, false, 0.0f },
                       AdmissionCase { "note 2", 2, 300.0f, 200.0f, -1, Rule::Level::latestRaised, true, 200.0f },
                       AdmissionCase { "note 127", 127, 300.0f, 200.0f, 5, Rule::Level::latestRaised, true, 200.0f },
                       AdmissionCase { "note 128", 128, 300.0f, 200.0f, -1, Rule::Level::latestRaised, false, 0.0f },
                       AdmissionCase { "string 6", 60, 300.0f, 200.0f, 6, Rule::Level::latestRaised, false, 0.0f },
                       AdmissionCase { "string -2", 60, 300.0f, 200.0f, -2, Rule::Level::latestRaised, false, 0.0f },
                       AdmissionCase { "strike above 10000", 60, 20000.0f, 200.0f, 0, Rule::Level::strike, false, 0.0f },
                       AdmissionCase { "strike of zero", 60, 0.0f, 200.0f, 0, Rule::Level::strike, false, 0.0f },
                       AdmissionCase { "strike level given", 60, 300.0f, 200.0f, 0, Rule::Level::strike, true, 300.0f },
                       AdmissionCase { "strike ignored when latest", 60, 20000.0f, 200.0f, 0, Rule::Level::latestRaised, true, 200.0f },
                       AdmissionCase { "level field", 60, 300.0f, 200.0f, 0, Rule::Level::levelField, true, 200.0f }));

TEST (VoiceAdmission, ALevelBelowOneIsRaisedOnlyForTheLatestLevelRule)
{
    // Levels below 1 only reach a voice through its constructor or SetLevel.
    OstinelFrame::Voice v (5, 60, 60.0f, 0.5f, 0.5f, false, -1);
    // Update would clamp the level to at least 1, so SetLevel is the way to get 0 into the voice.
    // latestRaised lifts it to 1 and admits; levelField takes the 0 as it is and refuses.
    v.SetLevel (0.0f);
    OstinelFrame target;
    const auto* raised = AdmitVoice (target, v, Rule { Rule::Level::latestRaised, Rule::Id::input, Rule::WhenFull::refuse });
    ASSERT_NE (raised, nullptr);
    EXPECT_FLOAT_EQ (raised->startLevel, 1.0f);
    EXPECT_EQ (AdmitVoice (target, v, Rule { Rule::Level::levelField, Rule::Id::input, Rule::WhenFull::refuse }), nullptr);
}

TEST (VoiceAdmission, TheCopyTakesOneStepFromTheInputVoice)
{
    OstinelFrame target;
    const auto v = inputVoice (60, 300.0f, 200.0f, 3);
    // With no rule given, the copy keeps the input's id 77 and starts from the latest level, 200,
    // not from the strike level of 300.
    const auto* copy = AdmitNewVoice (target, v);
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->id, 77);
    EXPECT_FLOAT_EQ (copy->GetPitch(), 60.3f);
    EXPECT_FLOAT_EQ (copy->GetNewestLevel(), 200.0f);
    EXPECT_FLOAT_EQ (copy->GetNewestBrightness(), 0.75f);
    EXPECT_FLOAT_EQ (copy->sourcePitch, 61.0f);
    EXPECT_FLOAT_EQ (copy->partials[3].amplitude, 0.5f);
    EXPECT_EQ (copy->connected, 1);
    EXPECT_EQ (copy->stringIndex, 3);
    // The ring before the step holds the note itself.
    EXPECT_FLOAT_EQ (copy->pitchHistory.Older (1), 60.0f);
}

TEST (VoiceAdmission, AFreshIdIsDrawnBeforeTheChecks)
{
    OstinelFrame target;
    const Rule fresh { Rule::Level::latestRaised, Rule::Id::fresh, Rule::WhenFull::refuse };
    // Reads the counter by drawing from it. The input voices have the fixed id 77, so only the two
    // AdmitVoice calls draw after this.
    const int32_t before = NextVoiceId();
    EXPECT_EQ (AdmitVoice (target, inputVoice (1, 100.0f, 100.0f), fresh), nullptr);
    const auto* copy = AdmitVoice (target, inputVoice (60, 100.0f, 100.0f), fresh);
    ASSERT_NE (copy, nullptr);
    // The refused voice used up before + 1.
    EXPECT_EQ (copy->id, before + 2);
}

TEST (VoiceAdmission, ARoundedStartTakesItsNoteAndItsStepsFromTheWholePitch)
{
    const Rule rounded { Rule::Level::latestRaised, Rule::Id::input, Rule::WhenFull::refuse, Rule::Start::roundedPitch };
    const struct
    {
        float pitch;
        int note; // 0: refused
    } cases[] = { { 40.4f, 40 }, { 40.5f, 41 }, { 40.6f, 41 }, { 1.4f, 0 }, { 127.4f, 127 } };
    for (const auto& c : cases)
    {
        OstinelFrame target;
        OstinelFrame::Voice v (5, 60, 60.0f, 100.0f, 0.5f, false, -1);
        v.Update (c.pitch, c.pitch, 100.0f, 0.5f);
        const auto* copy = AdmitVoice (target, v, rounded);
        ASSERT_EQ (copy != nullptr, c.note != 0) << c.pitch;
        if (copy == nullptr)
            continue;
        EXPECT_EQ (copy->note, c.note) << c.pitch;
        EXPECT_FLOAT_EQ (copy->GetPitch(), (float) c.note) << c.pitch;
        EXPECT_FLOAT_EQ (copy->sourcePitch, c.pitch) << c.pitch;
    }
}

// Level::given takes the start level from the last argument, here 456, not from the voice.
// Step::none leaves out the first update, so the age is 0, the pitch is the bare note 60 instead
// of 60.3 and no partials are copied.
TEST (VoiceAdmission, AGivenLevelAndADeferredStepLeaveTheCopyAsBuilt)
{
    OstinelFrame target;
    const auto v = inputVoice (60, 300.0f, 200.0f, 3);
    // clang-format off
    const auto* copy = AdmitVoice (target, v, Rule { Rule::Level::given, Rule::Id::input, Rule::WhenFull::refuse,
                                                     Rule::Start::note, Rule::Step::none }, 456.0f);
    // clang-format on
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->age, 0);
    EXPECT_FLOAT_EQ (copy->startLevel, 456.0f);
    EXPECT_FLOAT_EQ (copy->GetNewestLevel(), 456.0f);
    EXPECT_FLOAT_EQ (copy->GetPitch(), 60.0f);
    EXPECT_FLOAT_EQ (copy->partials[3].amplitude, 0.0f);
    // A given level of 0 is refused, not raised to 1.
    EXPECT_EQ (AdmitVoice (target, v, Rule { Rule::Level::given }, 0.0f), nullptr);
}

TEST (VoiceAdmission, AFullFrameEvictsTheFirstOfTheQuietestOrRefuses)
{
    OstinelFrame full;
    const float levels[8] = { 50.0f, 0.5f, 9.0f, 1.0f, 70.0f, 1.0f, 40.0f, 30.0f };
    for (int i = 0; i < 8; ++i)
    {
        addVoice (full, 10 + i, 40 + i, 100.0f);
        // addVoice gives each voice 100. SetLevel then stores the test levels, including 0.5,
        // which Update would clamp to 1.
        full.voices[i].SetLevel (levels[i]);
    }

    // Each policy works on its own copy of the full frame, so the eviction cannot affect the
    // refusal check.
    OstinelFrame evicting = full;
    ASSERT_NE (AdmitNewVoice (evicting, inputVoice (70, 100.0f, 100.0f)), nullptr);
    ASSERT_EQ (evicting.numVoices, 8);
    // Voice 11 (0.5 counts as 1.0) ties with 13 and 15 and goes first, the others keep their order.
    const int32_t expected[8] = { 10, 12, 13, 14, 15, 16, 17, 77 };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (evicting.voices[i].id, expected[i]) << i;

    OstinelFrame refusing = full;
    EXPECT_EQ (AdmitVoice (refusing, inputVoice (70, 100.0f, 100.0f), Rule { Rule::Level::latestRaised, Rule::Id::input, Rule::WhenFull::refuse }),
               nullptr);
    EXPECT_EQ (refusing.numVoices, 8);
    EXPECT_EQ (refusing.voices[1].id, 11);
}

// Room is made before the note is checked. Note 200 is out of range, so the quietest voice, id 10
// at level 100, is gone although nothing takes its place. A caller can therefore lose a voice on a
// null result.
TEST (VoiceAdmission, EvictionHappensEvenWhenTheNewVoiceIsThenRefused)
{
    OstinelFrame full;
    for (int i = 0; i < 8; ++i)
        addVoice (full, 10 + i, 40 + i, 100.0f + (float) i);
    EXPECT_EQ (AdmitNewVoice (full, inputVoice (200, 100.0f, 100.0f)), nullptr);
    EXPECT_EQ (full.numVoices, 7);
    EXPECT_EQ (full.voices[0].id, 11);
}

TEST (UpdateHeldVoices, StepsHeldVoicesDropsVanishedOnesAndAddsNone)
{
    OstinelFrame input, held;
    addVoice (input, 1, 60);
    addVoice (input, 2, 62);
    addVoice (input, 3, 64);
    // Admission itself takes the first step, so the copies start at age 1 and the update below
    // brings them to 2.
    for (int id : { 1, 2, 3 })
        AdmitNewVoice (held, *input.GetVoiceById (id));

    releaseVoice (input, 2);
    addVoice (input, 4, 67);
    bendVoice (input, 3, 64.5f);
    // A level of 0.2 must reach the held copy as 1.0, so the lower limit applies to updates as
    // well as to admission.
    input.GetVoiceById (1)->SetLevel (0.2f);
    input.GetVoiceById (1)->partials[0].amplitude = 0.9f;

    UpdateHeldVoices (held, input);
    ASSERT_EQ (held.numVoices, 2);
    EXPECT_EQ (held.voices[0].id, 1);
    EXPECT_EQ (held.voices[1].id, 3);
    EXPECT_EQ (held.voices[0].age, 2);
    EXPECT_FLOAT_EQ (held.voices[0].GetNewestLevel(), 1.0f);
    EXPECT_FLOAT_EQ (held.voices[0].partials[0].amplitude, 0.9f);
    EXPECT_FLOAT_EQ (held.voices[1].GetPitch(), 64.5f);
    // Voice 4 is in the input but was never admitted, and the update does not add it.
    EXPECT_EQ (held.GetVoiceById (4), nullptr);
}

TEST (UpdateHeldVoices, AnEmptyInputEmptiesTheHeldFrame)
{
    OstinelFrame input, held;
    addVoice (input, 1, 60);
    AdmitNewVoice (held, input.voices[0]);
    // The held voice is missing from an input without voices, so it counts as ended like one that
    // was released.
    UpdateHeldVoices (held, OstinelFrame());
    EXPECT_EQ (held.numVoices, 0);
}
} // namespace
} // namespace strumvex::test
