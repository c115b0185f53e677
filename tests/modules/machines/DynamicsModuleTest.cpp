/*
 * Runs DynamicsModule on 10 ms blocks and compares the voices it returns with those put in: their
 * count, ids and levels. Tests change the shared input frame, call run, and step the voices
 * themselves before the next block. Knob values are written to the drawing row and reach the
 * module once the rows are published. The last test leaves audio aside and compares saved settings
 * as text.
 */
#include "modules/machines/DynamicsModule.h"

#include "modules/common/MachineTestKit.h"

#include <gtest/gtest.h>

namespace strumvex::test
{
namespace
{
struct DynamicsFixture : ::testing::Test
{
    void setKnob (int parameter, float value)
    {
        host.drawingRow()[parameter].SetValue (value);
        host.publishRows();
    }
    OstinelFrame& run()
    {
        // Set on each call because some tests replace the whole input frame, which resets the
        // duration too.
        in.durationInMs = 10.0f;
        return *dynamics->ProcessFrame (&in);
    }

    MachineHost host;
    // Declared after host because members are built in this order and the module needs the host.
    std::unique_ptr<DynamicsModule> dynamics = makeMachine<DynamicsModule> (host);
    OstinelFrame in;
};

TEST_F (DynamicsFixture, DefaultsDoubleTheStrikeAndPassTheRunningLevel)
{
    addVoice (in, 7, 60, 50.0f);
    OstinelFrame& out = run();
    ASSERT_EQ (out.numVoices, 1);
    EXPECT_EQ (out.voices[0].id, 7);
    EXPECT_FLOAT_EQ (out.voices[0].startLevel, 100.0f);
    EXPECT_FLOAT_EQ (out.voices[0].GetNewestLevel(), 50.0f);

    stepVoices (in);
    in.voices[0].SetLevel (80.0f);
    EXPECT_FLOAT_EQ (run().voices[0].GetNewestLevel(), 80.0f);
}

TEST_F (DynamicsFixture, ToneAttenuatesLowOrHighNotes)
{
    // The gain fits a straight line between notes 40 and 76: 58 lies halfway and gets half of 100.
    // TONE at 1.0 cuts the low side, at 0.0 the high side.
    const struct
    {
        float tone;
        int note;
        float level; // 0: no voice starts
    } cases[] = {
        { 1.0f, 40, 0.0f },
        { 1.0f, 58, 50.0f },
        { 1.0f, 76, 100.0f },
        { 1.0f, 90, 100.0f },
        { 0.0f, 76, 0.0f },
        { 0.0f, 80, 0.0f },
        { 0.0f, 40, 100.0f },
        { 0.0f, 58, 50.0f },
    };
    int id = 1;
    for (const auto& c : cases)
    {
        setKnob (DynamicsModule::kTone, c.tone);
        in = OstinelFrame();
        // A new id in an empty frame makes each case a fresh strike, so the count below belongs to
        // this note alone.
        addVoice (in, id++, c.note, 100.0f);
        OstinelFrame& out = run();
        ASSERT_EQ (out.numVoices, c.level > 0.0f ? 1 : 0) << c.tone << " " << c.note;
        if (c.level > 0.0f)
            EXPECT_NEAR (out.voices[0].GetNewestLevel(), c.level, 1e-3) << c.tone << " " << c.note;
    }
}

TEST_F (DynamicsFixture, CompressionTakesTheRootAroundLevel100)
{
    setKnob (DynamicsModule::kCompress, 1.0f);
    addVoice (in, 1, 60, 100.0f);
    run();
    // Expected is the square root of level x 100: 4 gives 20, 25 gives 50, and 100 stays put.
    for (const auto& [level, expected] : { std::pair { 4.0f, 20.0f }, { 25.0f, 50.0f }, { 100.0f, 100.0f } })
    {
        stepVoices (in);
        in.voices[0].SetLevel (level);
        EXPECT_NEAR (run().voices[0].GetNewestLevel(), expected, 1e-3) << level;
    }
}

TEST_F (DynamicsFixture, HoldLetsALevelFallByAtMostTenIn20Seconds)
{
    setKnob (DynamicsModule::kHold, 1.0f);
    addVoice (in, 1, 60, 1000.0f);
    run();
    stepVoices (in);
    run();
    in.voices[0].SetLevel (1.0f);
    // 10 ms blocks: 20 s is 2000 blocks.
    float level = 0.0f;
    for (int b = 0; b < 2000; ++b)
    {
        stepVoices (in);
        level = run().voices[0].GetNewestLevel();
    }
    // From 1000, a tenfold fall gives 100 after the first 20 s and 10 after the second; the lower
    // bounds sit 1 % under that.
    EXPECT_GE (level, 99.0f);
    EXPECT_LT (level, 1000.0f);
    for (int b = 0; b < 2000; ++b)
    {
        stepVoices (in);
        level = run().voices[0].GetNewestLevel();
    }
    EXPECT_GE (level, 9.9f);
    EXPECT_LT (level, 101.0f);
}

TEST_F (DynamicsFixture, ARestrikeReplacesItsNoteAndANinthNoteTheQuietest)
{
    for (int i = 0; i < 8; ++i)
        addVoice (in, 1 + i, 50 + 2 * i, i == 3 ? 20.0f : 100.0f);
    run();
    stepVoices (in);
    // Sounds a little sharp at 50.3 but is still note 50, so it takes the place of voice 1 and the
    // count stays at 8.
    addVoice (in, 20, 50, 100.0f, -1, 50.3f);
    const OstinelFrame& restruck = run();
    ASSERT_EQ (restruck.numVoices, 8);
    EXPECT_EQ (restruck.GetVoiceById (1), nullptr);
    EXPECT_NE (restruck.GetVoiceById (20), nullptr);

    stepVoices (in);
    addVoice (in, 21, 80);
    const OstinelFrame& ninth = run();
    ASSERT_EQ (ninth.numVoices, 8);
    EXPECT_EQ (ninth.GetVoiceById (4), nullptr);
    EXPECT_NE (ninth.GetVoiceById (21), nullptr);
}

TEST_F (DynamicsFixture, ProcessingFollowsTheProcessingRowNotTheFace)
{
    // The face moves TONE to 1.0; until the player publishes it, note 40 still sounds.
    host.drawingRow()[DynamicsModule::kTone].SetValue (1.0f);
    addVoice (in, 1, 40, 100.0f);
    EXPECT_EQ (run().numVoices, 1);
    host.publishRows();
    in = OstinelFrame();
    addVoice (in, 2, 40, 100.0f);
    EXPECT_EQ (run().numVoices, 0);
}

TEST (DynamicsState, SavesTheThreeKnobsAndClampsWhatItLoads)
{
    MachineHost host;
    auto fresh = makeMachine<DynamicsModule> (host);
    EXPECT_EQ (savedText (*fresh), "compression : 0.00\nhold : 0.00\ntone : 0.50\n");

    // A value that is no number loads as 0, 1.7 is cut to 1, and the unknown line is not saved
    // again.
    auto loaded = makeMachine<DynamicsModule> (host, "compression : 0.25\nhold : loud\ntone : 1.7\nother : 3");
    EXPECT_EQ (savedText (*loaded), "compression : 0.25\nhold : 0.00\ntone : 1.00\n");
    const auto [first, second] = saveLoadSave (*loaded, [&] (const LoadData& d) { return std::make_unique<DynamicsModule> (host.api, d); });
    EXPECT_EQ (first, second);
}
} // namespace
} // namespace strumvex::test
