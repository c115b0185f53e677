#include "common/material/MaterialFile.h"
#include "common/material/NoteListFile.h"
#include "common/material/PhraseBuilder.h"
#include "common/material/PluckedStringRenderer.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace strumvex::test
{
namespace
{
TEST(MaterialFile, WavAndNoteListReadBackExactly)
{
    const TempFolder folder;
    Phrase phrase = PhraseBuilder(4).singleNoteLine(4, 2);
    phrase.notes.push_back({ 0.1, 0.3, 60, 0.123456f, -1, {} });
    const auto samples = PluckedStringRenderer(4).render(phrase, 48000.0);
    const juce::File wav = folder.child("line.wav");
    ASSERT_TRUE(MaterialFile::write(wav, samples, 48000.0, phrase.notes));
    EXPECT_TRUE(MaterialFile::noteListOf(wav).existsAsFile());

    const auto back = MaterialFile::read(wav);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->sampleRate, 48000.0);
    ASSERT_EQ(back->samples.size(), samples.size());
    EXPECT_EQ(std::memcmp(back->samples.data(), samples.data(), samples.size() * sizeof(float)), 0);
    EXPECT_EQ(back->notes, phrase.notes);

    MaterialFile::noteListOf(wav).deleteFile();
    EXPECT_FALSE(MaterialFile::read(wav).has_value());
    EXPECT_FALSE(MaterialFile::read(folder.child("missing.wav")).has_value());
}

TEST(NoteListFile, ReadsNotesAndRejectsMalformedLines)
{
    const auto good = NoteListFile::parse("# a comment\r\n\n0.25 0.61 52 0.8 2\r\n  0.63\t1.4 55 0.71 -1 0.1:0 0.25:2\n");
    ASSERT_TRUE(good.has_value());
    ASSERT_EQ(good->size(), 2u);
    EXPECT_EQ((*good)[0], (PhraseNote { 0.25, 0.61, 52, 0.8f, 2, {} }));
    EXPECT_EQ((*good)[1], (PhraseNote { 0.63, 1.4, 55, 0.71f, -1, { { 0.1, 0.0 }, { 0.25, 2.0 } } }));
    EXPECT_TRUE(NoteListFile::parse("").has_value());

    for (const char* bad : { "0.1 0.2 52 0.8", "0.5 0.2 52 0.8 1", "-0.1 0.2 52 0.8 1", "0.1 0.2 128 0.8 1",
                             "0.1 0.2 52 1.5 1", "0.1 0.2 52 0.8 -2", "0.1 0.2 5x 0.8 1", "nan 0.2 52 0.8 1",
                             "0.1 inf 52 0.8 1", "0.1 0.2 52 0.8 1 0.1", "0.1 0.2 52 0.8 1 0.2:1 0.1:0",
                             "0.1 0.2 52 0.8 1 0.1:x" })
        EXPECT_FALSE(NoteListFile::parse(std::string("0.0 0.1 40 0.5 0\n") + bad + "\n").has_value()) << bad;
}
} // namespace
} // namespace strumvex::test
