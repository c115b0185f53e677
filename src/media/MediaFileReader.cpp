#include "media/MediaFileReader.h"

#include "media/AudioFileChunks.h"
#include "media/Mpg123AudioFormat.h"
#include "settings/AppDataFolder.h"
#include "settings/ByteBuffer.h"

#include <algorithm>
#include <utility>

namespace strumvex
{
namespace
{
// Holds the loaded bytes for the stream built over them: a base, so it is made first.
struct OwnedBytes
{
    explicit OwnedBytes (ByteBuffer& from)
    {
        std::swap (bytes.data, from.data);
        std::swap (bytes.size, from.size);
        std::swap (bytes.capacity, from.capacity);
        from.size = 0;
        size_t kept = (size_t) std::max (bytes.size, 0);
        StripAudioFileMetadata (bytes.data, kept);
        bytes.size = (int32_t) kept;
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

std::unique_ptr<juce::AudioFormatReader> usable (juce::AudioFormatReader* made)
{
    std::unique_ptr<juce::AudioFormatReader> reader (made);
    if (reader != nullptr && ! HasReadableFrames (*reader))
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
                                                               const std::string& path, int64_t maxContent)
{
    ByteBuffer bytes;
    if (! LoadAppDataFile (path, bytes, maxContent).empty() || bytes.size <= 1000)
        return nullptr;
    return CreateReaderFromBytes (formats, bytes);
}

std::unique_ptr<juce::AudioFormatReader> CreateReaderFromBytes (juce::AudioFormatManager& formats, ByteBuffer& bytes)
{
    return usable (formats.createReaderFor (std::make_unique<OwnedBytesStream> (bytes)));
}

std::unique_ptr<juce::AudioFormatReader> CreateReaderOverBytes (juce::AudioFormatManager& formats, uint8_t* data,
                                                                size_t size)
{
    StripAudioFileMetadata (data, size);
    return usable (formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (data, size, false)));
}
} // namespace strumvex
