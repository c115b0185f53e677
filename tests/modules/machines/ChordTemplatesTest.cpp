/*
 * Checks how sounding notes are matched to chord templates: FindChordCandidates reduces the notes
 * to pitch classes and tries them as roots, and MatchChordTemplates finds the best template for
 * one root. A candidate records how many notes are extra to the template and how many of the
 * template's are missing. Candidate roots count from C, whereas PitchClassName counts from A.
 */
#include "modules/machines/ChordTemplates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace strumvex
{
namespace
{
struct Expected
{
    int root;
    std::string suffix;
    int extra, missing;
};

ChordCandidates candidatesOf (std::vector<int64_t> notes)
{
    ChordCandidates out;
    // A wrong count to begin with, so the test fails unless FindChordCandidates resets it.
    out.count = 99;
    FindChordCandidates (3, notes.data(), (int) notes.size(), out);
    return out;
}

struct MatchCase
{
    const char* what;
    std::vector<int64_t> notes;
    std::vector<Expected> expected;
};

TEST (ChordTemplates, CandidatesPerRoot)
{
    // In the major triad, root 4 sees the other notes 3 and 8 semitones up. Minor wants 3 and 7,
    // so 8 is extra and 7 is missing. The fifth as a root gives no candidate, so a chord may have
    // fewer candidates than notes.
    const MatchCase cases[] = {
        { "major triad", { 60, 64, 67 }, { { 0, "", 0, 0 }, { 4, "m", 1, 1 } } },
        { "octaves collapse", { 48, 60, 64, 67, 72 }, { { 0, "", 0, 0 }, { 4, "m", 1, 1 } } },
        { "dominant seventh without fifth", { 60, 64, 70 }, { { 0, "7", 0, 1 }, { 4, "aug", 1, 1 }, { 10, "dim9", 0, 2 } } },
        { "augmented", { 60, 64, 68 }, { { 0, "aug", 0, 0 }, { 4, "aug", 0, 0 }, { 8, "aug", 0, 0 } } },
        // clang-format off
        { "diminished seventh", { 60, 63, 66, 69 },
          { { 0, "dim7", 0, 0 }, { 3, "dim7", 0, 0 }, { 6, "dim7", 0, 0 }, { 9, "dim7", 0, 0 } } },
        // clang-format on
        { "lone note", { 61 }, { { 1, "", 0, 0 } } },
        { "cluster", { 60, 61, 62 }, {} },
        { "no notes", {}, {} },
    };
    for (const auto& c : cases)
    {
        const auto found = candidatesOf (c.notes);
        ASSERT_EQ (found.count, (int) c.expected.size()) << c.what;
        for (size_t i = 0; i < c.expected.size(); ++i)
        {
            const auto& got = found.items[i];
            const auto& t = ChordTemplates()[got.chord];
            EXPECT_EQ (got.root, c.expected[i].root) << c.what << " #" << i;
            EXPECT_EQ (std::string (t.suffix), c.expected[i].suffix) << c.what << " #" << i;
            EXPECT_EQ (got.extra, c.expected[i].extra) << c.what << " #" << i;
            EXPECT_EQ (got.missing, c.expected[i].missing) << c.what << " #" << i;
            EXPECT_EQ (got.size, t.size) << c.what << " #" << i;
        }
    }
}

TEST (ChordTemplates, TiesGoToTheEarlierTemplate)
{
    // The major third's root: minor (index 10) and aug (20) both miss one and have one extra.
    ChordCandidates list;
    // Bit n stands for a note n semitones above the root, and the root itself is left out. Here
    // minor lacks 7 and has 8 extra, while aug lacks 4 and has 3 extra.
    MatchChordTemplates (4, (1 << 3) | (1 << 8), list);
    ASSERT_EQ (list.count, 1);
    EXPECT_EQ (list.items[0].chord, 10);
    // The seventh chord without its fifth: "7" (index 2) against "aug7" (21), both 1/3.
    list.count = 0;
    // MatchChordTemplates appends, so the count is set back to 0 before each new match. Bits 4 and
    // 10 lack only the fifth of "7" or the raised fifth of "aug7".
    MatchChordTemplates (0, (1 << 4) | (1 << 10), list);
    EXPECT_EQ (list.items[0].chord, 2);
    // A lone root matches only the empty template exactly.
    list.count = 0;
    MatchChordTemplates (5, 0, list);
    EXPECT_EQ (list.items[0].chord, kLoneRootTemplate);
    EXPECT_EQ (list.items[0].size, 0);
}

TEST (ChordTemplates, PitchClassNamesCountFromA)
{
    // Numbers outside 0 to 11 wrap both ways: 12 is A again and -1 is Ab.
    const std::pair<int, const char*> cases[] = { { 0, "A" }, { 3, "C" }, { 9, "F#" }, { 11, "Ab" }, { 12, "A" }, { -1, "Ab" } };
    for (const auto& [n, name] : cases)
        EXPECT_STREQ (PitchClassName (n), name) << n;
}
} // namespace
} // namespace strumvex
