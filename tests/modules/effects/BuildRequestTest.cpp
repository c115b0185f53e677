// The prepare build thread: a request runs its build function on another thread, and Stop waits for
// a build under way and lets none run afterwards.
#include "modules/effects/BuildRequest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace strumvex
{
namespace
{
// Polls every millisecond for at most five seconds, so a build that never runs fails the test
// instead of hanging it. The condition is evaluated once more at the end, and one that comes true
// just at the deadline still counts.
template <typename Condition>
bool waitFor (Condition condition)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    while (! condition() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    return condition();
}
} // namespace

TEST (BuildRequest, ARequestRunsTheBuildOnTheBuildThread)
{
    std::atomic<int> runs { 0 };
    std::atomic<bool> elsewhere { false };
    const auto caller = std::this_thread::get_id();
    BuildRequest request ([&] {
        // Stored before runs is raised: once the test sees the count it can rely on this flag.
        elsewhere = std::this_thread::get_id() != caller;
        ++runs;
    });
    request.Request();
    ASSERT_TRUE (waitFor ([&] { return runs.load() == 1; }));
    EXPECT_TRUE (elsewhere.load());
    request.Request();
    EXPECT_TRUE (waitFor ([&] { return runs.load() == 2; }));
}

TEST (BuildRequest, StopWaitsForTheBuildUnderWayAndLetsNoneRunAfterIt)
{
    // Declared ahead of the request, so these outlive it; the build writes to them by reference.
    std::atomic<bool> started { false }, finished { false };
    std::atomic<int> runs { 0 };
    BuildRequest request ([&] {
        started = true;
        // Keeps the build under way long enough for Stop to be called in the middle of it. If Stop
        // returned early, finished would still be false.
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        finished = true;
        ++runs;
    });
    request.Request();
    ASSERT_TRUE (waitFor ([&] { return started.load(); }));
    request.Stop();
    EXPECT_TRUE (finished.load());
    request.Request();
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_EQ (runs.load(), 1);
}

TEST (BuildRequest, EachObjectRunsItsOwnBuild)
{
    std::atomic<int> first { 0 }, second { 0 };
    BuildRequest a ([&] { ++first; });
    BuildRequest b ([&] { ++second; });
    b.Request();
    ASSERT_TRUE (waitFor ([&] { return second.load() == 1; }));
    EXPECT_EQ (first.load(), 0);
}
} // namespace strumvex
