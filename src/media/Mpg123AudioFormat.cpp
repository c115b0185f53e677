/*
 * Puts libmpg123 behind JUCE's audio format interface. createReaderFor hands the stream to
 * openDecoder, which sets up a decoder that pulls its input through two callbacks, limits its
 * output to 32-bit float, scans for the length and rewinds. The Mpg123Reader built from it owns
 * decoder and stream, and spreads the interleaved output over JUCE's separate channels. It tracks
 * the decoder's position, so reads that follow on from each other need no seek.
 */
#include "media/Mpg123AudioFormat.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace strumvex
{
namespace
{
// libmpg123's input callbacks over a JUCE stream.
mpg123_ssize_t readFromStream (void* handle, void* buffer, size_t count)
{
    auto* stream = static_cast<juce::InputStream*> (handle);
    // JUCE counts in int, so a larger request is shortened rather than wrapped to a negative
    // number.
    const auto wanted = (int) std::min<size_t> (count, (size_t) INT32_MAX);
    const int got = stream->read (buffer, wanted);
    return got < 0 ? -1 : (mpg123_ssize_t) got;
}

// Returns the new position counted from the start of the stream, or -1 on failure. From the end, a
// stream of 1000 bytes and an offset of -128 give 872; without a known total length that case
// fails.
off_t seekInStream (void* handle, off_t offset, int whence)
{
    auto* stream = static_cast<juce::InputStream*> (handle);
    juce::int64 target = offset;
    if (whence == SEEK_CUR)
        target += stream->getPosition();
    else if (whence == SEEK_END)
    {
        const auto total = stream->getTotalLength();
        if (total < 0)
            return -1;
        target += total;
    }
    if (target < 0 || ! stream->setPosition (target))
        return -1;
    return (off_t) stream->getPosition();
}

// Frames decoded per call while reading; the scratch block holds this many of every channel.
constexpr int kFramesPerPiece = 2048;

// The destructor frees the decoder before the base class deletes the stream, so the decoder never
// outlives its input.
class Mpg123Reader : public juce::AudioFormatReader
{
public:
    Mpg123Reader (juce::InputStream* stream, mpg123_handle* decoder, double rate, int channels, juce::int64 length)
        : juce::AudioFormatReader (stream, "MP3 file"), handle (decoder),
          scratch ((size_t) kFramesPerPiece * (size_t) channels)
    {
        sampleRate = rate;
        numChannels = (unsigned int) channels;
        lengthInSamples = length;
        // Marked as float, the int destination pointers carry float samples, which is why
        // readSamples casts them.
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    ~Mpg123Reader() override { mpg123_delete (handle); }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        // Silences what lies past the end and shortens numSamples: in a file of 10000 frames, 2048
        // frames asked from 9000 leave 1000 to decode. A start at or past the end leaves nothing,
        // hence the test that follows.
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer,
                                           startSampleInFile, numSamples, lengthInSamples);
        if (numSamples <= 0)
            return true;
        if (startSampleInFile != position)
        {
            const auto reached = mpg123_seek (handle, (off_t) startSampleInFile, SEEK_SET);
            // A failed seek, or one that lands elsewhere, makes this read silent; position then
            // holds -1 or the place really reached, so a later read seeks again unless it starts
            // there.
            position = reached < 0 ? -1 : (juce::int64) reached;
            if (position != startSampleInFile)
                return fillSilence (destChannels, numDestChannels, startOffsetInDestBuffer, numSamples);
        }
        const int channels = (int) numChannels;
        int done = 0;
        while (done < numSamples)
        {
            // The scratch block bounds each call: 5000 frames are read as 2048, 2048 and 904.
            const int frames = std::min (kFramesPerPiece, numSamples - done);
            size_t bytes = 0;
            const int result = mpg123_read (handle, scratch.data(), (size_t) frames * (size_t) channels * sizeof (float), &bytes);
            // The decoder counts bytes of interleaved floats: 16384 bytes of stereo are 2048
            // frames.
            const int got = (int) (bytes / (sizeof (float) * (size_t) channels));
            for (int c = 0; c < numDestChannels; ++c)
            {
                if (destChannels[c] == nullptr)
                    continue;
                auto* out = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer + done;
                // Destinations beyond the file's channels repeat its last one, so a mono file
                // fills both sides of a stereo buffer.
                const int source = std::min (c, channels - 1);
                for (int i = 0; i < got; ++i)
                    out[i] = scratch[(size_t) i * (size_t) channels + (size_t) source];
            }
            done += got;
            position += got;
            if (result == MPG123_NEW_FORMAT && sameFormat())
                continue;
            // The end, a damaged frame or a change of format: what is left stays silent.
            if (got == 0 || result != MPG123_OK)
                break;
        }
        if (done < numSamples)
        {
            // The decoder's place is no longer relied on; -1 matches no valid start, so the next
            // read seeks first.
            position = -1;
            fillSilence (destChannels, numDestChannels, startOffsetInDestBuffer + done, numSamples - done);
        }
        return true;
    }

private:
    // The scratch size and the frame arithmetic hold for one channel count and float samples only,
    // so decoding goes on after a format notice only if all three values still match.
    bool sameFormat()
    {
        long rate = 0;
        int channels = 0, encoding = 0;
        return mpg123_getformat (handle, &rate, &channels, &encoding) == MPG123_OK && (double) rate == sampleRate
               && channels == (int) numChannels && encoding == MPG123_ENC_FLOAT_32;
    }

    static bool fillSilence (int* const* destChannels, int numDestChannels, int start, int count)
    {
        for (int c = 0; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr)
                std::fill_n (reinterpret_cast<float*> (destChannels[c]) + start, count, 0.0f);
        return true;
    }

    mpg123_handle* handle;
    std::vector<float> scratch;
    // Frame the decoder delivers next, or -1 when unknown. Zero is right at first because
    // openDecoder has rewound the decoder.
    juce::int64 position = 0;
};

// Returns a decoder standing at frame 0, which the caller must free, or null after freeing its
// own. The stream stays the caller's either way. On failure rate, channels and length may already
// have been written.
mpg123_handle* openDecoder (juce::InputStream* stream, long& rate, int& channels, juce::int64& length)
{
    static std::once_flag initialised;
    // The library's set-up runs once per process, even when several threads open files together.
    std::call_once (initialised, [] { mpg123_init(); });
    int error = MPG123_OK;
    mpg123_handle* handle = mpg123_new (nullptr, &error);
    if (handle == nullptr)
        return nullptr;
    // Every rate, mono or stereo, as 32-bit float only.
    bool ready = mpg123_param (handle, MPG123_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_NO_FRANKENSTEIN, 0.0) == MPG123_OK
                 && mpg123_format_none (handle) == MPG123_OK;
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates (&rates, &rateCount);
    for (size_t i = 0; ready && i < rateCount; ++i)
        ready = mpg123_format (handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32) == MPG123_OK;
    int encoding = 0;
    // The callbacks must be in place before the handle is opened. The null clean-up callback
    // leaves deleting the stream to JUCE.
    ready = ready && mpg123_replace_reader_handle (handle, readFromStream, seekInStream, nullptr) == MPG123_OK
            && mpg123_open_handle (handle, stream) == MPG123_OK
            && mpg123_getformat (handle, &rate, &channels, &encoding) == MPG123_OK;
    // The whole stream is scanned for its length.
    if (ready && rate > 0 && (channels == 1 || channels == 2) && encoding == MPG123_ENC_FLOAT_32
        && mpg123_scan (handle) == MPG123_OK)
    {
        length = (juce::int64) mpg123_length (handle);
        // The scan and the length query must not leave the decoder elsewhere, as the reader
        // assumes frame 0. An unknown (negative) or zero length is refused.
        if (length > 0 && mpg123_seek (handle, 0, SEEK_SET) == 0)
            return handle;
    }
    mpg123_delete (handle);
    return nullptr;
}
} // namespace

Mpg123AudioFormat::Mpg123AudioFormat() : juce::AudioFormat ("MP3 file", ".mp3") {}

juce::Array<int> Mpg123AudioFormat::getPossibleSampleRates() { return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 }; }

juce::Array<int> Mpg123AudioFormat::getPossibleBitDepths() { return { 32 }; }

juce::AudioFormatReader* Mpg123AudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;
    // Kept so that a refused stream can be put back where it was for the next format to try.
    const auto start = sourceStream->getPosition();
    long rate = 0;
    int channels = 0;
    juce::int64 length = 0;
    // From here the reader owns both handle and stream.
    if (auto* handle = openDecoder (sourceStream, rate, channels, length))
        return new Mpg123Reader (sourceStream, handle, (double) rate, channels, length);
    if (deleteStreamIfOpeningFails)
        delete sourceStream;
    else
        sourceStream->setPosition (start);
    return nullptr;
}
} // namespace strumvex
