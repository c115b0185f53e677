#pragma once
// Opening an audio file for the media players and the sampler: the whole file is read into memory
// first, so no file stays open while its audio is read. Not for the audio thread.
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>

namespace strumvex
{
/** A reader over the bytes of the file at path (a path that is not absolute is taken relative to the
    data folder), chosen by the formats registered with the manager. None when the file cannot be read,
    holds 1000 bytes or fewer, or no format accepts it. The reader owns its copy of the bytes. */
std::unique_ptr<juce::AudioFormatReader> CreateReaderFromFile (juce::AudioFormatManager& formats,
                                                               const std::string& path);
} // namespace strumvex
