/*
 * Tests the float queue and the MIDI queue, first on one thread for capacity, refusal and order,
 * then with a producer and a consumer thread. The data are running numbers, so a lost, repeated or
 * misplaced item shows as a break in the count. The float queue refuses a write that does not fit
 * and the producer tries again; the MIDI queue drops messages and counts them, so its checks add
 * received and dropped.
 */
#include "engine/JuceOstinelQueue.h"
#include "engine/MidiMessageFifo.h"

#include <gtest/gtest.h>
#include <numeric>
#include <thread>

namespace strumvex::test
{
namespace
{
std::vector<float> ramp (int count, float from)
{
    std::vector<float> values ((size_t) count);
    std::iota (values.begin(), values.end(), from);
    return values;
}

// Packs a number into the two data bytes of a controller message, and numberOf undoes it: 300
// becomes controller 44 with value 2, and 44 + 128 * 2 is 300 again. Numbers must stay below 128 *
// 128 = 16384.
juce::MidiMessage numbered (int n) { return juce::MidiMessage::controllerEvent (1, n % 128, n / 128); }
int numberOf (const juce::MidiMessage& m) { return m.getControllerNumber() + 128 * m.getControllerValue(); }
} // namespace

TEST (JuceOstinelQueue, BothRingsHold8191FloatsAndRefuseWhatDoesNotFit)
{
    using WriteFn = bool (JuceOstinelQueue::*) (const float*, int);
    using CountFn = int (JuceOstinelQueue::*)();
    // Member pointers let the same checks run on both rings of the queue.
    struct Ring
    {
        WriteFn write;
        CountFn ready, free;
    };
    for (const auto& ring : { Ring { &JuceOstinelQueue::Write, &JuceOstinelQueue::GetNumReady, &JuceOstinelQueue::GetFreeSpace },
                              Ring { &JuceOstinelQueue::Write2, &JuceOstinelQueue::GetNumReady2, &JuceOstinelQueue::GetFreeSpace2 } })
    {
        auto queue = std::make_unique<JuceOstinelQueue> (0);
        EXPECT_EQ (queue->channelCount, 1);
        EXPECT_EQ (((*queue).*ring.ready)(), 0);
        EXPECT_EQ (((*queue).*ring.free)(), 8191);

        const auto values = ramp (8192, 0.0f);
        // An empty write is refused even though the ring has room.
        EXPECT_FALSE (((*queue).*ring.write) (values.data(), 0));
        EXPECT_TRUE (((*queue).*ring.write) (values.data(), 8191));
        EXPECT_FALSE (((*queue).*ring.write) (values.data(), 1));
        EXPECT_EQ (((*queue).*ring.ready)(), 8191);
        EXPECT_EQ (((*queue).*ring.free)(), 0);
    }
    // The other ring is unaffected by the first.
    JuceOstinelQueue queue (6);
    const auto values = ramp (100, 1.0f);
    queue.Write (values.data(), 100);
    EXPECT_EQ (queue.GetNumReady2(), 0);
    EXPECT_EQ (queue.channelCount, 6);
}

TEST (JuceOstinelQueue, ShortReadsAndWrappedWritesKeepOrder)
{
    auto queue = std::make_unique<JuceOstinelQueue> (1);
    const auto first = ramp (100, 1.0f);
    queue->Write2 (first.data(), 100);
    std::vector<float> out (128, -1.0f);
    // A read that asks for more than is there succeeds with the 100 floats it finds and leaves the
    // rest of the buffer alone; only a read from an empty ring fails.
    EXPECT_TRUE (queue->Read2 (out.data(), 128));
    EXPECT_EQ (std::vector<float> (out.begin(), out.begin() + 100), first);
    EXPECT_EQ (out[100], -1.0f);
    EXPECT_FALSE (queue->Read2 (out.data(), 128));

    // Walk the ring across its end a few times.
    float next = 0.0f, expected = 0.0f;
    // Forty rounds pass 40000 floats through a ring that holds 8191, so the positions wrap several
    // times and at different offsets.
    for (int round = 0; round < 40; ++round)
    {
        const auto chunk = ramp (1000, next);
        next += 1000.0f;
        ASSERT_TRUE (queue->Write (chunk.data(), 1000));
        std::vector<float> got (1000);
        ASSERT_TRUE (queue->Read (got.data(), 1000));
        for (float v : got)
            ASSERT_EQ (v, expected++);
    }
}

TEST (MidiMessageFifo, WriteTakesWhatFitsAndReadReturnsInOrder)
{
    MidiMessageFifo fifo (8);
    std::vector<juce::MidiMessage> in;
    for (int i = 0; i < 10; ++i)
        in.push_back (numbered (i));
    EXPECT_EQ (fifo.Write (in.data(), 3), 3);
    // A fifo of size 8 holds seven messages: after the first three, four of the next seven fit,
    // and the return value tells how many were taken.
    EXPECT_EQ (fifo.Write (in.data() + 3, 10 - 3), 4); // 4 free slots
    std::vector<juce::MidiMessage> out (10);
    EXPECT_EQ (fifo.Read (out.data(), 10), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (numberOf (out[(size_t) i]), i);
}

// A size of 1000 holds 999 messages, so 1200 pushes lose 201 either way. On one thread the oldest
// go, every push is accepted and 202 to 1200 remain; with separate threads the push itself is
// refused and 1 to 999 remain.
TEST (MidiMessageFifo, FullRingDropsOldestOnOneThreadAndNewestAcrossThreads)
{
    struct Case
    {
        MidiMessageFifo::Threads threads;
        int firstKept;
    };
    for (const auto& c : { Case { MidiMessageFifo::Threads::same, 202 }, Case { MidiMessageFifo::Threads::separate, 1 } })
    {
        MidiMessageFifo fifo (1000, c.threads);
        int accepted = 0;
        for (int i = 1; i <= 1200; ++i)
            accepted += fifo.PushDropOldest (numbered (i)) ? 1 : 0;
        EXPECT_EQ (fifo.GetDroppedCount(), 201);
        EXPECT_EQ (accepted, c.threads == MidiMessageFifo::Threads::same ? 1200 : 999);
        std::vector<juce::MidiMessage> out (1000);
        ASSERT_EQ (fifo.Read (out.data(), 1000), 999);
        for (int i = 0; i < 999; ++i)
            ASSERT_EQ (numberOf (out[(size_t) i]), c.firstKept + i);
    }
}

// One producer thread and one consumer thread: nothing lost, duplicated or reordered.
TEST (Queues, ProducerAndConsumerThreadsKeepTheStreamIntact)
{
    auto queue = std::make_unique<JuceOstinelQueue> (1);
    constexpr int total = 200000;
    std::thread producer ([&] {
        float next = 0.0f;
        std::vector<float> chunk (128);
        // The last chunk runs past the total: 1563 chunks of 128 make 200064 floats. The 64 extra
        // ones fit in the ring, so the producer ends even if nobody reads them. Floats hold whole
        // numbers of this size exactly.
        while (next < total)
        {
            for (auto& v : chunk)
                v = next++;
            while (! queue->Write (chunk.data(), 128))
                std::this_thread::yield();
        }
    });
    float expected = 0.0f;
    std::vector<float> got (100);
    bool inOrder = true;
    while (expected < total)
    {
        // Read does not tell how many floats it delivered, so the consumer asks for no more than
        // are ready.
        const int ready = std::min (queue->GetNumReady(), 100);
        if (ready == 0)
        {
            std::this_thread::yield();
            continue;
        }
        queue->Read (got.data(), ready);
        for (int i = 0; i < ready; ++i)
            inOrder = inOrder && got[(size_t) i] == expected++;
    }
    producer.join();
    EXPECT_TRUE (inOrder);

    MidiMessageFifo fifo (64, MidiMessageFifo::Threads::separate);
    constexpr int messages = 16000; // distinct numbers fit two data bytes
    std::thread writer ([&] {
        for (int i = 0; i < messages; ++i)
            fifo.PushDropOldest (numbered (i));
    });
    std::vector<juce::MidiMessage> out (16);
    // Starting at -1 lets message 0 pass the increasing check.
    int received = 0, last = -1;
    bool increasing = true;
    auto drain = [&] {
        const int n = fifo.Read (out.data(), 16);
        for (int i = 0; i < n; ++i)
        {
            const int value = numberOf (out[(size_t) i]);
            // Dropped messages leave gaps, so the numbers need only rise, not follow one another.
            increasing = increasing && value > last;
            last = value;
        }
        received += n;
        return n;
    };
    // A message is either received or counted as dropped, so the loop ends when the two add up to
    // all that were sent.
    while (received + fifo.GetDroppedCount() < messages)
        if (drain() == 0)
            std::this_thread::yield();
    writer.join();
    // One more read after the writer has ended: a message too many would push the sum past the
    // total.
    drain();
    EXPECT_EQ (received + fifo.GetDroppedCount(), messages);
    EXPECT_TRUE (increasing);
}
} // namespace strumvex::test
