// The bowed-string stage's note-set choice: key order, the first block, which transposition tests a
// pitch gets, and when a new single note may follow a pair.
#include "modules/trackers/engines/FinalTracker3NoteSets.h"
#include "modules/trackers/SyntheticSpectra.h"
#include "modules/trackers/TrackerTestSupport.h"

#include "modules/framework/voice/PitchFrequency.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include <memory>
#include <vector>

namespace strumvex
{
TEST (FinalTracker3NoteSets, OnlyEqualSetsShareAKey)
{
    // Pitch sums alone would merge {28, 55} and {83} and play one on the other's score.
    NoteSetScoreMap map;
    map.Insert ({ 28.0f, 55.0f }, 1.0f);
    map.Insert ({ 83.0f }, 2.0f);
    map.Insert ({ 55.0f, 28.0f }, 3.0f); // the same set in another order
    map.Insert ({}, 0.1f);
    ASSERT_EQ (map.Size(), 3);
    EXPECT_TRUE (map[0].key.Empty());
    EXPECT_EQ (map[1].key.pitches[0], 28.0f); // kept as first inserted
    EXPECT_EQ (map[1].value, 3.0f);
    EXPECT_EQ (map[2].key.count, 1);
    EXPECT_EQ (map[2].value, 2.0f);
}

TEST (FinalTracker3NoteSets, TheFirstBlockChoosesTheEmptySetAndStartsThePathThere)
{
    const NoiseFloorLevels dft;
    test::SyntheticSpectra s (44100.0);
    s.AddHarmonics (110.0, { 1, 2, 3, 4, 5, 6 }, 0.1f);
    auto state = std::make_unique<FinalTracker3State>();
    const std::atomic<int32_t> lowest { 36 }, highest { 91 };

    ScanCandidates (*state, dft, s.View(), 44100.0, lowest, highest);
    EXPECT_TRUE (ChooseNoteSet (*state, s.View(), 44100.0).Empty());
    ASSERT_EQ (state->p1.Size(), 1);
    EXPECT_TRUE (state->p1[0].key.Empty());
    EXPECT_TRUE (state->p1[0].value.predecessor.Empty());
    EXPECT_EQ (state->p1[0].value.value, 0.0f);

    // From the second block the note, supported by its chain, is chosen, and its path grows.
    ScanCandidates (*state, dft, s.View(), 44100.0, lowest, highest);
    const NoteSet chosen = ChooseNoteSet (*state, s.View(), 44100.0);
    ASSERT_EQ (chosen.count, 1);
    EXPECT_NEAR (chosen.pitches[0], 45.0f, 0.05f);
    EXPECT_EQ (state->p2.Size(), 1);
    float before = 0.0f;
    for (const auto& e : state->p1)
        before = e.key.count == 1 ? e.value.value : before;
    ScanCandidates (*state, dft, s.View(), 44100.0, lowest, highest);
    ChooseNoteSet (*state, s.View(), 44100.0);
    float after = 0.0f;
    for (const auto& e : state->p1)
        after = e.key.count == 1 ? e.value.value : after;
    EXPECT_GT (after, before);
}

TEST (FinalTracker3NoteSets, PitchesFrom47OnAlsoGetTheDownwardTranspositionTest)
{
    // A flat spectrum: harmonics 1, 5 and 7 carry 3/11 of the root sum, so the first test passes.
    std::vector<float> flat (4096, 0.0f);
    std::fill (flat.begin(), flat.begin() + 2048, 1.0f);
    struct Case
    {
        float q;
        std::vector<float> asked;
    };
    const Case cases[] = {
        { 46.9f, { 46.9f, 53.9f, 58.9f, 65.9f } },
        { 47.0f, { 47.0f, 40.0f, 35.0f, 28.0f, 54.0f, 59.0f, 66.0f } },
    };
    for (const auto& c : cases)
    {
        std::vector<float> asked;
        const bool flagged = OctaveSuspect (c.q, flat.data(), 44100.0, [&] (float p) {
            asked.push_back (p);
            return 1.0; });
        EXPECT_FALSE (flagged) << c.q;
        ASSERT_EQ (asked.size(), c.asked.size()) << c.q;
        for (size_t i = 0; i < asked.size(); ++i)
            EXPECT_NEAR (asked[i], c.asked[i], 1e-4f) << c.q;
    }

    // A pitch that explains less than its octave below is flagged; the same spectrum without the odd
    // harmonics flags at the ratio test already.
    EXPECT_TRUE (OctaveSuspect (60.0f, flat.data(), 44100.0, [] (float p) { return p < 50.0f ? 2.0 : 1.0; }));
    EXPECT_TRUE (OctaveSuspect (40.0f, flat.data(), 44100.0, [] (float p) { return p > 50.0f ? 2.0 : 1.0; }));
    std::vector<float> silent (4096, 0.0f);
    EXPECT_TRUE (OctaveSuspect (60.0f, silent.data(), 44100.0, [] (float) { return 1.0; }));
}

TEST (FinalTracker3NoteSets, APairIsBuiltOnlyFromPitchesAtLeastTheLeastPairIntervalApartAndNotAnOctave)
{
    // The second-note search beside 50 finds a second estimate: 0.6 semitone away it is the same tone
    // read twice (vibrato, a glide) and no pair of the two enters the paths; a third or a fifth away it
    // is a double stop and does. The octave lies on 50's harmonics and never enters as a pair. With the
    // two pair rules switched off every one of them enters.
    struct Case
    {
        float second;
        bool paired;
    };
    const Case cases[] = { { 50.6f, false }, { 51.4f, false }, { 51.6f, true }, { 54.0f, true }, { 57.0f, true }, { 62.0f, false }, { 61.7f, false }, { 61.3f, true } };
    const uint32_t pairRulesOff = (1u << (int) BowedRule::pairInterval) | (1u << (int) BowedRule::octavePair);
    for (const uint32_t rulesOff : { 0u, pairRulesOff })
        for (const auto& c : cases)
        {
            const NoiseFloorLevels dft;
            test::SyntheticSpectra s (44100.0);
            s.AddHarmonics (PitchToFrequency (50.0), { 1, 2, 3, 4, 5, 6 }, 0.1f);
            s.AddHarmonics (PitchToFrequency (c.second), { 1, 2, 3, 4, 5, 6 }, 0.08f);
            auto st = std::make_unique<FinalTracker3State>();
            const std::atomic<int32_t> lowest { 36 }, highest { 91 };
            ScanCandidates (*st, dft, s.View(), 44100.0, lowest, highest);
            for (int n = 48; n <= 56; ++n)
                st->chainLengthAverage[n] = 5.0f;
            st->salient = {};
            st->salient.f1 = (float) PitchToFrequency (50.0);
            st->salient.b1 = 30.0f;
            st->salient.g1 = (float) PitchToFrequency (c.second);
            st->salient.g1s = 10.0f;
            NoteSetPathMap paths;
            paths.Insert ({}, { {}, 100.0f });
            paths.Insert ({ 50.0f }, { {}, 101.0f });
            paths.Insert ({ c.second }, { {}, 101.0f });
            st->p1 = st->p2 = st->p3 = paths;

            ChooseNoteSet (*st, s.View(), 44100.0, rulesOff);
            bool pairEntered = false;
            for (const auto& e : st->p1)
                pairEntered = pairEntered || e.key.count == 2;
            EXPECT_EQ (pairEntered, c.paired || rulesOff != 0) << c.second << " rules off " << rulesOff;
        }
}
} // namespace strumvex
