#pragma once
// Making a group of a sample instrument playable: its sample files are read into float buffers,
// brought to the engine rate and measured for loudness. Runs on the thread that selects a group
// (never the audio thread): it reads files and allocates.
#include "modules/synths/sampler/readers/SampleInstrument.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <string>
#include <vector>

namespace strumvex
{
// Longest region that is allocated, and the length from which a region plays silence.
constexpr int64_t kMaxRegionAllocation = 2000000;
constexpr int64_t kMaxRegionFrames = 1920000;
// Zero floats kept after the used frames of every buffer read from a file.
constexpr int kRegionPadding = 300;

/** Reads one region from an open reader. False, with the region unchanged, for a negative start, an
    empty or negative frame count or one above the allocation cap. A region that is too short or too
    long, or whose read fails, keeps no audio and still gives true. */
bool LoadRegionAudio (SampleRegion& region, juce::AudioFormatReader& reader);

/** Reads the sample files of every region of the group. Paths that are not absolute are taken in the
    folder of the instrument file. A sample file must lie in that folder or below one of the allowed
    folders (the resource and data folders); any other counts as missing. False at the first missing or
    unreadable file or refused region; a sample file the media reader refuses is named, with the
    reason, in *refusal (when given). */
bool LoadGroupAudio (SampleGroup& group, const std::string& instrumentPath, juce::AudioFormatManager& formats,
                     const std::vector<juce::File>& allowedFolders, std::string* refusal = nullptr);

/** Every region with audio whose rounded rate differs from the rounded engine rate is replaced by a
    resampled copy. */
void ConvertRegionsToRate (std::vector<SampleRegion>& regions, double sampleRate);

/** target = source resampled to rate, with root key newRootKey. Below 10 kHz target is a plain copy that
    shares the source's samples. */
void ResampleRegion (const SampleRegion& source, SampleRegion& target, int newRootKey, double sampleRate);

/** The loudness measure of every region with audio, from the harmonics of its root key. */
void MeasureRegionLevels (std::vector<SampleRegion>& regions);
} // namespace strumvex
