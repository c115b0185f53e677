/*
 * Loads a WAV recording and its sibling SFZ text into memory, then plays the recording as an
 * endless mono loop. The constructor does all the file access and leaves either readable samples
 * or an error text; the regions are parsed whether or not the WAV loaded. ReadMono advances a
 * position that keeps counting across loops, and RegionKeyAt looks up a position in the regions.
 */
#include "engine/AudioSystemFile.h"

#include "media/MediaFileReader.h"
#include "settings/AppDataFolder.h"
#include "settings/ByteBuffer.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <charconv>
#include <limits>

namespace strumvex
{
namespace
{
// A whole file lives in memory (two float channels); refuse more than ten minutes at 48 kHz.
constexpr int64_t maxFileSamples = 48000LL * 60 * 10;

int32_t parseInteger (const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();
    int32_t value = 0;
    const auto* first = utf8.data();
    const auto* last = utf8.data() + utf8.size();
    // from_chars accepts a minus but no plus, so one plus is skipped. "+12" gives 12, "12abc" also
    // gives 12, and a value outside 32 bits gives 0.
    if (first != last && *first == '+')
        ++first;
    if (std::from_chars (first, last, value).ec != std::errc())
        return 0;
    return value;
}
} // namespace

AudioSystemFile::AudioSystemFile (const juce::File& file, double) : path (file)
{
    if (! path.existsAsFile())
        error = "the file does not exist";
    else
    {
        // The media reader's own entry, WAV alone, a file of any size (a short take is a take).
        juce::AudioFormatManager wav;
        wav.registerFormat (new juce::WavAudioFormat(), true);
        std::string refusal;
        ByteBuffer bytes;
        std::unique_ptr<juce::AudioFormatReader> reader;
        if (const auto loadError = LoadAppDataFile (path.getFullPathName().toStdString(), bytes, kMaxMediaContentBytes);
            loadError.empty())
            reader = CreateReaderFromBytes (wav, bytes, &refusal);
        else
            refusal = loadError;
        if (reader == nullptr)
            error = "it is not a readable WAV file" + (refusal.empty() ? std::string() : " (" + refusal + ")");
        else if (reader->lengthInSamples <= 0)
            error = "the WAV file holds no samples";
        else if (reader->lengthInSamples > maxFileSamples)
            error = "the WAV file is too long";
        else
        {
            // The limit above is 28,800,000 samples, so the length fits an int and the two
            // channels take at most about 230 MB.
            const int length = (int) reader->lengthInSamples;
            samples.setSize (2, length);
            // A mono file is copied to both channels, so the average in ReadMono returns it
            // unchanged.
            if (reader->read (&samples, 0, length, 0, true, true))
                readable = true;
            else
                error = "its samples could not be read";
        }
    }

    const auto sfz = path.withFileExtension (".sfz");
    if (sfz.existsAsFile())
        regions = ParseRegions (sfz.loadFileAsString());
}

std::vector<AudioSystemFile::Region> AudioSystemFile::ParseRegions (const juce::String& text)
{
    std::vector<Region> found;
    Region current;
    bool inRegion = false;
    juce::StringArray lines;
    lines.addLines (text);
    for (const auto& rawLine : lines)
    {
        const auto line = rawLine.trimEnd();
        // A header counts only when it is the whole line, trailing spaces aside: "<region>
        // offset=0" on one line opens nothing. Opcodes after a group header are skipped until the
        // next region.
        if (line == "<group>")
        {
            // The region open before a group header is kept.
            if (inRegion)
                found.push_back (current);
            inRegion = false;
        }
        else if (line == "<region>")
        {
            if (inRegion)
                found.push_back (current);
            current = {};
            inRegion = true;
        }
        else if (inRegion)
        {
            const auto value = line.fromFirstOccurrenceOf ("=", false, false);
            if (line.startsWith ("offset="))
                current.start = parseInteger (value);
            else if (line.startsWith ("end="))
                current.end = parseInteger (value);
            else if (line.startsWith ("pitch_keycenter="))
                current.key = parseInteger (value);
        }
    }
    // No header follows the last region, so it is stored here.
    if (inRegion)
        found.push_back (current);
    return found;
}

int64_t AudioSystemFile::ReadMono (float* mono, int count)
{
    const int length = samples.getNumSamples();
    if (readable && length > 0)
    {
        const float* left = samples.getReadPointer (0);
        const float* right = samples.getReadPointer (1);
        // With 1000 samples and a position of 2500, reading resumes at sample 500.
        auto at = (int) (readPosition % length);
        for (int i = 0; i < count; ++i)
        {
            mono[i] = (left[at] + right[at]) * 0.5f;
            if (++at == length)
                at = 0;
        }
    }
    else
    {
        std::fill (mono, mono + count, 0.0f);
    }
    // The position also advances through silence, so it keeps step with the samples asked for.
    readPosition += count;
    return readPosition;
}

int AudioSystemFile::RegionKeyAt (int64_t position) const
{
    // The end is exclusive and the first match wins: with regions 0 to 100 and 100 to 200,
    // position 100 belongs to the second. The position is compared as given, not wrapped by the
    // file's length.
    for (const auto& region : regions)
        if (region.start <= position && position < region.end)
            return region.key;
    return -1;
}
} // namespace strumvex
