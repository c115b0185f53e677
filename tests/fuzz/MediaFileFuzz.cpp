// Reading an audio file for the media players, impulse responses, the sampler, the looper's import
// and the recordings played as the input: the chunk walk that cuts WAV and AIFF images to their
// audio, then the readers of every format the program registers (WAV, AIFF, FLAC, Ogg Vorbis, MP3
// through libmpg123), reading from the start and again from the middle as a player does. JUCE's readers are compiled with the sanitizers here.
#include "media/AudioFileChunks.h"
#include "media/MediaFileReader.h"
#include "settings/ByteBuffer.h"

#include "fuzz/FuzzCheck.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
juce::AudioFormatManager& mediaFormats()
{
    static juce::AudioFormatManager formats;
    static const bool registered = [] {
        strumvex::RegisterMediaFormats (formats);
        return true;
    }();
    (void) registered;
    return formats;
}

// The recordings played as the input: WAV alone, read whole.
juce::AudioFormatManager& recordingFormats()
{
    static juce::AudioFormatManager formats;
    static const bool registered = [] {
        formats.registerFormat (new juce::WavAudioFormat(), true);
        return true;
    }();
    (void) registered;
    return formats;
}

// Samples read per pass: enough to cross a few blocks and frames of every format.
constexpr int kReadLength = 4096;
// The longest recording read whole here.
constexpr juce::int64 kMaxRecordingSamples = 1 << 16;
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The walk alone: it only ever shortens the bytes, and a second walk changes nothing.
    std::vector<uint8_t> copy (data, data + size);
    size_t kept = size;
    strumvex::StripAudioFileMetadata (copy.data(), kept);
    FUZZ_CHECK (kept <= size);
    std::vector<uint8_t> again (copy.begin(), copy.begin() + (std::ptrdiff_t) kept);
    size_t keptAgain = kept;
    strumvex::StripAudioFileMetadata (again.data(), keptAgain);
    FUZZ_CHECK (keptAgain == kept && std::equal (again.begin(), again.end(), copy.begin()));

    // As a recording played as the input: a refusal gives its reason, a reader is read whole.
    {
        strumvex::ByteBuffer recording;
        recording.WriteBytes (data, (int) size);
        std::string refusal;
        const auto reader = strumvex::CreateReaderFromBytes (recordingFormats(), recording, &refusal);
        FUZZ_CHECK (reader != nullptr || ! refusal.empty());
        if (reader != nullptr && reader->lengthInSamples > 0 && reader->lengthInSamples <= kMaxRecordingSamples)
        {
            juce::AudioBuffer<float> whole (2, (int) reader->lengthInSamples);
            reader->read (&whole, 0, (int) reader->lengthInSamples, 0, true, true);
        }
    }

    strumvex::ByteBuffer bytes;
    bytes.WriteBytes (data, (int) size);
    const auto reader = strumvex::CreateReaderFromBytes (mediaFormats(), bytes);
    FUZZ_CHECK (bytes.size == 0);
    if (reader == nullptr)
        return 0;
    if (reader->numChannels < 1 || reader->lengthInSamples < 1)
        return 0;
    juce::AudioBuffer<float> buffer (2, kReadLength);
    const int first = (int) std::min<juce::int64> (reader->lengthInSamples, kReadLength);
    reader->read (&buffer, 0, first, 0, true, true);
    const auto middle = reader->lengthInSamples / 2;
    reader->read (&buffer, 0, kReadLength, middle, true, true);
    return 0;
}
