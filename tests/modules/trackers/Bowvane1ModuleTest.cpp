// "Arcvane 3" end to end on bowed tones rendered here (sawtooth-like, 5.5 Hz vibrato of +-20 cents,
// 150 ms attack): one steady voice per bowed note, retriggers across note boundaries, new voices for
// jumps, and an octave pair published as its lower note only. Each test prints the note F-measure at
// 50 ms onset tolerance and the onset delay.
#include "modules/trackers/BowedTrackerRig.h"
#include "modules/trackers/FinalTracker3Module.h"
#include "modules/trackers/engines/FinalTracker3Rules.h"

#include "common/material/BowedToneRenderer.h"
#include "common/material/NoteScorer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <map>
#include <set>

namespace strumvex
{
namespace
{
// One voice's life in the published frames.
struct VoiceLife
{
    int firstBlock = -1, lastBlock = -1;
    int note = 0;
    float lowestPitch = 1000.0f, highestPitch = -1000.0f;
    int firstAge = 0;
};

struct TrackedRun
{
    std::map<int, VoiceLife> voices; // by id
    std::vector<test::NoteEvent> notes;
};

TrackedRun playBowed (test::BowedTrackerRig& rig, const std::vector<float>& x, int settleBlocks = 0)
{
    TrackedRun run;
    test::FrameNotes notes;
    rig.play (x, [&] (int block, const OstinelFrame* frame) {
        if (frame == nullptr)
            return;
        notes.Take (*frame, (double) (block + 1) * 256.0 / rig.rate);
        for (int i = 0; i < frame->numVoices; ++i)
        {
            const auto& v = frame->voices[i];
            auto& life = run.voices[v.id];
            if (life.firstBlock < 0)
            {
                life.firstBlock = block;
                life.note = v.note;
                life.firstAge = v.age;
            }
            life.lastBlock = block;
            if (block >= life.firstBlock + settleBlocks)
            {
                life.lowestPitch = std::min (life.lowestPitch, v.GetPitch());
                life.highestPitch = std::max (life.highestPitch, v.GetPitch());
            }
        }
    });
    run.notes = notes.Finish();
    return run;
}

test::Phrase singleNote (int note, double onset, double offset, double duration)
{
    test::Phrase phrase;
    phrase.notes.push_back ({ onset, offset, note });
    phrase.duration = duration;
    return phrase;
}

int blockOf (double seconds, int rate)
{
    return (int) (seconds * rate / 256.0);
}
} // namespace

TEST (Bowvane1Module, OneSteadyVoicePerBowedNoteThroughVibrato)
{
    struct Case
    {
        int note;
        int wheel; // lowest-note wheel item
        const char* name;
    };
    const Case cases[] = { { 43, 1, "G2 on C2 CELLO" }, { 69, 3, "A4 on G3 VIOLIN" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::BowedTrackerRig rig;
        rig.module->GetLowestNoteSelector().DoAction (c.wheel);
        const auto phrase = singleNote (c.note, 0.3, 2.3, 3.0);
        const auto x = test::BowedToneRenderer (1).render (phrase, rig.rate);
        const TrackedRun run = playBowed (rig, x, 20);

        ASSERT_EQ (run.voices.size(), 1u);
        const auto& life = run.voices.begin()->second;
        EXPECT_EQ (life.note, c.note);
        EXPECT_LT (life.firstBlock, blockOf (0.3 + 0.15, rig.rate));
        EXPECT_GT (life.lastBlock, blockOf (2.3 - 0.05, rig.rate));
        EXPECT_LT (life.lastBlock, blockOf (2.3 + 0.3, rig.rate));
        EXPECT_LT (std::abs (life.lowestPitch - (float) c.note), 0.3f);
        EXPECT_LT (std::abs (life.highestPitch - (float) c.note), 0.3f);

        const auto score = test::NoteScorer::score (phrase, run.notes);
        std::cout << "[bowed] " << c.name << ": " << score << "\n";
        EXPECT_EQ (score.f, 1.0);
    }
}
} // namespace strumvex

namespace strumvex
{
namespace
{
std::set<int> idsSoundingAt (const TrackedRun& run, int block)
{
    std::set<int> ids;
    for (const auto& [id, life] : run.voices)
        if (life.firstBlock <= block && block <= life.lastBlock)
            ids.insert (id);
    return ids;
}
} // namespace

TEST (Bowvane1Module, PitchMovesWithinASemitoneGlideButStepsAcrossANoteBoundaryRetrigger)
{
    // A slow glide from 50 up a semitone over a second keeps one voice; a 60-cent step from 50.2 to
    // 50.8 crosses the boundary to note 51 inside one block and retriggers; a jump of a fifth starts a
    // new voice while the old one ends. Bend times count from the onset (0.2 s): the steps come at 1.2 s.
    struct Case
    {
        const char* name;
        std::vector<test::BendPoint> bend;
        int voices;
    };
    const Case cases[] = {
        { "slow glide", { { 0.6, 0.0 }, { 1.6, 1.0 } }, 1 },
        { "60-cent step", { { 1.0, 0.2 }, { 1.001, 0.8 } }, 2 },
        { "jump of a fifth", { { 1.0, 0.0 }, { 1.001, 7.0 } }, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::BowedTrackerRig rig;
        test::Phrase phrase;
        phrase.notes.push_back ({ 0.2, 2.2, 50, 0.8f, -1, c.bend });
        phrase.duration = 2.6;
        test::BowedToneRenderer::Style steady;
        steady.vibratoCents = 0.0;
        const auto x = test::BowedToneRenderer (2, steady).render (phrase, rig.rate);
        const TrackedRun run = playBowed (rig, x);

        ASSERT_EQ ((int) run.voices.size(), c.voices);
        // Never two voices at once: a retrigger replaces the voice, a jump ends the old one.
        int most = 0;
        for (int block = 0; block < blockOf (2.6, rig.rate); ++block)
            most = std::max (most, (int) idsSoundingAt (run, block).size());
        EXPECT_EQ (most, 1);
        if (c.voices == 2)
        {
            const auto& first = run.voices.begin()->second;
            const auto& second = std::next (run.voices.begin())->second;
            EXPECT_EQ (first.note, 50);
            EXPECT_EQ (second.note, (int) std::lround (50.0 + c.bend.back().semitones));
            EXPECT_GE (second.firstBlock, first.lastBlock);
            EXPECT_LT (second.firstBlock, blockOf (1.2 + 0.05, rig.rate));
        }
        std::vector<test::NoteEvent> reference { { 0.2, 2.2, 50 } };
        if (c.voices == 2)
            reference = { { 0.2, 1.2, 50 }, { 1.2, 2.2, (int) std::lround (50.0 + c.bend.back().semitones) } };
        std::cout << "[bowed] " << c.name << ": " << test::NoteScorer::score (reference, run.notes) << "\n";
    }
}

TEST (Bowvane1Module, AnOctavePairIsPublishedAsItsLowerNoteOnly)
{
    test::BowedTrackerRig rig;
    test::Phrase phrase;
    phrase.notes.push_back ({ 0.2, 1.8, 48 });
    phrase.notes.push_back ({ 0.2, 1.8, 60 });
    phrase.duration = 2.2;
    const auto x = test::BowedToneRenderer (3).render (phrase, rig.rate);

    // The upper note's harmonics all lie on the lower one's: it is never published, while the lower
    // one sounds from its attack to its end under one id.
    const TrackedRun run = playBowed (rig, x);
    int lowerId = 0;
    for (const auto& [id, life] : run.voices)
    {
        EXPECT_NE (life.note, 60);
        if (life.note == 48)
        {
            EXPECT_EQ (lowerId, 0) << "one id for the lower note";
            lowerId = id;
            EXPECT_LT (life.firstBlock, blockOf (0.2 + 0.1, rig.rate));
            EXPECT_GT (life.lastBlock, blockOf (1.8 - 0.05, rig.rate));
        }
    }
    EXPECT_NE (lowerId, 0);
    const auto score = test::NoteScorer::score (std::vector<test::NoteEvent> { { 0.2, 1.8, 48 } },
                                                run.notes);
    std::cout << "[bowed] octave pair as its lower note: " << score << "\n";
}
} // namespace strumvex

namespace strumvex
{
TEST (Bowvane1Module, AMelodyOfBowedNotesComesOutNoteForNote)
{
    // Eight notes across the cello's range, each bowed 0.45 s with a 0.1 s lift between them.
    test::Phrase phrase;
    const int notes[] = { 43, 47, 50, 55, 52, 59, 62, 57 };
    for (int i = 0; i < 8; ++i)
        phrase.notes.push_back ({ 0.2 + 0.55 * i, 0.65 + 0.55 * i, notes[i] });
    phrase.duration = 5.0;
    for (int rate : { 44100, 48000 })
    {
        test::BowedTrackerRig rig (BaseTrackerModule::kBowed, rate);
        const auto x = test::BowedToneRenderer (31).render (phrase, rate);
        const auto score = test::NoteScorer::score (phrase, rig.notesOf (x));
        std::cout << "[bowed] melody at " << rate << " Hz: " << score << "\n";
        EXPECT_GE (score.f, 0.9) << rate;
    }
}
} // namespace strumvex

namespace strumvex
{
TEST (Bowvane1Module, ANoteBowedWhileTheLastOneRingsIsPublishedOnceItsHarmonicsAreItsOwn)
{
    // A bow change onto the next note while the last note's release still rings (a quarter of a second
    // here): the new note's voice is the second working voice. Once its harmonics are its own it is
    // published at once with second-voice-at-once, a block later without it; either way the two notes
    // come out as two notes and nothing else.
    struct Case
    {
        int rate, from, step;
        double gap; // seconds from the first note's offset to the second's onset
    };
    const Case cases[] = { { 44100, 50, -3, 0.0 }, { 44100, 57, 4, 0.05 }, { 44100, 62, -2, 0.0 }, { 48000, 55, 5, 0.0 }, { 48000, 62, -4, 0.05 }, { 48000, 57, 2, 0.05 } };
    const uint32_t atOnceOff = 1u << (int) BowedRule::secondVoiceAtOnce;
    for (const auto& c : cases)
    {
        test::BowedToneRenderer::Style style;
        style.releaseSeconds = 0.25;
        style.attackSeconds = 0.06;
        test::Phrase phrase;
        phrase.notes.push_back ({ 0.2, 0.8, c.from });
        phrase.notes.push_back ({ 0.8 + c.gap, 1.6, c.from + c.step });
        phrase.duration = 2.0;
        const auto x = test::BowedToneRenderer (7, style).render (phrase, c.rate);
        int published[2] = { -1, -1 }; // the second note's first block: rule on, rule off
        for (int k = 0; k < 2; ++k)
        {
            test::BowedTrackerRig rig (BaseTrackerModule::kBowed, c.rate);
            rig.module->GetFinalStage3()->SetRulesOff (k == 0 ? 0u : atOnceOff);
            const TrackedRun run = playBowed (rig, x);
            std::multiset<int> notes;
            for (const auto& [id, life] : run.voices)
            {
                notes.insert (life.note);
                if (life.note == c.from + c.step && published[k] < 0)
                    published[k] = life.firstBlock;
            }
            EXPECT_EQ (notes, (std::multiset<int> { c.from, c.from + c.step })) << c.rate << " " << c.from << " rule " << (k == 0 ? "on" : "off");
        }
        ASSERT_GE (published[1], 0) << c.rate << " " << c.from;
        EXPECT_EQ (published[0], published[1] - 1) << c.rate << " " << c.from << " " << c.step;
    }
}
} // namespace strumvex
