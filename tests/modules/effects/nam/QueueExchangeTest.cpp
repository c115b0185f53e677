// OstinelQueue::ExchangeBus on the engine's queue, with the worker's side played by the test: the
// block that comes back is the previous one, surplus blocks are dropped, and buses the queue has no
// exchange for are refused.
#include "engine/JuceOstinelQueue.h"
#include "modules/framework/voice/AudioBus.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
// The worker: every channel block waiting in the input ring, scaled by 2, into the output ring.
void Work (OstinelQueue& q)
{
    float block[128];
    while (q.GetNumReady() >= 128)
    {
        q.Read (block, 128);
        for (float& v : block)
            v *= 2.0f;
        q.Write2 (block, 128);
    }
}

void Fill (AudioBus& bus, AudioBus::Layout layout, float value)
{
    bus.sampleCount = 128;
    if (layout == AudioBus::kMono)
    {
        MonoBlock& m = bus.MakeMono();
        m.count = 128;
        std::fill_n (m.samples, 128, value);
    }
    else
    {
        StereoBlock& s = bus.MakeStereo();
        s.count = 128;
        std::fill_n (s.left, 128, value);
        std::fill_n (s.right, 128, value + 0.5f);
    }
}

TEST (QueueExchange, EachLayoutGetsThePreviousBlockBack)
{
    struct Case { int channels; AudioBus::Layout layout; float left, right; int active; };
    // Block 1 then block 2 go in; the answer to block 2 is block 1 times 2.
    for (const Case c : { Case { 1, AudioBus::kMono, 2, 2, 1 }, Case { 1, AudioBus::kStereo, 2, 2, 2 },
                          Case { 2, AudioBus::kMono, 2, 2, 1 }, Case { 2, AudioBus::kStereo, 2, 3, 2 } })
    {
        SCOPED_TRACE (std::to_string (c.channels) + " channels, layout " + std::to_string (c.layout));
        JuceOstinelQueue q (c.channels);
        AudioBus bus;
        Fill (bus, c.layout, 1.0f);
        EXPECT_FALSE (q.ExchangeBus (bus)); // nothing back yet
        EXPECT_EQ (c.active, q.GetActiveChannels());
        Work (q);
        Fill (bus, c.layout, 7.0f);
        ASSERT_TRUE (q.ExchangeBus (bus));
        if (c.layout == AudioBus::kMono)
            EXPECT_EQ (c.left, bus.mono->samples[5]);
        else
        {
            EXPECT_EQ (c.left, bus.stereo->left[5]);
            EXPECT_EQ (c.right, bus.stereo->right[5]);
        }
    }
}

TEST (QueueExchange, SurplusBlocksAreDroppedAndOtherBusesRefused)
{
    JuceOstinelQueue q (2);
    AudioBus bus;
    Fill (bus, AudioBus::kStereo, 1.0f);
    q.ExchangeBus (bus);
    Work (q); // the answer to block 1 (2 and 3) waits, then two more pairs pile up behind it
    std::vector<float> five (128, 5.0f), nine (128, 9.0f);
    for (const auto* pair : { &five, &nine })
    {
        q.Write2 (pair->data(), 128);
        q.Write2 (pair->data(), 128);
    }
    Fill (bus, AudioBus::kStereo, 4.0f);
    ASSERT_TRUE (q.ExchangeBus (bus));
    EXPECT_EQ (5.0f, bus.stereo->left[0]); // the oldest pair was dropped
    EXPECT_EQ (5.0f, bus.stereo->right[0]);
    EXPECT_EQ (256, q.GetNumReady2());     // one pair stays: one block of latency

    AudioBus strings;
    strings.sampleCount = 128;
    strings.MakeStrings().frames = 128;
    EXPECT_FALSE (q.ExchangeBus (strings));
    EXPECT_EQ (8, q.GetActiveChannels());
}
} // namespace
} // namespace strumvex
