/*
 * Checks how a legato module reduces overlapping notes to one voice, how a released note lingers,
 * and how its settings load and save. The frame tests share a fixture: a test edits the input
 * frame, run() processes one block and then ages the input, and the returned copy is examined. The
 * state test builds modules from settings text and compares values, selector items and saved text.
 */
#include "modules/machines/LegatoModule.h"

#include "modules/common/MachineTestKit.h"

#include <gtest/gtest.h>

namespace strumvex::test
{
namespace
{
struct LegatoFixture : ::testing::Test
{
    LegatoFixture()
    {
        // A new module starts switched off. SetValue changes the drawing row, so publishRows has
        // to follow before a block can see the switch.
        host.drawingRow()[LegatoModule::kSwitch].SetValue (1.0f);
        host.publishRows();
        in.durationInMs = 2.9f;
    }
    // One block, then every input voice one block older.
    const OstinelFrame& run()
    {
        const OstinelFrame& out = *legato->ProcessFrame (&in);
        // Copied before stepVoices, since ProcessFrame may hand back the input frame itself. Each
        // run() overwrites this one member, so a reference kept from an earlier run() shows the
        // newer block.
        result = out;
        stepVoices (in);
        return result;
    }

    MachineHost host;
    std::unique_ptr<LegatoModule> legato = makeMachine<LegatoModule> (host);
    OstinelFrame in, result;
};

TEST_F (LegatoFixture, ANearNoteStealsAndTheStolenNoteComesBackWhenItEnds)
{
    addVoice (in, 10, 64, 100.0f);
    run();
    // 67 is 3 semitones above 64, inside the default stealing range of 5.
    addVoice (in, 11, 67, 100.0f);
    const OstinelFrame& stolen = run();
    // The extension of E4 ends at once: a new note started.
    ASSERT_EQ (stolen.numVoices, 1);
    EXPECT_EQ (stolen.voices[0].id, 11);
    EXPECT_EQ (stolen.voices[0].connected, 1);

    releaseVoice (in, 11);
    const OstinelFrame& back = run();
    ASSERT_EQ (back.numVoices, 1);
    ASSERT_NE (back.GetVoiceById (10), nullptr);
    EXPECT_EQ (back.GetVoiceById (10)->connected, 1);
    EXPECT_EQ (back.GetVoiceById (11), nullptr);
}

TEST_F (LegatoFixture, ATriadLeavesOneVoiceAndLightsTheStealMeter)
{
    addVoice (in, 1, 60);
    addVoice (in, 2, 64);
    // 67 is 7 semitones from 60, beyond the range of 5, so a single survivor needs the chain of 4
    // semitones from 60 to 64 and 3 from 64 to 67.
    addVoice (in, 3, 67);
    const OstinelFrame& out = run();
    ASSERT_EQ (out.numVoices, 1);
    EXPECT_EQ (out.voices[0].id, 3);
    EXPECT_TRUE (legato->StealingActive());
}

TEST_F (LegatoFixture, AReleasedNoteLingersFrozenUntilItsBlocksOrANewNote)
{
    addVoice (in, 1, 60);
    run();
    bendVoice (in, 1, 60.4f);
    run();
    releaseVoice (in, 1);
    // 13 ms at 2.9 ms: 4 blocks, so 3 more blocks of the released note.
    for (int b = 0; b < 3; ++b)
    {
        const OstinelFrame& out = run();
        ASSERT_EQ (out.numVoices, 1) << b;
        EXPECT_FLOAT_EQ (out.voices[0].pitchHistory.Older (5), out.voices[0].GetPitch()) << b;
    }
    EXPECT_EQ (run().numVoices, 0);

    addVoice (in, 2, 50);
    run();
    releaseVoice (in, 2);
    EXPECT_EQ (run().numVoices, 1);
    // 70 is 20 semitones from 50, far outside the stealing range, yet a new note still ends the
    // lingering one.
    addVoice (in, 3, 70);
    const OstinelFrame& cut = run();
    ASSERT_EQ (cut.numVoices, 1);
    EXPECT_EQ (cut.voices[0].id, 3);
}

TEST (LegatoOff, PassesTheInputFrame)
{
    MachineHost host;
    auto legato = makeMachine<LegatoModule> (host);
    OstinelFrame in;
    addVoice (in, 1, 60);
    addVoice (in, 2, 62);
    // Comparing pointers shows that the frame is handed through without a copy.
    EXPECT_EQ (legato->ProcessFrame (&in), &in);
}

TEST (LegatoState, LoadsClampsTheExtensionAndRoundTrips)
{
    MachineHost host;
    EXPECT_EQ (savedText (*makeMachine<LegatoModule> (host)), "enable : 0.00\nstealing : 5\nextending : 13\n");

    // A number too large for an int reads as 0, as does a word, while 2000000000 fits and is
    // clamped to 100000. A range of 20 is kept although its selector stops at 12 semitones.
    // Extensions of 20 and 100000 show deferred item 0, whereas 50 has item 4.
    const struct
    {
        const char* text;
        int stealing, extending;
        const char* rangeItem;
        int deferredItem;
    } cases[] = {
        { "stealing : 20\nextending : 20", 20, 20, "Steal notes within 12 semitones", 0 },
        { "extending : 99999999999", 5, 0, "Steal notes within 5 semitones", 0 },
        { "extending : 2000000000", 5, 100000, "Steal notes within 5 semitones", 0 },
        { "extending : -40\nstealing : x", 0, 0, "No note stealing", 0 },
        { "extending : 50", 5, 50, "Steal notes within 5 semitones", 4 },
    };
    for (const auto& c : cases)
    {
        auto legato = makeMachine<LegatoModule> (host, c.text);
        EXPECT_EQ (legato->GetStealingRange(), c.stealing) << c.text;
        EXPECT_EQ (legato->GetExtendingMs(), c.extending) << c.text;
        auto& range = legato->GetRangeSelector();
        EXPECT_EQ (range.GetItemName (range.SelectedIndex()), c.rangeItem) << c.text;
        EXPECT_EQ (legato->GetDeferredSelector().SelectedIndex(), c.deferredItem) << c.text;
        const auto [first, second] = saveLoadSave (*legato, [&] (const LoadData& d) { return std::make_unique<LegatoModule> (host.api, d); });
        EXPECT_EQ (first, second) << c.text;
    }
    auto legato = makeMachine<LegatoModule> (host);
    EXPECT_EQ (legato->GetDeferredSelector().GetItemName (2), "Extend notes up to 13ms.");
    EXPECT_EQ (legato->GetRangeSelector().GetItemName (1), "Steal notes within 1 semitone");
}
} // namespace
} // namespace strumvex::test
