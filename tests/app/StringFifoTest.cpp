/*
 * Checks the capacity, order and dropping of a text queue, first on one thread and then with a
 * writer and a reader running at once.
 */
#include "app/StringFifo.h"

#include <gtest/gtest.h>

#include <thread>

namespace strumvex
{
TEST (StringFifo, HoldsOneLessThanItsCapacityAndDropsTheOldestOnRequest)
{
    StringFifo fifo (4);
    const juce::String texts[] = { "a", "b", "c", "d" };
    EXPECT_EQ (fifo.push (texts, 4), 3);
    EXPECT_EQ (fifo.push (texts + 3, 1), 0);
    // The queue is full with a, b and c, so a makes way for d.
    fifo.pushDroppingOldest ("d");

    juce::String out[4];
    ASSERT_EQ (fifo.pop (out, 4), 3);
    EXPECT_EQ (out[0], "b");
    EXPECT_EQ (out[1], "c");
    EXPECT_EQ (out[2], "d");
    EXPECT_EQ (fifo.pop (out, 1), 0);
}

TEST (StringFifo, ReaderSeesTextsInOrderWhileTheWriterDropsOldOnes)
{
    StringFifo fifo (8);
    constexpr int total = 20000;
    std::thread writer ([&] {
        for (int i = 0; i < total; ++i)
            fifo.pushDroppingOldest (juce::String (i));
    });
    int last = -1;
    bool ordered = true;
    juce::String text;
    // Texts may be missing but must keep rising. The loop can end because nothing is pushed after
    // 19999, so that text is not dropped.
    while (last < total - 1)
    {
        if (fifo.pop (&text, 1) == 1)
        {
            const int value = text.getIntValue();
            ordered = ordered && value > last;
            last = value;
        }
    }
    writer.join();
    EXPECT_TRUE (ordered);
}
} // namespace strumvex
