#include "recognition/GuitarMonoRecognitionProcessor.h"

#include "common/VtableEntry.h"

#include "modules/framework/voice/OstinelFrame.h"
#include "recognition/ChordDecisionSteps.h"
#include "recognition/NoteHypothesis.h"
#include "RecognitionFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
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

namespace strumvex
{
namespace
{
// A harmonic tone of the note (eight partials at 1/k) under an envelope of the time since its start.
std::vector<float> tone (double rate, int note, double seconds, const std::function<double (double)>& envelope,
                         double noise = 0.0)
{
    const double hz = 440.0 * std::pow (2.0, (note - 69) / 12.0);
    std::vector<float> x ((size_t) (rate * seconds));
    uint32_t seed = 12345;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double t = (double) i / rate;
        double v = 0.0;
        for (int k = 1; k <= 8; ++k)
            v += std::sin (2.0 * M_PI * k * hz * t) / k;
        seed = seed * 1664525u + 1013904223u;
        x[i] = (float) (0.2 * envelope (t) * v + noise * ((double) (seed >> 8) / 8388608.0 - 1.0));
    }
    return x;
}

// The frames in which a voice of the note started, running the signal through a recogniser with the given
// decision steps off.
std::vector<int> voiceStarts (const std::vector<float>& x, double rate, uint64_t rulesOff, int note)
{
    MonoRun run (rate);
    run.recogniser.SetRulesOff (rulesOff);
    run.feed (x);
    std::vector<int> out;
    int last = -1;
    for (size_t f = 0; f < run.frames.size(); ++f)
        for (int i = 0; i < run.frames[f].voices.numVoices; ++i)
            if (run.frames[f].voices.voices[i].note == note && run.frames[f].voices.voices[i].id != last)
            {
                last = run.frames[f].voices.voices[i].id;
                out.push_back ((int) f);
            }
    return out;
}

TEST (GuitarMonoRecognitionProcessor, ANoteTheDecisionDropsInItsQuickDecayGoesOnAsOneVoice)
{
    // E4 whose attack falls to a fifth of its level in 40 ms and then sustains: over eleven frames its partials
    // fall under the decision's plausible decay, so the decision drops it for a few frames while the output
    // holds it, and takes it back from silence once the decay has passed. Struck again at 0.35 s, it must
    // still start a second voice: the decision's own re-attack, judged against what the note carried forward.
    const double rate = 44100.0;
    const uint64_t dropOutAge = uint64_t { 1 } << ChordDecisionStepIndex ("dropout-age");
    struct Case
    {
        const char* what;
        double restrikeAt; // 0: struck once
        uint64_t rulesOff;
        size_t voices;
    } cases[] = {
        { "struck once, the rule on", 0.0, 0, 1 },
        { "struck once, the rule off: the drop-out starts it again", 0.0, dropOutAge, 2 },
        { "struck again, the rule on", 0.35, 0, 2 },
        { "struck again, the rule off", 0.35, dropOutAge, 3 },
    };
    for (const auto& c : cases)
    {
        const auto envelope = [&] (double t) {
            if (t > 0.6)
                return 0.0;
            if (c.restrikeAt > 0.0 && t >= c.restrikeAt)
                return std::min (1.0, 0.2 + (t - c.restrikeAt) / 0.002) * std::exp (-(t - c.restrikeAt) / 0.3);
            return t < 0.002 ? t / 0.002 : 0.2 + 0.8 * std::exp (-(t - 0.002) / 0.015);
        };
        const auto starts = voiceStarts (tone (rate, 64, 0.8, envelope), rate, c.rulesOff, 64);
        EXPECT_EQ (starts.size(), c.voices) << c.what;
        if (c.restrikeAt > 0.0 && c.rulesOff == 0 && starts.size() == 2)
        {
            EXPECT_NEAR (starts[1] * 256.0 / rate, c.restrikeAt, 0.04) << c.what;
        }
    }
}

TEST (GuitarMonoRecognitionProcessor, ANotePickedASemitoneFromOneThatRingsOnStartsItsOwnVoice)
{
    // A note rings on in a slow decay while the next is picked a semitone away at 0.3 s: the decision steps onto
    // the new note and carries the age over, and the voice's measured pitch stays on the ringing note, so the
    // new note's voice waits for the old one to fade. A note that takes over without an attack of its own (the
    // first one stopping as it begins) starts by the tracking's own re-attack, the rule on or off.
    const uint64_t struckStep = uint64_t { 1 } << ChordDecisionStepIndex ("struck-step");
    const double strike = 0.3;
    struct Case
    {
        const char* what;
        double rate;
        int from, to;
        bool picked;
    } cases[] = {
        { "picked a semitone up", 44100.0, 64, 65, true },
        { "picked a semitone down", 44100.0, 65, 64, true },
        { "picked a semitone down, 48 kHz", 48000.0, 65, 64, true },
        { "a semitone down, the first note stopping, no attack", 44100.0, 65, 64, false },
    };
    for (const auto& c : cases)
    {
        const auto first = tone (c.rate, c.from, 0.8, [&] (double t) {
            return c.picked || t < strike ? std::min (1.0, t / 0.002) * std::exp (-t / 1.5) : 0.0;
        });
        const auto second = tone (c.rate, c.to, 0.8, [&] (double t) {
            if (t < strike)
                return 0.0;
            return c.picked ? std::min (1.0, (t - strike) / 0.002) * std::exp (-(t - strike) / 1.0) : std::exp (-t / 1.5);
        });
        std::vector<float> x (first.size());
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = first[i] + second[i];
        double startOn = -1.0, startOff = -1.0;
        for (const bool ruleOn : { true, false })
        {
            const auto starts = voiceStarts (x, c.rate, ruleOn ? 0 : struckStep, c.to);
            (ruleOn ? startOn : startOff) = starts.empty() ? -1.0 : starts[0] * 256.0 / c.rate - strike;
        }
        EXPECT_GE (startOn, 0.0) << c.what;
        EXPECT_LT (startOn, 0.04) << c.what;
        if (c.picked)
        {
            EXPECT_TRUE (startOff < 0.0 || startOff > startOn + 0.015) << c.what << ", the rule off";
        }
        else
        {
            EXPECT_EQ (startOff, startOn) << c.what << ", the rule off";
        }
    }
}

TEST (GuitarMonoRecognitionProcessor, TheNoteThatJustEndedComesBackWithoutAStrikeAsItsTail)
{
    // Onsets of note 57 (and of 60, which never ends here): the histories of a few frames after 57 ended, the
    // newest at age 0.
    struct Case
    {
        const char* what;
        uint64_t output;
        int framesSinceEnd;
        bool heldOutLast;
        int strikeAge;    // age of an onset of kStrikeOnset of note 57; -1 for none
        float otherOnset; // the onset of the frames without the strike (0.1: a log-sum riser only)
        bool staysOut;
    } cases[] = {
        { "back after a frame, no onset", NoteBit (57), 1, false, -1, 0.0f, true },
        { "back after a frame, a log-sum riser only", NoteBit (57), 1, false, -1, 0.1f, true },
        { "struck in the gap", NoteBit (57), 3, false, 2, 0.0f, false },
        { "struck now", NoteBit (57), 3, false, 0, 0.0f, false },
        { "struck before it ended", NoteBit (57), 3, false, 4, 0.0f, true },
        { "another note", NoteBit (60), 1, false, -1, 0.0f, false },
        { "with another note", NoteBit (57) | NoteBit (60), 1, false, -1, 0.0f, false },
        { "the output still holding it", NoteBit (57), 0, false, -1, 0.0f, false },
        { "the last frame of the gap the onsets hold", NoteBit (57), kUnstruckReturnFrames, false, -1, 0.0f, true },
        { "a longer gap", NoteBit (57), kUnstruckReturnFrames + 1, false, -1, 0.0f, false },
        { "a longer gap, kept out since it came back", NoteBit (57), kUnstruckReturnFrames + 1, true, -1, 0.0f, true },
        { "kept out since it came back, struck now", NoteBit (57), kUnstruckReturnFrames + 5, true, 0, 0.0f, false },
    };
    for (const auto& c : cases)
    {
        NoteHistoryRing onsets;
        for (int frame = 0; frame < NoteHistoryRing::depth; ++frame)
        {
            onsets.advance();
            const int age = NoteHistoryRing::depth - 1 - frame;
            onsets.newest (57) = age == c.strikeAge ? kStrikeOnset + 0.1f : c.otherOnset;
            onsets.newest (60) = kStrikeOnset;
        }
        EXPECT_EQ (IsUnstruckReturn (c.output, 57, c.framesSinceEnd, c.heldOutLast, onsets), c.staysOut) << c.what;
    }
    NoteHistoryRing none;
    EXPECT_FALSE (IsUnstruckReturn (0, -1, 1, false, none)) << "nothing ended yet";
}
} // namespace
} // namespace strumvex
