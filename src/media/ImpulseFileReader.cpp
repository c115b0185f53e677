/*
 * Loads the whole file into memory, has the shared media reader decode it, and gives the samples
 * out only after every test has passed. The tests run from cheap to costly: file size, loaded
 * size, what the reader states, then the size of the decoded buffer. Decoding goes into a local
 * buffer that is moved out at the very end.
 */
#include "media/ImpulseFileReader.h"

#include "media/MediaFileReader.h"
#include "settings/AppDataFolder.h"
#include "settings/ByteBuffer.h"

#include <cmath>
#include <memory>

namespace strumvex
{
namespace
{
constexpr int kMaxChannels = 32;
constexpr double kMaxRate = 768000.0;

// The file's own size within the cap (its decompressed size is checked as it is loaded).
bool withinSizeLimits (const juce::File& file)
{
    const auto size = file.getSize();
    return size > 0 && size <= kMaxImpulseFileBytes;
}
} // namespace

bool ReadImpulseFile (juce::AudioFormatManager& formats, const juce::File& file, juce::AudioBuffer<float>& buffer,
                      int maxSeconds, int& rate, std::string* refusal)
{
    if (! withinSizeLimits (file))
        return false;
    ByteBuffer bytes;
    if (! LoadAppDataFile (file.getFullPathName().toStdString(), bytes, kMaxImpulseFileBytes).empty())
        return false;
    if (bytes.size <= 1000 || (int64_t) bytes.size > kMaxImpulseFileBytes)
        return false;

    // Taken now, because CreateReaderFromBytes empties bytes and the PCM test below still needs
    // the size.
    const auto loadedSize = (double) bytes.size;
    const auto reader = CreateReaderFromBytes (formats, bytes, refusal);
    if (reader == nullptr)
        return false;

    const double readerRate = reader->sampleRate;
    const int channels = (int) reader->numChannels;
    juce::int64 length = reader->lengthInSamples;
    // The rate test is negated so that a NaN rate fails it too.
    if (length < 128 || ! (readerRate >= 8000.0) || readerRate > kMaxRate || channels < 1 || channels > kMaxChannels)
        return false;
    // A PCM file whose header promises more samples than its bytes hold is truncated or lying.
    if (reader->getFormatName() == "WAV file" && reader->bitsPerSample > 0
        && (double) length * channels * (reader->bitsPerSample / 8.0) > loadedSize)
        return false;
    // At 48000 Hz and 10 seconds the limit is 480000 frames. A negative maxSeconds counts as 0,
    // which cuts the length to 0 and fails below.
    const auto limit = (juce::int64) (readerRate * (double) std::max (maxSeconds, 0));
    if (length > limit)
    {
        length = limit;
        reader->lengthInSamples = length;
    }
    if (length < 1 || length * channels > kMaxImpulseFileBytes / (int64_t) sizeof (float) || length > INT32_MAX)
        return false;

    juce::AudioBuffer<float> samples (channels, (int) length);
    if (! reader->read (&samples, 0, (int) length, 0, true, true))
        return false;
    buffer = std::move (samples);
    rate = (int) std::floor (readerRate + 0.5);
    return true;
}
} // namespace strumvex
