#pragma once
// Reading an impulse-response file (a ".wav", perhaps compressed, perhaps a bookmark copy) into a
// module's response buffer. Not for the audio thread: it reads the whole file.
#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <string>

namespace strumvex
{
// Largest file, and largest decompressed size, that is read as an impulse response.
constexpr int64_t kMaxImpulseFileBytes = int64_t (128) << 20;

/** True when the buffer now holds the file's samples (all channels, at most maxSeconds long) and
    rate the file's rate rounded to an integer. False, with buffer and rate unchanged, for a file that
    cannot be read, holds 1000 bytes or fewer, no format of the manager reads, is shorter than 128
    samples, runs below 8000 Hz, is a ".wav" whose samples run past its end, or whose header states
    absurd channel counts, rates or sizes. A file the media reader refuses gets the reason in *refusal
    (when given; see MediaFileReader.h). */
bool ReadImpulseFile (juce::AudioFormatManager& formats, const juce::File& file, juce::AudioBuffer<float>& buffer,
                      int maxSeconds, int& rate, std::string* refusal = nullptr);
} // namespace strumvex
