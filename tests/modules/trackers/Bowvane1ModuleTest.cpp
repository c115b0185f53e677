// "Arcvane 3" end to end on bowed tones rendered here (sawtooth-like, 5.5 Hz vibrato of +-20 cents,
// 150 ms attack): one steady voice per bowed note, retriggers across note boundaries, new voices for
// jumps, and an octave pair published as its lower note only. Each test prints the note F-measure at
// 50 ms onset tolerance and the onset delay.
#include "modules/trackers/BowedTrackerRig.h"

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
    std::map<int, VoiceLife> voices;   // by id
    std::vector<test::NoteEvent> notes;
};

TrackedRun play (test::BowedTrackerRig& rig, const std::vector<float>& x, int settleBlocks = 0)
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
        int wheel;   // lowest-note wheel item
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
        const TrackedRun run = play (rig, x, 20);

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
