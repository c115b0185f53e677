// The hand-over latency of a threaded tracker: from the host block that completes a 256-sample analysis
// block to the Process call that returns the frame made of it. The analysis itself is empty, so what is
// measured is the wake-up of the worker, the ring and frame FIFO traffic and the audio thread's take.
//   Microseconds: the audio side polls right after the completing block (time to the frame).
//   PacedBlocks: host blocks come at real time (48000 Hz); the figures are how many host blocks after the
//   completing one the frame arrives (0: with that block itself, 1: with the next) and the time that took.
#include "modules/framework/voice/AudioBus.h"
#include "modules/framework/api/MotherModuleAPI.h"
#include "modules/framework/hosting/ThreadedOstinelModule.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace strumvex
{
namespace
{
constexpr int kRate = 48000;

class EmptyTracker : public ThreadedOstinelModule
{
public:
    explicit EmptyTracker (ModuleAPI& api) : ThreadedOstinelModule (api, kindThreadedTracker, 1, true) {}
    ~EmptyTracker() override { Stop(); }
    void PrepareWorker (int) override {}
    OstinelFrame* ProcessBlock256 (AudioBus&) override
    {
        ++frame.flags;
        return &frame;
    }

private:
    OstinelFrame frame;
};

struct Rig
{
    MotherModuleAPI api { nullptr, "bench", 6 };
    EmptyTracker tracker { api };
    AudioBus block, poll;
    int seen = 0;

    explicit Rig (int hostBlock)
    {
        block.sampleCount = hostBlock;
        block.MakeMono().count = hostBlock;
        poll.sampleCount = 0;
        poll.MakeMono().count = 0;
        tracker.Prepare (false, kRate, hostBlock);
    }

    // Feeds host blocks up to the one that completes an analysis block.
    void feedAnalysisBlock (int hostBlock)
    {
        for (int fed = 0; fed < 256; fed += hostBlock)
            seen = tracker.Process (block, nullptr, nullptr)->flags;
    }
};

using Clock = std::chrono::steady_clock;

void BM_WorkerHandOverMicroseconds (benchmark::State& state)
{
    const int hostBlock = (int) state.range (0);
    Rig rig (hostBlock);
    for (auto _ : state)
    {
        const int before = rig.seen;
        const auto start = Clock::now();
        rig.feedAnalysisBlock (hostBlock);
        while (rig.seen == before)
            rig.seen = rig.tracker.Process (rig.poll, nullptr, nullptr)->flags;
        state.SetIterationTime (std::chrono::duration<double> (Clock::now() - start).count());
    }
}
BENCHMARK (BM_WorkerHandOverMicroseconds)->Arg (64)->Arg (128)->Arg (256)->UseManualTime()->Unit (benchmark::kMicrosecond);

void BM_WorkerHandOverPacedBlocks (benchmark::State& state)
{
    const int hostBlock = (int) state.range (0);
    const auto period = std::chrono::duration<double> ((double) hostBlock / kRate);
    Rig rig (hostBlock);
    double blocks = 0.0, micros = 0.0;
    for (auto _ : state)
    {
        const int before = rig.seen;
        // Host blocks at real-time pace until an analysis block is complete.
        auto next = Clock::now();
        for (int fed = 0; fed < 256; fed += hostBlock)
        {
            std::this_thread::sleep_until (next);
            next += std::chrono::duration_cast<Clock::duration> (period);
            rig.seen = rig.tracker.Process (rig.block, nullptr, nullptr)->flags;
        }
        const auto completed = Clock::now();
        // Later host blocks until the frame is taken; they carry no samples, so the next analysis
        // block starts clean.
        int later = 0;
        while (rig.seen == before)
        {
            std::this_thread::sleep_until (next);
            next += std::chrono::duration_cast<Clock::duration> (period);
            rig.seen = rig.tracker.Process (rig.poll, nullptr, nullptr)->flags;
            ++later;
        }
        blocks += later;
        micros += std::chrono::duration<double, std::micro> (Clock::now() - completed).count();
    }
    state.counters["latency_blocks"] = benchmark::Counter (blocks, benchmark::Counter::kAvgIterations);
    state.counters["latency_us"] = benchmark::Counter (micros, benchmark::Counter::kAvgIterations);
}
BENCHMARK (BM_WorkerHandOverPacedBlocks)->Arg (64)->Arg (128)->Arg (256)->Iterations (200)->Unit (benchmark::kMillisecond);
} // namespace
} // namespace strumvex
