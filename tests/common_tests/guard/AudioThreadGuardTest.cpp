// The audio-thread guard itself: what it counts on a marked thread, and what it leaves alone.
#include "common/AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace strumvex::test
{
namespace
{
// A function of the program's own that it does not export. The pointer passes through a volatile, so an
// optimising compiler cannot drop the pair of calls.
[[gnu::noinline]] void allocatesInTheProgram()
{
    void* volatile block = std::malloc (16);
    std::free (block);
}

// A new and delete pair an optimising compiler must keep, as it must keep allocatesInTheProgram's.
int allocatesThroughNew (int value)
{
    int* volatile held = new int (value);
    const int read = *held;
    delete held;
    return read;
}
} // namespace

TEST (AudioThreadGuard, CountsWhatTheAudioThreadMustNotDoAndNothingElse)
{
    if (! AudioThreadGuard::Counts())
        GTEST_SKIP() << "the sanitizer's runtime owns the allocator";
    int sockets[2] = { -1, -1 };
    ASSERT_EQ (socketpair (AF_UNIX, SOCK_DGRAM, 0, sockets), 0);
    int quiet[2] = { -1, -1 };
    ASSERT_EQ (socketpair (AF_UNIX, SOCK_DGRAM, 0, quiet), 0);
    ASSERT_EQ (fcntl (quiet[0], F_SETFL, fcntl (quiet[0], F_GETFL) | O_NONBLOCK), 0);
    std::mutex mutex;
    volatile int sink = 0;
    const char byte = 1;
    struct Case
    {
        const char* what;
        std::function<void()> block;
        int events;
        const char* kind;
    };
    const Case cases[] = {
        { "arithmetic", [&] { sink = sink + 1; }, 0, "" },
        { "operator new and delete", [&] { sink = sink + allocatesThroughNew (3); }, 2, "allocation" },
        { "a free lock", [&] { const std::lock_guard<std::mutex> held (mutex); }, 1, "lock that waits" },
        { "a thread", [&] { std::thread ([] {}).join(); }, 2, "thread start" },
        { "a send on a blocking socket", [&] { (void) send (sockets[0], &byte, 1, 0); }, 1, "send on a blocking socket" },
        { "a send that does not wait", [&] { (void) send (sockets[0], &byte, 1, MSG_DONTWAIT); }, 0, "" },
        { "a send on a non-blocking socket", [&] { (void) send (quiet[0], &byte, 1, 0); }, 0, "" },
    };
    for (const auto& c : cases)
    {
        const int events = OnAudioThread (c.block);
        const auto report = AudioThreadGuard::Report();
        if (std::string (c.kind) == "lock that waits")
        {
            EXPECT_EQ (AudioThreadGuard::Allocations(), 0) << c.what;
        }
        // A thread's start allocates its handle too: at least the kind asked for.
        if (std::string (c.what) == "a thread")
            EXPECT_GE (events, c.events) << c.what;
        else
            EXPECT_EQ (events, c.events) << c.what << "\n"
                                         << report;
        EXPECT_NE (report.find (c.kind), std::string::npos) << c.what << "\n"
                                                            << report;
    }
    // An unmarked thread is not counted.
    AudioThreadGuard::Reset();
    sink = sink + allocatesThroughNew (4);
    EXPECT_EQ (AudioThreadGuard::Count(), 0);
    for (int fd : { sockets[0], sockets[1], quiet[0], quiet[1] })
        close (fd);
}

// The report names the program's own functions from its symbol table, though it exports none of them.
TEST (AudioThreadGuard, NamesTheProgramsOwnFrames)
{
    if (! AudioThreadGuard::Counts())
        GTEST_SKIP() << "the sanitizer's runtime owns the allocator";
    EXPECT_EQ (OnAudioThread ([] { allocatesInTheProgram(); }), 2);
    EXPECT_EQ (AudioThreadGuard::Allocations(), 2);
    const auto report = AudioThreadGuard::Report();
    EXPECT_NE (report.find ("allocatesInTheProgram"), std::string::npos) << report;
    EXPECT_EQ (dlsym (RTLD_DEFAULT, "_ZN8strumvex4test12AudioThreadGuard6CountsEv"), nullptr) << "the program exports its symbols";
}

// An excused library's own events go uncounted; what the program asks of the C library directly, and
// what the program does when the library calls back into it, still count.
TEST (AudioThreadGuard, LeavesAnExcusedLibrarysOwnEventsUncounted)
{
    if (! AudioThreadGuard::Counts())
        GTEST_SKIP() << "the sanitizer's runtime owns the allocator";
    void* kept = nullptr;
    const auto allocate = [&] { kept = ::operator new (32); };
    ASSERT_TRUE (AudioThreadGuard::ExcuseLibrary ("libstdc++"));
    // operator new lives in the C++ library and calls malloc from there.
    EXPECT_EQ (OnAudioThread (allocate), 0) << AudioThreadGuard::Report();
    ::operator delete (kept);
    EXPECT_EQ (OnAudioThread ([] { allocatesInTheProgram(); }), 2);
    // The C library's sort calls a comparison of the program's, which allocates on its first call.
    ASSERT_TRUE (AudioThreadGuard::ExcuseLibrary ("libc.so"));
    int values[] = { 3, 1, 2 };
    static bool compared = false;
    compared = false;
    const int sorting = OnAudioThread ([&] {
        std::qsort (values, 3, sizeof (int), [] (const void* a, const void* b) {
            if (! std::exchange (compared, true))
                allocatesInTheProgram();
            return *static_cast<const int*> (a) - *static_cast<const int*> (b);
        });
    });
    EXPECT_EQ (sorting, 2) << AudioThreadGuard::Report();
    EXPECT_EQ (values[0], 1);
    EXPECT_FALSE (AudioThreadGuard::ExcuseLibrary ("no such library"));
    EXPECT_EQ (OnAudioThread (allocate), 1);
    ::operator delete (kept);
    AudioThreadGuard::ExcuseLibrary ("");
}
} // namespace strumvex::test
