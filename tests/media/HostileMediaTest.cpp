/*
 * Feeds the media reader and the impulse-response reader with extreme AIFF, xz and MP3 input and
 * checks the samples, the metadata and the memory used. The helpers build an AIFF image byte by
 * byte from a sample formula, so a test can compare decoded values with the same formula. The
 * fixture registers the formats and owns a temporary folder. The AIFF and xz tests write their
 * image there and open it by path, while the MP3 test passes its bytes from memory.
 */
#include "media/ImpulseFileReader.h"
#include "media/MediaFileReader.h"
#include "media/Mpg123AudioFormat.h"
#include "settings/ByteBuffer.h"

#include "common/HostileInput.h"
#include "common/Mp3Frames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace strumvex
{
namespace
{
// Writes the lowest `bytes` bytes of v, most significant first, as AIFF stores its numbers: 18 in
// four bytes becomes 00 00 00 12. Higher bits are dropped.
void appendBE (std::string& s, uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        s.push_back (char ((v >> (8 * i)) & 0xFF));
}

// Stays between -15000 and 14999, so the cast to 16 bits loses nothing. For i = 200, 195400 %
// 30000 is 15400, which gives 400.
int16_t hostileSample (int i) { return (int16_t) ((i * 977) % 30000 - 15000); }

// A mono 16-bit 44.1 kHz AIFF followed by `count` chunks of the given kind, each declaring 65535
// entries in two bytes: with 4 samples and 100 chunks, 1,062 bytes.
std::string aiffWithMetadata (int samples, const char* kind, int count, int channels = 1, int bits = 16)
{
    std::string body = "AIFF";
    body += "COMM";
    // The 18 bytes are the channel count (2), frame count (4), bit width (2) and sample rate (10).
    appendBE (body, 18, 4);
    appendBE (body, (uint32_t) channels, 2);
    appendBE (body, (uint32_t) samples, 4);
    appendBE (body, (uint32_t) bits, 2);
    // The explicit length is needed because the literal contains zero bytes, at which the plain
    // constructor would stop. The exponent 0x400E stands for 2 to the 15th, which makes the
    // leading mantissa bits 0xAC44 read as 44100.
    body += std::string ("\x40\x0E\xAC\x44\0\0\0\0\0\0", 10); // 44100 as an 80-bit float
    body += "SSND";
    // The size always describes mono 16-bit samples, whatever channels and bits say. With other
    // values the header promises a frame layout that this data does not fill.
    appendBE (body, (uint32_t) (8 + 2 * samples), 4);
    appendBE (body, 0, 8);
    for (int i = 0; i < samples; ++i)
        appendBE (body, (uint16_t) hostileSample (i), 2);
    for (int i = 0; i < count; ++i)
    {
        // Each extra chunk takes 10 bytes: the id, a size of 2, and a count of 65535 with no
        // entries behind it.
        body += kind;
        appendBE (body, 2, 4);
        body += "\xFF\xFF";
    }
    std::string file = "FORM";
    // The size leaves out the 8 bytes of the id and of the size itself.
    appendBE (file, (uint32_t) body.size(), 4);
    return file + body;
}

struct HostileMedia : ::testing::Test
{
    juce::TemporaryFile holder;
    juce::File folder { holder.getFile() };
    juce::AudioFormatManager formats;

    HostileMedia()
    {
        folder.createDirectory();
        RegisterMediaFormats (formats);
    }
    ~HostileMedia() override { folder.deleteRecursively(); }

    juce::File put (const char* name, const std::string& bytes)
    {
        const auto f = folder.getChildFile (name);
        f.replaceWithData (bytes.data(), bytes.size());
        return f;
    }
};

TEST_F (HostileMedia, AiffWithThousandsOfDeclaredCommentsOrMarkersReadsWithoutMetadata)
{
    // Guards the premise that the image is over the 1000 bytes below which no reader is made. The
    // sum is 12 for the form header, 26 for COMM, 24 for SSND with 4 samples, and 100 times 10.
    ASSERT_EQ (aiffWithMetadata (4, "COMT", 100).size(), 1062u);
    // Files are recognised by content: the same bytes named ".wav" reach the same reader.
    for (const char* name : { "comments.aif", "comments.wav", "markers.aif", "markers.wav" })
    {
        const auto kind = std::strncmp (name, "comments", 8) == 0 ? "COMT" : "MARK";
        const auto file = put (name, aiffWithMetadata (4, kind, 100));
        const auto reader = CreateReaderFromFile (formats, file.getFullPathName().toStdString());
        ASSERT_NE (reader, nullptr) << name;
        EXPECT_EQ (reader->getFormatName(), "AIFF file");
        EXPECT_EQ (reader->metadataValues.size(), 0) << name;
        ASSERT_EQ (reader->lengthInSamples, 4);
        juce::AudioBuffer<float> out (1, 4);
        ASSERT_TRUE (reader->read (&out, 0, 4, 0, true, false));
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ (out.getSample (0, i), hostileSample (i) / 32768.0f) << name;
    }
}

TEST_F (HostileMedia, FramesTooLargeForJuceReadersGiveNoReader)
{
    // JUCE's AIFF and WAV readers would loop for ever on one read of these, or divide by zero.
    for (const auto& [channels, bits] : { std::pair { 2000, 24 }, std::pair { 1, 50000 }, std::pair { 65, 16 }, std::pair { 2, 0 } })
    {
        // With 600 samples the image has 1,254 bytes, so it is above the size limit and the
        // refusal has to come from the channel count or the bit width.
        const auto file = put ("wide.aif", aiffWithMetadata (600, "COMT", 0, channels, bits));
        EXPECT_EQ (CreateReaderFromFile (formats, file.getFullPathName().toStdString()), nullptr) << channels << " " << bits;
    }
    // The accepted side of the boundary: 64 channels open, while 65 at the same width are refused
    // above.
    const auto file = put ("narrow.aif", aiffWithMetadata (600, "COMT", 0, 64, 16));
    EXPECT_NE (CreateReaderFromFile (formats, file.getFullPathName().toStdString()), nullptr);
}

TEST_F (HostileMedia, ImpulseResponseNamedWavWithDeclaredCommentsReadsItsSamples)
{
    const auto file = put ("room.wav", aiffWithMetadata (256, "COMT", 100));
    juce::AudioBuffer<float> buffer;
    int rate = 0;
    ASSERT_TRUE (ReadImpulseFile (formats, file, buffer, 10, rate));
    EXPECT_EQ (rate, 44100);
    ASSERT_EQ (buffer.getNumSamples(), 256);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 200), hostileSample (200) / 32768.0f);
}

TEST_F (HostileMedia, CompressedImpulseResponseOverTheLimitIsRefusedBeforeItIsDecoded)
{
    // 191 KB that hold a gigabyte of zeros.
    const auto packed = test::ZeroRunXzStream (512);
    ASSERT_FALSE (packed.empty());
    // Keeps the premise that the file itself is small, so its size on disk cannot be what gets it
    // refused.
    ASSERT_LT (packed.size(), 200u * 1024);
    const auto file = put ("bomb.wav.xz", packed);
    const auto run = test::PeakResidentGrowth ([&]() -> int64_t {
        juce::AudioBuffer<float> buffer;
        int rate = 0;
        return ReadImpulseFile (formats, file, buffer, 30, rate) ? 1 : 0;
    });
    EXPECT_EQ (run.result, 0);
    ASSERT_GE (run.peakGrowth, 0);
    // Holding the decoded gigabyte would go far beyond these 100 MB, so the refusal has to come
    // before the decoding.
    EXPECT_LT (run.peakGrowth, int64_t (100) << 20);
}

// JUCE's own decoder indexes past the end of its 576-value spectrum on the arbitrary frames of seed 1.
TEST_F (HostileMedia, Mp3IsDecodedByTheLibraryReaderAndArbitraryFramesReadCleanly)
{
    EXPECT_NE (dynamic_cast<Mpg123AudioFormat*> (formats.findFormatForFileExtension (".mp3")), nullptr);
    for (uint32_t seed : { 1u, 2u, 3u, 4u })
    {
        ByteBuffer bytes;
        const auto mp3 = test::ArbitraryMp3Frames (40, seed);
        bytes.WriteBytes (mp3.data(), (int) mp3.size());
        const auto reader = CreateReaderFromBytes (formats, bytes);
        ASSERT_NE (reader, nullptr) << seed;
        EXPECT_EQ (reader->getFormatName(), "MP3 file");
        EXPECT_EQ (reader->sampleRate, 44100.0);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_GT (reader->lengthInSamples, 0);
        // Asks for 100 samples beyond the end as well, so the read also crosses the end of the
        // stream.
        const int n = (int) reader->lengthInSamples + 100;
        juce::AudioBuffer<float> out (2, n);
        ASSERT_TRUE (reader->read (&out, 0, n, 0, true, true));
        // Reading again from the middle gives the same samples.
        juce::AudioBuffer<float> again (2, 1000);
        // Jumps back after the whole stream has been read, so the decoder has to seek and rebuild
        // its state. An MP3 frame depends on those before it, and a careless seek would change the
        // first samples after the jump.
        ASSERT_TRUE (reader->read (&again, 0, 1000, 5000, true, true));
        // Compares every 37th sample of the right channel, 28 in all, the last being 5999 of the
        // full read.
        for (int i = 0; i < 1000; i += 37)
            EXPECT_NEAR (again.getSample (1, i), out.getSample (1, 5000 + i), 1e-4f) << seed;
    }
}
} // namespace
} // namespace strumvex
