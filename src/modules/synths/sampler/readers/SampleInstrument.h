#pragma once
// The in-memory sample instrument: groups of regions, filled by the instrument readers (".sfz", ".exs",
// ".opensampler") and made playable by the sampler's loading. A reader sets only the text and integer
// fields; loading fills the buffers.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace strumvex
{
// A channel of samples: the used frames followed by 300 zero floats. Counted, so a copy of a region
// (a resampled copy that kept its source's audio, a group copy) keeps the samples alive.
using SampleChannel = std::shared_ptr<const std::vector<float>>;

struct SampleRegion
{
    // Absolute, or relative to the folder of the instrument file.
    std::string samplePath;
    int32_t rootKey = 0;
    int32_t start = 0;       // first frame used; 0 once loaded
    int32_t end = 0;         // 0: to the end of the file
    int32_t velocityLow = 0; // strike velocities (1..127) that select the region
    int32_t velocityHigh = 0;
    int32_t loopStart = 0;
    int32_t loopEnd = 0;     // exclusive; 0: no loop
    SampleChannel left;      // none until loaded, or when the channel was rejected
    SampleChannel right;     // none for mono files
    float sampleRate = 0.0f; // of the buffers; 0 while nothing is loaded
    float gain = 1.0f;
    float level = 1.0f; // loudness measure, 0.1..100

    bool HasAudio() const { return left != nullptr; }
};

struct SampleGroup
{
    std::string name;
    std::vector<SampleRegion> regions;
};

using SampleGroupList = std::vector<SampleGroup>;
} // namespace strumvex
