#include "recognition/GuitarMonoRecognitionProcessor.h"

#include "common/VtableEntry.h"

#include "modules/framework/voice/OstinelFrame.h"
#include "recognition/NoteHypothesis.h"
#include "RecognitionFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace strumvex
{
namespace
{
/** Runs a signal through a recogniser in 256-sample blocks and keeps what each analysed frame left. */
struct MonoRun
{
    struct Frame
    {
        RecognitionFrame result;
        OstinelFrame voices;
    };

    explicit MonoRun (double rate, int singleNote = 2) : recogniser (10, rate)
    {
        recogniser.SetTrackingParameters (singleNote, singleNote);
    }

    void feed (const std::vector<float>& x)
    {
        for (size_t s = 0; s + 256 <= x.size(); s += 256)
        {
            RecognitionFrame result;
            if (recogniser.Process (x.data() + s, 256, nullptr, &voices, &result))
                frames.push_back ({ result, voices });
        }
    }

    GuitarMonoRecognitionProcessor recogniser;
    OstinelFrame voices;
    std::vector<Frame> frames;
};

std::vector<float> silence (double rate, double seconds)
{
    return std::vector<float> ((size_t) (rate * seconds), 0.0f);
}

TEST (GuitarMonoRecognitionProcessor, SilenceDecidesNothing)
{
    MonoRun run (44100.0);
    run.feed (silence (44100.0, 0.5));
    ASSERT_FALSE (run.frames.empty());
    for (const auto& f : run.frames)
    {
        EXPECT_EQ (f.result.noteMask, 0u);
        for (float score : f.result.noteScore)
            EXPECT_EQ (score, 0.0f);
        EXPECT_EQ (f.voices.numVoices, 0);
    }
    EXPECT_EQ (run.recogniser.GetLevel(), 0.0f);
    EXPECT_EQ (run.recogniser.GetInputLevel(), 0.0f);
    EXPECT_EQ (run.recogniser.GetNoteValue (45), 0.0f);
}

TEST (GuitarMonoRecognitionProcessor, PluckedA2BecomesOneVoiceThatEndsAfterTheRelease)
{
    MonoRun run (44100.0);
    run.feed (test::pluckedA2 (44100.0, 44100 / 2));
    const auto& voices = run.voices;
    ASSERT_EQ (voices.numVoices, 1);
    EXPECT_EQ (voices.voices[0].note, 45);
    EXPECT_NEAR (voices.voices[0].GetPitch(), 45.0f, 0.2f);
    EXPECT_EQ (voices.voices[0].stringIndex, 1); // the A string
    EXPECT_EQ (run.frames.back().result.noteMask, NoteBit (45));
    EXPECT_GT (run.recogniser.GetLevel(), 0.0f);
    EXPECT_GT (run.frames.back().result.noteScore[45], 0.0f);
    // One voice from start to end: the note is not taken for a new attack while it decays.
    for (const auto& f : run.frames)
        for (int i = 0; i < f.voices.numVoices; ++i)
            EXPECT_EQ (f.voices.voices[i].id, voices.voices[0].id);

    run.feed (silence (44100.0, 0.5));
    EXPECT_EQ (run.voices.numVoices, 0);
    EXPECT_EQ (run.frames.back().result.noteMask, 0u);
}

TEST (GuitarMonoRecognitionProcessor, UnsupportedRateNeverAnalyses)
{
    for (double rate : { 44301.0, 47000.0 })
    {
        MonoRun run (rate);
        run.feed (test::pluckedA2 (rate, 22050));
        EXPECT_TRUE (run.frames.empty()) << rate;
        EXPECT_EQ (run.voices.numVoices, 0) << rate;
    }
}

TEST (GuitarMonoRecognitionProcessor, OwnOperationsFollowTheSharedSlots)
{
    using G = GuitarMonoRecognitionProcessor;
    struct
    {
        int entry, slot;
    } slots[] = {
        { test::vtableEntry (&G::GetSpectrum), 14 },
        { test::vtableEntry (&G::GetStringNotes), 15 },
        { test::vtableEntry (&G::SetNoteValue), 16 },
        { test::vtableEntry (&G::SetThreshold), 17 },
        { test::vtableEntry (&G::SetAuxiliaryCount), 18 },
        { test::vtableEntry (&G::Reconfigure), 19 },
        { test::vtableEntry (&G::Reserved20), 20 },
        { test::vtableEntry (&G::SetAuxiliaryFlag), 21 },
    };
    for (const auto& s : slots)
        EXPECT_EQ (s.entry, s.slot + 1) << "slot " << s.slot;
}

TEST (GuitarMonoRecognitionProcessor, SettingsAndNoteWeights)
{
    GuitarMonoRecognitionProcessor recogniser (10, 44100.0);
    EXPECT_EQ (recogniser.GetGate(), 0.15f);
    EXPECT_EQ (recogniser.GetNoteWeight (39), 0.7f);
    EXPECT_NEAR (recogniser.GetNoteWeight (60), 0.7f + 0.3f * 20.0f / 47.0f, 1e-6f);
    EXPECT_EQ (recogniser.GetNoteWeight (87), 1.0f);
    EXPECT_EQ (recogniser.GetNoteWeight (120), 1.0f);
    recogniser.SetNoteValue (60, 0.25f);
    EXPECT_EQ (recogniser.GetNoteWeight (60), 0.25f);
    EXPECT_EQ (recogniser.GetNoteValue (60), 0.0f);

    // A louder input scale gives a stronger candidate for the same note.
    auto levelWith = [] (float scale) {
        MonoRun run (44100.0);
        run.recogniser.SetThreshold (scale);
        run.feed (test::pluckedA2 (44100.0, 44100 / 4));
        return run.recogniser.GetLevel();
    };
    EXPECT_GT (levelWith (0.66f), levelWith (0.33f));
}

TEST (GuitarMonoRecognitionProcessor, ReconfigureKeepsFramesComing)
{
    MonoRun run (96000.0);
    run.feed (test::pluckedA2 (96000.0, 512 * 10));
    EXPECT_EQ (run.frames.size(), 10u); // a frame every second block at twice the rate
    run.recogniser.Reconfigure (6, 0.0f, 0.0);
    run.feed (test::pluckedA2 (96000.0, 512 * 10));
    EXPECT_EQ (run.frames.size(), 20u);
}

TEST (GuitarMonoRecognitionProcessor, StringNotesStartFromTheLowestNote)
{
    GuitarMonoRecognitionProcessor recogniser (10, 48000.0);
    std::vector<int> notes { 1, 2, 3, 4, 5, 6, 7, 8 };
    recogniser.GetStringNotes (38, notes);
    EXPECT_EQ (notes, (std::vector<int> { 38, 45, 50, 55, 59, 64 }));
}
} // namespace
} // namespace strumvex

namespace strumvex
{
namespace
{
TEST (GuitarMonoRecognitionProcessor, OutputDropsSuppressedNotesAndHoldsADropOut)
{
    struct Case
    {
        const char* what;
        uint64_t decided;
        int suppressedNote; // its counter is 1; 0 for none
        uint64_t previousOutput;
        int firstSupported;
        uint64_t kept, output;
        int heldAge; // age of note 45 afterwards (previous age 7, decided age 3)
    } cases[] = {
        { "decided note passes", NoteBit (45), 0, 0, 45, NoteBit (45), NoteBit (45), 3 },
        { "suppressed new note stays out", NoteBit (45), 45, 0, 45, 0, 0, 3 },
        { "drop-out of the supported note is held", 0, 0, NoteBit (45), 45, 0, NoteBit (45), 8 },
        { "a suppressed successor holds the note", NoteBit (50), 50, NoteBit (45), 45, 0, NoteBit (45), 8 },
        { "unsupported note ends", 0, 0, NoteBit (45), 52, 0, 0, 3 },
        { "no supported note ends it", 0, 0, NoteBit (45), 0, 0, 0, 3 },
    };
    for (const auto& c : cases)
    {
        int32_t suppression[92] = {};
        if (c.suppressedNote != 0)
            suppression[c.suppressedNote] = 1;
        uint8_t previousAges[92] = {}, ages[92] = {};
        previousAges[45] = 7;
        ages[45] = 3;
        const MonoOutput out = ChooseMonoOutput (c.decided, suppression, c.previousOutput, c.firstSupported,
                                                 previousAges, ages);
        EXPECT_EQ (out.kept, c.kept) << c.what;
        EXPECT_EQ (out.output, c.output) << c.what;
        EXPECT_EQ (ages[45], c.heldAge) << c.what;
    }

    int32_t none[92] = {};
    uint8_t previousAges[92] = {}, ages[92] = {};
    previousAges[45] = 255;
    ChooseMonoOutput (0, none, NoteBit (45), 45, previousAges, ages);
    EXPECT_EQ (ages[45], 255);
}
TEST (GuitarMonoRecognitionProcessor, ANewNoteWaitsAFrameWhileACandidateOutsideItsSeriesNearlyMatchesIt)
{
    // The frames at the onset of a low G#2 (44): its fifth partial (72) leads, its fourth (68) and sixth (75)
    // behind it by the given score.
    struct Case
    {
        const char* what;
        float runnerUp;
        uint64_t decided, previousOutput, previousRivalled;
        uint64_t held;
    } cases[] = {
        { "a partial of a lower note, its neighbour in the series close behind", 8.5f, NoteBit (72), 0, 0, NoteBit (72) },
        { "the neighbours under 0.85 of its score", 7.3f, NoteBit (72), 0, 0, 0 },
        { "the fundamental: the close candidates are its harmonics", 8.5f, NoteBit (44), 0, 0, 0 },
        { "a note already sounding", 8.5f, NoteBit (72), NoteBit (72), 0, 0 },
        { "a semitone move of the sounding note", 8.5f, NoteBit (72), NoteBit (71), 0, 0 },
        { "a note that waited in the last frame", 8.5f, NoteBit (72), 0, NoteBit (72), 0 },
    };
    for (const auto& c : cases)
    {
        PeakAnalysis a;
        std::fill (std::begin (a.score), std::end (a.score), 0.0f);
        const std::pair<float, int32_t> list[] = { { 8.7f, 72 }, { c.runnerUp, 68 }, { 7.3f, 75 }, { 5.6f, 44 } };
        for (const auto& [score, note] : list)
        {
            a.candidates.push_back ({ score, note });
            a.score[note] = score;
        }
        EXPECT_EQ (RivalledEntries (a, c.decided, c.previousOutput, c.previousRivalled), c.held) << c.what;
    }
}
} // namespace
} // namespace strumvex
