#include "modules/machines/KeyboardPointerQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace strumvex
{
namespace
{
KeyboardPointerEvent noteOn (int note)
{
    return { note, (float) note, 64.0f, 0.5f };
}

std::vector<int> drain (KeyboardPointerQueue& queue)
{
    std::vector<int> notes;
    queue.Drain ([&notes] (const KeyboardPointerEvent& e) { notes.push_back (e.level == 0.0f ? -e.note : e.note); });
    return notes;
}

TEST (KeyboardPointerQueue, AFullRingKeepsTheNewestEventInTheBoxAndOrderHolds)
{
    KeyboardPointerQueue queue;
    for (int i = 1; i <= 99; ++i)
        queue.Push (noteOn (i));
    queue.Push (noteOn (100));
    queue.Push ({ 101, 0.0f, 0.0f, 0.0f }); // replaces 100 in the box
    const auto first = drain (queue);
    ASSERT_EQ (first.size(), 100u);
    EXPECT_EQ (first[0], 1);
    EXPECT_EQ (first[98], 99);
    EXPECT_EQ (first[99], -101);
    EXPECT_TRUE (drain (queue).empty());
}

TEST (KeyboardPointerQueue, EventsAfterTheBoxWaitBehindIt)
{
    KeyboardPointerQueue queue;
    for (int i = 1; i <= 100; ++i)
        queue.Push (noteOn (i));
    // The ring has room again only after a drain; until then everything goes to the box.
    queue.Push (noteOn (102));
    const auto first = drain (queue);
    EXPECT_EQ (first.back(), 102);
    queue.Push (noteOn (103));
    EXPECT_EQ (drain (queue), std::vector<int> { 103 });
}

// The views flood the queue while the audio thread drains it: the events arrive in order and the
// final release always arrives.
TEST (KeyboardPointerQueue, AFloodWhileTheReaderDrainsNeverLosesTheLastRelease)
{
    for (int round = 0; round < 20; ++round)
    {
        KeyboardPointerQueue queue;
        std::atomic<bool> done { false };
        std::vector<int> seen;
        std::thread reader ([&] {
            while (! done.load())
                for (int n : drain (queue))
                    seen.push_back (n);
            for (int n : drain (queue))
                seen.push_back (n);
        });
        constexpr int kEvents = 5000;
        for (int i = 1; i < kEvents; ++i)
            queue.Push (noteOn (1 + i % 120));
        queue.Push ({ 60, 0.0f, 0.0f, 0.0f });
        done.store (true);
        reader.join();

        ASSERT_FALSE (seen.empty());
        EXPECT_EQ (seen.back(), -60);
        // Order: the notes seen climb through each cycle of 120, never going back within one.
        int cycleStarts = 0;
        for (size_t i = 1; i + 1 < seen.size(); ++i)
            if (seen[i] < seen[i - 1])
                ++cycleStarts;
        EXPECT_LE (cycleStarts, kEvents / 120 + 1);
    }
}
} // namespace
} // namespace strumvex
