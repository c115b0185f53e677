#pragma once
// A watch on the audio thread for tests. While a thread is marked as the audio thread, everything it
// must not do is counted with the stack that did it: allocation and release (operator new and delete,
// malloc and its kin), a lock that can wait (pthread mutex, read-write lock, condition, semaphore,
// join), a thread start and a blocking system call (open, read, write, sleep, and sending or
// receiving on a socket in blocking mode); the page faults it takes are counted apart.
//
// The interposed functions live in AudioThreadGuard.cpp, which a test program takes into its own
// sources (they replace the C library's for the whole program). Under the address and thread
// sanitizers their runtime owns these functions, so there the guard counts nothing.
#include <string>

namespace strumvex::test
{
class AudioThreadGuard
{
public:
    // Marks the calling thread as the audio thread until the guard goes.
    AudioThreadGuard();
    ~AudioThreadGuard();

    AudioThreadGuard (const AudioThreadGuard&) = delete;
    AudioThreadGuard& operator= (const AudioThreadGuard&) = delete;

    // Events counted on any marked thread since the last Reset.
    static int Count();
    // Of those, the allocations and releases.
    static int Allocations();
    static void Reset();
    // Leaves uncounted from now on the events that arise inside the loaded library whose path
    // contains fragment (a hosted plug-in's own doings, which say nothing of the host): those whose
    // innermost frame of the program's or the library's code lies in the library. An empty fragment
    // counts everything again. False when no such library is loaded.
    static bool ExcuseLibrary (const std::string& fragment);
    // Page faults taken while marked since the last Reset (a first touch of fresh memory). Not among
    // the events: code and stack pages fault on their first use too, so a test asks where it matters.
    static long PageFaults();
    // Each recorded event (the first few keep their stacks) as text: its kind and its frames.
    static std::string Report();
    // False where a sanitizer runtime owns the interposed functions.
    static bool Counts();
};

// Runs block with the calling thread marked as the audio thread, counting from zero; answers the
// events counted (Report tells them).
template <typename Block>
int OnAudioThread (Block&& block)
{
    AudioThreadGuard::Reset();
    {
        AudioThreadGuard audioThread;
        block();
    }
    return AudioThreadGuard::Count();
}
} // namespace strumvex::test
