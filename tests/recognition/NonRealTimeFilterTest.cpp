#include "recognition/NonRealTimeFilter.h"

#include "RecognitionFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace strumvex
{
namespace
{
// 15.25 and 32.5 bins: every partial lies on a whole bin of the salience grid, so a note's partial bins are
// exactly the peaks of its spectrum.
constexpr double lowE = 15.25 * test::binWidth44k; // note 40
constexpr double highF = 32.5 * test::binWidth44k; // note 53

/** The analysis of a clean harmonic spectrum whose peak total is the sum of its peak levels. */
std::unique_ptr<PeakAnalysis> cleanNote (double hz)
{
    auto a = test::analyse (test::harmonicSpectrum (hz, test::binWidth44k, 11));
    a->unmaskedPeakTotal = 0.0f;
    for (int32_t p : a->peaks)
        a->unmaskedPeakTotal += a->normSpectrum[p];
    return a;
}

NoteHypothesis hypothesis (std::vector<int> notes, int age, double score)
{
    NoteHypothesis h;
    for (int n : notes)
    {
        h.noteMask |= NoteBit (n);
        h.ages[n - 28] = (uint8_t) age;
    }
    h.score = score;
    return h;
}

/** Steps a filter whose population is the one hypothesis given, with every note's amplitude steady. */
struct OneStep
{
    OneStep (PeakAnalysis& a, const NoteHypothesis& only, std::vector<int> accepted = {}, float change = 0.0f,
             uint64_t heldAsPartials = 0)
        : filter (StringTuning(), histories)
    {
        filter.SetNotesHeldAsPartials (heldAsPartials);
        filter.population.hypotheses[0] = only;
        filter.population.count = 1;
        std::fill (std::begin (rise), std::end (rise), 1.0f);
        std::vector<std::pair<float, int32_t>> pairs;
        for (int n : accepted)
            pairs.emplace_back (1.0f, n);
        filter.Step (a, a.candidates, pairs.data(), (int) pairs.size(), onset, rise, 6, change);
    }

    const NoteHypothesis* find (uint64_t mask) const
    {
        for (int i = 0; i < filter.population.count; ++i)
            if (filter.population.hypotheses[i].noteMask == mask)
                return &filter.population.hypotheses[i];
        return nullptr;
    }

    NoteHistory histories;
    NonRealTimeFilter filter;
    float onset[92] = {};
    float rise[92];
};

TEST (NonRealTimeFilter, StartsFromSilenceWithScoreOne)
{
    NoteHistory histories;
    NonRealTimeFilter filter (StringTuning(), histories);
    ASSERT_EQ (filter.population.count, 1);
    EXPECT_EQ (filter.population.hypotheses[0].noteMask, 0u);
    EXPECT_EQ (filter.population.hypotheses[0].score, 1.0);
    uint8_t ages[92];
    EXPECT_EQ (filter.ChooseBest (ages), 0u);
}

TEST (NonRealTimeFilter, ASteadyNoteContinuesOneFrameOlderWithHalfItsParentsScorePlusTheExplainedShare)
{
    auto a = cleanNote (lowE);
    ASSERT_EQ (a->candidates.front().second, 40);
    OneStep step (*a, hypothesis ({ 40 }, 5, 3.0));
    ASSERT_EQ (step.filter.population.count, 1);
    const NoteHypothesis& child = step.filter.population.hypotheses[0];
    EXPECT_EQ (child.noteMask, NoteBit (40));
    EXPECT_EQ (child.ages[40 - 28], 6);
    EXPECT_EQ (child.frameNumber, 0);
    // The note explains every peak: a share of 1.
    EXPECT_NEAR (child.score, 3.0 / 2 + 1.0, 1e-4);
    EXPECT_EQ (step.filter.stepCounter, 1);
    uint8_t ages[92];
    EXPECT_EQ (step.filter.ChooseBest (ages), NoteBit (40));
    EXPECT_EQ (ages[40], 6);
}

TEST (NonRealTimeFilter, ASingleNoteMovesBySemitoneToTheFirstCandidateKeepingItsAge)
{
    auto a = cleanNote (highF);
    ASSERT_EQ (a->candidates.front().second, 53);
    OneStep step (*a, hypothesis ({ 52 }, 7, 1.0));
    const NoteHypothesis* moved = step.find (NoteBit (53));
    ASSERT_NE (moved, nullptr);
    EXPECT_EQ (moved->ages[53 - 28], 8);
    EXPECT_EQ (moved->parentMask, NoteBit (52));
    EXPECT_EQ (step.find (NoteBit (51)), nullptr);
}

TEST (NonRealTimeFilter, OnlyParentsBelowThePolyphonyLimitGainANote)
{
    auto a = cleanNote (lowE);
    const NoteHypothesis six = hypothesis ({ 40, 45, 50, 55, 59, 64 }, 9, 1.0);
    OneStep step (*a, six, { 52, 47 }, 1.0f);
    ASSERT_GT (step.filter.population.count, 0);
    for (int i = 0; i < step.filter.population.count; ++i)
    {
        const uint64_t mask = step.filter.population.hypotheses[i].noteMask;
        EXPECT_EQ (mask & ~six.noteMask, 0u);
        EXPECT_LE (NoteCount (mask), 6);
    }
}

TEST (NonRealTimeFilter, AFullSetLetsTheNotesHeldAsPartialsGoForANewNote)
{
    // A strum's open strings, the low E the newest; the set also holds 67, which stands for a partial.
    std::vector<float> chord (1024, 0.0f);
    for (int n : { 40, 45, 50, 55, 59, 64 })
    {
        const auto one = test::harmonicSpectrum (440.0 * std::pow (2.0, (n - 69) / 12.0), test::binWidth44k, 11);
        for (size_t i = 0; i < chord.size(); ++i)
            chord[i] = std::max (chord[i], one[i]);
    }
    auto a = test::analyse (chord);
    a->onsetHeld[40] = 0.75f;
    a->accepted.emplace_back (a->score[40], 40);
    const NoteHypothesis six = hypothesis ({ 45, 50, 55, 59, 64, 67 }, 9, 1.0);
    struct Case
    {
        uint64_t heldAsPartials;
        bool gainsLowE;
    };
    for (const Case c : { Case { 0, false }, Case { NoteBit (67), true }, Case { NoteBit (52), false } })
    {
        OneStep step (*a, six, { 40 }, 1.0f, c.heldAsPartials);
        bool gained = false;
        for (int i = 0; i < step.filter.population.count; ++i)
        {
            const uint64_t mask = step.filter.population.hypotheses[i].noteMask;
            gained = gained || (mask & NoteBit (40)) != 0;
            EXPECT_LE (NoteCount (mask), 6);
            if ((mask & NoteBit (40)) != 0)
                EXPECT_EQ (mask & c.heldAsPartials, 0u);
        }
        EXPECT_EQ (gained, c.gainsLowE) << std::hex << c.heldAsPartials;
    }
}

TEST (NonRealTimeFilter, AStringJoiningAFullSetIsJudgedAmongTheNotesItWillSoundWith)
{
    // A bright low E whose harmonics fill E4's lower octave grid, and E4 at half the level of the other
    // strings: as the top note over the chord strings it fails the octave tests, as an inner voice between
    // the B and a partial of the low E held in the set it passes them. The set holds two such partials.
    std::vector<float> chord (1024, 0.0f);
    for (int n : { 40, 45, 50, 55, 59, 64 })
    {
        auto one = test::harmonicSpectrum (440.0 * std::pow (2.0, (n - 69) / 12.0), test::binWidth44k, n == 40 ? 22 : 11);
        if (n == 64)
            for (float& v : one)
                v *= 0.5f;
        for (size_t i = 0; i < chord.size(); ++i)
            chord[i] = std::max (chord[i], one[i]);
    }
    auto a = test::analyse (chord);
    a->unmaskedPeakTotal = 0.0f;
    for (int32_t p : a->peaks)
        a->unmaskedPeakTotal += a->normSpectrum[p];
    a->onsetHeld[64] = 0.75f;
    a->accepted.emplace_back (a->score[64], 64);
    const NoteHypothesis six = hypothesis ({ 40, 45, 50, 59, 68, 71 }, 5, 1.0);
    struct Case
    {
        uint64_t heldAsPartials;
        bool chosen;
    };
    for (const Case c : { Case { NoteBit (68) | NoteBit (71), true }, Case { 0, false } })
    {
        OneStep step (*a, six, { 64 }, 1.0f, c.heldAsPartials);
        uint8_t ages[92];
        const uint64_t best = step.filter.ChooseBest (ages);
        EXPECT_EQ ((best & NoteBit (64)) != 0, c.chosen) << std::hex << c.heldAsPartials;
        if (c.chosen)
            EXPECT_EQ (NoteCount (best & c.heldAsPartials), 1) << std::hex << best;
    }
}

TEST (NonRealTimeFilter, EqualMasksKeepTheHigherScore)
{
    auto a = cleanNote (lowE);
    NoteHistory histories;
    HypothesisList list;
    const NoteHypothesis low = hypothesis ({}, 0, 1.0), high = hypothesis ({}, 0, 5.0);
    EvaluateChildHypothesis (list, histories, 1, 0, NoteBit (40), low, *a, true);
    EvaluateChildHypothesis (list, histories, 1, 0, NoteBit (40), high, *a, true);
    EvaluateChildHypothesis (list, histories, 1, 0, NoteBit (40), low, *a, true);
    ASSERT_EQ (list.count, 1);
    EXPECT_NEAR (list.hypotheses[0].score, 6.0, 1e-4);

    HypothesisList full;
    for (int n = 30; n < 60; ++n)
        EvaluateChildHypothesis (full, histories, 1, 0, NoteBit (n), low, *a, true);
    EXPECT_EQ (full.count, HypothesisList::capacity);
}

// The filter does not evaluate a parent's own notes a second time when none of them is stale: a child evaluated
// again straight after itself, from the same parent on the same frame, leaves the list as the first evaluation
// left it, bit for bit, also where the first one dropped its weakest note, was struck again, lost to a better
// child of the same notes already listed or found the list full.
TEST (NonRealTimeFilter, AChildEvaluatedAgainLeavesTheListAsItWas)
{
    auto a = test::analysedPluckedA2 (44100.0);
    a->onsetHeld[45] = 1.0f; // struck: the relaxed support test passes
    // Note 45 rising over its last three frames, and its partials grown over the last eleven.
    NoteHistory rising;
    for (int frame = 0; frame < 14; ++frame)
        for (NoteHistoryRing* ring : { &rising.history1, &rising.history2, &rising.history3, &rising.history4 })
        {
            ring->advance();
            for (int n = 28; n <= 91; ++n)
                ring->newest (n) = n == 45 && frame >= 11 ? 1.0f + 0.05f * (float) (frame - 10) : 1.0f;
        }
    NoteHypothesis faint = hypothesis ({ 45 }, 12, 2.0); // old enough to merge by minimum, its rows near nothing
    for (float& v : faint.partials[0])
        v = 0.001f;

    HypothesisList better;
    EvaluateChildHypothesis (better, rising, 1, 0, NoteBit (45), hypothesis ({}, 0, 50.0), *a, true);
    HypothesisList full;
    for (int n = 30; n < 30 + HypothesisList::capacity; ++n)
        EvaluateChildHypothesis (full, rising, 1, 0, NoteBit (n), hypothesis ({}, 0, 1.0), *a, true);
    ASSERT_EQ (full.count, HypothesisList::capacity);

    struct Case
    {
        const char* what;
        uint64_t mask;
        NoteHypothesis parent;
        const HypothesisList* before;
        uint64_t listed; // the mask the first evaluation lists, 0 for none
        int reattacked;  // the note it leaves struck again (age 3), 0 for none
    } cases[] = {
        { "a steady note", NoteBit (45), hypothesis ({ 45 }, 5, 2.0), nullptr, NoteBit (45), 0 },
        { "the weakest note dropped", NoteBit (45) | NoteBit (61), hypothesis ({ 45, 61 }, 5, 2.0), nullptr, NoteBit (45), 0 },
        { "struck again", NoteBit (45), faint, nullptr, NoteBit (45), 45 },
        { "a better child listed", NoteBit (45), hypothesis ({ 45 }, 5, 2.0), &better, 0, 0 },
        { "a full list", NoteBit (45), hypothesis ({ 45 }, 5, 2.0), &full, 0, 0 },
    };
    const auto same = [] (const HypothesisList& x, const HypothesisList& y) {
        if (x.count != y.count)
            return false;
        for (int i = 0; i < x.count; ++i)
        {
            const NoteHypothesis &p = x.hypotheses[i], &q = y.hypotheses[i];
            if (p.noteMask != q.noteMask || p.parentMask != q.parentMask || p.frameNumber != q.frameNumber
                || std::memcmp (&p.score, &q.score, sizeof p.score) != 0 || std::memcmp (p.ages, q.ages, sizeof p.ages) != 0
                || std::memcmp (p.partials, q.partials, sizeof p.partials) != 0)
                return false;
        }
        return true;
    };
    for (const auto& c : cases)
    {
        HypothesisList once, twice;
        if (c.before != nullptr)
            once = twice = *c.before;
        EvaluateChildHypothesis (once, rising, 2, c.parent.noteMask, c.mask, c.parent, *a, true);
        EvaluateChildHypothesis (twice, rising, 2, c.parent.noteMask, c.mask, c.parent, *a, true);
        EvaluateChildHypothesis (twice, rising, 2, c.parent.noteMask, c.mask, c.parent, *a, true);
        EXPECT_TRUE (same (once, twice)) << c.what;
        if (c.listed != 0)
        {
            ASSERT_EQ (once.count, 1) << c.what;
            EXPECT_EQ (once.hypotheses[0].noteMask, c.listed) << c.what;
            EXPECT_EQ (once.hypotheses[0].ages[45 - 28], c.reattacked != 0 ? 3 : 6) << c.what;
        }
        else
            EXPECT_TRUE (same (once, *c.before)) << c.what;
    }
}

TEST (NonRealTimeFilter, AWeakNoteIsDroppedFromAChild)
{
    auto a = cleanNote (lowE);
    NoteHistory histories;
    struct Case
    {
        const char* what;
        uint64_t mask, expected;
    } cases[] = {
        { "a note with nothing but floor under its partials goes", NoteBit (40) | NoteBit (61), NoteBit (40) },
        { "the note alone stays", NoteBit (40), NoteBit (40) },
    };
    for (const auto& c : cases)
    {
        HypothesisList list;
        EvaluateChildHypothesis (list, histories, 1, 0, c.mask, hypothesis ({}, 0, 1.0), *a, true);
        ASSERT_EQ (list.count, 1) << c.what;
        EXPECT_EQ (list.hypotheses[0].noteMask, c.expected) << c.what;
    }
}

// A note's harmonics above the eleventh are explained by it only when its eleven partials all stand: a
// bright low E (its partials from the fifth up three times as strong as the first four) outscores the
// notes on its partials, and E3 with B3 outscore the E2 below them, whose series they fill only at every
// second and third partial.
TEST (NonRealTimeFilter, ANoteExplainsItsUpperHarmonicsOnlyWithAllItsPartials)
{
    struct Case
    {
        const char* what;
        std::vector<float> spectrum;
        std::vector<uint64_t> masks;
        uint64_t best;
    } cases[] = {
        // clang-format off
        { "a bright low E", test::seriesOfLowE([](int k) { return k <= 4 ? 0.3f : 1.0f; }),
          { NoteBit(40), NoteBit(52), NoteBit(59), NoteBit(64), NoteBit(68), NoteBit(71), NoteBit(74) }, NoteBit(40) },
        { "E3 and B3", test::seriesOfLowE([](int k) { return k % 2 == 0 || k % 3 == 0 ? 1.0f : 0.0f; }),
          { NoteBit(40), NoteBit(52) | NoteBit(59) }, NoteBit(52) | NoteBit(59) },
        // clang-format on
    };
    for (const auto& c : cases)
    {
        auto a = test::analyse (c.spectrum);
        NoteHistory histories;
        HypothesisList list;
        for (uint64_t mask : c.masks)
            EvaluateChildHypothesis (list, histories, 1, 0, mask, hypothesis ({}, 0, 1.0), *a, true);
        ASSERT_GT (list.count, 0) << c.what;
        const NoteHypothesis* best = &list.hypotheses[0];
        for (int i = 1; i < list.count; ++i)
            if (list.hypotheses[i].score > best->score)
                best = &list.hypotheses[i];
        EXPECT_EQ (best->noteMask, c.best) << c.what;
    }
}

TEST (NonRealTimeFilter, WithoutUsableParentsThePopulationStartsAgainFromSilence)
{
    auto a = cleanNote (lowE);
    // A one-frame-old note the spectrum does not hold fails the support test: no parent is left.
    OneStep step (*a, hypothesis ({ 61 }, 1, 4.0));
    ASSERT_EQ (step.filter.population.count, 1);
    EXPECT_EQ (step.filter.population.hypotheses[0].noteMask, 0u);
    EXPECT_EQ (step.filter.population.hypotheses[0].score, 1.0);
    uint8_t ages[92];
    EXPECT_EQ (step.filter.ChooseBest (ages), 0u);

    step.filter.population.count = 0;
    EXPECT_EQ (step.filter.ChooseBest (ages), 0u);
}

TEST (NonRealTimeFilter, RestrictedMasksKeepTheirNotesAgesAndRowsInLine)
{
    NoteHistory histories;
    NonRealTimeFilter filter (StringTuning(), histories);
    NoteHypothesis h = hypothesis ({ 40, 45, 52 }, 0, 2.0);
    h.ages[40 - 28] = 4;
    h.ages[45 - 28] = 5;
    h.ages[52 - 28] = 6;
    for (int row = 0; row < 3; ++row)
        std::fill (h.partials[row], h.partials[row] + 11, (float) (row + 1));
    filter.population.hypotheses[0] = h;
    filter.population.count = 1;

    filter.RestrictMasks (NoteBit (45) | NoteBit (52) | NoteBit (60));
    const NoteHypothesis& r = filter.population.hypotheses[0];
    EXPECT_EQ (r.noteMask, NoteBit (45) | NoteBit (52));
    EXPECT_EQ (r.ages[40 - 28], 0);
    EXPECT_EQ (r.ages[45 - 28], 5);
    EXPECT_EQ (r.ages[52 - 28], 6);
    EXPECT_EQ (r.partials[0][3], 2.0f); // 45's row
    EXPECT_EQ (r.partials[1][3], 3.0f); // 52's row
    EXPECT_EQ (r.partials[2][3], 0.0f);

    // 52's row merges into a child of the restricted parent as 52's own.
    float row[11] = {};
    r.MergePartialsMax (52, row);
    EXPECT_EQ (row[0], 3.0f);
}

TEST (NonRealTimeFilter, HoldOffRaisesDoubtfulNewNotes)
{
    struct Case
    {
        const char* what;
        float floorScale;
        uint64_t previous;
        int before, after;
        uint8_t failed; // the tests recorded as failed
    } cases[] = {
        { "a clear new note passes", 1.0f, 0, 0, 0, 0 },
        { "partials not standing 1.2 times above the floor", 1000.0f, 0, 0, 1, NonRealTimeFilter::aboveFloor },
        { "a note already sounding is not judged", 1000.0f, NoteBit (40), 0, 0, 0 },
        { "a longer hold is kept, the failed test recorded", 1000.0f, 0, 3, 3, NonRealTimeFilter::aboveFloor },
    };
    for (const auto& c : cases)
    {
        auto a = cleanNote (lowE);
        OneStep step (*a, hypothesis ({ 40 }, 5, 1.0));
        // The floor test as it judges every note: the low strings' pass off.
        step.filter.SetLowNotesPassTheFloorHoldOff (false);
        for (float& f : a->floor)
            f *= c.floorScale;
        int32_t holdOff[92] = {};
        holdOff[40] = c.before;
        uint8_t failed[92] = {};
        step.filter.UpdateHoldOff (NoteBit (40), c.previous, holdOff, false, failed);
        EXPECT_EQ (holdOff[40], c.after) << c.what;
        EXPECT_EQ (failed[40], c.failed) << c.what;
    }
}

TEST (NonRealTimeFilter, TheFloorTestHoldsBackNoNewNoteBelowGSharp3UnlessTheOutputJustGrew)
{
    // Each note alone and new (its partials on the fundamental's multiples of a quarter bin, as the low E's),
    // every partial under a floor raised a thousandfold: below G#3 the floor test leaves it alone unless the
    // low strings' pass is off or a note just entered the output; from G#3 up it is held a frame.
    struct Case
    {
        int note;
        double fundamentalBins;
        bool lowNotesPass, outputGrew;
        int after;
    } cases[] = {
        { 40, 15.25, true, false, 0 },
        { 55, 36.5, true, false, 0 },
        { 56, 38.5, true, false, 1 },
        { 64, 61.25, true, false, 1 },
        { 40, 15.25, false, false, 1 },
        { 55, 36.5, false, false, 1 },
        { 40, 15.25, true, true, 1 },
    };
    for (const auto& c : cases)
    {
        auto a = cleanNote (c.fundamentalBins * test::binWidth44k);
        OneStep step (*a, hypothesis ({ c.note }, 5, 1.0));
        step.filter.SetLowNotesPassTheFloorHoldOff (c.lowNotesPass);
        step.filter.SetOutputJustGrew (c.outputGrew);
        for (float& f : a->floor)
            f *= 1000.0f;
        int32_t holdOff[92] = {};
        uint8_t failed[92] = {};
        step.filter.UpdateHoldOff (NoteBit (c.note), 0, holdOff, true, failed);
        const std::string what = "note " + std::to_string (c.note) + (c.lowNotesPass ? "" : ", the pass off")
                                 + (c.outputGrew ? ", the output just grew" : "");
        EXPECT_EQ (holdOff[c.note], c.after) << what;
        EXPECT_EQ (failed[c.note], c.after > 0 ? NonRealTimeFilter::aboveFloor : 0) << what;
    }
}

TEST (NonRealTimeFilter, PeakShapesAtTheSpectrumEndsReadNothingBeyond)
{
    auto a = cleanNote (lowE);
    OneStep step (*a, hypothesis ({ 40 }, 5, 1.0));
    // Partials of a made-up note on the first and last bins: their neighbours outside read as 0.
    a->harmonicBins[80][1] = 1;
    a->harmonicBins[80][2] = 1023;
    a->harmonicBins[80][3] = 0;
    int32_t holdOff[92] = {};
    step.filter.UpdateHoldOff (NoteBit (80), 0, holdOff, true);
    EXPECT_GE (holdOff[80], 1);
}
} // namespace
} // namespace strumvex
