// The worst block: each factory patch through the audio processor at real-time pace (48 kHz,
// 128-sample host blocks) while other cores are kept busy. Run it on the cores builds may use:
//   taskset -c 0-5 strumvex_bench_app --benchmark_filter=WorstBlock
// Each patch is played three times from a fresh load with the same input, while another thread
// publishes the parameter tables as the interface does when it draws. Counters, as shares of the
// block's duration:
//   wall, wall999  longest and 99.9th-percentile block by the wall clock;
//   cpu, cpu999    the same by the rendering thread's own CPU clock, which leaves out the time the OS
//                  gave to other processes (on a virtual machine it still runs while the host has
//                  the virtual CPU away);
//   work, work999  the same over each block's least CPU time of the three plays: the work the patch
//                  asks for in that block, without the machine's disturbances;
//   waits          blocks in which the rendering thread went to sleep (a lock, an event, I/O);
//   fifo           1 when the rendering thread ran under SCHED_FIFO as an audio thread does, 0 when
//                  the system refused it and the normal policy stayed;
//   at             the index of the block with the most work;
//   long           blocks over half a block by the wall clock;
//   faults         page faults the rendering thread took in its blocks after the first 100;
//   preempted      blocks in which the rendering thread was switched out against its will.
// The label splits that block by host slot (each slot's least processing-time entry of the three
// plays; a threaded module's entry holds its worker's time) and "rest" for the tracker's hand-over,
// the engine and the processor around them.
// The rendering thread is pinned to the last core it may use. Each block over a quarter of a block is told on
// the error stream: its times, the thread's page faults and context switches in it, and the
// interrupts and soft interrupts its core took meanwhile (/proc/interrupts and /proc/softirqs).
// Two baselines are played the same way: "(no patch)", the processor with no patch loaded, and
// "(arithmetic)", a fixed arithmetic load of about a tenth of a block in place of the processor:
// what the machine does to a block that our code cannot be blamed for.
#include "app/PatchService.h"
#include "app/Sv2AudioProcessor.h"
#include "engine/OstinelPlayer.h"
#include "screens/FactoryPatches.h"
#include "settings/AppDataFolder.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double worstRate = 48000.0;
constexpr int worstBlock = 128;
constexpr int playedBlocks = 2000; // about 5.3 s of audio
constexpr int plays = 3;
constexpr int busyThreads = 3;
constexpr int timedHosts = strumvex::OstinelPlayer::searchedHosts;

juce::File factoryFolder() { return juce::File (juce::String (strumvex::GetPatchesFolder())).getChildFile ("Factory"); }

double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

struct ThreadUsage
{
    long faults = 0, voluntary = 0, involuntary = 0;
};

ThreadUsage threadUsage()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return { usage.ru_minflt + usage.ru_majflt, usage.ru_nvcsw, usage.ru_nivcsw };
}

// One core's column of a /proc interrupt table (/proc/interrupts, /proc/softirqs), read again on
// every Take into storage made when opened.
class CoreInterrupts
{
public:
    CoreInterrupts (const char* path, int core) : fd (open (path, O_RDONLY | O_CLOEXEC)), cpu (core)
    {
        text.resize (1 << 16);
        parse (nullptr, &lineNames);
    }
    ~CoreInterrupts()
    {
        if (fd >= 0)
            close (fd);
    }
    CoreInterrupts (const CoreInterrupts&) = delete;
    CoreInterrupts& operator= (const CoreInterrupts&) = delete;

    // The core's count of each line, in the table's order.
    void Take (std::vector<long long>& counts)
    {
        counts.clear();
        parse (&counts, nullptr);
    }
    const std::vector<std::string>& Names() const { return lineNames; }

private:
    void parse (std::vector<long long>* counts, std::vector<std::string>* into)
    {
        if (fd < 0 || lseek (fd, 0, SEEK_SET) != 0)
            return;
        size_t size = 0;
        for (ssize_t got; size < text.size() - 1 && (got = read (fd, text.data() + size, text.size() - 1 - size)) > 0;)
            size += (size_t) got;
        text[size] = 0;
        char* line = text.data();
        int column = -1;
        for (char* end; *line != 0; line = end + (*end != 0 ? 1 : 0))
        {
            end = std::strchr (line, '\n');
            if (end == nullptr)
                end = line + std::strlen (line);
            if (column < 0)
            {
                // The heading names the columns' cores.
                int index = 0;
                for (const char* c = line; (c = std::strstr (c, "CPU")) != nullptr && c < end; c += 3, ++index)
                    if (std::atoi (c + 3) == cpu)
                        column = index;
                if (column < 0)
                    return;
                continue;
            }
            const char* colon = static_cast<const char*> (std::memchr (line, ':', (size_t) (end - line)));
            if (colon == nullptr)
                continue;
            if (into != nullptr)
            {
                const char* name = line;
                while (*name == ' ')
                    ++name;
                into->emplace_back (name, colon);
                continue;
            }
            const char* field = colon + 1;
            long long value = 0;
            for (int i = 0; i <= column; ++i)
            {
                char* after = nullptr;
                value = std::strtoll (field, &after, 10);
                if (after == field || after > end)
                {
                    value = 0;
                    break;
                }
                field = after;
            }
            counts->push_back (value);
        }
    }

    int fd;
    int cpu;
    std::vector<char> text;
    std::vector<std::string> lineNames;
};

// The lines of a table that rose between two takes, as "NAME n" items.
std::string risen (const CoreInterrupts& table, const std::vector<long long>& before, const std::vector<long long>& after,
                   long long& total)
{
    std::string items;
    total = 0;
    for (size_t i = 0; i < std::min ({ before.size(), after.size(), table.Names().size() }); ++i)
        if (after[i] > before[i])
        {
            total += after[i] - before[i];
            items += " " + table.Names()[i] + " " + std::to_string (after[i] - before[i]);
        }
    return items;
}

// The last core the calling thread may run on; the thread stays there from now on.
int pinToLastCore()
{
    cpu_set_t allowed;
    CPU_ZERO (&allowed);
    if (pthread_getaffinity_np (pthread_self(), sizeof (allowed), &allowed) != 0)
        return -1;
    int last = -1;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET (c, &allowed))
            last = c;
    cpu_set_t one;
    CPU_ZERO (&one);
    CPU_SET (last, &one);
    return last >= 0 && pthread_setaffinity_np (pthread_self(), sizeof (one), &one) == 0 ? last : -1;
}

// SCHED_FIFO for the calling thread while it lives, where the system allows it.
class RealtimePriority
{
public:
    RealtimePriority()
    {
        pthread_getschedparam (pthread_self(), &policy, &previous);
        sched_param fifo {};
        fifo.sched_priority = std::max (1, sched_get_priority_max (SCHED_FIFO) - 10);
        granted = pthread_setschedparam (pthread_self(), SCHED_FIFO, &fifo) == 0;
    }
    ~RealtimePriority()
    {
        if (granted)
            pthread_setschedparam (pthread_self(), policy, &previous);
    }
    RealtimePriority (const RealtimePriority&) = delete;
    RealtimePriority& operator= (const RealtimePriority&) = delete;
    bool granted = false;

private:
    int policy = SCHED_OTHER;
    sched_param previous {};
};

struct Play
{
    std::vector<double> wall, cpu;
    std::vector<std::array<float, timedHosts>> slots;
    int waits = 0, preempted = 0;
    long faults = 0;
    bool fifo = false;
    int longBlocks = 0;
    // One line per block over a quarter of a block.
    std::vector<std::string> toldBlocks;
};

// Renders one block into the buffer; answers the longest pause between two of its own clock readings
// inside the block, in blocks, where it watches (negative where it does not).
using RenderBlock = std::function<double (juce::AudioBuffer<float>&, juce::MidiBuffer&)>;

double longest (const std::vector<double>& times) { return *std::max_element (times.begin(), times.end()); }

double percentile999 (std::vector<double> times)
{
    std::sort (times.begin(), times.end());
    return times[(size_t) std::min<double> ((double) times.size() - 1, std::ceil (0.999 * (double) times.size()) - 1)];
}

// Plays the blocks at real-time pace on the calling thread, pinned and under SCHED_FIFO where allowed.
void playBlocks (Play& play, const RenderBlock& render, strumvex::OstinelPlayer* player)
{
    juce::AudioBuffer<float> buffer (2, worstBlock);
    juce::MidiBuffer midi;
    const auto period = std::chrono::duration<double> (worstBlock / worstRate);
    play.wall.reserve (playedBlocks);
    play.cpu.reserve (playedBlocks);
    play.slots.reserve (playedBlocks);
    if (player != nullptr)
        for (int h = 0; h < timedHosts; ++h)
            std::atomic_ref<float> (*player->GetCpuCounter (h)).store (0.0f);

    // The interface publishes the parameter tables with every frame it draws (60 a second).
    std::atomic<bool> drawing { true };
    std::thread frames ([&drawing, player] {
        while (drawing.load())
        {
            if (player != nullptr)
                player->PublishModulations();
            std::this_thread::sleep_for (std::chrono::milliseconds (16));
        }
    });

    const int core = pinToLastCore();
    CoreInterrupts interrupts ("/proc/interrupts", core), softInterrupts ("/proc/softirqs", core);
    std::vector<long long> irqBefore, irqAfter, softBefore, softAfter;
    const RealtimePriority priority;
    play.fifo = priority.granted;
    long long position = 0;
    auto deadline = std::chrono::steady_clock::now();
    for (int b = 0; b < playedBlocks; ++b)
    {
        for (int s = 0; s < worstBlock; ++s, ++position)
            buffer.setSample (0, s, 0.3f * (float) std::sin (0.0412 * (double) position) * ((position / 24000) % 2 == 0 ? 1.0f : 0.1f));
        buffer.clear (1, 0, worstBlock);
        interrupts.Take (irqBefore);
        softInterrupts.Take (softBefore);
        const auto usage = threadUsage();
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadSeconds();
        const double pause = render (buffer, midi);
        const double cpu = threadSeconds() - cpuStart;
        const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - start) / period;
        const auto after = threadUsage();
        interrupts.Take (irqAfter);
        softInterrupts.Take (softAfter);
        play.wall.push_back (wall);
        play.cpu.push_back (cpu / period.count());
        if (after.voluntary != usage.voluntary)
            ++play.waits;
        if (after.involuntary != usage.involuntary)
            ++play.preempted;
        if (b >= 100)
            play.faults += after.faults - usage.faults;
        play.longBlocks += wall > 0.5 ? 1 : 0;
        if (wall > 0.25)
        {
            long long irqs = 0, softs = 0;
            const auto irqItems = risen (interrupts, irqBefore, irqAfter, irqs);
            const auto softItems = risen (softInterrupts, softBefore, softAfter, softs);
            char line[256];
            std::snprintf (line, sizeof (line), "block %d on core %d: wall %.3f cpu %.3f, page faults %ld, switches %ld/%ld (waited/preempted),",
                           b, core, wall, play.cpu.back(), after.faults - usage.faults, after.voluntary - usage.voluntary,
                           after.involuntary - usage.involuntary);
            std::string pauseText;
            if (pause >= 0.0)
            {
                char text[64];
                std::snprintf (text, sizeof (text), ", longest pause between clock readings %.3f", pause);
                pauseText = text;
            }
            play.toldBlocks.push_back (std::string (line) + " interrupts " + std::to_string (irqs) + irqItems + ", soft "
                                       + std::to_string (softs) + softItems + pauseText);
        }
        auto& slots = play.slots.emplace_back();
        for (int h = 0; h < timedHosts; ++h)
            slots[(size_t) h] = player == nullptr ? 0.0f
                                                  : (float) (std::atomic_ref<float> (*player->GetCpuCounter (h)).exchange (0.0f) * 0.001
                                                             / period.count());
        midi.clear();
        deadline += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
        std::this_thread::sleep_until (deadline);
    }
    drawing = false;
    frames.join();
}

// Loads the patch (none for an empty name) into a new processor and plays it.
bool playPatch (const juce::File& patch, Play& play, juce::String& error)
{
    strumvex::Sv2AudioProcessor processor (1);
    if (patch != juce::File() && ! processor.GetInterface().GetPatchService().LoadPatch (patch.getFullPathName().toStdString(), error))
        return false;
    processor.prepareToPlay (worstRate, worstBlock);
    playBlocks (
        play,
        [&processor] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) {
            processor.processBlock (buffer, midi);
            return -1.0;
        },
        processor.GetInterface().GetPlayer());
    processor.releaseResources();
    return true;
}

// A fixed chain of dependent arithmetic on the block's samples.
float arithmetic (const juce::AudioBuffer<float>& buffer, long rounds)
{
    float x = 0.0f;
    const float* in = buffer.getReadPointer (0);
    for (long r = 0; r < rounds; ++r)
        x = x * 0.999f + in[r % worstBlock] * 1.0001f;
    return x;
}

// Rounds of the arithmetic that take about a tenth of a block (the least of a few timings).
long tenthOfABlock()
{
    static const long rounds = [] {
        juce::AudioBuffer<float> buffer (1, worstBlock);
        buffer.clear();
        constexpr long probe = 200000;
        double least = 1.0e9;
        for (int i = 0; i < 20; ++i)
        {
            const double start = threadSeconds();
            benchmark::DoNotOptimize (arithmetic (buffer, probe));
            least = std::min (least, threadSeconds() - start);
        }
        return (long) ((double) probe * 0.1 * (worstBlock / worstRate) / least);
    }();
    return rounds;
}

// The arithmetic in 64 parts, the clock read between them: a pause far longer than a part is time in
// which the thread did not run, whatever its CPU clock says.
bool playArithmetic (Play& play)
{
    constexpr int parts = 64;
    const long rounds = tenthOfABlock() / parts;
    const double blockSeconds = worstBlock / worstRate;
    playBlocks (
        play,
        [rounds, blockSeconds] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) {
            auto last = std::chrono::steady_clock::now();
            double pause = 0.0;
            for (int p = 0; p < parts; ++p)
            {
                benchmark::DoNotOptimize (arithmetic (buffer, rounds));
                const auto now = std::chrono::steady_clock::now();
                pause = std::max (pause, std::chrono::duration<double> (now - last).count());
                last = now;
            }
            return pause / blockSeconds;
        },
        nullptr);
    return true;
}

void WorstBlock (benchmark::State& state, const std::string& name, const std::function<bool (Play&, juce::String&)>& playOnce)
{
    juce::ScopedJuceInitialiser_GUI gui;
    std::atomic<bool> busy { true };
    std::vector<std::thread> load;
    for (int i = 0; i < busyThreads; ++i)
        load.emplace_back ([&busy] {
            volatile double x = 1.0;
            while (busy.load (std::memory_order_relaxed))
                x = std::sqrt (x + 1.0);
        });

    std::array<Play, plays> played;
    juce::String error;
    bool loaded = true;
    for (auto _ : state)
        for (auto& play : played)
            loaded = loaded && playOnce (play, error);
    busy = false;
    for (auto& t : load)
        t.join();
    if (! loaded)
    {
        state.SkipWithError (error.toRawUTF8());
        return;
    }

    std::vector<double> wall, cpu, work (playedBlocks, 1.0e9);
    std::array<float, timedHosts> slots;
    slots.fill (1.0e9f);
    int waits = 0, preempted = 0, longBlocks = 0;
    long faults = 0;
    bool fifo = true;
    for (size_t p = 0; p < played.size(); ++p)
        for (const auto& line : played[p].toldBlocks)
            std::fprintf (stderr, "%s play %zu %s\n", name.c_str(), p + 1, line.c_str());
    for (const auto& play : played)
    {
        preempted += play.preempted;
        faults += play.faults;
        longBlocks += play.longBlocks;
        wall.insert (wall.end(), play.wall.begin(), play.wall.end());
        cpu.insert (cpu.end(), play.cpu.begin(), play.cpu.end());
        for (size_t b = 0; b < work.size(); ++b)
            work[b] = std::min (work[b], play.cpu[b]);
        waits += play.waits;
        fifo = fifo && play.fifo;
    }
    const auto at = (size_t) (std::max_element (work.begin(), work.end()) - work.begin());
    for (const auto& play : played)
        for (size_t h = 0; h < slots.size(); ++h)
            slots[h] = std::min (slots[h], play.slots[at][h]);

    state.counters["wall"] = longest (wall);
    state.counters["wall999"] = percentile999 (wall);
    state.counters["cpu"] = longest (cpu);
    state.counters["cpu999"] = percentile999 (cpu);
    state.counters["work"] = work[at];
    state.counters["work999"] = percentile999 (work);
    state.counters["waits"] = waits;
    state.counters["fifo"] = fifo ? 1.0 : 0.0;
    state.counters["at"] = (double) at;
    state.counters["long"] = longBlocks;
    state.counters["faults"] = (double) faults;
    state.counters["preempted"] = preempted;

    std::string label;
    double rest = work[at];
    for (size_t h = 0; h < slots.size(); ++h)
        if (slots[h] >= 0.0005f)
        {
            label += "host " + std::to_string (h) + " " + juce::String (slots[h], 3).toStdString() + ", ";
            rest -= slots[h];
        }
    state.SetLabel (label + "rest " + juce::String (std::max (0.0, rest), 3).toStdString());
}

// One benchmark per factory patch, unpacked into a private data folder.
const bool registered = [] {
    const auto home = juce::File::createTempFile ("strumvex-bench");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    strumvex::SetAppDataFolderRoot (home);
    strumvex::UnpackFactoryPatches (juce::File (juce::String (strumvex::GetPatchesFolder())));
    const auto add = [] (const juce::String& name, std::function<bool (Play&, juce::String&)> playOnce) {
        const auto full = ("WorstBlock/" + name).toStdString();
        benchmark::RegisterBenchmark (full.c_str(), [full, playOnce] (benchmark::State& state) { WorstBlock (state, full, playOnce); })
            ->Iterations (1)
            ->Unit (benchmark::kMillisecond);
    };
    add ("(no patch)", [] (Play& play, juce::String& error) { return playPatch (juce::File(), play, error); });
    add ("(arithmetic)", [] (Play& play, juce::String&) { return playArithmetic (play); });
    for (const auto& file : factoryFolder().findChildFiles (juce::File::findFiles, true, "*.patch"))
        add (file.getFileNameWithoutExtension(),
             [file] (Play& play, juce::String& error) { return playPatch (file, play, error); });
    return true;
}();
} // namespace
