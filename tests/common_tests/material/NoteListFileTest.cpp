/*
 * Parses note lists from text: one note per line as onset, offset, note, velocity and string, then
 * optional time:semitones bend points.
 */
#include "common/material/NoteListFile.h"

#include <gtest/gtest.h>

#include <string>

namespace strumvex::test
{
namespace
{
TEST (NoteListFile, ReadsNotesAndRejectsMalformedLines)
{
    // Mixes both line endings, a blank line, leading spaces and a tab between fields.
    const auto good = NoteListFile::parse ("# a comment\r\n\n0.25 0.61 52 0.8 2\r\n  0.63\t1.4 55 0.71 -1 0.1:0 0.25:2\n");
    ASSERT_TRUE (good.has_value());
    ASSERT_EQ (good->size(), 2u);
    EXPECT_EQ ((*good)[0], (PhraseNote { 0.25, 0.61, 52, 0.8f, 2, {} }));
    EXPECT_EQ ((*good)[1], (PhraseNote { 0.63, 1.4, 55, 0.71f, -1, { { 0.1, 0.0 }, { 0.25, 2.0 } } }));
    EXPECT_TRUE (NoteListFile::parse ("").has_value());

    // Each bad line follows a good one, so a single malformed line must reject the whole text
    // instead of being skipped.
    for (const char* bad : { "0.1 0.2 52 0.8", "0.5 0.2 52 0.8 1", "-0.1 0.2 52 0.8 1", "0.1 0.2 128 0.8 1",
                             "0.1 0.2 52 1.5 1", "0.1 0.2 52 0.8 -2", "0.1 0.2 5x 0.8 1", "nan 0.2 52 0.8 1",
                             "0.1 inf 52 0.8 1", "0.1 0.2 52 0.8 1 0.1", "0.1 0.2 52 0.8 1 0.2:1 0.1:0",
                             "0.1 0.2 52 0.8 1 0.1:x" })
        EXPECT_FALSE (NoteListFile::parse (std::string ("0.0 0.1 40 0.5 0\n") + bad + "\n").has_value()) << bad;
}
} // namespace
} // namespace strumvex::test
