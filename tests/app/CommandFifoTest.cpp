/*
 * Checks a bounded queue of command objects that pushCommand fills and Pop empties. Counting
 * commands report each construction and destruction to a shared tally, so a lost command shows as
 * a difference between the two counters. One test fixes capacity and order on a single thread, the
 * next runs four producers against one consumer, and the last drives a threaded command directly,
 * without a queue.
 */
#include "app/CommandFifo.h"
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>

namespace strumvex
{
namespace
{
struct Tally
{
    // Atomic because the producer test creates commands on four threads while others are being
    // destroyed.
    std::atomic<int> created { 0 }, destroyed { 0 };
};

class CountedCommand : public StrumvexCommand
{
public:
    CountedCommand (Tally& t, int n) : tally (t), number (n) { tally.created++; }
    ~CountedCommand() override { tally.destroyed++; }
    juce::String Invoke() override { return {}; }
    Tally& tally;
    const int number;
};

class LoopingCommand : public ThreadedCommand
{
public:
    LoopingCommand() : ThreadedCommand ("looping") {}
    // The thread has to end here, while ranToEnd and this class's run() still exist; a base class
    // destructor would be too late.
    ~LoopingCommand() override { Cancel(); }
    juce::String Invoke() override
    {
        startThread();
        return {};
    }
    void run() override
    {
        while (! threadShouldExit())
            wait (5);
        ranToEnd = true;
    }
    // A plain bool is enough, since the test reads it only after Cancel() has returned and the
    // thread has stopped.
    bool ranToEnd = false;
};
} // namespace

TEST (CommandFifo, KeepsTheNewest99AndDestroysTheOldest)
{
    Tally tally;
    {
        CommandFifo queue;
        for (int n = 1; n <= 99; ++n)
            EXPECT_TRUE (pushCommand (queue, new CountedCommand (tally, n)));
        EXPECT_EQ (queue.GetNumWaiting(), 99);
        EXPECT_EQ (tally.destroyed, 0);

        // The queue is full at 99, so number 100 pushes out number 1 and the pops below give 2 to
        // 100.
        EXPECT_TRUE (pushCommand (queue, new CountedCommand (tally, 100)));
        EXPECT_EQ (queue.GetNumWaiting(), 99);
        EXPECT_EQ (tally.destroyed, 1);

        for (int expected = 2; expected <= 100; ++expected)
        {
            std::unique_ptr<StrumvexCommand> command (queue.Pop());
            ASSERT_NE (command, nullptr);
            EXPECT_EQ (static_cast<CountedCommand*> (command.get())->number, expected);
        }
        EXPECT_EQ (queue.Pop(), nullptr);

        pushCommand (queue, new CountedCommand (tally, 101));
    }
    // The queue's destructor frees what still waits.
    EXPECT_EQ (tally.created, 101);
    EXPECT_EQ (tally.destroyed, 101);
}

TEST (CommandFifo, ProducersOnSeveralThreadsNeverLoseOrDoubleFreeACommand)
{
    Tally tally;
    std::atomic<int> popped { 0 };
    {
        CommandFifo queue;
        std::atomic<bool> producing { true };
        std::thread consumer ([&] {
            // Cleared only after all producers are joined, so once it is false nothing more is
            // pushed and an empty queue is final.
            while (producing || queue.GetNumWaiting() > 0)
                if (auto* c = queue.Pop())
                {
                    delete c;
                    popped++;
                }
        });
        std::vector<std::thread> producers;
        for (int p = 0; p < 4; ++p)
            producers.emplace_back ([&] {
                for (int n = 0; n < 5000; ++n)
                    pushCommand (queue, new CountedCommand (tally, n));
            });
        for (auto& t : producers)
            t.join();
        producing = false;
        consumer.join();
    }
    // 4 producers times 5000 commands. The consumer may see fewer, because a full queue destroys
    // its oldest, hence only "more than 0" for popped.
    EXPECT_EQ (tally.created, 20000);
    EXPECT_EQ (tally.destroyed, 20000);
    EXPECT_GT (popped.load(), 0);
}

TEST (CommandFifo, ClearingCancelsAndJoinsRunningCommands)
{
    auto* command = new LoopingCommand();
    command->Invoke();
    EXPECT_TRUE (command->isThreadRunning());
    juce::String message;
    EXPECT_FALSE (command->IsDone (message));

    command->Cancel();
    EXPECT_FALSE (command->isThreadRunning());
    EXPECT_TRUE (command->ranToEnd);
    EXPECT_TRUE (command->IsDone (message));
    delete command;
}
} // namespace strumvex
