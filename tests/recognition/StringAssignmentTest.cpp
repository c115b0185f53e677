/*
 * Checks the note placed on each string, lowest first, and the total cost against a table. A note
 * above its open string costs the squared distance in semitones: 60, 64 and 67 on the strings at
 * 55, 59 and 64 give 25 + 25 + 9 = 59.
 */
#include "recognition/StringAssignment.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace strumvex
{
namespace
{
TEST (StringAssignment, PlacesNotesOnTheCheapestStrings)
{
    struct Case
    {
        std::vector<int> notes;
        std::array<int32_t, 6> strings;
        // Summed over the placed notes; where seven notes meet six strings, the 76 left out adds
        // nothing.
        float cost;
    } cases[] = {
        { {}, { -1, -1, -1, -1, -1, -1 }, 0.0f },
        { { 40 }, { 40, -1, -1, -1, -1, -1 }, 0.0f },
        { { 64 }, { -1, -1, -1, -1, -1, 64 }, 0.0f },
        { { 57 }, { -1, -1, -1, 57, -1, -1 }, 4.0f },
        { { 41, 40 }, { 40, 41, -1, -1, -1, -1 }, 100.0f },
        { { 60, 64, 67 }, { -1, -1, -1, 60, 64, 67 }, 59.0f },
        { { 40, 45, 50, 55, 59, 64 }, { 40, 45, 50, 55, 59, 64 }, 0.0f },
        { { 76, 40, 45, 50, 55, 59, 64 }, { 40, 45, 50, 55, 59, 64 }, 0.0f },
        // A repeated note is one note.
        { { 57, 57 }, { -1, -1, -1, 57, -1, -1 }, 4.0f },
        // Below an open string a note is charged as if the string started six semitones higher.
        { { 47 }, { -1, 47, -1, -1, -1, -1 }, 4.0f },
        { { 44, 45 }, { 44, 45, -1, -1, -1, -1 }, 16.0f },
    };
    for (const auto& c : cases)
    {
        std::array<int32_t, 6> out;
        // No case expects 99, so a string the call leaves unwritten fails the comparison, even for
        // the empty list.
        out.fill (99);
        const float cost = AssignNotesToStrings (c.notes.data(), (int) c.notes.size(), out.data());
        EXPECT_EQ (out, c.strings) << ::testing::PrintToString (c.notes);
        EXPECT_EQ (cost, c.cost) << ::testing::PrintToString (c.notes);
    }
}
} // namespace
} // namespace strumvex
