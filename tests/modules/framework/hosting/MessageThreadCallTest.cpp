#include "modules/framework/hosting/MessageThreadCall.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <thread>

using namespace strumvex;

namespace
{
// Pumps the message loop on this (the message) thread until done turns true or time runs out.
bool pumpUntil (const std::atomic<bool>& done, int ms = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (! done.load() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return done.load();
}

// This thread becomes the message thread before any worker asks for it.
class MessageThreadCall : public ::testing::Test
{
protected:
    void SetUp() override { juce::MessageManager::getInstance(); }
};
} // namespace

TEST_F (MessageThreadCall, OnTheMessageThreadRunsAtOnce)
{
    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
    int value = 0;
    EXPECT_TRUE (waitForExecutionOnMainThread ([&] { value = 7; }));
    EXPECT_EQ (value, 7);
}

TEST_F (MessageThreadCall, FromAWorkerReturnsAfterTheWorkRanOnTheMessageThread)
{
    auto* manager = juce::MessageManager::getInstance();
    std::atomic<bool> done { false };
    bool ran = false, ranOnMessageThread = false, result = false;
    int seenByCaller = 0;
    std::thread worker ([&] {
        int written = 0;
        result = waitForExecutionOnMainThread ([&] {
            juce::Thread::sleep (30); // the caller must still be waiting afterwards
            ranOnMessageThread = manager->isThisTheMessageThread();
            written = 42;
            ran = true;
        });
        seenByCaller = written;
        done = true;
    });
    EXPECT_TRUE (pumpUntil (done));
    worker.join();
    EXPECT_TRUE (result);
    EXPECT_TRUE (ran);
    EXPECT_TRUE (ranOnMessageThread);
    EXPECT_EQ (seenByCaller, 42);
}

TEST_F (MessageThreadCall, AnExceptionOfTheWorkReachesTheCaller)
{
    std::atomic<bool> done { false };
    bool caught = false;
    std::thread worker ([&] {
        try
        {
            waitForExecutionOnMainThread ([] { throw std::runtime_error ("no device"); });
        }
        catch (const std::runtime_error&)
        {
            caught = true;
        }
        done = true;
    });
    EXPECT_TRUE (pumpUntil (done));
    worker.join();
    EXPECT_TRUE (caught);
}

TEST_F (MessageThreadCall, ACallerHoldingTheMessageManagerLockRunsTheWorkItself)
{
    std::atomic<bool> done { false };
    bool result = false, ranHere = false;
    std::thread worker ([&] {
        const juce::MessageManagerLock lock;
        if (lock.lockWasGained())
        {
            const auto self = std::this_thread::get_id();
            result = waitForExecutionOnMainThread ([&] { ranHere = std::this_thread::get_id() == self; });
        }
        done = true;
    });
    EXPECT_TRUE (pumpUntil (done));
    worker.join();
    EXPECT_TRUE (result);
    EXPECT_TRUE (ranHere);
}

namespace
{
// Posts work that nobody runs, then tells the message loop to stop: the waiting caller must give up
// at once and the withdrawn work must never run. Exits 0 when all of that holds.
[[noreturn]] void callWhileTheLoopStops()
{
    auto* manager = juce::MessageManager::getInstance();
    std::atomic<bool> ran { false }, returned { false };
    bool result = true;
    std::thread worker ([&] {
        result = waitForExecutionOnMainThread ([&] { ran = true; });
        returned = true;
    });
    juce::Thread::sleep (100); // the work is posted and waits: nobody pumps the loop
    const bool waitingBeforeStop = ! returned.load();
    const auto start = juce::Time::getMillisecondCounter();
    manager->stopDispatchLoop();
    worker.join();
    const auto waited = juce::Time::getMillisecondCounter() - start;
    // The queued message may still be delivered: the withdrawn work must not run then.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    std::exit (waitingBeforeStop && ! result && ! ran.load() && waited < 2000 ? 0 : 1);
}
} // namespace

// Runs in a child process: telling the message loop to stop cannot be undone within one process.
TEST (MessageThreadCallDeathTest, AStoppingMessageLoopFailsFastAndTheWorkNeverRuns)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (callWhileTheLoopStops(), ::testing::ExitedWithCode (0), "");
}
