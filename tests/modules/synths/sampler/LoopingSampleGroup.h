#pragma once
// A loaded group of looping stereo regions (a sine at 0.2), one every rootStep keys over four octaves
// from firstRoot: what the sampler's allocation check and benchmark play.
#include "modules/synths/sampler/readers/SampleInstrument.h"

#include <cmath>
#include <memory>

namespace strumvex
{
inline std::shared_ptr<const SampleGroup> LoopingSampleGroup (int firstRoot, int rootStep, int frames, float rate)
{
    SampleGroup group { "G", {} };
    auto samples = std::make_shared<std::vector<float>> ((size_t) frames + 300, 0.0f);
    for (int i = 0; i < frames; ++i)
        (*samples)[(size_t) i] = 0.2f * std::sin (0.03f * (float) i);
    for (int root = firstRoot; root < firstRoot + 48; root += rootStep)
    {
        SampleRegion r;
        r.rootKey = root;
        r.end = frames;
        r.loopStart = 1000;
        r.loopEnd = frames;
        r.velocityHigh = 127;
        r.sampleRate = rate;
        r.left = samples;
        r.right = samples;
        group.regions.push_back (r);
    }
    return std::make_shared<const SampleGroup> (std::move (group));
}
} // namespace strumvex
