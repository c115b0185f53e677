#include "modules/framework/hosting/OstinelQueue.h"

#include "modules/framework/voice/AudioBus.h"

#include <algorithm>

namespace strumvex
{
bool OstinelQueue::ReadBlock (AudioBus& bus, int shift)
{
    const int channels = GetNumChannels();
    if (channels == 1)
    {
        MonoBlock& mono = bus.MakeMono();
        const int n = std::clamp ((int) mono.count, 0, kMaxBlockSamples);
        std::fill (std::begin (mono.samples), std::end (mono.samples), 0.0f);
        if (n == 0 || ! Read (mono.samples, n))
            return false;
        while (GetNumReady() >= (n << shift))
            Read (mono.samples, n);
        return true;
    }
    if (channels > 5)
        return ReadStringBlock (bus.MakeStrings(), shift);
    return false;
}

bool OstinelQueue::ReadStringBlock (HexAudioBlock& block, int shift)
{
    const int n = std::clamp ((int) block.frames, 0, kMaxBlockSamples);
    block.Clear();
    const int k = std::min (GetNumChannels(), (int) HexAudioBlock::kNumChannels);
    if (n == 0 || GetNumReady() < n * k)
        return false;
    do
    {
        for (int c = 0; c < k; ++c)
            Read (block.Channel (c), n);
    } while (GetNumReady() >= (n << shift) * k);
    return true;
}
} // namespace strumvex
