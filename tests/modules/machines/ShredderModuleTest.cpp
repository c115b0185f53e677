/*
 * Plays scripted voices through the shredder on a GridRig and checks which notes come out of its
 * grid of 15 rows and 16 columns. A test edits cells or settings, adds input voices and then runs
 * single blocks or a number of sixteenths, reading pitches and voice ids from the recorded blocks.
 * The scale choice behind the degrees is tested on its own, without a rig.
 */
#include "modules/machines/ShredderModule.h"

#include "modules/machines/GridRig.h"

#include <gtest/gtest.h>

#include <set>

namespace strumvex::test
{
namespace
{
using ShredderRig = GridRig<ShredderModule>;
constexpr int32_t kCMajor[7] = { 0, 2, 4, 5, 7, 9, 11 };

TEST (ChooseNoteScale, PlayedNotesGetTheScaleThatFitsTheKey)
{
    struct Case
    {
        int note;
        int chosen;
        int major, minor, third;
    };
    // The highest score wins, except that the third candidate must beat the others outright: for
    // B, minor and third both reach 34 and index 1 is chosen.
    const Case cases[] = {
        { 64, 1, 24, 39, 28 }, // E in C major: E minor
        { 60, 0, 46, 34, 33 }, // C: C major
        { 59, 1, 19, 34, 34 }, // B: minor and the third candidate tie; the third needs more
    };
    for (const auto& c : cases)
    {
        const ScaleChoice s = ChooseNoteScale (c.note, 0, kCMajor);
        EXPECT_EQ (s.chosenIndex, c.chosen) << c.note;
        EXPECT_EQ (s.scores[0], c.major) << c.note;
        EXPECT_EQ (s.scores[1], c.minor) << c.note;
        EXPECT_EQ (s.scores[2], c.third) << c.note;
    }
}

// Writes every cell, zeros included, so nothing of the fresh grid is left. A column of -1 marks
// the whole row.
void onlyRow (ShredderRig& rig, int row, int column = -1)
{
    for (int r = 0; r < 15; ++r)
        for (int c = 0; c < 16; ++c)
            rig.module->EditCell (0, r, c) = r == row && (column < 0 || c == column) ? 1 : 0;
    rig.module->ObserveFrame (&rig.in);
}

TEST (Shredder, AFreshShredderPlaysTheNoteRoundedAsOneNote)
{
    ShredderRig rig;
    addVoice (rig.in, 1, 64, 100.0f, -1, 64.3f);
    std::set<int32_t> ids;
    for (const auto& b : rig.runUntil (20))
    {
        ASSERT_EQ (b.voices.size(), 1u);
        EXPECT_EQ (b.voices.front().GetPitch(), 64.0f);
        ids.insert (b.voices.front().id);
    }
    EXPECT_EQ (ids.size(), 1u);
}

// Row 7 is the note itself, so row 9 lies two degrees up: G over E. Columns without a mark play
// the plain note.
TEST (Shredder, RowNineInColumnZeroPlaysTheThirdDegreeOnTheFirstSixteenth)
{
    ShredderRig rig;
    onlyRow (rig, 9, 0);
    addVoice (rig.in, 1, 64);
    std::vector<int32_t> ids;
    // Sixteenths 0 to 17 pass column 0 twice, at 0 and 16, which gives G, E, G, E.
    for (const auto& b : ShredderRig::firstOfEachStep (rig.runUntil (18)))
    {
        ASSERT_EQ (b.voices.size(), 1u) << b.sixteenth;
        EXPECT_EQ (b.voices.front().GetPitch(), b.sixteenth % 16 == 0 ? 67.0f : 64.0f) << b.sixteenth;
        // An id is stored only when it differs from the last one, so a note held over several
        // steps counts once.
        if (ids.empty() || ids.back() != b.voices.front().id)
            ids.push_back (b.voices.front().id);
    }
    EXPECT_EQ (ids.size(), 4u) << "G, E, G, E: a new note at each change";
}

TEST (Shredder, OuterRowsMoveByOctavesAndRowSixOneDegreeDown)
{
    struct Case
    {
        int row;
        float pitch;
    };
    // From C at 60, row 14 adds 12, row 0 takes away 12, row 6 goes one semitone down to 59 and
    // row 7 stays.
    for (const auto& c : { Case { 14, 72.0f }, Case { 0, 48.0f }, Case { 6, 59.0f }, Case { 7, 60.0f } })
    {
        ShredderRig rig;
        onlyRow (rig, c.row);
        rig.module->GetModeSelector().DoAction (ShredderModule::chromatic);
        addVoice (rig.in, 1, 60);
        const auto blocks = rig.runUntil (3);
        ASSERT_EQ (blocks.back().voices.size(), 1u);
        EXPECT_EQ (blocks.back().voices.front().GetPitch(), c.pitch) << c.row;
    }
}

TEST (Shredder, AtMostEightVoicesAndTheSwitchPassesTheInput)
{
    ShredderRig rig;
    for (int i = 0; i < 9; ++i)
        addVoice (rig.in, 1 + i, 50 + 2 * i);
    EXPECT_EQ (rig.block().voices.size(), 8u);
    EXPECT_EQ (rig.block().voices.size(), 8u);

    rig.host.drawingRow()[ShredderModule::kSwitch].SetValue (0.0f);
    const auto off = rig.block();
    EXPECT_TRUE (off.passedInput);
    EXPECT_EQ (off.voices.size(), 9u);
    rig.host.drawingRow()[ShredderModule::kSwitch].SetValue (1.0f);
    // Voice 1 ends while the output holds eight of the nine inputs. Seven remain, so the ninth
    // does not move up into the free place.
    releaseVoice (rig.in, 1);
    EXPECT_EQ (rig.block().voices.size(), 7u) << "switching on again reconciles with the held voices";
}
} // namespace
} // namespace strumvex::test
