/*
 * Checks that the impulse-response reader returns whole or shortened recordings and leaves its
 * outputs alone when it refuses a file. The helpers make WAV images in memory, and the patching
 * functions then overwrite single header fields to produce malformed ones. Each image is written
 * to a temporary folder and read back by path through the registered formats. Accepted files are
 * compared with the sine formula or with an uncompressed twin, and refused ones with marker values
 * set beforehand.
 */
#include "media/ImpulseFileReader.h"
#include "media/MediaFileReader.h"

#include <gtest/gtest.h>

#include <zstd.h>

#include <cstring>
#include <vector>

namespace strumvex
{
namespace
{
// Owns a directory for the life of a test. The member holder must come first, since folder takes
// its path from it.
struct TempFolder
{
    juce::TemporaryFile holder;
    juce::File folder;
    TempFolder() : folder (holder.getFile())
    {
        folder.createDirectory();
    }
    ~TempFolder() { folder.deleteRecursively(); }
};

juce::MemoryBlock wavBytes (double rate, int channels, int samples, int bits = 16)
{
    juce::MemoryBlock block;
    {
        // The writer takes over this stream and deletes it. The inner scope matters: destroying
        // the writer completes the header and the block, so the block must not be returned before
        // that.
        auto* stream = new juce::MemoryOutputStream (block, false);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, rate, (unsigned) channels, bits, {}, 0));
        juce::AudioBuffer<float> b (channels, samples);
        // Each channel is shifted by 7 samples against the one before, so swapped or duplicated
        // channels would show.
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples; ++i)
                b.setSample (ch, i, 0.5f * std::sin (0.01f * (float) (i + 7 * ch)));
        writer->writeFromAudioSampleBuffer (b, 0, samples);
    }
    return block;
}

juce::File write (const juce::File& folder, const juce::String& name, const void* data, size_t size)
{
    const auto f = folder.getChildFile (name);
    f.replaceWithData (data, size);
    return f;
}

juce::File write (const juce::File& folder, const juce::String& name, const juce::MemoryBlock& block)
{
    return write (folder, name, block.getData(), block.getSize());
}

// Offset of a RIFF chunk's id in a little WAV image (the header our writer makes).
size_t chunkOffset (const juce::MemoryBlock& block, const char* id)
{
    const auto* bytes = static_cast<const char*> (block.getData());
    // The search starts after the 12 bytes of RIFF, size and WAVE and moves byte by byte. That
    // leaves 0 free to mean not found, since no chunk can begin there.
    for (size_t i = 12; i + 4 <= block.getSize(); ++i)
        if (std::memcmp (bytes + i, id, 4) == 0)
            return i;
    return 0;
}

// Stores the value least significant byte first, as RIFF does: 0xFFFFFFF0 becomes F0 FF FF FF. The
// four bytes from `at` must lie inside the block, as nothing checks this.
void putU32 (juce::MemoryBlock& block, size_t at, uint32_t v)
{
    auto* b = static_cast<uint8_t*> (block.getData()) + at;
    b[0] = (uint8_t) v;
    b[1] = (uint8_t) (v >> 8);
    b[2] = (uint8_t) (v >> 16);
    b[3] = (uint8_t) (v >> 24);
}

void putU16 (juce::MemoryBlock& block, size_t at, uint16_t v)
{
    auto* b = static_cast<uint8_t*> (block.getData()) + at;
    b[0] = (uint8_t) v;
    b[1] = (uint8_t) (v >> 8);
}

struct Reader : ::testing::Test
{
    TempFolder temp;
    juce::AudioFormatManager formats;
    Reader() { RegisterMediaFormats (formats); }
};
} // namespace

TEST_F (Reader, ReadsWholeFilesAndCutsLongOnes)
{
    struct Case
    {
        double rate;
        int channels;
        int samples;
        int maxSeconds;
        int expectedLength;
    };
    // The expected length is the smaller of the file's own length and rate times maxSeconds. Two
    // seconds at 48000 Hz stay whole, while 40 seconds at 44100 Hz are cut to 44100 * 30 = 1323000
    // samples.
    const Case cases[] = { { 48000.0, 2, 96000, 30, 96000 },
                           { 44100.0, 1, 44100 * 40, 30, 1323000 },
                           { 44100.0, 1, 44100 * 40, 10, 441000 } };
    for (const auto& c : cases)
    {
        const auto f = write (temp.folder, "ir.wav", wavBytes (c.rate, c.channels, c.samples));
        juce::AudioBuffer<float> buffer;
        int rate = 0;
        ASSERT_TRUE (ReadImpulseFile (formats, f, buffer, c.maxSeconds, rate)) << c.samples;
        EXPECT_EQ (buffer.getNumChannels(), c.channels);
        EXPECT_EQ (buffer.getNumSamples(), c.expectedLength);
        EXPECT_EQ (rate, (int) c.rate);
        // Sample 100 of the first channel is 0.5 * sin (0.01 * 100). The tolerance leaves room for
        // 16-bit rounding, whose step is about 0.00003.
        EXPECT_NEAR (buffer.getSample (0, 100), 0.5f * std::sin (1.0f), 1e-4f);
    }
}

TEST_F (Reader, CompressedFileReadsLikeThePlainOne)
{
    const auto plain = wavBytes (44100.0, 2, 5000);
    // A buffer of ZSTD_compressBound bytes is large enough for the result of a single call,
    // whatever the input.
    std::vector<char> packed (ZSTD_compressBound (plain.getSize()));
    const auto n = ZSTD_compress (packed.data(), packed.size(), plain.getData(), plain.getSize(), 3);
    ASSERT_FALSE (ZSTD_isError (n));
    // The name keeps its .wav ending, so the compression has to be recognised from the content.
    const auto f = write (temp.folder, "packed.wav", packed.data(), n);
    const auto g = write (temp.folder, "plain.wav", plain);
    juce::AudioBuffer<float> a, b;
    int ra = 0, rb = 0;
    ASSERT_TRUE (ReadImpulseFile (formats, f, a, 30, ra));
    ASSERT_TRUE (ReadImpulseFile (formats, g, b, 30, rb));
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    EXPECT_EQ (ra, rb);
    // Compares bit for bit: decompression restores the same WAV bytes, so no tolerance is needed.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * 5000), 0);
}

TEST_F (Reader, RefusesUnusableAndMalformedFilesWithoutTouchingTheBuffer)
{
    std::vector<std::pair<const char*, juce::MemoryBlock>> files;
    files.emplace_back ("100 samples", wavBytes (44100.0, 1, 100, 32));
    // 4000 samples take 8000 bytes, so the file is well over the size limit and the rate is what
    // is left to refuse.
    files.emplace_back ("4000 Hz", wavBytes (4000.0, 1, 4000));
    {
        auto small = wavBytes (44100.0, 1, 400); // 844 bytes: at most 1000
        files.emplace_back ("1000 bytes or fewer", small);
    }
    {
        juce::MemoryBlock text;
        for (int i = 0; i < 3000; ++i)
            text.append ("not audio ", 10);
        files.emplace_back ("not audio", text);
    }
    {
        auto truncated = wavBytes (44100.0, 2, 20000);
        // 1200 bytes still pass the size limit, while the header goes on declaring 20000 frames of
        // 4 bytes each.
        truncated.setSize (1200);
        files.emplace_back ("truncated", truncated);
    }
    {
        auto huge = wavBytes (44100.0, 1, 2000);
        // A chunk's size follows its 4-byte id, hence the + 4. The next line patches the RIFF size
        // at offset 4 to the same value, so both claim almost 4 GB.
        putU32 (huge, chunkOffset (huge, "data") + 4, 0xFFFFFFF0u);
        putU32 (huge, 4, 0xFFFFFFF0u);
        files.emplace_back ("chunk sizes past the end", huge);
    }
    {
        auto channels = wavBytes (44100.0, 1, 2000);
        // In the format chunk, the id, the size and the format tag take 4 + 4 + 2 bytes, which
        // puts the channel count at offset 10 and the sample rate at 12.
        putU16 (channels, chunkOffset (channels, "fmt ") + 10, 60000);
        files.emplace_back ("absurd channel count", channels);
    }
    {
        auto rateless = wavBytes (44100.0, 1, 2000);
        putU32 (rateless, chunkOffset (rateless, "fmt ") + 12, 0xFFFFFFFFu);
        files.emplace_back ("absurd rate", rateless);
    }
    {
        auto zeroRate = wavBytes (44100.0, 1, 2000);
        putU32 (zeroRate, chunkOffset (zeroRate, "fmt ") + 12, 0);
        files.emplace_back ("zero rate", zeroRate);
    }
    {
        // A zstd frame that declares more than the cap.
        const auto plain = wavBytes (44100.0, 1, 2000);
        ZSTD_CCtx* cctx = ZSTD_createCCtx();
        // The pledged size, 2 to the 31st or 2 GB, is written into the frame header, although only
        // a few kilobytes follow.
        ZSTD_CCtx_setPledgedSrcSize (cctx, (unsigned long long) 1 << 31);
        std::vector<char> out (1 << 16);
        ZSTD_outBuffer o { out.data(), out.size(), 0 };
        ZSTD_inBuffer in { plain.getData(), plain.getSize(), 0 };
        // Flushes instead of ending the frame: zstd reports an error when a frame ends with fewer
        // bytes than pledged. The header and the first block are already in the output by then.
        ZSTD_compressStream2 (cctx, &o, &in, ZSTD_e_flush);
        ZSTD_freeCCtx (cctx);
        juce::MemoryBlock declared (out.data(), o.pos);
        files.emplace_back ("declared size over the cap", declared);
    }

    for (const auto& [what, bytes] : files)
    {
        const auto f = write (temp.folder, "x.wav", bytes);
        // The three samples, the 0.25 and the rate of 12345 are markers. A reader that resized,
        // cleared or filled its outputs before refusing would change at least one of them.
        juce::AudioBuffer<float> buffer (1, 3);
        buffer.clear();
        buffer.setSample (0, 1, 0.25f);
        int rate = 12345;
        EXPECT_FALSE (ReadImpulseFile (formats, f, buffer, 30, rate)) << what;
        EXPECT_EQ (rate, 12345) << what;
        EXPECT_EQ (buffer.getNumSamples(), 3) << what;
        EXPECT_EQ (buffer.getSample (0, 1), 0.25f) << what;
    }

    juce::AudioBuffer<float> buffer;
    int rate = 0;
    EXPECT_FALSE (ReadImpulseFile (formats, temp.folder.getChildFile ("missing.wav"), buffer, 30, rate));
}
} // namespace strumvex
