#pragma once
// An input recording that replaces the live input: a WAV file played in a loop, with the key regions
// of a sibling SFZ text (same name, ".sfz"). The file is read whole into memory when it is opened
// (message thread), so the audio thread only copies samples: no file I/O, no allocation there.
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <cstdint>
#include <vector>

namespace strumvex
{
class AudioSystemFile
{
public:
    struct Region
    {
        int32_t start = 0;
        int32_t end = 0;
        int32_t key = 0;
    };

    // Opens the WAV (read at its own rate, no conversion) and its SFZ regions. A file that cannot be
    // used leaves IsReadable false and says why in GetError.
    AudioSystemFile (const juce::File& path, double sampleRate);
    virtual ~AudioSystemFile() = default;

    bool IsReadable() const { return readable; }
    const juce::String& GetError() const { return error; }
    const juce::File& GetPath() const { return path; }
    const std::vector<Region>& GetRegions() const { return regions; }
    int64_t GetTotalLength() const { return readable ? samples.getNumSamples() : 0; }

    // Audio thread: writes the next `count` samples of the looping file, mixed to mono, into `mono`
    // and advances the read position by `count`. Returns the read position after the advance.
    int64_t ReadMono (float* mono, int count);
    int64_t GetReadPosition() const { return readPosition; }
    // The key of the first region holding the position, or -1.
    int RegionKeyAt (int64_t position) const;

    // Reads SFZ text: one header or opcode per line; "offset=", "end=" and "pitch_keycenter=" of
    // each "<region>" become a region. Numbers that do not parse leave their field 0.
    static std::vector<Region> ParseRegions (const juce::String& text);

    // Chains retired files for the message thread to free; owned by ExternalAudioSystem.
    AudioSystemFile* nextRetired = nullptr;

private:
    juce::File path;
    juce::AudioBuffer<float> samples; // two channels, the whole file
    std::vector<Region> regions;
    bool readable = false;
    juce::String error;
    int64_t readPosition = 0; // grows without wrapping; audio thread only once in use
};
} // namespace strumvex
