#pragma once
// Opening an audio file for the media players, the sampler, impulse responses and the looper's
// import: the whole file is read into memory first, so no file stays open while its audio is read.
// Every reader goes through here: WAV and AIFF images lose their metadata chunks first
// (AudioFileChunks.h), MP3 is decoded by libmpg123, and a file whose frames JUCE's readers cannot
// copy gives no reader (HasReadableFrames). Not for the audio thread.
#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>
#include <string>

namespace strumvex
{
class ByteBuffer;

// The formats the program reads: WAV (the default), AIFF, FLAC, Ogg Vorbis and MP3 (libmpg123).
void RegisterMediaFormats (juce::AudioFormatManager& formats);

/** False for a reader whose frames JUCE's WAV and AIFF readers cannot copy: no channel or more than
    64, samples narrower than 8 bits or wider than 64 (the read would divide by zero or never end),
    or a negative length. */
bool HasReadableFrames (const juce::AudioFormatReader& reader);

/** A reader over the bytes of the file at path (a path that is not absolute is taken relative to the
    data folder), chosen by the formats registered with the manager. None when the file cannot be read,
    holds 1000 bytes or fewer, decompresses to more than maxContent bytes, or no format accepts it.
    The reader owns the bytes. */
std::unique_ptr<juce::AudioFormatReader> CreateReaderFromFile (juce::AudioFormatManager& formats,
                                                               const std::string& path,
                                                               int64_t maxContent = int64_t (1) << 30);

/** A reader over bytes already loaded; it takes them over (bytes is left empty, also when no format
    accepts them). */
std::unique_ptr<juce::AudioFormatReader> CreateReaderFromBytes (juce::AudioFormatManager& formats, ByteBuffer& bytes);

/** A reader over bytes the caller keeps alive as long as the reader. A WAV or AIFF image among them
    loses its metadata chunks in place (the bytes after the audio are left as they were). */
std::unique_ptr<juce::AudioFormatReader> CreateReaderOverBytes (juce::AudioFormatManager& formats, uint8_t* data,
                                                                size_t size);
} // namespace strumvex
