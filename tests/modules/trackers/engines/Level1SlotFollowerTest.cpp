// The level-1 tracker's note slots alone, on a real dual-bank analysis of a steady harmonic tone and
// candidates handed in per block: a note starts on evidence gathered over two blocks, its slot follows the
// candidate through a pitch change step by step and ends in the block the candidate goes, a candidate
// that does not rise proposes nothing and stands aside for a rising one after it, the twelfth of a held
// note starts nothing, and a start tells whether any block of its evidence came past one standing aside.
#include "modules/trackers/engines/Level1SlotFollower.h"
#include "modules/trackers/ResonatorTrackerRig.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace strumvex
{
namespace
{
constexpr double kRate = 48000.0;
constexpr int kLowest = 28;

using Follower = Level1SlotFollower;

// The analysis after 0.3 s of a steady harmonic tone at f, with a second one at g when asked (as the
// tracker hands them over, input times 100).
struct SteadyTone
{
    explicit SteadyTone (double f, double g = 0.0, double amplitudeOfG = 0.0)
    {
        analysis.Configure (kLowest, kRate);
        auto x = test::HarmonicTone (f, kRate, 0.3);
        const auto y = test::HarmonicTone (g > 0.0 ? g : f, kRate, 0.3, amplitudeOfG);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = 100.0f * (x[i] + y[i]);
        float sum = 0.0f;
        for (size_t s = 0; s + 128 <= x.size(); s += 128)
            analysis.Process (x.data() + s, 128, sum, chainScore);
    }
    DualBankAnalysis analysis;
    float chainScore = 0.0f;
};

// One block for the follower: the candidates given, every band's fast salience at level (a rise when it
// grows from block to block) but the bands of the frequencies in unrisen, which stay at 1, the held
// notes given.
struct BlockInput
{
    std::vector<Follower::Candidate> steady;
    float level = 1.0f;
    std::vector<float> unrisen;
    std::array<Follower::HeldNote, 2> held {};
    std::array<float, Follower::kSalienceBands> salience {};
};

float follow (Follower& follower, const SteadyTone& tone, BlockInput& in)
{
    in.salience.fill (in.level);
    for (const float f : in.unrisen)
        in.salience[(size_t) DualBankAnalysis::NearestBand (f)] = 1.0f;
    Follower::Block block;
    block.steady = in.steady.data();
    block.steadyCount = (int) in.steady.size();
    block.fastSalience = in.salience.data();
    block.held = in.held.data();
    block.chainScore = tone.chainScore;
    block.sampleRate = kRate;
    block.lowestNote = kLowest;
    return follower.Follow (tone.analysis, block);
}

int soundingSlots (const Follower& follower)
{
    int n = 0;
    for (const auto& slot : follower.Slots())
        n += slot.frequency > 0.0f && slot.salience > 0.0f ? 1 : 0;
    return n;
}

// Proposes f with a rising salience until a note starts; the block it started in (1 for the first), 0
// when none started within ten blocks.
int blocksToStart (Follower& follower, const SteadyTone& tone, float f, std::array<Follower::HeldNote, 2> held = {})
{
    BlockInput in;
    in.steady = { { f, 1.0f } };
    in.held = held;
    for (int b = 1; b <= 10; ++b)
    {
        in.level = (float) b;
        if (follow (follower, tone, in) > 0.0f)
            return b;
    }
    return 0;
}
} // namespace

TEST (Level1SlotFollower, ANoteStartsOnEvidenceFromTwoBlocksUnlessThatRuleIsOff)
{
    const SteadyTone tone (110.0);
    ASSERT_GT (tone.chainScore, 0.0f);
    Follower follower;
    EXPECT_EQ (blocksToStart (follower, tone, 110.0f), 2);
    EXPECT_EQ (follower.Slots()[0].frequency, 110.0f);
    EXPECT_EQ (soundingSlots (follower), 1);

    Follower oneBlock;
    oneBlock.rules.twoBlockEvidence = false;
    EXPECT_EQ (blocksToStart (oneBlock, tone, 110.0f), 1);
}

TEST (Level1SlotFollower, ASlotFollowsItsCandidateThroughAPitchChangeAndEndsWhenTheCandidateGoes)
{
    const SteadyTone tone (110.0);
    Follower follower;
    ASSERT_GT (blocksToStart (follower, tone, 110.0f), 0);
    // Two semitones up in steps of 1 %: the slot follows, nothing starts, however far it moved.
    BlockInput in;
    float f = 110.0f;
    for (int b = 0; b < 12; ++b)
    {
        f *= 1.01f;
        in.steady = { { f, 2.0f } };
        in.level = 20.0f + (float) b;
        ASSERT_EQ (follow (follower, tone, in), 0.0f) << b;
        ASSERT_EQ (follower.Reason (0), Follower::NoProposal::followed) << b;
        ASSERT_EQ (soundingSlots (follower), 1) << b;
    }
    EXPECT_EQ (follower.Slots()[0].frequency, f);
    // A jump of 3 % to another note is not the same slot.
    in.steady = { { f * 1.03f, 2.0f } };
    follow (follower, tone, in);
    EXPECT_NE (follower.Reason (0), Follower::NoProposal::followed);
    EXPECT_EQ (soundingSlots (follower), 0);
    // Without a candidate every slot ends.
    ASSERT_GT (blocksToStart (follower, tone, 110.0f), 0);
    in.steady.clear();
    follow (follower, tone, in);
    EXPECT_EQ (soundingSlots (follower), 0);
    EXPECT_EQ (follower.EvidenceFrequency(), 0.0f);
}

TEST (Level1SlotFollower, OnlyTheFirstTwoRisingCandidatesAboveTheGateProposeAndAnUnrisenOneStandsAside)
{
    const SteadyTone tone (110.0);
    using R = Follower::NoProposal;
    struct Case
    {
        const char* what;
        std::vector<Follower::Candidate> steady;
        float before, now;
        std::vector<float> unrisen;
        bool standAside;
        std::vector<R> reasons;
    };
    // Ringing partials at 660 and 330 Hz that do not rise, ahead of a rising 110 Hz note and its octave.
    const std::vector<Follower::Candidate> partialFirst { { 660.0f, 1.0f }, { 110.0f, 0.8f }, { 220.0f, 0.5f } };
    const std::vector<Follower::Candidate> partialsFirst { { 660.0f, 1.0f }, { 330.0f, 0.8f }, { 110.0f, 0.5f } };
    // clang-format off
    const Case cases[] = {
        { "rising", { { 110.0f, 1.0f }, { 220.0f, 0.5f } }, 1.0f, 2.0f, {}, true, { R::proposed, R::anotherProposed } },
        { "falling", { { 110.0f, 1.0f }, { 220.0f, 0.5f } }, 2.0f, 1.0f, {}, false, { R::notRising, R::earlierRejected } },
        { "falling, standing aside", { { 110.0f, 1.0f }, { 220.0f, 0.5f } }, 2.0f, 1.0f, {}, true, { R::notRising, R::notRising } },
        { "third", { { 110.0f, 1.0f }, { 330.0f, 0.5f }, { 220.0f, 0.5f } }, 2.0f, 1.0f, {}, false, { R::notRising, R::earlierRejected, R::pastIndexTwo } },
        { "unrisen partial first", partialFirst, 1.0f, 2.0f, { 660.0f }, false, { R::notRising, R::earlierRejected, R::pastIndexTwo } },
        { "unrisen partial first, standing aside", partialFirst, 1.0f, 2.0f, { 660.0f }, true, { R::notRising, R::proposed, R::anotherProposed } },
        { "two unrisen partials first", partialsFirst, 1.0f, 2.0f, { 660.0f, 330.0f }, false, { R::notRising, R::earlierRejected, R::pastIndexTwo } },
        { "two unrisen partials first, standing aside", partialsFirst, 1.0f, 2.0f, { 660.0f, 330.0f }, true, { R::notRising, R::notRising, R::proposed } },
    };
    // clang-format on
    for (const Case& c : cases)
    {
        Follower follower;
        follower.rules.unrisenStandsAside = c.standAside;
        BlockInput in;
        in.level = c.before;
        for (int b = 0; b < Follower::kHistoryBlocks; ++b)
            follow (follower, tone, in);
        in.steady = c.steady;
        in.level = c.now;
        in.unrisen = c.unrisen;
        follow (follower, tone, in);
        for (size_t i = 0; i < c.reasons.size(); ++i)
            EXPECT_EQ (follower.Reason ((int) i), c.reasons[i]) << c.what << " " << i;
    }
}

TEST (Level1SlotFollower, TheTwelfthOfAHeldNoteStartsNothingUnlessThatRuleIsOff)
{
    // E3 over a quieter A1, whose twelfth it is, proposed while A1 is held.
    const SteadyTone tone (165.0, 55.0, 0.2);
    ASSERT_TRUE (tone.analysis.IsNoteCandidate (165.0f, kLowest));
    ASSERT_FALSE (tone.analysis.CompareWithTwelfthBelow (165.0f));
    const std::array<Follower::HeldNote, 2> heldA1 { { { 55.0f, 1.0f }, {} } };
    Follower follower;
    EXPECT_EQ (blocksToStart (follower, tone, 165.0f, heldA1), 0);
    EXPECT_EQ (soundingSlots (follower), 0);

    Follower withoutRule;
    withoutRule.rules.noTwelfthOfHeldNote = false;
    EXPECT_GT (blocksToStart (withoutRule, tone, 165.0f, heldA1), 0);
    // Nothing held: the same proposal starts a note.
    Follower nothingHeld;
    EXPECT_GT (blocksToStart (nothingHeld, tone, 165.0f), 0);
}
TEST (Level1SlotFollower, AStartTellsWhetherItsEvidenceCameInABlockWhereItProposedPastACandidateStandingAside)
{
    // The trace reads this to tell a start let through by an unrisen candidate standing aside, in any
    // block of its evidence, not only the block it started in.
    const SteadyTone tone (110.0);
    enum Step
    {
        plain,
        pastUnrisen,
        nothing
    };
    struct Case
    {
        const char* what;
        bool standAside;
        std::vector<Step> steps;
        int startedIn;
        bool pastAside;
    };
    // clang-format off
    const Case cases[] = {
        { "proposed alone", true, { plain, plain }, 2, false },
        { "first block past the unrisen partial", true, { pastUnrisen, plain }, 2, true },
        { "starting block past the unrisen partial", true, { plain, pastUnrisen }, 2, true },
        { "evidence cleared after that block", true, { pastUnrisen, nothing, plain, plain }, 4, false },
        { "the partial turning it down", false, { pastUnrisen, plain, plain }, 3, false },
    };
    // clang-format on
    for (const Case& c : cases)
    {
        Follower follower;
        follower.rules.unrisenStandsAside = c.standAside;
        BlockInput in;
        for (int b = 0; b < Follower::kHistoryBlocks; ++b)
            follow (follower, tone, in);
        int startedIn = 0;
        for (size_t k = 0; k < c.steps.size() && startedIn == 0; ++k)
        {
            const Step step = c.steps[k];
            // clang-format off
            in.steady = step == plain       ? std::vector<Follower::Candidate> { { 110.0f, 1.0f } }
                        : step == pastUnrisen ? std::vector<Follower::Candidate> { { 660.0f, 1.0f }, { 110.0f, 0.8f } }
                                              : std::vector<Follower::Candidate> {};
            // clang-format on
            in.unrisen = step == pastUnrisen ? std::vector<float> { 660.0f } : std::vector<float> {};
            in.level = 2.0f + (float) k;
            if (follow (follower, tone, in) > 0.0f)
                startedIn = (int) k + 1;
        }
        EXPECT_EQ (startedIn, c.startedIn) << c.what;
        EXPECT_EQ (follower.StartedPastAside(), c.pastAside) << c.what;
    }
}
} // namespace strumvex
