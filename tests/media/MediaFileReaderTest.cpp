/*
 * Checks when the media reader opens a file by path: the size limit, independence from the file
 * after opening, and paths or contents that give no reader. A generated sine WAV serves as input,
 * written whole or cut to a chosen length. The fixture registers the formats and creates a
 * temporary folder before each test, and removes the folder afterwards.
 */
#include "media/MediaFileReader.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
juce::MemoryBlock wavOf (int samples)
{
    juce::MemoryBlock block;
    {
        // The writer below owns this stream. The block is complete only once the inner scope has
        // destroyed the writer, so it is returned after that.
        auto* stream = new juce::MemoryOutputStream (block, false);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, 44100.0, 1, 16, {}, 0));
        juce::AudioBuffer<float> b (1, samples);
        for (int i = 0; i < samples; ++i)
            b.setSample (0, i, 0.25f * std::sin (0.05f * (float) i));
        writer->writeFromAudioSampleBuffer (b, 0, samples);
    }
    return block;
}

class MediaFileReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterMediaFormats (formats);
        folder.createDirectory();
    }
    void TearDown() override { folder.deleteRecursively(); }

    // Writes the first `size` bytes, which must not exceed the block. The header is left as it
    // was, so a cut file still declares the full length.
    juce::File writeCut (const char* name, const juce::MemoryBlock& bytes, size_t size)
    {
        const auto f = folder.getChildFile (name);
        f.replaceWithData (bytes.getData(), size);
        return f;
    }

    juce::AudioFormatManager formats;
    juce::TemporaryFile holder;
    juce::File folder { holder.getFile() };
};

TEST_F (MediaFileReaderTest, FilesOfAtMostThousandBytesGiveNoReader)
{
    const auto wav = wavOf (2000);
    // Makes sure that both cuts below stay inside the image.
    ASSERT_GT (wav.getSize(), 1001u);
    const auto small = writeCut ("small.wav", wav, 1000);
    // One byte more than the refused file. It opens even though its header declares far more audio
    // than the file holds.
    const auto enough = writeCut ("enough.wav", wav, 1001);
    EXPECT_EQ (CreateReaderFromFile (formats, small.getFullPathName().toStdString()), nullptr);
    EXPECT_NE (CreateReaderFromFile (formats, enough.getFullPathName().toStdString()), nullptr);
}

TEST_F (MediaFileReaderTest, ReadsTheWholeFileAndOutlivesIt)
{
    const auto wav = wavOf (3000);
    const auto file = writeCut ("tone.wav", wav, wav.getSize());
    auto reader = CreateReaderFromFile (formats, file.getFullPathName().toStdString());
    ASSERT_NE (reader, nullptr);
    // Deleting the file before the first read proves that the reader does not go back to the disk
    // for its samples.
    ASSERT_TRUE (file.deleteFile());
    EXPECT_EQ (reader->lengthInSamples, 3000);
    juce::AudioBuffer<float> out (1, 3000);
    ASSERT_TRUE (reader->read (&out, 0, 3000, 0, true, false));
    // Sample 100 is 0.25 * sin (0.05 * 100), about -0.24.
    EXPECT_NEAR (out.getSample (0, 100), 0.25f * std::sin (5.0f), 1e-3f);
}

TEST_F (MediaFileReaderTest, MissingUnknownAndFolderGiveNoReader)
{
    // 4000 zero bytes are above the size limit, so it is the content that must be turned down,
    // despite the .wav name.
    const auto text = writeCut ("notes.wav", juce::MemoryBlock (4000, true), 4000);
    EXPECT_EQ (CreateReaderFromFile (formats, folder.getChildFile ("missing.wav").getFullPathName().toStdString()), nullptr);
    EXPECT_EQ (CreateReaderFromFile (formats, text.getFullPathName().toStdString()), nullptr);
    EXPECT_EQ (CreateReaderFromFile (formats, folder.getFullPathName().toStdString()), nullptr);
}
} // namespace
} // namespace strumvex
