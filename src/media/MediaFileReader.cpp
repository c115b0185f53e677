#include "media/MediaFileReader.h"

#include "media/AudioFileChunks.h"
#include "media/Mpg123AudioFormat.h"
#include "settings/AppDataFolder.h"
#include "settings/ByteBuffer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace strumvex
{
namespace
{
// Holds the loaded bytes for the stream built over them (already cut to their audio chunks): a
// base, so it is made first.
struct OwnedBytes
{
    explicit OwnedBytes (ByteBuffer& from)
    {
        std::swap (bytes.data, from.data);
        std::swap (bytes.size, from.size);
        std::swap (bytes.capacity, from.capacity);
        from.size = 0;
    }
    ByteBuffer bytes;
};

class OwnedBytesStream : private OwnedBytes, public juce::MemoryInputStream
{
public:
    explicit OwnedBytesStream (ByteBuffer& from)
        : OwnedBytes (from), juce::MemoryInputStream (bytes.data, (size_t) bytes.size, false)
    {
    }
};

// JUCE's WAV and AIFF readers copy whole frames through a 5760-byte scratch block: a frame larger
// than that (thousands of channels, or an absurd sample width) is never read and the read never ends,
// and an AIFF frame of no bytes divides by zero. 1 to 64 channels of 8 to 64 bits stay within it.
constexpr unsigned int kMaxReaderChannels = 64;
constexpr unsigned int kMinReaderBits = 8;
constexpr unsigned int kMaxReaderBits = 64;

// A rate as a whole number of hertz, for a message (any double a reader holds).
std::string wholeHertz (double rate)
{
    constexpr double kLargestShown = 1.0e15;
    return std::isfinite (rate) && std::abs (rate) < kLargestShown ? std::to_string ((long long) rate) : std::string ("?");
}

void tell (std::string* refusal, std::string text)
{
    if (refusal != nullptr)
        *refusal = std::move (text);
}

std::unique_ptr<juce::AudioFormatReader> usable (juce::AudioFormatReader* made, std::string* refusal)
{
    std::unique_ptr<juce::AudioFormatReader> reader (made);
    if (reader == nullptr)
        tell (refusal, "no audio format reads it");
    else if (reader->numChannels < 1 || reader->numChannels > kMaxReaderChannels)
        tell (refusal, "it has " + std::to_string (reader->numChannels) + " channels (1 to "
                           + std::to_string (kMaxReaderChannels) + " are read)");
    else if (reader->lengthInSamples < 0)
        tell (refusal, "it declares a negative length");
    else if (! HasReadableFrames (*reader))
        tell (refusal, "its samples are " + std::to_string (reader->bitsPerSample) + " bits wide");
    else if (! (reader->sampleRate >= kMinReaderRate && reader->sampleRate <= kMaxReaderRate))
        tell (refusal, "its sample rate of " + wholeHertz (reader->sampleRate) + " Hz lies outside 8000 to 768000 Hz");
    else
        return reader;
    reader.reset();
    return reader;
}
} // namespace

bool HasReadableFrames (const juce::AudioFormatReader& reader)
{
    return reader.numChannels >= 1 && reader.numChannels <= kMaxReaderChannels && reader.bitsPerSample >= kMinReaderBits
           && reader.bitsPerSample <= kMaxReaderBits && reader.lengthInSamples >= 0;
}

void RegisterMediaFormats (juce::AudioFormatManager& formats)
{
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
#if JUCE_USE_FLAC
    formats.registerFormat (new juce::FlacAudioFormat(), false);
#endif
#if JUCE_USE_OGGVORBIS
    formats.registerFormat (new juce::OggVorbisAudioFormat(), false);
#endif
    formats.registerFormat (new Mpg123AudioFormat(), false);
}

std::unique_ptr<juce::AudioFormatReader> CreateReaderFromFile (juce::AudioFormatManager& formats,
                                                               const std::string& path, std::string* refusal,
                                                               int64_t maxContent)
{
    ByteBuffer bytes;
    const auto error = LoadAppDataFile (path, bytes, maxContent);
    if (! error.empty())
    {
        // A missing file is no refusal: nothing is there to refuse.
        if (error.rfind ("File does not exist", 0) != 0)
            tell (refusal, "it could not be loaded (" + error + ")");
        return nullptr;
    }
    if (bytes.size <= 1000)
    {
        tell (refusal, "it holds 1000 bytes or fewer");
        return nullptr;
    }
    return CreateReaderFromBytes (formats, bytes, refusal);
}

std::unique_ptr<juce::AudioFormatReader> CreateReaderFromBytes (juce::AudioFormatManager& formats, ByteBuffer& bytes,
                                                                std::string* refusal)
{
    size_t kept = (size_t) std::max (bytes.size, 0);
    auto walk = StripAudioFileMetadata (bytes.data, kept);
    if (! walk.empty())
    {
        bytes.size = 0;
        tell (refusal, std::move (walk));
        return nullptr;
    }
    bytes.size = (int32_t) kept;
    return usable (formats.createReaderFor (std::make_unique<OwnedBytesStream> (bytes)), refusal);
}

std::unique_ptr<juce::AudioFormatReader> CreateReaderOverBytes (juce::AudioFormatManager& formats, uint8_t* data,
                                                                size_t size, std::string* refusal)
{
    auto walk = StripAudioFileMetadata (data, size);
    if (! walk.empty())
    {
        tell (refusal, std::move (walk));
        return nullptr;
    }
    return usable (formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (data, size, false)), refusal);
}
} // namespace strumvex
