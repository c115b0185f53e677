// The tracker's cost on the whole road: the audio processor (no editor) plays a rendered guitar phrase at
// real-time pace in 128-sample host blocks, "STRUMVEX MINI" in each tracking model and an empty patch (the
// new patch with its tracker slot emptied) beside it, at 44.1 and 48 kHz. Every thread is counted on its
// own CPU clock: the host's audio thread (the benchmark's own, inside processBlock only) and each thread
// the processor starts. Then the tracker module alone plays the same phrase on one thread, as
// bench/trackers/GuitarTrackerBench.cpp runs it, once more at real-time pace, and once more with the
// processor's caches emptied before each block (a buffer larger than the largest cache is written through,
// untimed), and a table after the run says how far the roads lie apart and in which threads, how much of
// it pacing alone explains and how much of that the cold caches alone.
// Each started thread's wakes per second are counted (its context switches), and an empty wake is timed
// apart: a real-time thread, started as the tracker's worker is, woken at the analysis pace to do
// nothing, so the table can say what the wake-ups alone cost on this machine.
#include "app/PatchService.h"
#include "app/StrumvexInterface.h"
#include "app/Sv2AudioProcessor.h"
#include "engine/OstinelPlayer.h"
#include "modules/trackers/TrackerRig.h"
#include "settings/AppDataFolder.h"
#include "settings/PatchText.h"
#include "modules/framework/hosting/WorkerWake.h"

#include "trackers/GuitarPhrase.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <sys/types.h>

namespace
{
using namespace strumvex;

constexpr int kHostBlock = 128;
constexpr double kSettleSeconds = 1.0; // played before the count starts: the models build, the caches warm
const char* const kModelNames[] = { "Monophonic", "No Bends", "Expressive" };

// ---- Threads of this process and their CPU clocks ----

std::vector<pid_t> threadIds()
{
    std::vector<pid_t> ids;
    if (DIR* dir = opendir ("/proc/self/task"))
    {
        while (const dirent* entry = readdir (dir))
            if (entry->d_name[0] != '.')
                ids.push_back ((pid_t) std::atoi (entry->d_name));
        closedir (dir);
    }
    return ids;
}

std::string threadName (pid_t id)
{
    std::ifstream in ("/proc/self/task/" + std::to_string (id) + "/comm");
    std::string name;
    std::getline (in, name);
    return name;
}

// The CPU clock of a thread of this process by its kernel id (the id the C library's
// pthread_getcpuclockid builds: ~tid << 3, per-thread, scheduler time). -1 once the thread is gone.
double threadSeconds (pid_t id)
{
    const clockid_t clock = (clockid_t) ((~(unsigned) id << 3) | 6u);
    timespec t {};
    if (clock_gettime (clock, &t) != 0)
        return -1.0;
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

// Context switches of a thread of this process (voluntary and not), as the kernel counts them; a thread
// that sleeps between blocks switches out once per wake. -1 once the thread is gone.
long threadSwitches (pid_t id)
{
    std::ifstream in ("/proc/self/task/" + std::to_string (id) + "/status");
    if (! in)
        return -1;
    long total = 0;
    for (std::string line; std::getline (in, line);)
        if (line.rfind ("voluntary_ctxt_switches:", 0) == 0 || line.rfind ("nonvoluntary_ctxt_switches:", 0) == 0)
            total += std::atol (line.c_str() + line.find (':') + 1);
    return total;
}

double ownThreadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

// ---- Results, for the table after the run ----

struct ThreadShare
{
    std::string name;
    double share = 0.0; // of one core over the audio's duration
    double wakesPerSecond = 0.0;
};

struct RoadResult
{
    double total = 0.0, audioThread = 0.0, started = 0.0;
    std::vector<ThreadShare> threads; // started by the processor, largest first
};

std::map<std::pair<int, int>, RoadResult> roads; // (rate, model; -1 the empty patch)
std::map<std::pair<int, int>, double> moduleAlone, modulePaced, moduleCold;
// (rate) -> seconds of CPU time per empty wake: the woken thread's and the signalling thread's.
std::map<int, std::pair<double, double>> emptyWake;

// ---- The whole road ----

void WholeRoad (benchmark::State& state, int rate, int model)
{
    const auto& phrase = bench::GuitarPhrase (rate);
    juce::ScopedJuceInitialiser_GUI gui;
    std::set<pid_t> before;
    for (pid_t id : threadIds())
        before.insert (id);
    const pid_t self = (pid_t) gettid();

    RoadResult result;
    {
        Sv2AudioProcessor processor (1);
        juce::String error;
        if (! processor.GetInterface().GetPatchService().LoadPatch (model < 0 ? "" : "STRUMVEX MINI", error))
        {
            state.SkipWithError (error.toRawUTF8());
            return;
        }
        auto& player = *processor.GetInterface().GetPlayer();
        if (model < 0)
            player.ClearSlot (PatchSlot::tracker, true); // the new patch without its tracker
        else
        {
            auto desc = player.GetRenderModulations (PatchSlot::tracker)[Strumvex2Module::kModel];
            desc.SetValue (0.5f * (float) model);
            player.SetModulation (PatchSlot::tracker, Strumvex2Module::kModel, desc);
            player.PublishModulations();
        }
        processor.prepareToPlay ((double) rate, kHostBlock);
        juce::AudioBuffer<float> buffer (2, kHostBlock);
        juce::MidiBuffer midi;
        const auto period = std::chrono::duration<double> (kHostBlock / (double) rate);
        const size_t settleBlocks = (size_t) (kSettleSeconds * rate / kHostBlock);
        const size_t blocks = phrase.size() / kHostBlock;

        for (auto _ : state)
        {
            std::map<pid_t, double> startClock;
            std::map<pid_t, long> startSwitches;
            double audioSeconds = 0.0; // the audio thread's CPU time in processBlock, not in the host's pacing
            auto due = std::chrono::steady_clock::now();
            for (size_t b = 0; b < settleBlocks + blocks; ++b)
            {
                if (b == settleBlocks)
                {
                    for (pid_t id : threadIds())
                        if (before.count (id) == 0)
                        {
                            startClock[id] = threadSeconds (id);
                            startSwitches[id] = threadSwitches (id);
                        }
                }
                // The settling blocks play the start of the phrase, the counted ones all of it.
                const size_t at = (b < settleBlocks ? b : b - settleBlocks) % blocks * kHostBlock;
                buffer.copyFrom (0, 0, phrase.data() + at, kHostBlock);
                buffer.clear (1, 0, kHostBlock);
                const double blockStart = ownThreadSeconds();
                processor.processBlock (buffer, midi);
                if (b >= settleBlocks)
                    audioSeconds += ownThreadSeconds() - blockStart;
                midi.clear();
                due = std::max (due + std::chrono::duration_cast<std::chrono::steady_clock::duration> (period),
                                std::chrono::steady_clock::now());
                std::this_thread::sleep_until (due);
            }
            const double playedSeconds = (double) (blocks * kHostBlock) / rate;
            result.audioThread = audioSeconds / playedSeconds;
            for (pid_t id : threadIds())
            {
                if (before.count (id) != 0 || id == self)
                    continue;
                const double now = threadSeconds (id);
                const long switches = threadSwitches (id);
                if (now < 0.0)
                    continue;
                const auto found = startClock.find (id);
                const double share = (now - (found == startClock.end() ? 0.0 : found->second)) / playedSeconds;
                const auto foundSwitches = startSwitches.find (id);
                const long switched = switches - (foundSwitches == startSwitches.end() ? 0 : foundSwitches->second);
                if (share > 0.0)
                    result.threads.push_back ({ threadName (id), share, std::max (0L, switched) / playedSeconds });
                result.started += share;
            }
        }
        processor.releaseResources();
    }
    std::sort (result.threads.begin(), result.threads.end(), [] (const auto& a, const auto& b) { return a.share > b.share; });
    result.total = result.audioThread + result.started;
    state.counters["core_share"] = result.total;
    state.counters["audio_thread"] = result.audioThread;
    state.counters["started_threads"] = result.started;
    roads[{ rate, model }] = result;
}

// ---- The tracker module alone, on this thread: as fast as it goes, and at real-time pace ----

// Paced, the module sleeps until each block is due, as the worker does between wake-ups: every wake-up
// costs (on a virtual machine a woken thread is charged for much of it) and finds the data and code out
// of the caches more often. What is left between that and the worker is the road's own (hand-over, and
// a wake by another thread instead of by a timer). Cold, it runs as fast as it goes but finds every
// block's data and code out of the caches: what the cold caches alone cost, without a wake.
enum class Pace
{
    flat,
    paced,
    cold
};

// Bytes written through between cold blocks: twice the largest cache the processor reports, or twice
// 32 MiB when that is larger (or none is reported).
size_t evictionBytes()
{
    size_t largest = 0;
    for (const auto& cache : benchmark::CPUInfo::Get().caches)
        largest = std::max (largest, (size_t) cache.size);
    return 2 * std::max (largest, (size_t) 32 << 20);
}

void ModuleAlone (benchmark::State& state, int rate, int model, Pace pace)
{
    const bool paced = pace == Pace::paced;
    std::vector<uint8_t> eviction (pace == Pace::cold ? evictionBytes() : 0);
    const auto& phrase = bench::GuitarPhrase (rate);
    test::TrackerRig rig;
    rig.setModel (0.5f * (float) model);
    rig.module->PrepareWorker (rate);
    rig.analyse (phrase.data()); // builds the recognisers
    const size_t blocks = phrase.size() / 256;
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration> (
        std::chrono::duration<double> (256.0 / (double) rate));
    double share = 0.0;
    for (auto _ : state)
    {
        double seconds = 0.0;
        auto due = std::chrono::steady_clock::now();
        for (size_t b = 0; b < blocks; ++b)
        {
            const double start = ownThreadSeconds();
            benchmark::DoNotOptimize (rig.analyse (phrase.data() + b * 256));
            seconds += ownThreadSeconds() - start;
            for (size_t i = 0; i < eviction.size(); i += 64)
                eviction[i] = (uint8_t) (eviction[i] + 1);
            benchmark::DoNotOptimize (eviction.data());
            if (paced)
            {
                due = std::max (due + period, std::chrono::steady_clock::now());
                std::this_thread::sleep_until (due);
            }
        }
        share = seconds / ((double) (blocks * 256) / rate);
    }
    state.counters["core_share"] = share;
    (pace == Pace::paced ? modulePaced : pace == Pace::cold ? moduleCold
                                                            : moduleAlone)[{ rate, model }] = share;
}

// ---- An empty wake: what one wake-up costs on this machine ----

// A real-time thread, started as the tracker's worker is, waits on a WorkerWake and does nothing; this
// thread signals it once per 256 samples at real-time pace. Both CPU clocks, per wake.
class EmptyWorker : public juce::Thread
{
public:
    EmptyWorker() : juce::Thread ("emptywake") {}
    void run() override
    {
        while (! threadShouldExit())
            if (wake.WaitFor (std::chrono::milliseconds (10)))
                wakes.fetch_add (1);
    }
    WorkerWake wake;
    std::atomic<long> wakes { 0 };
};

void EmptyWake (benchmark::State& state, int rate)
{
    EmptyWorker worker;
    if (! worker.startRealtimeThread (juce::Thread::RealtimeOptions {}))
        worker.startThread (juce::Thread::Priority::highest);
    pid_t workerId = 0;
    for (int tries = 0; tries < 100 && workerId == 0; ++tries)
    {
        for (pid_t id : threadIds())
            if (threadName (id) == "emptywake")
                workerId = id;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration> (
        std::chrono::duration<double> (256.0 / (double) rate));
    const int wakes = (int) (8.0 * rate / 256.0);
    double woken = 0.0, signalling = 0.0;
    for (auto _ : state)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        const double workerStart = threadSeconds (workerId);
        double signalSeconds = 0.0;
        auto due = std::chrono::steady_clock::now();
        for (int w = 0; w < wakes; ++w)
        {
            due = std::max (due + period, std::chrono::steady_clock::now());
            std::this_thread::sleep_until (due);
            const double start = ownThreadSeconds();
            worker.wake.Signal();
            signalSeconds += ownThreadSeconds() - start;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        woken = (threadSeconds (workerId) - workerStart) / wakes;
        signalling = signalSeconds / wakes;
    }
    worker.signalThreadShouldExit();
    worker.wake.Signal();
    worker.stopThread (2000);
    state.counters["woken_us"] = 1e6 * woken;
    state.counters["signal_us"] = 1e6 * signalling;
    emptyWake[rate] = { woken, signalling };
}

const bool registered = [] {
    // The processor keeps its data folder, logs and patches in a private home.
    const auto home = juce::File::createTempFile ("strumvex-bench");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    SetAppDataFolderRoot (home);
    for (int rate : { 44100, 48000 })
    {
        const std::string suffix = "/" + std::to_string (rate);
        benchmark::RegisterBenchmark (("EmptyWake" + suffix).c_str(), [rate] (benchmark::State& s) { EmptyWake (s, rate); })
            ->Iterations (1)
            ->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark (("WholeRoad/EmptyPatch" + suffix).c_str(),
                                      [rate] (benchmark::State& s) { WholeRoad (s, rate, -1); })
            ->Iterations (1)
            ->Unit (benchmark::kMillisecond);
        for (int model = 0; model < 3; ++model)
        {
            std::string name = kModelNames[model];
            name.erase (std::remove (name.begin(), name.end(), ' '), name.end());
            benchmark::RegisterBenchmark (("WholeRoad/Mini" + name + suffix).c_str(),
                                          [rate, model] (benchmark::State& s) { WholeRoad (s, rate, model); })
                ->Iterations (1)
                ->Unit (benchmark::kMillisecond);
            benchmark::RegisterBenchmark (("ModuleAlone/" + name + suffix).c_str(),
                                          [rate, model] (benchmark::State& s) { ModuleAlone (s, rate, model, Pace::flat); })
                ->Iterations (1)
                ->Unit (benchmark::kMillisecond);
            benchmark::RegisterBenchmark (("ModuleAlonePaced/" + name + suffix).c_str(),
                                          [rate, model] (benchmark::State& s) { ModuleAlone (s, rate, model, Pace::paced); })
                ->Iterations (1)
                ->Unit (benchmark::kMillisecond);
            benchmark::RegisterBenchmark (("ModuleAloneCold/" + name + suffix).c_str(),
                                          [rate, model] (benchmark::State& s) { ModuleAlone (s, rate, model, Pace::cold); })
                ->Iterations (1)
                ->Unit (benchmark::kMillisecond);
        }
    }
    return true;
}();

void printTable()
{
    if (roads.empty())
        return;
    std::printf ("\nShares of one core over the audio's duration (%d-sample host blocks, real-time pace)\n", kHostBlock);
    std::printf ("%-8s %-12s %8s %8s %8s %10s %8s %8s %10s\n", "rate", "patch", "total", "audio", "threads", "less empty",
                 "module", "paced", "road/mod");
    for (const auto& [key, road] : roads)
    {
        const auto [rate, model] = key;
        const auto empty = roads.find ({ rate, -1 });
        const double less = empty == roads.end() ? road.total : road.total - empty->second.total;
        const auto alone = moduleAlone.find (key);
        const double module = alone == moduleAlone.end() ? 0.0 : alone->second;
        const auto pacedFound = modulePaced.find (key);
        const double paced = pacedFound == modulePaced.end() ? 0.0 : pacedFound->second;
        std::printf ("%-8d %-12s %7.2f%% %7.2f%% %7.2f%% %9.2f%% %7.2f%% %7.2f%% %10.2f\n", rate,
                     model < 0 ? "empty" : kModelNames[model], 100.0 * road.total, 100.0 * road.audioThread,
                     100.0 * road.started, 100.0 * less, 100.0 * module, 100.0 * paced,
                     model >= 0 && module > 0.0 ? less / module : 0.0);
    }
    std::printf ("\nWhere the difference lies: the audio thread beyond the empty patch's, and each started thread\n");
    for (const auto& [key, road] : roads)
    {
        const auto [rate, model] = key;
        if (model < 0)
            continue;
        const auto empty = roads.find ({ rate, -1 });
        const auto alone = moduleAlone.find (key);
        std::printf ("%d %s: audio thread %+.2f%% over the empty patch's", rate, kModelNames[model],
                     100.0 * (road.audioThread - (empty == roads.end() ? 0.0 : empty->second.audioThread)));
        for (const auto& t : road.threads)
            std::printf ("; \"%s\" %.2f%% (%.0f wakes/s)", t.name.c_str(), 100.0 * t.share, t.wakesPerSecond);
        const auto paced = modulePaced.find (key);
        if (alone != moduleAlone.end() && paced != modulePaced.end() && ! road.threads.empty())
            std::printf ("; the largest thread less the module alone: %+.2f%%, of which pacing (sleeping between blocks: its wake-ups and cold caches) %+.2f%% and the "
                         "road's hand-over and wake-ups %+.2f%%",
                         100.0 * (road.threads.front().share - alone->second), 100.0 * (paced->second - alone->second),
                         100.0 * (road.threads.front().share - paced->second));
        // How much of the pacing the cold caches alone explain.
        const auto cold = moduleCold.find (key);
        if (alone != moduleAlone.end() && cold != moduleCold.end())
            std::printf ("; the module alone with its caches emptied before each block %+.2f%%", 100.0 * (cold->second - alone->second));
        const auto wake = emptyWake.find (rate);
        if (wake != emptyWake.end() && ! road.threads.empty())
            std::printf ("; empty wakes at that rate would cost the woken thread %.2f%% and the audio thread %.2f%%",
                         100.0 * wake->second.first * road.threads.front().wakesPerSecond,
                         100.0 * wake->second.second * road.threads.front().wakesPerSecond);
        std::printf ("\n");
    }
    for (const auto& [rate, wake] : emptyWake)
        std::printf ("%d: an empty wake of a real-time thread costs it %.1f us and the signalling thread %.1f us\n", rate,
                     1e6 * wake.first, 1e6 * wake.second);
}
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    printTable();
    benchmark::Shutdown();
    return 0;
}
