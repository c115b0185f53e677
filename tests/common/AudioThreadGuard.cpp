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
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <semaphore.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/resource.h>
#include <vector>
#include <time.h>
#include <utility>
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
std::atomic<int> allocationCount { 0 };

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

// The address ranges of a loaded file's segments: the program's own, and the one library whose events
// are its own business.
struct LoadedRanges
{
    int count = 0;
    uintptr_t begin[8] {}, end[8] {};

    bool holds (const void* address) const
    {
        const auto a = (uintptr_t) address;
        for (int i = 0; i < count; ++i)
            if (a >= begin[i] && a < end[i])
                return true;
        return false;
    }
};
LoadedRanges programRanges, excusedRanges;
std::atomic<bool> excusing { false };

// The ranges of the loaded file whose path contains fragment (the program's own for an empty one).
LoadedRanges rangesOf (const char* fragment)
{
    struct Search
    {
        const char* fragment;
        LoadedRanges found;
    } search { fragment, {} };
    dl_iterate_phdr (
        [] (dl_phdr_info* info, size_t, void* data) {
            auto& s = *static_cast<Search*> (data);
            const char* name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            const bool wanted = *s.fragment == 0 ? *name == 0 : std::strstr (name, s.fragment) != nullptr;
            if (! wanted)
                return 0;
            for (int i = 0; i < info->dlpi_phnum && s.found.count < 8; ++i)
                if (info->dlpi_phdr[i].p_type == PT_LOAD)
                {
                    s.found.begin[s.found.count] = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
                    s.found.end[s.found.count] = s.found.begin[s.found.count] + info->dlpi_phdr[i].p_memsz;
                    ++s.found.count;
                }
            return 1;
        },
        &search);
    return search.found;
}

// Whether the innermost frame of the program's or the excused library's code lies in the library
// (frames of the C and C++ runtimes in between say nothing of who asked).
bool excusedStack (void* const* stack, int frames)
{
    for (int f = 2; f < frames; ++f)
    {
        if (excusedRanges.holds (stack[f]))
            return true;
        if (programRanges.holds (stack[f]))
            return false;
    }
    return false;
}

// Never inlined: the report counts on it being frame 0 of every stack it takes.
[[maybe_unused, gnu::noinline]] void noteEvent (const char* kind)
{
    if (! markedAudioThread || insideGuard)
        return;
    insideGuard = true;
    void* stack[40];
    const int frames = backtrace (stack, 40);
    if (! excusing.load() || ! excusedStack (stack, frames))
    {
        const int index = guardCount.fetch_add (1);
        if (std::strncmp (kind, "allocation", 10) == 0 || std::strncmp (kind, "release", 7) == 0)
            allocationCount.fetch_add (1);
        if (index < keptEvents)
        {
            auto& e = guardEvents[index];
            e.kind = kind;
            e.frames = frames;
            std::copy (stack, stack + frames, e.stack);
        }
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

std::string demangled (const char* mangled)
{
    int status = 0;
    char* plain = abi::__cxa_demangle (mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && plain != nullptr ? withoutArguments (plain) : mangled;
    std::free (plain);
    return name;
}

// Names the frames of a stack from each loaded file's own symbol table (a program's functions are
// named without exporting its symbols, which a loaded plug-in would otherwise bind to).
class FrameNames
{
public:
    FrameNames()
    {
        // Names come from the loaded files themselves: no search for separate debugging files (which
        // could reach for a download service).
        static const Dwfl_Callbacks callbacks {
            dwfl_linux_proc_find_elf,
            [] (Dwfl_Module*, void**, const char*, Dwarf_Addr, const char*, const char*, GElf_Word, char**) { return -1; },
            nullptr, nullptr
        };
        session = dwfl_begin (&callbacks);
        if (session == nullptr)
            return;
        dwfl_report_begin (session);
        const bool reported = dwfl_linux_proc_report (session, getpid()) == 0;
        if (dwfl_report_end (session, nullptr, nullptr) != 0 || ! reported)
        {
            dwfl_end (session);
            session = nullptr;
        }
    }
    ~FrameNames()
    {
        if (session != nullptr)
            dwfl_end (session);
    }
    FrameNames (const FrameNames&) = delete;
    FrameNames& operator= (const FrameNames&) = delete;

    // A return address points past its call: the call's own byte is looked up.
    std::string name (void* frame) const
    {
        const auto address = (Dwarf_Addr) (uintptr_t) frame - 1;
        if (session != nullptr)
            if (Dwfl_Module* module = dwfl_addrmodule (session, address))
                if (const char* symbol = dwfl_module_addrname (module, address))
                    return demangled (symbol);
        // Outside every symbol table: the file and the offset.
        Dl_info info {};
        std::ostringstream text;
        if (dladdr (frame, &info) != 0 && info.dli_fname != nullptr)
            text << info.dli_fname << "+0x" << std::hex << (uintptr_t) frame - (uintptr_t) info.dli_fbase;
        else
            text << frame;
        return text.str();
    }

private:
    Dwfl* session = nullptr;
};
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
    allocationCount.store (0);
    pageFaults.store (0);
}

bool AudioThreadGuard::ExcuseLibrary (const std::string& fragment)
{
    excusing.store (false);
    if (fragment.empty())
        return true;
    programRanges = rangesOf ("");
    excusedRanges = rangesOf (fragment.c_str());
    excusing.store (excusedRanges.count > 0);
    return excusedRanges.count > 0;
}

int AudioThreadGuard::Allocations() { return allocationCount.load(); }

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
    // Reading the symbol tables allocates and opens files: not counted on a marked thread.
    const bool wasInside = std::exchange (insideGuard, true);
    const FrameNames names;
    std::ostringstream out;
    for (int i = 0; i < kept; ++i)
    {
        if (times[(size_t) i] == 0)
            continue;
        const auto& e = guardEvents[i];
        out << times[(size_t) i] << " x " << e.kind << ":\n";
        // Frame 0 is noteEvent, frame 1 the interposed function; below the audio processor's block
        // the stack is the test's own.
        for (int f = 2; f < e.frames; ++f)
        {
            const auto name = names.name (e.stack[f]);
            out << "    " << name << "\n";
            if (name.find ("processBlock") != std::string::npos || name.find ("testing::") != std::string::npos)
                break;
        }
    }
    if (guardCount.load() > keptEvents)
        out << "(" << guardCount.load() - keptEvents << " more)\n";
    insideGuard = wasInside;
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
#define STRUMVEX_NEXT(name)                                                            \
    static auto* next = reinterpret_cast<decltype (&name)> (dlsym (RTLD_NEXT, #name)); \
    (void) 0

// The condition functions exist in two versions; dlsym would hand out the old one, whose waits the
// current signal calls never end.
#define STRUMVEX_NEXT_CONDITION(name)                                                   \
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
#define STRUMVEX_MODE_ARGUMENT(flags)                                 \
    mode_t mode = 0;                                                  \
    if (((flags) &O_CREAT) != 0 || ((flags) &O_TMPFILE) == O_TMPFILE) \
    {                                                                 \
        va_list args;                                                 \
        va_start (args, flags);                                       \
        mode = (mode_t) va_arg (args, int);                           \
        va_end (args);                                                \
    }                                                                 \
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
