#pragma once
// Opening an audio file for the media players, the sampler, impulse responses, the looper's import
// and the recordings played as the input: the whole file is read into memory first, so no file stays open while its audio is read.
// Every reader goes through here: WAV and AIFF images are cut to their audio chunks first and refused
// when these cannot be accounted for (AudioFileChunks.h), MP3 is decoded by libmpg123, and a file
// whose frames JUCE's readers cannot copy (HasReadableFrames) or whose rate lies outside 8 kHz to
// 768 kHz gives no reader. Where a file exists but gives no reader, the refusal text says why, as a
// phrase that follows "... cannot be played: ". Not for the audio thread.
#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>
#include <string>

namespace strumvex
{
class ByteBuffer;

// Largest decompressed size of a compressed media file (checked before it is inflated).
constexpr int64_t kMaxMediaContentBytes = int64_t (256) << 20;

// The sample rates a reader may have, in Hz.
constexpr double kMinReaderRate = 8000.0;
constexpr double kMaxReaderRate = 768000.0;

// The formats the program reads: WAV (the default), AIFF, FLAC, Ogg Vorbis and MP3 (libmpg123).
void RegisterMediaFormats (juce::AudioFormatManager& formats);

/** False for a reader whose frames JUCE's WAV and AIFF readers cannot copy: no channel or more than
    64, samples narrower than 8 bits or wider than 64 (the read would divide by zero or never end),
    or a negative length. */
bool HasReadableFrames (const juce::AudioFormatReader& reader);

/** A reader over the bytes of the file at path (a path that is not absolute is taken relative to the
    data folder), chosen by the formats registered with the manager. None when the file cannot be read,
    holds 1000 bytes or fewer, decompresses to more than maxContent bytes, or no format accepts it.
    The reader owns the bytes. A refusal of a file that exists is described in *refusal (when given);
    a missing file leaves it empty. */
std::unique_ptr<juce::AudioFormatReader> CreateReaderFromFile (juce::AudioFormatManager& formats,
                                                               const std::string& path, std::string* refusal = nullptr,
                                                               int64_t maxContent = kMaxMediaContentBytes);

/** A reader over bytes already loaded; it takes them over (bytes is left empty, also when no format
    accepts them). */
std::unique_ptr<juce::AudioFormatReader> CreateReaderFromBytes (juce::AudioFormatManager& formats, ByteBuffer& bytes,
                                                                std::string* refusal = nullptr);

/** A reader over bytes the caller keeps alive as long as the reader. A WAV or AIFF image among them
    is cut to its audio chunks in place (the bytes after them are left as they were). */
std::unique_ptr<juce::AudioFormatReader> CreateReaderOverBytes (juce::AudioFormatManager& formats, uint8_t* data,
                                                                size_t size, std::string* refusal = nullptr);
} // namespace strumvex
