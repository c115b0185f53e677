// OstinelQueue::ExchangeBus on the engine's queue, with the worker's side played by the test: the
// block that comes back is the previous one, an answer that came too late is counted missed and dropped
// so the latency stays one block, a waiting exchange gets a slow worker's answer, and buses the queue
// has no exchange for are refused.
#include "engine/JuceOstinelQueue.h"
#include "modules/framework/voice/AudioBus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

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
    struct Case
    {
        int channels;
        AudioBus::Layout layout;
        float left, right;
        int active;
    };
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

TEST (QueueExchange, ALateAnswerIsMissedThenDroppedAndOtherBusesRefused)
{
    JuceOstinelQueue q (2);
    AudioBus bus;
    Fill (bus, AudioBus::kStereo, 1.0f);
    EXPECT_FALSE (q.ExchangeBus (bus));
    Work (q); // the answer to block 1 (2 and 3)
    Fill (bus, AudioBus::kStereo, 4.0f);
    ASSERT_TRUE (q.ExchangeBus (bus));
    EXPECT_EQ (2.0f, bus.stereo->left[0]);
    EXPECT_EQ (3.0f, bus.stereo->right[0]);

    // The worker has not answered block 2 when block 3 comes: missed.
    Fill (bus, AudioBus::kStereo, 6.0f);
    EXPECT_FALSE (q.ExchangeBus (bus));
    EXPECT_EQ (1, q.GetMissedBlocks());
    // Its answer comes with block 3's; block 4 gets block 3's answer, block 2's is dropped.
    Work (q);
    Fill (bus, AudioBus::kStereo, 9.0f);
    ASSERT_TRUE (q.ExchangeBus (bus));
    EXPECT_EQ (12.0f, bus.stereo->left[0]);
    EXPECT_EQ (13.0f, bus.stereo->right[0]);
    EXPECT_EQ (0, q.GetNumReady2());
    EXPECT_EQ (1, q.GetMissedBlocks());

    AudioBus strings;
    strings.sampleCount = 128;
    strings.MakeStrings().frames = 128;
    EXPECT_FALSE (q.ExchangeBus (strings));
    EXPECT_EQ (8, q.GetActiveChannels());
}

TEST (QueueExchange, AWaitingExchangeGetsASlowWorkersAnswer)
{
    JuceOstinelQueue q (1);
    std::atomic<bool> running { true };
    std::thread worker ([&] {
        while (running.load())
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
            Work (q);
        }
    });
    AudioBus bus;
    for (int block = 0; block < 20; ++block)
    {
        Fill (bus, AudioBus::kMono, (float) block);
        const bool answered = q.ExchangeBus (bus, true);
        EXPECT_EQ (block > 0, answered) << block;
        if (block > 0)
            EXPECT_EQ (2.0f * (float) (block - 1), bus.mono->samples[7]) << block;
    }
    running = false;
    worker.join();
    EXPECT_EQ (0, q.GetMissedBlocks());
}
} // namespace
} // namespace strumvex
