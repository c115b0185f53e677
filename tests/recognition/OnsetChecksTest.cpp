#include "recognition/OnsetChecks.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace strumvex
{
namespace
{
// One frame of per-note levels: history1, history2 and history4 get the same value for a note.
void pushFrame (NoteHistory& h, int note, float level, float others = 1.0f)
{
    for (NoteHistoryRing* ring : { &h.history1, &h.history2, &h.history3, &h.history4 })
    {
        ring->advance();
        for (int n = 28; n <= 91; ++n)
            ring->newest (n) = n == note ? level : others;
    }
}

std::unique_ptr<PeakAnalysis> frameAnalysis (std::vector<int> energyOrder, std::vector<int> accepted)
{
    auto a = std::make_unique<PeakAnalysis>();
    for (int n = 0; n < PeakAnalysis::noteCount; ++n)
        for (int k = 0; k < PeakAnalysis::partialCount; ++k)
            a->harmonicBins[n][k] = k == 1 ? 10 : 0;
    float energy = 10.0f;
    for (int n : energyOrder)
        a->candidates.emplace_back (energy--, n);
    for (int n : accepted)
        a->accepted.emplace_back (1.0f, n);
    return a;
}

TEST (OnsetChecks, AStruckNoteScoresForTenFrames)
{
    auto h = std::make_unique<NoteHistory>();
    const auto analysis = frameAnalysis ({ 50, 40, 62 }, { 50, 40 });
    float out[92];
    const std::vector<float> levels = { 1.0f, 1.0f, 1.0f, 1.0f, 1.1f, 1.2f };
    for (float level : levels)
    {
        pushFrame (*h, 50, level);
        OnsetScores (*h, *analysis, out);
    }
    // The frame of the rise: both holds set, note 50 is the strongest candidate.
    EXPECT_EQ (h->holdB[50], 10);
    EXPECT_EQ (h->holdC[50], 10);
    EXPECT_EQ (out[50], 0.75f);
    EXPECT_EQ (out[40], 0.0f);
    // The level falls back: no new rise, the holds run down over the nine following frames.
    for (int frame = 1; frame <= 10; ++frame)
    {
        pushFrame (*h, 50, 1.0f);
        OnsetScores (*h, *analysis, out);
        EXPECT_EQ (out[50], frame <= 9 ? 0.75f : 0.0f) << frame;
    }
}

TEST (OnsetChecks, ARiseOfTheSharpenedSumAloneSetsNoHold)
{
    auto h = std::make_unique<NoteHistory>();
    const auto analysis = frameAnalysis ({ 60 }, { 60 });
    float out[92];
    for (int frame = 0; frame < 5; ++frame)
        pushFrame (*h, -1, 1.0f);
    for (int frame = 1; frame < 6; ++frame)
    {
        pushFrame (*h, -1, 1.0f);
        h->history4.newest (60) = 1.0f + 0.2f * (float) frame; // sharpened sum rises
        h->history2.newest (60) = 1.0f - 0.1f * (float) frame; // magnitudes fall
        OnsetScores (*h, *analysis, out);
        EXPECT_EQ (NoteRise (*h, 60, 0), 0.0f);
    }
    EXPECT_EQ (h->holdB[60], 0);
    EXPECT_EQ (h->holdC[60], 0);
    EXPECT_EQ (out[60], 0.0f);
}

TEST (OnsetChecks, ScoresRankAgainstTheStrongerNotesListedBefore)
{
    struct Case
    {
        std::vector<int> energyOrder, accepted;
        std::vector<std::pair<int, float>> expected;
    };
    const Case cases[] = {
        { { 60, 50, 40 }, { 60, 50, 40 }, { { 60, 0.75f }, { 50, 0.5f }, { 40, 0.25f } } },
        { { 40, 50, 60 }, { 40, 50, 60 }, { { 40, 0.75f }, { 50, 0.75f }, { 60, 0.75f } } },
        // A note that is no accepted candidate scores nothing but still counts as walked.
        { { 50, 40, 45 }, { 50, 45 }, { { 50, 0.75f }, { 40, 0.0f }, { 45, 0.5f } } },
    };
    for (const auto& c : cases)
    {
        auto h = std::make_unique<NoteHistory>();
        for (int n : c.energyOrder)
            h->holdB[n] = h->holdC[n] = 5;
        pushFrame (*h, -1, 1.0f);
        const auto analysis = frameAnalysis (c.energyOrder, c.accepted);
        float out[92];
        OnsetScores (*h, *analysis, out);
        for (const auto& [note, score] : c.expected)
            EXPECT_EQ (out[note], score) << "note " << note;
    }
}

TEST (OnsetChecks, RecentRiseLooksBackThirteenFrames)
{
    for (int age : { 0, 5, 13, 14 })
    {
        auto h = std::make_unique<NoteHistory>();
        // Flat, then four frames rising by 4% each (12% in all), then flat for `age` frames.
        for (int i = 0; i < 10; ++i)
            pushFrame (*h, 70, 1.0f);
        for (float level : { 1.04f, 1.08f, 1.12f })
            pushFrame (*h, 70, level);
        for (int i = 0; i < age; ++i)
            pushFrame (*h, 70, 1.12f);
        EXPECT_EQ (RecentRise (*h, 70), age <= 13) << age;
        EXPECT_EQ (SteadyRise (*h, 70, age), true) << age;
    }
}

TEST (OnsetChecks, RisesFromZeroPassAndSilenceFails)
{
    // A ratio with an older value of 0 is infinite and passes; 0 over 0 is not a number and fails.
    auto h = std::make_unique<NoteHistory>();
    for (float level : { 0.0f, 0.0f, 0.0f, 1.0f, 2.0f })
        pushFrame (*h, 45, level, 0.0f);
    EXPECT_TRUE (RisingLevels (*h, 45, 0));
    EXPECT_FALSE (RisingLevels (*h, 46, 0));
    EXPECT_FALSE (SteadyRise (*h, 46, 0));
    EXPECT_EQ (NoteRise (*h, 45, 0), 2.0f);
}

} // namespace
} // namespace strumvex
