#include "modules/framework/hosting/OstinelQueue.h"

#include "modules/framework/voice/AudioBus.h"

#include <algorithm>

#include <juce_core/juce_core.h>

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

template <typename ReadAnswer>
bool OstinelQueue::takeDueAnswer (int set, double waitMs, bool sleep, ReadAnswer&& read)
{
    // The answer to the block sent with the previous call is due: answers 0 .. sentBlocks - 2.
    const int64_t due = sentBlocks - 1;
    if (due <= 0)
        return false;
    const auto arrived = [&] { return (int64_t) GetNumReady2() >= (due - takenAnswers) * set; };
    if (waitMs > 0.0 && ! arrived())
    {
        // Sleeping waits only for a host rendering non-real-time; at real time the ring is watched.
        const double deadline = juce::Time::getMillisecondCounterHiRes() + waitMs;
        while (! arrived() && juce::Time::getMillisecondCounterHiRes() < deadline)
            if (sleep)
                answerWritten.WaitFor (std::chrono::milliseconds (1));
    }
    // Late answers to blocks missed earlier are dropped, so the latency stays one block.
    while (takenAnswers < due - 1 && GetNumReady2() >= set)
    {
        read();
        ++takenAnswers;
    }
    if (takenAnswers == due - 1 && GetNumReady2() >= set)
    {
        read();
        ++takenAnswers;
        return true;
    }
    missedBlocks.fetch_add (1, std::memory_order_relaxed);
    return false;
}

bool OstinelQueue::ExchangeBus (AudioBus& bus, bool waitForWorker, double realtimeWaitMs)
{
    const int layout = bus.layout;
    // clang-format off
    activeChannels.store (layout == AudioBus::kMono ? 1 : layout == AudioBus::kStereo ? 2 : layout == AudioBus::kStrings ? 8
                                                         : layout == AudioBus::kDeep ? 1 : 0,
                          // clang-format on
                          std::memory_order_release);
    const int q = GetNumChannels();
    const int n = std::clamp ((int) bus.sampleCount, 0, kMaxBlockSamples);
    if (n == 0)
        return false;

    // The bus's channel blocks as the worker takes them (a mono bus on a wider queue goes to every
    // channel, and the last channel's answer comes back), and where the answers go.
    float* blocks[6] {};
    int count = 0;
    bool copyLeftToRight = false;
    if ((layout == AudioBus::kMono || layout == AudioBus::kStereo) && q == 1)
    {
        // One channel through the worker: a stereo bus sends its left and gets it back on both sides.
        StereoBlock* stereo = layout == AudioBus::kStereo ? &bus.MakeStereo() : nullptr;
        blocks[count++] = stereo != nullptr ? stereo->left : bus.MakeMono().samples;
        copyLeftToRight = stereo != nullptr;
    }
    else if (layout == AudioBus::kMono && q > 1 && q <= 6)
    {
        float* samples = bus.MakeMono().samples;
        while (count < q)
            blocks[count++] = samples;
    }
    else if (layout == AudioBus::kStereo && q == 2)
    {
        StereoBlock& stereo = bus.MakeStereo();
        blocks[count++] = stereo.left;
        blocks[count++] = stereo.right;
    }
    else if (layout == AudioBus::kStrings && q == 6)
    {
        HexAudioBlock& strings = bus.MakeStrings();
        while (count < 6)
        {
            blocks[count] = strings.Channel (count);
            ++count;
        }
    }
    else
        return false;

    const int set = count * n;
    if (GetFreeSpace() >= set)
    {
        for (int c = 0; c < count; ++c)
            Write (blocks[c], n);
        ++sentBlocks;
        blockSent.Signal();
    }
    const bool answered = takeDueAnswer (set, waitForWorker ? (double) kExchangeWaitMs : realtimeWaitMs, waitForWorker, [&] {
        for (int c = 0; c < count; ++c)
            Read2 (blocks[c], n);
    });
    if (answered && copyLeftToRight)
        std::copy_n (bus.stereo->left, std::clamp ((int) bus.stereo->count, 0, kMaxBlockSamples), bus.stereo->right);
    return answered;
}
} // namespace strumvex
