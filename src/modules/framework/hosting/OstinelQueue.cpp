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

bool OstinelQueue::ExchangeBus (AudioBus& bus)
{
    const int layout = bus.layout;
    activeChannels.store (layout == AudioBus::kMono ? 1 : layout == AudioBus::kStereo ? 2 : layout == AudioBus::kStrings ? 8
                                                         : layout == AudioBus::kDeep ? 1 : 0,
                          std::memory_order_release);
    const int q = GetNumChannels();
    const int n = std::clamp ((int) bus.sampleCount, 0, kMaxBlockSamples);
    if (n == 0)
        return false;
    if ((layout == AudioBus::kMono || layout == AudioBus::kStereo) && q == 1)
    {
        // One channel through the worker: a stereo bus sends its left and gets it back on both sides.
        StereoBlock* stereo = layout == AudioBus::kStereo ? &bus.MakeStereo() : nullptr;
        float* samples = stereo != nullptr ? stereo->left : bus.MakeMono().samples;
        Write (samples, n);
        if (! Read2 (samples, n))
            return false;
        while (GetNumReady2() >= 2 * n)
            Read2 (samples, n);
        if (stereo != nullptr)
            std::copy_n (stereo->left, std::clamp ((int) stereo->count, 0, kMaxBlockSamples), stereo->right);
        return true;
    }
    if (layout == AudioBus::kMono && q > 1)
    {
        MonoBlock& mono = bus.MakeMono();
        for (int c = 0; c < q; ++c)
            Write (mono.samples, n);
        if (GetNumReady2() < q * n)
            return false;
        Read2 (mono.samples, n);
        Read2 (mono.samples, n);
        while (GetNumReady2() >= q * 2 * n)
        {
            Read2 (mono.samples, n);
            Read2 (mono.samples, n);
        }
        return true;
    }
    if (layout == AudioBus::kStereo && q == 2)
    {
        StereoBlock& stereo = bus.MakeStereo();
        Write (stereo.left, n);
        Write (stereo.right, n);
        if (GetNumReady2() < q * n)
            return false;
        do
        {
            Read2 (stereo.left, n);
            Read2 (stereo.right, n);
        } while (GetNumReady2() >= q * 2 * n);
        return true;
    }
    if (layout == AudioBus::kStrings && q == 6)
    {
        HexAudioBlock& strings = bus.MakeStrings();
        for (int c = 0; c < 6; ++c)
            Write (strings.Channel (c), n);
        if (GetNumReady2() < q * n)
            return false;
        do
        {
            for (int c = 0; c < 6; ++c)
                Read2 (strings.Channel (c), n);
        } while (GetNumReady2() >= q * 2 * n);
        return true;
    }
    return false;
}
} // namespace strumvex
