#pragma once
// What the tracker tests share: a module API for the modules under test, and feeding a DFTModule
// block by block from a buffer of samples.
#include "modules/common/ModuleHostFakes.h"
#include "modules/framework/api/SecretModuleAPI.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/trackers/DFTModule.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace strumvex::test
{
struct TrackerApi
{
    TrackerApi() : moduleApi (&host.api, 1) {}
    TestHost host;
    SecretModuleAPI moduleApi;
};

// A mono bus holding samples [start, start + count) of source (zeros past its end).
inline void FillMonoBus (AudioBus& bus, const std::vector<float>& source, size_t start, int count = 256)
{
    auto& mono = bus.MakeMono();
    bus.sampleCount = count;
    mono.count = count;
    for (int i = 0; i < 256; ++i)
        mono.samples[i] = start + (size_t) i < source.size() && i < count ? source[start + (size_t) i] : 0.0f;
}

inline std::vector<float> Sine (double frequency, double rate, double amplitude, size_t length)
{
    std::vector<float> s (length);
    for (size_t i = 0; i < length; ++i)
        s[i] = (float) (amplitude * std::sin (2.0 * M_PI * frequency * (double) i / rate));
    return s;
}

inline int ArgMax (const float* values, int count)
{
    return (int) (std::max_element (values, values + count) - values);
}
} // namespace strumvex::test
