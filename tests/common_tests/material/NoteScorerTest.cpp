/*
 * Scores detected notes against reference notes and checks the counts, precision, recall, F and
 * onset delays. A table of small cases fixes the matching rules; the later tests cover the printed
 * line and the scoring of a Phrase, whose notes carry bends.
 */
#include "common/material/NoteScorer.h"

#include <gtest/gtest.h>

namespace strumvex::test
{
namespace
{
TEST (NoteScorer, MatchesNotesOneToOneWithinTheOnsetTolerance)
{
    struct Case
    {
        const char* name;
        std::vector<NoteEvent> reference, detected;
        int matched;
        double precision, recall, f;
        // Delays are detected minus reference onset, so late is positive. The maximum keeps the
        // sign too: in "closest onsets pair first" the delays are 5 and -20 ms, and 5 is expected.
        double meanDelayMs, maxDelayMs;
    };
    // In "mixed", notes 52 and 57 match, 20 and 10 ms late, for a mean of 15. Two of three
    // detections give precision 2/3, two of four references give recall 1/2, and F = 2PR / (P + R)
    // = 4/7. With one side empty all three are 0, but with both empty they are 1: nothing was
    // missed and nothing invented.
    const std::vector<Case> cases {
        { "exact", { { 1.0, 2.0, 45 }, { 2.0, 3.0, 50 } }, { { 1.0, 2.0, 45 }, { 2.0, 3.0, 50 } }, 2, 1, 1, 1, 0, 0 },
        { "late and early inside", { { 1.0, 2.0, 45 }, { 2.0, 3.0, 50 } }, { { 1.04, 2.0, 45 }, { 1.97, 3.0, 50 } }, 2, 1, 1, 1, 5, 40 },
        { "tolerance is inclusive", { { 1.0, 2.0, 45 } }, { { 1.05, 2.0, 45 } }, 1, 1, 1, 1, 50, 50 },
        { "60 ms off is a miss", { { 1.0, 2.0, 45 } }, { { 1.06, 2.0, 45 } }, 0, 0, 0, 0, 0, 0 },
        { "wrong note is a miss", { { 1.0, 2.0, 45 } }, { { 1.0, 2.0, 46 } }, 0, 0, 0, 0, 0, 0 },
        { "offsets do not count", { { 1.0, 2.0, 45 } }, { { 1.0, 1.1, 45 } }, 1, 1, 1, 1, 0, 0 },
        { "a duplicate counts once, the closer one", { { 1.0, 2.0, 45 } }, { { 1.03, 2.0, 45 }, { 1.01, 2.0, 45 } }, 1, 0.5, 1, 2.0 / 3.0, 10, 10 },
        // Taking the first reference in reach for the first detection would pair 1.045 with 1.0 and
        // leave 0.98 without a partner; closest first pairs both.
        { "closest onsets pair first", { { 1.0, 2.0, 45 }, { 1.04, 2.0, 45 } }, { { 1.045, 2.0, 45 }, { 0.98, 2.0, 45 } }, 2, 1, 1, 1, -7.5, 5 },
        // clang-format off
        { "mixed", { { 1.0, 2.0, 45 }, { 1.0, 2.0, 52 }, { 2.0, 3.0, 57 }, { 3.0, 4.0, 60 } },
          { { 1.02, 2.0, 52 }, { 2.01, 3.0, 57 }, { 3.0, 4.0, 61 } }, 2, 2.0 / 3.0, 0.5, 4.0 / 7.0, 15, 20 },
        // clang-format on
        { "nothing detected", { { 1.0, 2.0, 45 } }, {}, 0, 0, 0, 0, 0, 0 },
        { "nothing to find", {}, { { 1.0, 2.0, 45 } }, 0, 0, 0, 0, 0, 0 },
        { "both empty", {}, {}, 0, 1, 1, 1, 0, 0 },
    };
    for (const Case& c : cases)
    {
        const NoteScore s = NoteScorer::score (c.reference, c.detected);
        EXPECT_EQ (s.references, (int) c.reference.size()) << c.name;
        EXPECT_EQ (s.detections, (int) c.detected.size()) << c.name;
        EXPECT_EQ (s.matched, c.matched) << c.name;
        EXPECT_NEAR (s.precision, c.precision, 1e-12) << c.name;
        EXPECT_NEAR (s.recall, c.recall, 1e-12) << c.name;
        EXPECT_NEAR (s.f, c.f, 1e-12) << c.name;
        // The score holds seconds, the table milliseconds.
        EXPECT_NEAR (s.meanOnsetDelay * 1000.0, c.meanDelayMs, 1e-6) << c.name;
        EXPECT_NEAR (s.maxOnsetDelay * 1000.0, c.maxDelayMs, 1e-6) << c.name;
    }
}

TEST (NoteScorer, PrintsOneLine)
{
    // The same notes as the "mixed" case, so F is 4/7, printed as 0.57.
    const NoteScore some = NoteScorer::score ({ { 1.0, 2.0, 45 }, { 1.0, 2.0, 52 }, { 2.0, 3.0, 57 }, { 3.0, 4.0, 60 } },
                                              { { 1.02, 2.0, 52 }, { 2.01, 3.0, 57 }, { 3.0, 4.0, 61 } });
    EXPECT_EQ (some.toString(), "F 0.57 P 0.67 R 0.50 onset delay mean 15 ms max 20 ms (n=2)");
    // Without a match there is no delay to average, so dashes stand in place of numbers.
    EXPECT_EQ (NoteScorer::score ({ { 1.0, 2.0, 45 } }, {}).toString(), "F 0.00 P 0.00 R 0.00 onset delay mean - max - (n=0)");
}

TEST (NoteScorer, ScoresAgainstAPhrase)
{
    // The second note bends from 47 up to 49. The detection at 49 is only 30 ms late, within
    // tolerance, yet must not match, which leaves the first pair's 20 ms as the mean.
    PhraseNote a { 0.5, 1.0, 45, 0.8f, 1, {} }, b { 1.0, 1.5, 47, 0.8f, 1, { { 0.1, 0.0 }, { 0.2, 2.0 } } };
    const NoteScore s = NoteScorer::score (Phrase { { a, b }, 2.0 }, { { 0.52, 1.0, 45 }, { 1.03, 1.5, 49 } });
    EXPECT_EQ (s.matched, 1); // a bend is scored by the note it starts on
    EXPECT_NEAR (s.meanOnsetDelay, 0.02, 1e-12);
}
} // namespace
} // namespace strumvex::test
