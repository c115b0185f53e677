// The base tracker and "Arcvane 3": the stage it builds by instrument type, the lowest-note wheel and
// its range, which blocks are analysed, the frame every block returns, and the gate.
#include "modules/trackers/BowedTrackerRig.h"

#include "common/material/BowedToneRenderer.h"
#include "common/material/NoteScorer.h"
#include "modules/framework/drawing/Texture.h"
#include "modules/trackers/FinalTracker3Module.h"
#include "modules/trackers/FinalTrackerModule.h"

#include <gtest/gtest.h>

#include <iostream>
#include <vector>

namespace strumvex
{
namespace
{
// One note from 0.1 s until 0.2 s before the end, so seconds must be above 0.3 for the note to
// have any length. Bend times count from the onset, not from the start of the buffer.
std::vector<float> bowed (int note, double seconds, int rate, std::vector<test::BendPoint> bend = {})
{
    test::Phrase phrase;
    phrase.notes.push_back ({ 0.1, seconds - 0.2, note, 0.8f, -1, std::move (bend) });
    phrase.duration = seconds;
    return test::BowedToneRenderer (11).render (phrase, rate);
}
} // namespace

TEST (BaseTrackerModule, ArcvaneStartsOnC2CelloAndTheWheelSetsTheRange)
{
    test::BowedTrackerRig rig;
    auto& wheel = rig.module->GetLowestNoteSelector();
    // The two getters exclude each other: the bowed type fills the first and leaves the second
    // null.
    EXPECT_NE (rig.module->GetFinalStage3(), nullptr);
    EXPECT_EQ (rig.module->GetFinalStage(), nullptr);
    EXPECT_EQ (rig.host.api.GetInstrumentKind(), 30);
    EXPECT_EQ (rig.module->GetLowestNote(), 36);
    EXPECT_EQ (rig.module->GetHighestNote(), 91);
    EXPECT_EQ (wheel.SelectedIndex(), 1);

    // The expected ranges span 55 semitones from the lowest note but stop at 100: 36 gives 91,
    // while 48 would give 103 and is held at 100. An item outside the wheel is named "-" and
    // selects item 0. The row for item 4 follows item 3, so a selection that merely stayed put
    // would fail there.
    struct Case
    {
        int item;
        const char* name;
        int lowest, highest, selected;
    };
    // clang-format off
    const Case cases[] = { { 0, "E1 BASS", 28, 83, 0 },   { 1, "C2 CELLO", 36, 91, 1 }, { 2, "C3 VIOLA", 48, 100, 2 },
                           { 3, "G3 VIOLIN", 55, 100, 3 }, { 4, "-", 28, 83, 0 },       { -1, "-", 28, 83, 0 } };
    // clang-format on
    for (const auto& c : cases)
    {
        EXPECT_EQ (wheel.GetItemName (c.item), c.name);
        wheel.DoAction (c.item);
        EXPECT_EQ (rig.module->GetLowestNote(), c.lowest) << c.item;
        EXPECT_EQ (rig.module->GetHighestNote(), c.highest) << c.item;
        // The new range must also reach the host's API, not just the module's own getters.
        EXPECT_EQ (rig.host.api.GetTrackingRange().lowest, c.lowest) << c.item;
        EXPECT_EQ (rig.host.api.GetTrackingRange().highest, c.highest) << c.item;
        EXPECT_EQ (wheel.SelectedIndex(), c.selected) << c.item;
    }
}

TEST (BaseTrackerModule, TypeTwentyBuildsTheCodeTwentyStageAndShowsNoWheel)
{
    test::BowedTrackerRig bass (20), bowedRig;
    ASSERT_NE (bass.module->GetFinalStage(), nullptr);
    EXPECT_EQ (bass.module->GetFinalStage3(), nullptr);
    EXPECT_EQ (bass.module->GetFinalStage()->GetInstrumentCode(), 20);

    const Sprite face (400, 300);
    // The wheel's texture is filled during Draw, so both modules are drawn once before their
    // layers are compared.
    for (auto* rig : { &bass, &bowedRig })
    {
        MouseState mouse;
        rig->module->Draw (face, mouse, nullptr);
    }
    EXPECT_EQ (bass.module->GetParameterTexture (3)->GetLayer (0).GetSize(), 0);
    EXPECT_GT (bowedRig.module->GetParameterTexture (3)->GetLayer (0).GetSize(), 0);
}

TEST (BaseTrackerModule, OnlyWholeBlocksOf256AreAnalysedAndEachReturnsTheStagesOwnFrame)
{
    struct Case
    {
        int type, rate, flags;
        float durationMs;
    };
    // The duration is 256 samples at the given rate: 256 / 44100 is 5.8050 ms and 256 / 48000 is
    // 5.3333 ms. The flags depend on the type, not on the rate.
    const Case cases[] = { { 30, 44100, 512, 5.8050f }, { 30, 48000, 512, 5.3333f }, { 20, 44100, 2, 5.8050f } };
    for (const auto& c : cases)
    {
        test::BowedTrackerRig rig (c.type, c.rate);
        const auto x = bowed (45, 0.5, c.rate);
        // Half a block gives no frame at all, rather than a frame without voices.
        EXPECT_EQ (rig.analyse (x.data(), 128), nullptr) << c.type;
        OstinelFrame* first = nullptr;
        for (size_t at = 0; at + 256 <= x.size(); at += 256)
        {
            OstinelFrame* frame = rig.analyse (x.data() + at);
            ASSERT_NE (frame, nullptr);
            if (first == nullptr)
                first = frame;
            // The stage hands out the same frame object every time, so a caller that wants to keep
            // a result must copy it before the next block.
            EXPECT_EQ (frame, first);
            EXPECT_EQ (frame->flags, c.flags) << c.type;
            EXPECT_NEAR (frame->durationInMs, c.durationMs, 1e-4f) << c.type;
            // Spoils the flags with many bits set. If the stage only added its own bits, the next
            // pass would read 0x7fff instead of 512 or 2.
            frame->flags = 0x7fff; // replaced, not added to, by the next block
        }
    }
}

TEST (BaseTrackerModule, TheGateChangesNoDecisionOfTheBowedStage)
{
    // The bend lifts the note by three semitones within a millisecond, at 0.5 s into the buffer,
    // so the comparison covers a change of note as well as a held one.
    const auto x = bowed (50, 1.5, 44100, { { 0.4, 0.0 }, { 0.401, 3.0 } });
    test::BowedTrackerRig open, closed;
    closed.module->SetGate (1.0e9f);
    int voicesSeen = 0;
    for (size_t at = 0; at + 256 <= x.size(); at += 256)
    {
        // Copied by value, because the frame behind the pointer is reused by the next block.
        const OstinelFrame a = *open.analyse (x.data() + at);
        const OstinelFrame b = *closed.analyse (x.data() + at);
        // Must stop the test on a mismatch, since the loop below indexes both frames by the first
        // one's voice count.
        ASSERT_EQ (a.numVoices, b.numVoices) << at;
        voicesSeen += a.numVoices;
        for (int v = 0; v < a.numVoices; ++v)
        {
            EXPECT_EQ (a.voices[v].note, b.voices[v].note);
            EXPECT_EQ (a.voices[v].age, b.voices[v].age);
            // Exact equality is meant: both rigs get the same samples, and the gate must not alter
            // even the last bit.
            EXPECT_EQ (a.voices[v].GetPitch(), b.voices[v].GetPitch());
            EXPECT_EQ (a.voices[v].GetNewestLevel(), b.voices[v].GetNewestLevel());
        }
    }
    // Without this the test would pass on two trackers that never found a voice. The buffer holds
    // 258 blocks.
    EXPECT_GT (voicesSeen, 100);
}

TEST (BaseTrackerModule, TheWheelReachesTheNextBlockWithoutResettingVoices)
{
    // D3 held: a wider range keeps its voice and id; a range starting above it ends that voice (what
    // the narrower range may still find there, its octave, is a voice of its own).
    test::BowedTrackerRig rig;
    const auto x = bowed (50, 2.0, 44100);
    int idBefore = 0, idAfterWidening = 0, blocksAfterNarrowing = 0;
    for (size_t at = 0, block = 0; at + 256 <= x.size(); at += 256, ++block)
    {
        // Time at the end of the block. The wheel moves before blocks 137 and 206, which end at
        // about 0.801 s and 1.202 s, so the windows below that close at 0.8 s and 1.2 s hold only
        // blocks from before each change.
        const double t = (double) (at + 256) / 44100.0;
        if (block == (size_t) (0.8 * 44100 / 256))
            rig.module->GetLowestNoteSelector().DoAction (0); // E1 BASS: 28..83
        if (block == (size_t) (1.2 * 44100 / 256))
            rig.module->GetLowestNoteSelector().DoAction (3); // G3 VIOLIN: 55..100
        const OstinelFrame* frame = rig.analyse (x.data() + at);
        ASSERT_NE (frame, nullptr);
        if (t > 0.7 && t < 0.8)
        {
            ASSERT_EQ (frame->numVoices, 1);
            idBefore = frame->voices[0].id;
        }
        if (t > 1.0 && t < 1.2)
        {
            ASSERT_EQ (frame->numVoices, 1);
            idAfterWidening = frame->voices[0].id;
        }
        // Counting starts some 50 ms after the narrowing, which gives the old voice time to end;
        // up to four late blocks, about 23 ms, are still accepted.
        if (t > 1.25 && frame->numVoices > 0 && frame->voices[0].id == idBefore)
            ++blocksAfterNarrowing;
    }
    // An id of 0 stands for none seen, so this proves that the first window was reached before the
    // ids are compared.
    EXPECT_NE (idBefore, 0);
    EXPECT_EQ (idAfterWidening, idBefore);
    EXPECT_LT (blocksAfterNarrowing, 5);
}
} // namespace strumvex

namespace strumvex
{
TEST (BaseTrackerModule, TheCodeTwentyPathFollowsALineOfLowNotes)
{
    // One note at a time, low in the range, each held half a second. Every note is found in time; the
    // stage's second voice also takes harmonics of a held note (a twelfth or two octaves up) now and
    // then, which costs precision.
    test::Phrase phrase;
    const int notes[] = { 33, 38, 43, 40, 36, 45 };
    // Onsets are 0.6 s apart, which leaves 0.1 s of rest between notes. The last note ends at 3.7
    // s, inside the 4 s phrase.
    for (int i = 0; i < 6; ++i)
        phrase.notes.push_back ({ 0.2 + 0.6 * i, 0.7 + 0.6 * i, notes[i] });
    phrase.duration = 4.0;
    for (int rate : { 44100, 48000 })
    {
        test::BowedTrackerRig rig (20, rate);
        const auto x = test::BowedToneRenderer (21).render (phrase, rate);
        const auto score = test::NoteScorer::score (phrase, rig.notesOf (x));
        std::cout << "[code 20] low line at " << rate << " Hz: " << score << "\n";
        EXPECT_EQ (score.recall, 1.0) << rate;
        EXPECT_LE (score.maxOnsetDelay, 0.05) << rate;
        // With full recall, an F-measure of 0.6 means a precision of about 0.43: six right notes
        // among fourteen played, so some eight extra ones are tolerated.
        EXPECT_GE (score.f, 0.6) << rate;
    }
}
} // namespace strumvex
