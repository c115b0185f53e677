/*
 * Runs the sustain machine in its three kinds, infinite, freeze and piano-like, and checks what
 * becomes of notes after their release. The fixture keeps one input frame: a test adds, bends or
 * releases voices in it, and each run() processes it as a 10 ms block and then ages its voices.
 * Further tests look at the settings handed to the deep buffer in the audio path and at the saved
 * state text.
 */
#include "modules/machines/SustainModule.h"

#include "modules/common/MachineTestKit.h"
#include "modules/framework/modulation/DeepBuffer.h"
#include "modules/framework/voice/AudioBus.h"

#include <gtest/gtest.h>

#include <cmath>

namespace strumvex::test
{
namespace
{
struct SustainFixture : ::testing::Test
{
    // A helper the tests call themselves, not gtest's SetUp. The switch is written after the kind,
    // so it ends at the requested value whatever the change of kind does to it; publishing comes
    // last.
    void setUp (int kind, bool on, float release = 0.5f)
    {
        sustain->SetKind (kind);
        host.drawingRow()[SustainModule::kSwitch].SetValue (on ? 1.0f : 0.0f);
        host.drawingRow()[SustainModule::kRelease].SetValue (release);
        host.publishRows();
    }
    // The voices age after processing, so a change made between two calls takes effect in the
    // later block.
    const OstinelFrame& run()
    {
        in.durationInMs = 10.0f;
        const OstinelFrame& out = *sustain->ProcessFrame (&in);
        stepVoices (in);
        return out;
    }

    MachineHost host;
    std::unique_ptr<SustainModule> sustain = makeMachine<SustainModule> (host);
    OstinelFrame in;
};

TEST_F (SustainFixture, PianoLikeReleasesFadeOverTheReleaseTime)
{
    // Both pairs fit 10 times the square of the release: 0.5 gives 2.5 s and 1.0 gives 10 s. The
    // fade runs from level 1000 down to 1.
    for (const auto& [release, seconds] : { std::pair { 0.5f, 2.5 }, { 1.0f, 10.0 } })
    {
        setUp (SustainModule::pianoLike, true, release);
        in = OstinelFrame();
        addVoice (in, 1, 60, 1000.0f);
        run();
        releaseVoice (in, 1);
        int blocks = 0;
        // Only blocks in which the voice still sounds are counted. The limit of 5000 ends the loop
        // if a voice never fades.
        while (run().numVoices > 0 && blocks < 5000)
            ++blocks;
        // 10 ms blocks; the voice is gone in the block its level reaches 1.
        EXPECT_NEAR (blocks * 0.01, seconds, 0.02) << release;
    }
}

TEST_F (SustainFixture, ASustainSwitchedOffOrWithoutReleaseEndsReleasedNotesAtOnce)
{
    for (const auto& [on, release] : { std::pair { false, 0.5f }, { true, 0.0f } })
    {
        setUp (SustainModule::pianoLike, on, release);
        in = OstinelFrame();
        addVoice (in, 1, 60, 1000.0f);
        run();
        releaseVoice (in, 1);
        // Even a block of no length must end the note. ProcessFrame is called directly here
        // because run() would set the duration back to 10 ms.
        in.durationInMs = 0.0f;
        const OstinelFrame& out = *sustain->ProcessFrame (&in);
        EXPECT_EQ (out.numVoices, 0) << on;
    }
    // With no time and no release the factor must be a plain 0, not the result of dividing zero by
    // zero.
    EXPECT_EQ (SustainModule::DecayFactor (0.0, 0.0), 0.0);
}

TEST_F (SustainFixture, FreezeHoldsTheChordAndIgnoresNewNotes)
{
    addVoice (in, 1, 60);
    addVoice (in, 2, 64);
    setUp (SustainModule::freezeChord, false);
    // One block with the freeze off lets the module see the chord before it is frozen.
    run();
    setUp (SustainModule::freezeChord, true);
    releaseVoice (in, 1);
    addVoice (in, 3, 70);
    // Voice 1 is held although the input has let it go, and voice 3 is kept out although it is
    // being played.
    const OstinelFrame& frozen = run();
    ASSERT_EQ (frozen.numVoices, 2);
    EXPECT_NE (frozen.GetVoiceById (1), nullptr);
    EXPECT_EQ (frozen.GetVoiceById (3), nullptr);

    setUp (SustainModule::freezeChord, false);
    // Without the freeze the output follows the input again: voice 1 is gone there, while voice 2
    // was never released.
    const OstinelFrame& thawed = run();
    EXPECT_EQ (thawed.GetVoiceById (1), nullptr);
    EXPECT_NE (thawed.GetVoiceById (2), nullptr);
}

TEST_F (SustainFixture, InfiniteHoldsTheMeanPitchUntilAnyNewNote)
{
    setUp (SustainModule::infinite, true);
    addVoice (in, 1, 60);
    addVoice (in, 2, 67);
    // The first output voice is one the module made itself, with its own id. The id is copied
    // because later blocks are searched for it.
    const int32_t sustained = run().voices[0].id;
    EXPECT_NE (sustained, 1);
    // The bend falls between the first and second block, so voice 1 has one pitch entry of 60 and
    // one of 61 when it is released.
    bendVoice (in, 1, 61.0f);
    run();
    releaseVoice (in, 1);
    for (int b = 0; b < 5; ++b)
    {
        const OstinelFrame& out = run();
        ASSERT_EQ (out.numVoices, 2) << b;
        const auto* held = out.GetVoiceById (sustained);
        ASSERT_NE (held, nullptr);
        // The entries 60 and 61 of a voice 2 blocks old.
        EXPECT_FLOAT_EQ (held->GetPitch(), 60.5f);
    }
    // The new note drops the held voice, which leaves voices 2 and 3.
    addVoice (in, 3, 72);
    const OstinelFrame& out = run();
    EXPECT_EQ (out.GetVoiceById (sustained), nullptr);
    EXPECT_EQ (out.numVoices, 2);
}

TEST_F (SustainFixture, InfiniteWithEightVoicesFeedsTheLastOneWithANewNote)
{
    setUp (SustainModule::infinite, true);
    for (int i = 0; i < 8; ++i)
        addVoice (in, 1 + i, 50 + i);
    const OstinelFrame& full = run();
    ASSERT_EQ (full.numVoices, 8);
    const int32_t last = full.voices[7].id;

    // The output is already full, so the ninth note can't get a voice of its own. Its pitch of
    // 70.25 differs from its note number and from the 57 of voice 8, so the check below shows
    // whose pitch the last voice took.
    addVoice (in, 20, 70, 100.0f, -1, 70.25f);
    const OstinelFrame& out = run();
    ASSERT_EQ (out.numVoices, 8);
    EXPECT_EQ (out.voices[7].id, last);
    // Voice 8 feeds it first, then the new voice (which comes later in the input).
    EXPECT_FLOAT_EQ (out.voices[7].GetPitch(), 70.25f);
}

TEST_F (SustainFixture, TheDeepBufferTakesTheKindsSettings)
{
    const uint8_t chain = 1;
    const struct
    {
        int kind;
        bool on;
        bool freeze;
        double releaseLevel;
        float floor;
    } cases[] = {
        { SustainModule::infinite, true, false, 0.9, 0.01f },
        { SustainModule::infinite, false, false, 0.0, 0.0f },
        { SustainModule::freezeChord, true, true, 0.0, 0.0f },
        { SustainModule::pianoLike, true, false, 0.35, 0.0f },
        { SustainModule::pianoLike, false, false, 0.0, 0.0f },
    };
    for (const auto& c : cases)
    {
        setUp (c.kind, c.on);
        // A new bus for each case, so no setting can remain from the case before.
        AudioBus bus;
        bus.MakeMono();
        bus.sampleCount = 128;
        sustain->ProcessAudio (bus, &in, &chain);
        const DeepBuffer* deep = bus.GetDeep();
        ASSERT_NE (deep, nullptr);
        // Resynthesis is on in every case, also with the switch off; the switch shows in
        // sustainFlag, and the levels then fall to 0.
        EXPECT_TRUE (deep->resynthesize);
        EXPECT_EQ (deep->sustainFlag, c.on);
        EXPECT_EQ (deep->freeze, c.freeze) << c.kind;
        EXPECT_NEAR (deep->releaseLevel, c.releaseLevel, 1e-6) << c.kind;
        EXPECT_FLOAT_EQ (deep->sustainFloor, c.floor) << c.kind;
    }
    AudioBus strings;
    strings.MakeStrings();
    strings.sampleCount = 128;
    sustain->ProcessAudio (strings, &in, &chain);
    // A bus with separate strings must keep that layout.
    EXPECT_EQ (strings.layout, AudioBus::kStrings);
}

TEST (SustainState, KindWordsAndTheReleaseLine)
{
    MachineHost host;
    // The kind words are case-sensitive: "Piano" is unknown and falls back to infinite. The
    // release line is saved only for the piano-like kind, so the 0.8 given there does not appear.
    const struct
    {
        const char* text;
        int kind;
        const char* saved;
    } cases[] = {
        { "", SustainModule::infinite, "kind : infinite\nenabled : 0.00\n" },
        { "kind : piano", SustainModule::pianoLike, "kind : piano\nenabled : 0.00\nrelease : 0.50\n" },
        { "kind : Piano\nrelease : 0.8", SustainModule::infinite, "kind : infinite\nenabled : 0.00\n" },
        { "kind : freeze\nenabled : 1", SustainModule::freezeChord, "kind : freeze\nenabled : 1.00\n" },
        { "kind : piano\nrelease : 0.8", SustainModule::pianoLike, "kind : piano\nenabled : 0.00\nrelease : 0.80\n" },
    };
    for (const auto& c : cases)
    {
        auto sustain = makeMachine<SustainModule> (host, c.text);
        EXPECT_EQ (sustain->GetKind(), c.kind) << c.text;
        EXPECT_EQ (savedText (*sustain), c.saved) << c.text;
    }
    auto sustain = makeMachine<SustainModule> (host, "enabled : 1");
    sustain->GetSelector().DoAction (SustainModule::pianoLike);
    EXPECT_EQ (sustain->GetKind(), SustainModule::pianoLike);
    // The state had switched the module on; choosing a kind in the selector switches it off.
    EXPECT_FLOAT_EQ (host.drawingRow()[SustainModule::kSwitch].scale, 0.0f);
    EXPECT_EQ (sustain->GetSelector().GetItemName (2), "PIANO-LIKE SUSTAIN");
}
} // namespace
} // namespace strumvex::test
