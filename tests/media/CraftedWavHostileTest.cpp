// Hostile and unusual WAV, RF64, BW64, WAVE64 and AIFF images through the media reader's entry
// points and the impulse-response reader: each ends in a correct read or a refusal that says why,
// within a second.
#include "media/AudioFileChunks.h"
#include "media/ImpulseFileReader.h"
#include "media/MediaFileReader.h"
#include "settings/ByteBuffer.h"

#include "common/CraftedAudioFiles.h"
#include "common/HostileInput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace strumvex
{
namespace
{
// Applies to one image at a time, so a single slow case fails under its own name instead of using
// up a budget shared by the whole table.
constexpr double kOpenDeadlineSeconds = 1.0;

// What a child reports: the reader's samples all match, or the file was refused with a reason.
constexpr int kReadCorrectly = 1;
constexpr int kRefusedWithReason = 2;
// Covers a null reader without a matching reason, a reader of the wrong shape, a failed read and a
// sample that differs.
constexpr int kWrong = 3;

// One image and its expected outcome. The value of frames also selects the branch: above 0 the
// image must read as that many mono samples, and at 0 it must be refused with a text that contains
// refusal. A new refusal case needs its fragment, because an empty one is found in every text and
// would accept any reason.
struct Case
{
    const char* name;
    std::string bytes;
    int frames;               // samples a correct read gives; 0 for a refusal
    const char* refusal = ""; // a part of the refusal's text
};

// The table shared by the three tests that open an image from bytes, from a file and in place. It
// is built anew on each call, so a test may use its entries freely.
std::vector<Case> cases()
{
    using namespace test;
    // The format chunk comes after the samples here, so a reader that expects it before the data
    // chunk cannot interpret them on a single forward pass.
    const std::string formatLast = Riff (WavChunk ("data", Pcm16Frames (600)) + WavChunk ("LIST", "INFOxxxx") + WavChunk ("fmt ", WavFormat()));
    return {
        { "rf64 with a LIST chunk past the end", Rf64WithListPastTheEnd(), 500 },
        { "rf64 with deeply nested iXML", Rf64WithNestedIxml(), 500 },
        { "rf64 with a cue chunk asking 4 GB", Rf64WithHugeCue(), 100 },
        { "rf64 with 1 MB of labels", Rf64WithLabels (1 << 20), 500 },
        { "wav with a LIST chunk past the end", WavWithListPastTheEnd(), 480 },
        { "wav with deeply nested iXML", WavWithNestedIxml(), 500 },
        { "bw64", Rf64 (WavFormat(), Pcm16Frames (600), WavChunk ("JUNK", "jj"), "BW64"), 600 },
        { "wav with its format chunk last", formatLast, 600 },
        { "aifc", Aiff (600, 16, "NONE"), 600 },
        { "aiff", Aiff (600), 600 },
        { "wav at 2147483647 Hz", PlainWav (4000, 2147483647u), 0, "sample rate of 2147483647 Hz" },
        { "wav at 4000 Hz", PlainWav (4000, 4000), 0, "sample rate" },
        { "12-bit wav", PlainWav (600, 44100, 12), 0, "12 bits wide" },
        { "12-bit aiff", Aiff (600, 12), 0, "12 bits wide" },
        { "64-bit float wav", Riff (WavChunk ("fmt ", WavFormat (1, 44100, 64, 3)) + WavChunk ("data", Pcm16Frames (800))), 0, "64 bits" },
        { "ADPCM wav", Riff (WavChunk ("fmt ", WavFormat (1, 44100, 4, 2)) + WavChunk ("data", Pcm16Frames (800))), 0, "format 2" },
        { "aifc compressed", Aiff (600, 16, "ima4"), 0, "\"ima4\"" },
        { "wave64", Wave64(), 0, "WAVE64" },
        { "rf64 without its size chunk", "RF64" + Le (0xFFFFFFFFu, 4) + "WAVE" + WavChunk ("fmt ", WavFormat()) + WavChunk ("data", Pcm16Frames (600)), 0, "size chunk" },
        { "wav without data", Riff (WavChunk ("fmt ", WavFormat()) + WavChunk ("LIST", std::string (1200, 'x'))), 0, "no data chunk" },
        { "wav with two data chunks", Riff (WavChunk ("fmt ", WavFormat()) + WavChunk ("data", Pcm16Frames (300)) + WavChunk ("data", Pcm16Frames (300))), 0, "two data" },
        { "wav with 65 channels", PlainWav (20, 44100, 16, 65), 0, "65 channels" },
    };
}

// Turns a reader and its refusal text into one of the three codes. The null check comes first
// because the later steps dereference the reader.
int judge (juce::AudioFormatReader* reader, const std::string& refusal, const Case& c)
{
    // A null reader alone is not enough: the case must expect a refusal, the text must not be
    // empty, and it must contain the case's fragment. A refusal for another reason therefore
    // counts as wrong.
    if (reader == nullptr)
        return c.frames == 0 && ! refusal.empty() && refusal.find (c.refusal) != std::string::npos ? kRefusedWithReason : kWrong;
    // The crafted readable images are all mono, and even those with LIST, iXML, cue or label
    // chunks must arrive without metadata. If a refusal case yields a reader, no path from here
    // returns kRefusedWithReason, so the case fails.
    if (reader->lengthInSamples != c.frames || reader->numChannels != 1 || reader->metadataValues.size() != 0)
        return kWrong;
    juce::AudioBuffer<float> out (1, c.frames);
    if (! reader->read (&out, 0, c.frames, 0, true, false))
        return kWrong;
    // Exact comparison works because dividing a 16-bit integer by 32768, a power of two, loses
    // nothing in a float: 16384 gives exactly 0.5.
    for (int i = 0; i < c.frames; ++i)
        if (out.getSample (0, i) != test::CraftedSample (i) / 32768.0f)
            return kWrong;
    return kReadCorrectly;
}

struct CraftedWav : ::testing::Test
{
    juce::TemporaryFile holder;
    // Takes its path from holder, so holder must stay declared above it. TemporaryFile only picks
    // a free name; the constructor turns it into a directory.
    juce::File folder { holder.getFile() };
    juce::AudioFormatManager formats;

    CraftedWav()
    {
        folder.createDirectory();
        RegisterMediaFormats (formats);
    }
    // Runs before the members are destroyed, so the directory and its contents are gone by the
    // time holder cleans up the same path.
    ~CraftedWav() override { folder.deleteRecursively(); }

    // Writing under a name used before replaces the old content, which lets the loops reuse one
    // file name for every case.
    juce::File put (const char* name, const std::string& bytes)
    {
        const auto f = folder.getChildFile (name);
        f.replaceWithData (bytes.data(), bytes.size());
        return f;
    }
};

TEST_F (CraftedWav, FromBytesEachReadsCorrectlyOrIsRefusedWithItsReason)
{
    for (const auto& c : cases())
    {
        // The lambda hands back a plain code and the expectation stays outside, since the result
        // has to travel from the child as a number.
        const int outcome = test::FinishesWithin (kOpenDeadlineSeconds, [&] {
            ByteBuffer bytes;
            bytes.WriteBytes (c.bytes.data(), (int) c.bytes.size());
            std::string refusal;
            const auto reader = CreateReaderFromBytes (formats, bytes, &refusal);
            return judge (reader.get(), refusal, c);
        });
        EXPECT_EQ (outcome, c.frames > 0 ? kReadCorrectly : kRefusedWithReason) << c.name;
    }
}

TEST_F (CraftedWav, FromFileEachReadsCorrectlyOrIsRefusedWithItsReason)
{
    for (const auto& c : cases())
    {
        // Files of 1000 bytes or fewer give no reader whatever they contain, so small images would
        // fail here for their size. They are still covered by the two tests that work on bytes.
        if (c.bytes.size() <= 1000)
            continue;
        const auto file = put ("crafted.wav", c.bytes);
        const int outcome = test::FinishesWithin (kOpenDeadlineSeconds, [&] {
            std::string refusal;
            const auto reader = CreateReaderFromFile (formats, file.getFullPathName().toStdString(), &refusal);
            return judge (reader.get(), refusal, c);
        });
        EXPECT_EQ (outcome, c.frames > 0 ? kReadCorrectly : kRefusedWithReason) << c.name;
    }
}

TEST_F (CraftedWav, OverBytesCutsTheImageInPlace)
{
    // The looper's import keeps the bytes: the image it reads is the audio alone, at the front.
    for (const auto& c : cases())
    {
        // A writable copy, because the image is rewritten in place. It is declared before the
        // reader, which reads from this memory, and so is destroyed after it.
        std::string bytes = c.bytes;
        std::string refusal;
        const auto reader = CreateReaderOverBytes (formats, reinterpret_cast<uint8_t*> (bytes.data()), bytes.size(), &refusal);
        EXPECT_EQ (judge (reader.get(), refusal, c), c.frames > 0 ? kReadCorrectly : kRefusedWithReason) << c.name;
    }
}

TEST_F (CraftedWav, ImpulseResponsesWithHostileMetadataReadTheirSamples)
{
    for (const auto& bytes : { test::Rf64WithListPastTheEnd(), test::Rf64WithNestedIxml(), test::Rf64WithLabels (1 << 20),
                               test::WavWithListPastTheEnd() })
    {
        const auto file = put ("room.wav", bytes);
        const int outcome = test::FinishesWithin (kOpenDeadlineSeconds, [&] {
            juce::AudioBuffer<float> buffer;
            int rate = 0;
            // The shortest of these images holds 480 frames and the others 500, so this bound fits
            // them all and guarantees that sample 300 exists. The limit of 10 seconds cuts none of
            // them.
            if (! ReadImpulseFile (formats, file, buffer, 10, rate) || rate != 44100 || buffer.getNumSamples() < 480)
                return kWrong;
            return buffer.getSample (0, 300) == test::CraftedSample (300) / 32768.0f ? kReadCorrectly : kWrong;
        });
        EXPECT_EQ (outcome, kReadCorrectly) << bytes.size();
    }
    // The sample rate and bit width refusals must also hold on the impulse-response path, which
    // reports them by returning false.
    juce::AudioBuffer<float> buffer;
    int rate = 0;
    EXPECT_FALSE (ReadImpulseFile (formats, put ("fast.wav", test::PlainWav (4000, 2147483647u)), buffer, 10, rate));
    EXPECT_FALSE (ReadImpulseFile (formats, put ("twelve.wav", test::PlainWav (4000, 44100, 12)), buffer, 10, rate));
}

TEST_F (CraftedWav, CompressedMediaFileOverTheLimitIsRefusedBeforeItIsDecoded)
{
    // 185 KB that inflate to 992 MB.
    const auto packed = test::ZeroRunXzStream (496);
    ASSERT_FALSE (packed.empty());
    const auto file = put ("bomb.wav.xz", packed);
    const auto run = test::PeakResidentGrowth ([&]() -> int64_t {
        std::string refusal;
        const auto reader = CreateReaderFromFile (formats, file.getFullPathName().toStdString(), &refusal);
        // Needs both a null reader and a reason, so a silent failure to open the file gives 0 and
        // fails the test.
        return reader == nullptr && ! refusal.empty() ? 1 : 0;
    });
    EXPECT_EQ (run.result, 1);
    // A negative growth would slip under the upper bound below, so it is ruled out first.
    ASSERT_GE (run.peakGrowth, 0);
    // 100 << 20 is 104,857,600 bytes, roughly a tenth of what the decoded stream would occupy.
    // Decoding first and refusing afterwards would exceed it.
    EXPECT_LT (run.peakGrowth, int64_t (100) << 20);
}

// A path with no file gives a null reader and leaves the text empty, so a caller can tell it from
// a file that was found and turned down.
TEST_F (CraftedWav, MissingFileIsNoRefusal)
{
    std::string refusal;
    EXPECT_EQ (CreateReaderFromFile (formats, folder.getChildFile ("missing.wav").getFullPathName().toStdString(), &refusal), nullptr);
    EXPECT_TRUE (refusal.empty());
}

TEST_F (CraftedWav, TheWalkGivesPlainRiffWithTheAudioChunksOnly)
{
    using namespace test;
    const auto audio = Pcm16Frames (600);
    // The one form that each image below must be reduced to: the format chunk first, then the data
    // chunk, with nothing else and with sizes that match.
    const auto expected = Riff (WavChunk ("fmt ", WavFormat()) + WavChunk ("data", audio));
    // These cover a 64-bit container with extra metadata, the BW64 spelling, a RIFF with its
    // chunks out of order, and the expected form itself, which must pass through unchanged.
    for (const auto& image : { Rf64 (WavFormat(), audio, NestedIxml (10)), Rf64 (WavFormat(), audio, {}, "BW64"),
                               Riff (WavChunk ("LIST", "INFO") + WavChunk ("data", audio) + WavChunk ("fmt ", WavFormat())), expected })
    {
        std::string bytes = image;
        // Goes in as the length of the image and comes back as the length of the rewritten one.
        size_t size = bytes.size();
        EXPECT_EQ (StripAudioFileMetadata (reinterpret_cast<uint8_t*> (bytes.data()), size), "");
        // The result lies at the front of the buffer, so the bytes beyond the returned size are
        // dropped before comparing.
        bytes.resize (size);
        EXPECT_EQ (bytes, expected);
    }
    // Bytes that are no such image are left alone.
    for (const std::string& other : { std::string ("RIFF\x10\0\0\0AVI LIST", 16), std::string ("fLaC"), std::string (2000, '\xFF') })
    {
        std::string bytes = other;
        size_t size = bytes.size();
        // An empty text is returned here as well, so it means only that nothing was refused, not
        // that the bytes were rewritten.
        EXPECT_EQ (StripAudioFileMetadata (reinterpret_cast<uint8_t*> (bytes.data()), size), "");
        EXPECT_EQ (std::string (bytes.data(), size), other);
    }
}
} // namespace
} // namespace strumvex
