/*
 * Renders a phrase, writes it as a wav file with its note list in a second file, and reads the
 * pair back, expecting the samples bit for bit and the notes unchanged.
 */
#include "common/material/MaterialFile.h"
#include "common/material/PhraseBuilder.h"
#include "common/material/PluckedStringRenderer.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace strumvex::test
{
namespace
{
TEST (MaterialFile, WavAndNoteListReadBackExactly)
{
    const TempFolder folder;
    Phrase phrase = PhraseBuilder (4).singleNoteLine (4, 2);
    // A velocity with six decimals and a note on no string (-1) must survive the trip through the
    // list too.
    phrase.notes.push_back ({ 0.1, 0.3, 60, 0.123456f, -1, {} });
    const auto samples = PluckedStringRenderer (4).render (phrase, 48000.0);
    const juce::File wav = folder.child ("line.wav");
    ASSERT_TRUE (MaterialFile::write (wav, samples, 48000.0, phrase.notes));
    EXPECT_TRUE (MaterialFile::noteListOf (wav).existsAsFile());

    const auto back = MaterialFile::read (wav);
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (back->sampleRate, 48000.0);
    ASSERT_EQ (back->samples.size(), samples.size());
    // The size assertion above keeps this comparison inside both buffers.
    EXPECT_EQ (std::memcmp (back->samples.data(), samples.data(), samples.size() * sizeof (float)), 0);
    EXPECT_EQ (back->notes, phrase.notes);

    // The wav is still there: a recording without its list must fail to read.
    MaterialFile::noteListOf (wav).deleteFile();
    EXPECT_FALSE (MaterialFile::read (wav).has_value());
    EXPECT_FALSE (MaterialFile::read (folder.child ("missing.wav")).has_value());
}
} // namespace
} // namespace strumvex::test
