// The interposed C library functions of the audio-thread guard. Each forwards to the C library's own
// (the allocator's __libc_ entries, the others found once through dlsym (RTLD_NEXT)) and, on a thread
// marked as the audio thread, first records the event with its stack. Recording never allocates or
// locks: the events go into a fixed table, and a nested call (backtrace loading its unwinder) is not
// counted.
// The fortified C library headers define some of these functions inline.
#undef _FORTIFY_SOURCE
#include "common/AudioThreadGuard.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/resource.h>
#include <vector>
#include <time.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define STRUMVEX_GUARD_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define STRUMVEX_GUARD_OFF 1
#endif
#endif

namespace
{
struct GuardEvent
{
    const char* kind;
    int frames;
    void* stack[40];
};
constexpr int keptEvents = 24;
GuardEvent guardEvents[keptEvents];
std::atomic<int> guardCount { 0 };

thread_local bool markedAudioThread = false;
thread_local bool insideGuard = false;
thread_local long faultsAtMark = 0;
std::atomic<long> pageFaults { 0 };

long threadPageFaults()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

[[maybe_unused]] void noteEvent (const char* kind)
{
    if (! markedAudioThread || insideGuard)
        return;
    insideGuard = true;
    const int index = guardCount.fetch_add (1);
    if (index < keptEvents)
    {
        auto& e = guardEvents[index];
        e.kind = kind;
        e.frames = backtrace (e.stack, 40);
    }
    insideGuard = false;
}

bool sameEvent (const GuardEvent& a, const GuardEvent& b)
{
    return a.kind == b.kind && a.frames == b.frames && std::equal (a.stack, a.stack + a.frames, b.stack);
}

// Drops a demangled name's argument list.
std::string withoutArguments (const std::string& name)
{
    if (name.empty() || name.back() != ')')
        return name;
    int depth = 0;
    for (size_t i = name.size(); i-- > 0;)
    {
        if (name[i] == ')')
            ++depth;
        else if (name[i] == '(' && --depth == 0)
            return name.substr (0, i);
    }
    return name;
}

// The symbol of one frame of backtrace_symbols' text, demangled where it can be.
std::string frameName (const char* text)
{
    std::string line (text);
    const auto open = line.find ('('), plus = line.find ('+', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || plus == std::string::npos || plus == open + 1)
        return line;
    const auto mangled = line.substr (open + 1, plus - open - 1);
    int status = 0;
    char* plain = abi::__cxa_demangle (mangled.c_str(), nullptr, nullptr, &status);
    std::string name = status == 0 && plain != nullptr ? withoutArguments (plain) : mangled;
    std::free (plain);
    return name;
}
} // namespace

namespace strumvex::test
{
AudioThreadGuard::AudioThreadGuard()
{
    // The unwinder is loaded (and allocates) on the first backtrace: here, before the mark.
    void* warm[4];
    backtrace (warm, 4);
    faultsAtMark = threadPageFaults();
    markedAudioThread = true;
}

AudioThreadGuard::~AudioThreadGuard()
{
    markedAudioThread = false;
    pageFaults.fetch_add (threadPageFaults() - faultsAtMark);
}

int AudioThreadGuard::Count() { return guardCount.load(); }

void AudioThreadGuard::Reset()
{
    guardCount.store (0);
    pageFaults.store (0);
}

long AudioThreadGuard::PageFaults() { return pageFaults.load(); }

bool AudioThreadGuard::Counts()
{
#ifdef STRUMVEX_GUARD_OFF
    return false;
#else
    return true;
#endif
}

std::string AudioThreadGuard::Report()
{
    // Identical stacks are told once, with their number.
    const int kept = std::min (guardCount.load(), keptEvents);
    std::vector<int> times ((size_t) kept, 1);
    for (int i = 0; i < kept; ++i)
        for (int j = 0; j < i && times[(size_t) i] > 0; ++j)
            if (times[(size_t) j] > 0 && sameEvent (guardEvents[i], guardEvents[j]))
            {
                ++times[(size_t) j];
                times[(size_t) i] = 0;
            }
    std::ostringstream out;
    for (int i = 0; i < kept; ++i)
    {
        if (times[(size_t) i] == 0)
            continue;
        const auto& e = guardEvents[i];
        out << times[(size_t) i] << " x " << e.kind << ":\n";
        char** symbols = backtrace_symbols (e.stack, e.frames);
        // Frame 0 is noteEvent, frame 1 the interposed function; below the audio processor's block
        // the stack is the test's own.
        for (int f = 2; f < e.frames && symbols != nullptr; ++f)
        {
            const auto name = frameName (symbols[f]);
            out << "    " << name << "\n";
            if (name.find ("processBlock") != std::string::npos || name.find ("testing::") != std::string::npos)
                break;
        }
        std::free (symbols);
    }
    if (guardCount.load() > keptEvents)
        out << "(" << guardCount.load() - keptEvents << " more)\n";
    return out.str();
}
} // namespace strumvex::test

#ifndef STRUMVEX_GUARD_OFF
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void __libc_free (void*);
void* __libc_memalign (size_t, size_t);

void* malloc (size_t size)
{
    noteEvent ("allocation (malloc)");
    return __libc_malloc (size);
}
void* calloc (size_t count, size_t size)
{
    noteEvent ("allocation (calloc)");
    return __libc_calloc (count, size);
}
void* realloc (void* p, size_t size)
{
    noteEvent ("allocation (realloc)");
    return __libc_realloc (p, size);
}
void free (void* p)
{
    if (p != nullptr)
        noteEvent ("release (free)");
    __libc_free (p);
}
void* memalign (size_t alignment, size_t size)
{
    noteEvent ("allocation (memalign)");
    return __libc_memalign (alignment, size);
}
void* aligned_alloc (size_t alignment, size_t size)
{
    noteEvent ("allocation (aligned_alloc)");
    return __libc_memalign (alignment, size);
}
int posix_memalign (void** result, size_t alignment, size_t size)
{
    noteEvent ("allocation (posix_memalign)");
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}
}

// The C library's own entry, found on the first call (dlsym allocates only through the functions
// above, which forward without it).
#define STRUMVEX_NEXT(name) \
    static auto* next = reinterpret_cast<decltype (&name)> (dlsym (RTLD_NEXT, #name)); \
    (void) 0

// The condition functions exist in two versions; dlsym would hand out the old one, whose waits the
// current signal calls never end.
#define STRUMVEX_NEXT_CONDITION(name) \
    static auto* next = reinterpret_cast<decltype (&name)> (conditionFunction (#name)); \
    (void) 0

namespace
{
void* conditionFunction (const char* name)
{
    if (void* current = dlvsym (RTLD_NEXT, name, "GLIBC_2.3.2"))
        return current;
    return dlsym (RTLD_NEXT, name);
}
} // namespace

// The mode argument of open and openat, there only when the flags create a file.
#define STRUMVEX_MODE_ARGUMENT(flags) \
    mode_t mode = 0; \
    if (((flags) & O_CREAT) != 0 || ((flags) & O_TMPFILE) == O_TMPFILE) \
    { \
        va_list args; \
        va_start (args, flags); \
        mode = (mode_t) va_arg (args, int); \
        va_end (args); \
    } \
    (void) 0

extern "C"
{
int pthread_mutex_lock (pthread_mutex_t* m)
{
    STRUMVEX_NEXT (pthread_mutex_lock);
    noteEvent ("lock that waits (pthread_mutex_lock)");
    return next (m);
}
int pthread_rwlock_rdlock (pthread_rwlock_t* l)
{
    STRUMVEX_NEXT (pthread_rwlock_rdlock);
    noteEvent ("lock that waits (pthread_rwlock_rdlock)");
    return next (l);
}
int pthread_rwlock_wrlock (pthread_rwlock_t* l)
{
    STRUMVEX_NEXT (pthread_rwlock_wrlock);
    noteEvent ("lock that waits (pthread_rwlock_wrlock)");
    return next (l);
}
int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
{
    STRUMVEX_NEXT_CONDITION (pthread_cond_wait);
    noteEvent ("wait (pthread_cond_wait)");
    return next (c, m);
}
int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t)
{
    STRUMVEX_NEXT_CONDITION (pthread_cond_timedwait);
    noteEvent ("wait (pthread_cond_timedwait)");
    return next (c, m, t);
}
int sem_wait (sem_t* s)
{
    STRUMVEX_NEXT (sem_wait);
    noteEvent ("wait (sem_wait)");
    return next (s);
}
int sem_timedwait (sem_t* s, const struct timespec* t)
{
    STRUMVEX_NEXT (sem_timedwait);
    noteEvent ("wait (sem_timedwait)");
    return next (s, t);
}
int pthread_join (pthread_t t, void** result)
{
    STRUMVEX_NEXT (pthread_join);
    noteEvent ("wait (pthread_join)");
    return next (t, result);
}
int pthread_create (pthread_t* t, const pthread_attr_t* attr, void* (*start) (void*), void* arg)
{
    STRUMVEX_NEXT (pthread_create);
    noteEvent ("thread start (pthread_create)");
    return next (t, attr, start, arg);
}
int nanosleep (const struct timespec* request, struct timespec* remaining)
{
    STRUMVEX_NEXT (nanosleep);
    noteEvent ("blocking call (nanosleep)");
    return next (request, remaining);
}
int usleep (useconds_t micros)
{
    STRUMVEX_NEXT (usleep);
    noteEvent ("blocking call (usleep)");
    return next (micros);
}
int open (const char* path, int flags, ...)
{
    STRUMVEX_NEXT (open);
    noteEvent ("blocking call (open)");
    STRUMVEX_MODE_ARGUMENT (flags);
    return next (path, flags, mode);
}
int openat (int dir, const char* path, int flags, ...)
{
    STRUMVEX_NEXT (openat);
    noteEvent ("blocking call (openat)");
    STRUMVEX_MODE_ARGUMENT (flags);
    return next (dir, path, flags, mode);
}
FILE* fopen (const char* path, const char* mode)
{
    STRUMVEX_NEXT (fopen);
    noteEvent ("blocking call (fopen)");
    return next (path, mode);
}
ssize_t read (int fd, void* data, size_t size)
{
    STRUMVEX_NEXT (read);
    noteEvent ("blocking call (read)");
    return next (fd, data, size);
}
ssize_t write (int fd, const void* data, size_t size)
{
    STRUMVEX_NEXT (write);
    noteEvent ("blocking call (write)");
    return next (fd, data, size);
}
}

namespace
{
// A socket call waits unless the socket or the call is non-blocking.
bool socketCallBlocks (int fd, int flags)
{
    return (flags & MSG_DONTWAIT) == 0 && (fcntl (fd, F_GETFL) & O_NONBLOCK) == 0;
}
} // namespace

extern "C"
{
ssize_t send (int fd, const void* data, size_t size, int flags)
{
    STRUMVEX_NEXT (send);
    if (socketCallBlocks (fd, flags))
        noteEvent ("blocking call (send on a blocking socket)");
    return next (fd, data, size, flags);
}
ssize_t sendto (int fd, const void* data, size_t size, int flags, const struct sockaddr* to, socklen_t toSize)
{
    STRUMVEX_NEXT (sendto);
    if (socketCallBlocks (fd, flags))
        noteEvent ("blocking call (sendto on a blocking socket)");
    return next (fd, data, size, flags, to, toSize);
}
ssize_t recv (int fd, void* data, size_t size, int flags)
{
    STRUMVEX_NEXT (recv);
    if (socketCallBlocks (fd, flags))
        noteEvent ("blocking call (recv on a blocking socket)");
    return next (fd, data, size, flags);
}
ssize_t recvfrom (int fd, void* data, size_t size, int flags, struct sockaddr* from, socklen_t* fromSize)
{
    STRUMVEX_NEXT (recvfrom);
    if (socketCallBlocks (fd, flags))
        noteEvent ("blocking call (recvfrom on a blocking socket)");
    return next (fd, data, size, flags, from, fromSize);
}
}
#endif
