// Recording and loop playback with a scripted transport at 120 bpm and 44.1 kHz.
#include "modules/looper/LooperTestRig.h"

#include "modules/common/FactoryCreation.h"
#include "modules/looper/LooperProcessors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace strumvex::test
{
namespace
{
using L = LooperModule;

// Reduces an output frame to one number for comparison: the rounded pitch if exactly one voice
// sounds, 0 for silence, and -1 for a null frame or several voices. A doubled note therefore fails
// a comparison instead of passing on its first voice.
int PlayedNote (const OstinelFrame* out)
{
    return out != nullptr && out->numVoices == 1 ? (int) std::lround (out->voices[0].GetPitch()) : (out != nullptr && out->numVoices == 0 ? 0 : -1);
}
} // namespace

TEST (LooperModule, AFreshModuleWithTheTransportRunningPlaysAnEmptyLoop)
{
    LooperRig rig;
    addVoice (rig.in, 5, 60);
    const OstinelFrame* out = rig.block (1.0);
    // The live voice at pitch 60 must not leak through: with PLAY on and no take, the module hands
    // out a frame of its own without voices, not the input frame.
    EXPECT_NE (out, &rig.in);
    EXPECT_EQ (out->numVoices, 0);
    EXPECT_TRUE (rig.looper->IsPlaying());
    EXPECT_EQ (rig.looper->LoadResource (nullptr), "no resources accepted");
}

TEST (LooperModule, TheFactoryMakesItForTheLooperRow)
{
    RegisterLooperProcessors();
    FactoryRig factory;
    MachineHost host (LooperRig::kHost);
    auto processor = factory.create (host, "Looper");
    ASSERT_NE (processor, nullptr) << factory.error;
    auto* looper = FactoryRig::moduleOf<LooperModule> (processor.get());
    ASSERT_NE (looper, nullptr);
    EXPECT_EQ (looper->GetKind(), OstinelModule::kindAudioEffect);
    EXPECT_EQ (host.drawingRow()[L::kPlay].Value(), 1.0);
    EXPECT_EQ (host.host.services.player.GetParameterType (LooperRig::kHost, L::kRecordInputA), 3);
    EXPECT_EQ (host.host.services.player.GetParameterType (LooperRig::kHost, L::kPlayInputB), 2);
}

TEST (LooperModule, ATakeStartsOnTheNearestBarAndMovesToTheBarOfItsFirstNote)
{
    LooperRig rig;
    rig.set (L::kRecord, 1.0f);
    const OstinelFrame* out = rig.block (5.9);
    EXPECT_TRUE (rig.looper->IsRecording());
    // Beat 5.9 lies 1.9 beats after the bar at 4 and 2.1 before the one at 8, so 4 is the nearer
    // bar.
    EXPECT_FLOAT_EQ (rig.looper->GetTakeStart(), 4.0f);
    EXPECT_EQ (out, &rig.in); // recording passes the live voices on

    addVoice (rig.in, 5, 60);
    rig.block (9.2);
    // No note had been recorded yet, so the take start could still move. The first note arrives at
    // 9.2, in the bar that begins at 8.
    EXPECT_FLOAT_EQ (rig.looper->GetTakeStart(), 8.0f);
    EXPECT_EQ (rig.looper->GetRecorder (0).voiceId, 5);
    // Recorder positions count blocks from the moved take start, not from where RECORD was armed.
    // At about 172.27 blocks per beat, 1.2 beats are 206.7 blocks, rounded to 207.
    EXPECT_EQ (rig.looper->GetRecorder (0).start, (int) std::lround (1.2 * LooperRig::kBlocksPerBeat));
}

TEST (LooperModule, ATwoBarTakeRecursAtTheSameBeatsForSeveralLoops)
{
    LooperRig rig;
    recordTwoBars (rig);
    EXPECT_FALSE (rig.looper->IsRecording());
    // Eight beats are 1378.125 blocks, so the loop is 1378 blocks long.
    EXPECT_EQ (rig.looper->GetLength(), (int) std::floor (8 * LooperRig::kBlocksPerBeat + 0.5));
    EXPECT_EQ (rig.looper->GetNoteCount(), 3);
    EXPECT_DOUBLE_EQ (rig.looper->GetBpm(), 120.0);

    // Every note is played 4 blocks early; compare away from the edges.
    const double margin = 0.06;
    // Counts the blocks that were really compared, because the callback returns early near note
    // edges. Without this count the test could pass with nothing checked.
    int checked = 0;
    // Four passes of the eight-beat loop, so a drift that builds up from one pass to the next
    // would show.
    rig.run (16.0, 48.0, [&] (double beat, OstinelFrame* out) {
        // Position inside the loop, which began at beat 8. Beat 18.5 gives 10.5, and 2.5 after the
        // wrap.
        const double at = std::fmod (beat - 8.0, 8.0);
        // -1 means undecided. It remains if the position is neither well inside a note nor well
        // clear of all of them.
        int expected = -1;
        for (const auto& n : twoBarNotes())
            if (at > n.from - 8.0 + margin && at < n.to - 8.0 - margin)
                expected = n.note;
        // Silence is only expected outside every note widened by the margin. The margin of 0.06
        // beats is about 10 blocks, more than the 4 blocks by which notes come early.
        bool inGap = true;
        for (const auto& n : twoBarNotes())
            if (at > n.from - 8.0 - margin && at < n.to - 8.0 + margin)
                inGap = false;
        if (inGap)
            expected = 0;
        if (expected < 0)
            return;
        ++checked;
        ASSERT_EQ (PlayedNote (out), expected) << "beat " << beat;
    });
    // The 32 beats hold about 5512 blocks, so this allows for those skipped at the edges but not
    // for a run that hardly compared anything.
    EXPECT_GT (checked, 4000);
}

TEST (LooperModule, ANoteOverTheLoopEndResumesAtTheLoopStart)
{
    LooperRig rig;
    rig.set (L::kRecord, 1.0f);
    // The second note is still held when the take is stopped near beat 16.4. The length comes out
    // as the eight beats from 8 to 16, so the note's tail of about 0.4 beats lies past the loop
    // end.
    const std::vector<ScriptedNote> notes { { 21, 62, 10.0, 10.5 }, { 22, 69, 15.0, 17.0 } };
    const double end = playNotes (rig, 7.9, 16.4, notes);
    rig.set (L::kRecord, 0.0f);
    rig.block (end);
    ASSERT_EQ (rig.looper->GetNoteCount(), 2);
    const auto& longNote = rig.looper->GetNote (1);
    EXPECT_GT (longNote.start + longNote.count, rig.looper->GetLength());

    int idBeforeEnd = 0;
    rig.run (end, 24.2, [&] (double beat, OstinelFrame* out) {
        // Keeps the id of the first single voice heard in the last tenth of a beat before the loop
        // wraps at beat 24.
        if (beat > 23.9 && idBeforeEnd == 0 && out->numVoices == 1)
            idBeforeEnd = out->voices[0].id;
    });
    ASSERT_NE (idBeforeEnd, 0);
    const OstinelFrame* out = rig.block (24.2);
    ASSERT_EQ (out->numVoices, 1);
    // The same id on both sides of the wrap means the voice carries on. A new id would mean that
    // the note was struck again at the loop start.
    EXPECT_EQ (out->voices[0].id, idBeforeEnd);
    EXPECT_EQ (PlayedNote (out), 69);
    // Beat 24.7 is 0.7 beats into the loop, past the tail of about 0.4 beats and well before the
    // first note at 2.0, so nothing may sound.
    EXPECT_EQ (PlayedNote (rig.block (24.7)), 0);
}

TEST (LooperModule, NotesOfTheFirstThreeBlocksWrapToTheEnd)
{
    LooperRig rig;
    rig.set (L::kRecord, 1.0f);
    // One block after the bar line, so the note's recorded position is 1.
    const double firstBlock = 8.0 + 1.0 / LooperRig::kBlocksPerBeat;
    const std::vector<ScriptedNote> notes { { 31, 55, firstBlock, 9.0 } };
    const double end = playNotes (rig, 7.99, 12.0, notes);
    rig.set (L::kRecord, 0.0f);
    rig.block (end);
    ASSERT_EQ (rig.looper->GetNoteCount(), 1);
    EXPECT_EQ (rig.looper->GetLength(), (int) std::floor (4 * LooperRig::kBlocksPerBeat + 0.5));
    // Stored notes start 4 blocks early: 1 - 4 = -3, which wraps to the third block from the end.
    // With a length of 689 that is 686.
    EXPECT_EQ (rig.looper->GetNote (0).start, rig.looper->GetLength() - 3);
    // It sounds from the loop's end on into its start.
    EXPECT_EQ (PlayedNote (rig.block (12.5)), 55);
}

TEST (LooperModule, ATakeUnderHalfABeatHasNoLengthAndPlaysNothing)
{
    LooperRig rig;
    rig.set (L::kRecord, 1.0f);
    const std::vector<ScriptedNote> notes { { 41, 50, 8.0 + 1.0 / LooperRig::kBlocksPerBeat, 8.1 } };
    // Stopping near beat 8.3 leaves about 0.3 beats, which round down to a length of zero.
    const double end = playNotes (rig, 7.99, 8.3, notes);
    rig.set (L::kRecord, 0.0f);
    const OstinelFrame* out = rig.block (end);
    EXPECT_EQ (rig.looper->GetLength(), 0);
    // The note before the take's start has no loop to wrap into.
    EXPECT_EQ (rig.looper->GetNoteCount(), 0);
    EXPECT_EQ (out->numVoices, 0);
    EXPECT_EQ (rig.block (9.0)->numVoices, 0);
}

TEST (LooperModule, StopClearsTheTakeAtTheNextBlock)
{
    LooperRig rig;
    recordTwoBars (rig);
    ASSERT_EQ (PlayedNote (rig.block (18.5)), 64);
    rig.looper->RequestClear();
    // The request alone changes nothing. The take is dropped inside the next block, so the count
    // is still 3 here.
    EXPECT_EQ (rig.looper->GetNoteCount(), 3);
    const OstinelFrame* out = rig.block (18.6);
    EXPECT_EQ (rig.looper->GetNoteCount(), 0);
    EXPECT_EQ (rig.looper->GetLength(), 0);
    EXPECT_EQ (out->numVoices, 0);
}

TEST (LooperModule, ANewTakeReplacesTheOldOne)
{
    LooperRig rig;
    // The same take is recorded again and again. Notes left over from an earlier pass would raise
    // the count to 6 and then 9, or sound as extra voices, which PlayedNote turns into -1.
    for (int take = 0; take < 3; ++take)
    {
        recordTwoBars (rig);
        ASSERT_EQ (rig.looper->GetNoteCount(), 3) << "take " << take;
        EXPECT_EQ (PlayedNote (rig.block (18.5)), 64) << "take " << take;
    }
}

TEST (LooperModule, FullTakesInARowKeepAllTheirNotes)
{
    // Eight voices held for 25 s fill almost half of the note arena: the arena serves take after take.
    LooperRig rig;
    std::vector<ScriptedNote> held;
    for (int v = 0; v < 8; ++v)
        held.push_back ({ 100 + v, 48 + 2 * v, 8.1, 58.0 });
    // Two takes of almost half the arena fit side by side but a third would not, so four in a row
    // only succeed if the space of the old take is used again.
    for (int take = 0; take < 4; ++take)
    {
        rig.set (L::kRecord, 1.0f);
        const double end = playNotes (rig, 7.9, 60.0, held);
        rig.set (L::kRecord, 0.0f);
        rig.block (end);
        ASSERT_EQ (rig.looper->GetNoteCount(), 8) << "take " << take;
        // The voices are held for 49.9 beats, about 8596 blocks. Checking the last note's count
        // shows that it was not cut short when space ran low.
        EXPECT_EQ (rig.looper->GetNote (7).count, (int) std::lround ((58.0 - 8.1) * LooperRig::kBlocksPerBeat)) << "take " << take;
    }
}

TEST (LooperModule, ThirtySecondsSwitchRecordOffAndNoNewTakeStartsMeanwhile)
{
    LooperRig rig;
    rig.set (L::kRecord, 1.0f);
    addVoice (rig.in, 51, 60);
    // 60 beats at 120 bpm are exactly 30 s, and the take must still be running at that point.
    rig.run (8.0, 68.0);
    EXPECT_TRUE (rig.looper->IsRecording());
    rig.block (68.2); // 30.1 s after the take's start
    EXPECT_FALSE (rig.looper->IsRecording());
    const int length = rig.looper->GetLength();
    EXPECT_GT (length, 0);

    // RECORD is still on in the rows until the face hands the switch-off over.
    rig.block (68.3);
    // RECORD still reads as on in the rows, yet this must not count as a new arming. Otherwise a
    // second take would start at once and replace the finished one.
    EXPECT_FALSE (rig.looper->IsRecording());
    EXPECT_EQ (rig.looper->GetLength(), length);
    EXPECT_GT (rig.host.drawingRow()[L::kRecord].Value(), 0.5);

    MouseState mouse;
    // Drawing the face is what writes the switch-off into the drawing row. The block that ended
    // the take left that row untouched.
    rig.looper->RenderFace ("Looper");
    rig.looper->Draw (Sprite (400, 300), mouse, nullptr);
    EXPECT_EQ (rig.host.drawingRow()[L::kRecord].Value(), 0.0);
    // Once RECORD has been off, arming it starts a new take.
    rig.host.publishRows();
    // This block has to run with RECORD off. The module starts a new take only after it has seen
    // the switch off, so arming straight away would have no effect.
    rig.block (68.4);
    rig.set (L::kRecord, 1.0f);
    rig.block (68.5);
    EXPECT_TRUE (rig.looper->IsRecording());
}

TEST (LooperModule, PlayFollowsItsSwitchAndRecordingNeedsTheTransport)
{
    LooperRig rig;
    recordTwoBars (rig);
    rig.set (L::kPlay, 0.0f);
    addVoice (rig.in, 61, 40);
    const OstinelFrame* out = rig.block (18.5);
    // With PLAY off the input frame itself is passed on, so the same pointer comes back, not a
    // copy of its voices.
    EXPECT_EQ (out, &rig.in);
    rig.set (L::kPlay, 1.0f);
    EXPECT_EQ (PlayedNote (rig.block (18.5)), 64);

    // RECORD with the transport stopped starts nothing.
    rig.set (L::kRecord, 1.0f);
    rig.block (20.0, false);
    EXPECT_FALSE (rig.looper->IsRecording());
    // A refused start must not cost the existing take either: its three notes are still there.
    EXPECT_EQ (rig.looper->GetNoteCount(), 3);
}

TEST (LooperModule, ScaleStepPositionInterpolatesBetweenScaleNotes)
{
    struct Case
    {
        // Steps count seven to the octave, so 60 is 5 x 7 = 35. Pitches between two scale notes
        // are placed in proportion: 61 is halfway from 60 to 62 and gives 35.5, while 64.5 is
        // halfway across the semitone from 64 to 65 and gives 37.5.
        float pitch;
        float step;
    };
    // clang-format off
    const Case cases[] = { { 60.0f, 35.0f }, { 62.0f, 36.0f }, { 61.0f, 35.5f }, { 60.5f, 35.25f },
                           { 64.5f, 37.5f }, { 59.0f, 34.0f }, { 71.0f, 41.0f }, { 72.0f, 42.0f } };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (ScaleStepPosition (kCMajorScale, c.pitch), c.step) << c.pitch;
}

TEST (LooperModule, TheFaceDrawsTheTakeWithoutTouchingIt)
{
    LooperRig rig;
    recordTwoBars (rig);
    rig.block (18.5);
    rig.looper->RenderFace ("Looper");
    MouseState mouse;
    rig.looper->Draw (Sprite (400, 300), mouse, nullptr);
    EXPECT_EQ (rig.looper->GetNoteCount(), 3);
    const auto a = rig.looper->GetApperance();
    EXPECT_FLOAT_EQ (a.width, 4.0f);
    EXPECT_EQ (a.value, 1);
    EXPECT_EQ (a.mode, 1);
    struct Case
    {
        int parameter;
        const char* caption;
    };
    for (const Case c : { Case { L::kRecordInputA, "RECORD CC" }, Case { L::kRecordInputB, "RECORD CC" },
                          Case { L::kPlayInputA, "PLAY CC" }, Case { L::kPlayInputB, "PLAY CC" } })
    {
        Texture* t = rig.looper->GetParameterTexture (c.parameter);
        ASSERT_NE (t, nullptr);
        rig.looper->RenderParameterTexture (c.parameter, t, false);
        const auto texts = textsOf (t);
        // The caption may stand anywhere among the drawn texts, so other texts on the texture do
        // not matter. Inputs A and B of a pair share one caption.
        EXPECT_NE (std::find (texts.begin(), texts.end(), std::string (c.caption)), texts.end()) << c.parameter;
    }
}
} // namespace strumvex::test
