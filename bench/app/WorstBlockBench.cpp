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
//   at             the index of the block with the most work.
// The label splits that block by host slot (each slot's least processing-time entry of the three
// plays; a threaded module's entry holds its worker's time) and "rest" for the tracker's hand-over,
// the engine and the processor around them.
#include "app/PatchService.h"
#include "app/Sv2AudioProcessor.h"
#include "engine/OstinelPlayer.h"
#include "screens/FactoryPatches.h"
#include "settings/AppDataFolder.h"

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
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

long voluntarySwitches()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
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
    int waits = 0;
    bool fifo = false;
};

double longest (const std::vector<double>& times) { return *std::max_element (times.begin(), times.end()); }

double percentile999 (std::vector<double> times)
{
    std::sort (times.begin(), times.end());
    return times[(size_t) std::min<double> ((double) times.size() - 1, std::ceil (0.999 * (double) times.size()) - 1)];
}

// Loads the patch into a new processor and plays the blocks at real-time pace.
bool playPatch (const juce::File& patch, Play& play, juce::String& error)
{
    strumvex::Sv2AudioProcessor processor (1);
    if (! processor.GetInterface().GetPatchService().LoadPatch (patch.getFullPathName().toStdString(), error))
        return false;
    processor.prepareToPlay (worstRate, worstBlock);
    auto* player = processor.GetInterface().GetPlayer();
    for (int h = 0; h < timedHosts; ++h)
        std::atomic_ref<float> (*player->GetCpuCounter (h)).store (0.0f);
    juce::AudioBuffer<float> buffer (2, worstBlock);
    juce::MidiBuffer midi;
    const auto period = std::chrono::duration<double> (worstBlock / worstRate);
    play.wall.reserve (playedBlocks);
    play.cpu.reserve (playedBlocks);
    play.slots.reserve (playedBlocks);

    // The interface publishes the parameter tables with every frame it draws (60 a second).
    std::atomic<bool> drawing { true };
    std::thread frames ([&drawing, player] {
        while (drawing.load())
        {
            player->PublishModulations();
            std::this_thread::sleep_for (std::chrono::milliseconds (16));
        }
    });

    const RealtimePriority priority;
    play.fifo = priority.granted;
    long long position = 0;
    auto deadline = std::chrono::steady_clock::now();
    for (int b = 0; b < playedBlocks; ++b)
    {
        for (int s = 0; s < worstBlock; ++s, ++position)
            buffer.setSample (0, s, 0.3f * (float) std::sin (0.0412 * (double) position) * ((position / 24000) % 2 == 0 ? 1.0f : 0.1f));
        buffer.clear (1, 0, worstBlock);
        const long switches = voluntarySwitches();
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadSeconds();
        processor.processBlock (buffer, midi);
        const double cpu = threadSeconds() - cpuStart;
        play.wall.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - start) / period);
        play.cpu.push_back (cpu / period.count());
        if (voluntarySwitches() != switches)
            ++play.waits;
        auto& slots = play.slots.emplace_back();
        for (int h = 0; h < timedHosts; ++h)
            slots[(size_t) h] = (float) (std::atomic_ref<float> (*player->GetCpuCounter (h)).exchange (0.0f) * 0.001 / period.count());
        midi.clear();
        deadline += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
        std::this_thread::sleep_until (deadline);
    }
    drawing = false;
    frames.join();
    processor.releaseResources();
    return true;
}

void WorstBlock (benchmark::State& state, const juce::File& patch)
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
            loaded = loaded && playPatch (patch, play, error);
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
    int waits = 0;
    bool fifo = true;
    for (const auto& play : played)
    {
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
    for (const auto& file : factoryFolder().findChildFiles (juce::File::findFiles, true, "*.patch"))
        benchmark::RegisterBenchmark (("WorstBlock/" + file.getFileNameWithoutExtension()).toRawUTF8(),
                                      [file] (benchmark::State& state) { WorstBlock (state, file); })
            ->Iterations (1)
            ->Unit (benchmark::kMillisecond);
    return true;
}();
} // namespace
