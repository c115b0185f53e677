// The guard itself: what a marked thread does is counted with its stack, an unmarked thread counts
// nothing.
#include "common/AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace strumvex::test
{
// Runs each act twice, first with no guard alive and then inside a guard's scope, and expects a
// count of zero after the first run and at least one after the second.
TEST (AudioThreadGuard, CountsAllocationLocksThreadStartsAndFilesOnTheMarkedThreadOnly)
{
    if (! AudioThreadGuard::Counts())
        GTEST_SKIP() << "the sanitizer's runtime owns the allocator";
    std::mutex mutex;
    // Declared outside the cases so the thread can be joined after the act; assigning to a
    // std::thread that is still joinable would terminate the process.
    std::thread started;
    struct Case
    {
        // Also the text searched for in the report, so it must match the guard's wording.
        const char* kind;
        std::function<void()> act;
    };
    const Case cases[] = {
        // Through a volatile, so an optimising compiler keeps the allocation.
        { "allocation", [] { int* volatile p = new int (3); delete p; } },
        { "lock that waits", [&] { const std::lock_guard<std::mutex> lock (mutex); } },
        { "thread start", [&] { started = std::thread ([] {}); } },
        { "blocking call (fopen)", [] { if (FILE* f = std::fopen ("/dev/null", "r")) std::fclose (f); } },
    };
    for (const auto& c : cases)
    {
        AudioThreadGuard::Reset();
        c.act(); // unmarked
        if (started.joinable())
            started.join();
        EXPECT_EQ (AudioThreadGuard::Count(), 0) << c.kind;
        {
            // The scope closes before the join and the checks, leaving only the act on a marked
            // thread.
            AudioThreadGuard audioThread;
            c.act();
        }
        if (started.joinable())
            started.join();
        EXPECT_GE (AudioThreadGuard::Count(), 1) << c.kind;
        const auto report = AudioThreadGuard::Report();
        EXPECT_NE (report.find (c.kind), std::string::npos) << report;
        EXPECT_NE (report.find ("TestBody"), std::string::npos) << "the stack names the caller: " << report;
    }
    // Clears what the last case counted.
    AudioThreadGuard::Reset();
}
} // namespace strumvex::test
