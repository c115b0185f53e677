// The hexaphonic tracker's decisions on hand-made string findings, without a module: which string a note
// heard on two pickups belongs to, and when a continuing voice restarts under a fresh id.
#include "modules/trackers/engines/HandMadeEngineInput.h"
#include "modules/trackers/engines/HexStringDecisions.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>

namespace strumvex
{
namespace
{
using test::HandMadeString;

// Runs the decisions on six hand-made strings and checks which voices reach the output frame and
// under which ids. Each case fills strings through Offer and their comb scores, then calls Decide
// on the pointer array. Where a voice must continue, the same decisions object and output frame go
// into the next call.
constexpr std::array<int32_t, 6> kOpenNotes { 40, 45, 50, 55, 59, 64 };

// The pointers aim into this object's own array, so a copy would still point at the strings of the
// original.
struct Strings
{
    Strings()
    {
        for (size_t i = 0; i < all.size(); ++i)
            pointers[i] = &all[i];
    }
    std::array<HandMadeString, 6> all;
    std::array<StringEvidence*, 6> pointers {};
};
} // namespace

TEST (HexStringDecisions, ANoteOnTwoPickupsStartsOnlyOnTheStringWhereItScoresHighestByAMargin)
{
    // A2 (45) heard on string 0 (open E2) and string 1 (open A2), a little louder on string 0.
    const struct
    {
        float scoreOn0, scoreOn1;
        int string; // -1: no voice
    } cases[] = { { 3.0f, 1.0f, 0 }, { 1.0f, 3.0f, 1 }, { 2.0f, 2.05f, -1 } };
    // The levels stay at 50 and 40, so a win by string 1 shows that the score decides, not
    // loudness. 2.0 and 2.05 differ by only 2.5 %, too little to give the note to either string.
    for (const auto& c : cases)
    {
        Strings strings;
        strings.all[0].Offer (100, 45, 50.0f);
        strings.all[0].scores = { { 45.0f, c.scoreOn0 } };
        strings.all[1].Offer (101, 45, 40.0f);
        strings.all[1].scores = { { 45.0f, c.scoreOn1 } };
        HexStringDecisions decisions;
        OstinelFrame output;
        const auto outcome = decisions.Decide (strings.pointers, kOpenNotes, 0.0f, output);
        if (c.string < 0)
        {
            EXPECT_EQ (output.numVoices, 0) << c.scoreOn0 << " / " << c.scoreOn1;
            continue;
        }
        ASSERT_EQ (output.numVoices, 1) << c.scoreOn0 << " / " << c.scoreOn1;
        EXPECT_EQ (output.voices[0].stringIndex, c.string);
        EXPECT_EQ (output.voices[0].id, 100 + c.string);
        EXPECT_EQ (outcome.numCreated, 1);
    }
}

TEST (HexStringDecisions, ALevelJumpOfMoreThanHalfRestartsTheVoiceUnderAFreshIdOnItsStringToo)
{
    const struct
    {
        float factor;
        bool restarts;
    } cases[] = { { 2.0f, true }, { 1.2f, false } };
    for (const auto& c : cases)
    {
        Strings strings;
        HandMadeString& string = strings.all[2];
        string.scores = { { 52.0f, 3.0f } };
        string.Offer (200, 52, 40.0f);
        HexStringDecisions decisions;
        OstinelFrame output;
        decisions.Decide (strings.pointers, kOpenNotes, 0.0f, output);
        ASSERT_EQ (output.numVoices, 1);
        ASSERT_EQ (output.voices[0].id, 200);

        // The same id is offered again, so the voice counts as continuing: 40 to 80 doubles the
        // level and restarts it, while 40 to 48 is a rise of 20 % and does not.
        string.Offer (200, 52, 40.0f * c.factor);
        const auto outcome = decisions.Decide (strings.pointers, kOpenNotes, 0.0f, output);
        ASSERT_EQ (output.numVoices, 1) << c.factor;
        EXPECT_EQ (outcome.numRemoved, 0);
        if (c.restarts)
        {
            EXPECT_NE (output.voices[0].id, 200);
            ASSERT_EQ (string.renames.size(), 1u);
            EXPECT_EQ (string.renames[0], std::make_pair (200, output.voices[0].id));
            // The string's own frame must carry the new id as well, or the string would go on
            // naming the voice 200 while the output knows it by another id.
            EXPECT_EQ (string.frame.voices[0].id, output.voices[0].id);
        }
        else
        {
            EXPECT_EQ (output.voices[0].id, 200);
            EXPECT_TRUE (string.renames.empty());
        }

        // The string falls silent: its voice ends.
        string.frame.numVoices = 0;
        // One removal is expected in both cases, whether the voice still has id 200 or was
        // restarted under a new one.
        EXPECT_EQ (decisions.Decide (strings.pointers, kOpenNotes, 0.0f, output).numRemoved, 1);
        EXPECT_EQ (output.numVoices, 0);
    }
}
} // namespace strumvex
