/*
 * Checks how a hypothesis takes its note ages from its parent and how its partial rows fold into a
 * caller's buffer. The first test runs Init over pairs of parent and note masks and compares one
 * note's age with the table, then requires zero for notes outside the mask. The second merges a
 * row by note number, which has to be matched to the right row first.
 */
#include "recognition/NoteHypothesis.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
TEST (NoteHypothesis, InitCarriesTheParentsAges)
{
    struct Case
    {
        const char* what;
        uint64_t parentMask;
        uint64_t noteMask;
        bool withParent;
        // 46 inherits 45's age of 7 and gets 8 only when 45 itself is gone; while 45 is still
        // held, 46 starts at 1.
        int note, age; // the note's expected age
    } cases[] = {
        { "same note continues", NoteBit (45), NoteBit (45), true, 45, 8 },
        { "a semitone up keeps the age", NoteBit (45), NoteBit (46), true, 46, 8 },
        { "a semitone down keeps the age", NoteBit (45), NoteBit (44), true, 44, 8 },
        { "a tone up starts again", NoteBit (45), NoteBit (47), true, 47, 1 },
        { "a new note beside the old one starts", NoteBit (45), NoteBit (45) | NoteBit (46), true, 46, 1 },
        { "the old one goes on beside it", NoteBit (45), NoteBit (45) | NoteBit (46), true, 45, 8 },
        { "from silence", 0, NoteBit (47), true, 47, 1 },
        { "no parent ages", NoteBit (45), NoteBit (45), false, 45, 0 },
        { "saturates", NoteBit (60), NoteBit (60), true, 60, 255 },
        { "saturates on a move", NoteBit (60), NoteBit (61), true, 61, 255 },
    };
    for (const auto& c : cases)
    {
        NoteHypothesis parent;
        parent.ages[45 - 28] = 7;
        // One more frame leaves this at 255, not 256.
        parent.ages[60 - 28] = 255;
        NoteHypothesis h;
        h.ages[50 - 28] = 9; // stale values are cleared
        NoteHypothesis::Init (h, 12, c.parentMask, c.noteMask, 2.5, c.withParent ? parent.ages : nullptr);
        EXPECT_EQ (h.frameNumber, 12) << c.what;
        EXPECT_EQ (h.parentMask, c.parentMask) << c.what;
        EXPECT_EQ (h.noteMask, c.noteMask) << c.what;
        EXPECT_EQ (h.score, 2.5) << c.what;
        EXPECT_EQ (h.ages[c.note - 28], c.age) << c.what;
        for (int i = 0; i < 64; ++i)
            if (! (c.noteMask & NoteBit (28 + i)))
                EXPECT_EQ (h.ages[i], 0) << c.what << " note " << 28 + i;
    }
}

TEST (NoteHypothesis, MergesTheRowOfTheSameNote)
{
    NoteHypothesis h;
    h.noteMask = NoteBit (40) | NoteBit (52);
    for (int k = 0; k < 11; ++k)
    {
        // Reading this row for note 52 would give a maximum of 100 and a minimum of 5 throughout.
        h.partials[0][k] = 100.0f;    // note 40
        h.partials[1][k] = (float) k; // note 52
    }
    float row[11], expectMax[11], expectMin[11];
    for (int k = 0; k < 11; ++k)
    {
        row[k] = 5.0f;
        // The values cross at k = 5, so each input decides part of the result.
        expectMax[k] = std::max (5.0f, (float) k);
        expectMin[k] = std::min (5.0f, (float) k);
    }
    float merged[11];
    std::copy (row, row + 11, merged);
    h.MergePartialsMax (52, merged);
    EXPECT_TRUE (std::equal (merged, merged + 11, expectMax));
    // The merge overwrites its buffer, so each call needs a fresh copy.
    std::copy (row, row + 11, merged);
    h.MergePartialsMin (52, merged);
    EXPECT_TRUE (std::equal (merged, merged + 11, expectMin));
    std::copy (row, row + 11, merged);
    h.MergePartialsMax (45, merged); // a note the hypothesis does not hold leaves the row
    EXPECT_TRUE (std::equal (merged, merged + 11, row));
}
} // namespace
} // namespace strumvex
