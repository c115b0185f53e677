// One block of the grid machines (Sequencer, Arpeggiator, Shredder) with eight held voices on a
// running transport, fast enough that a step falls every second block: ProcessFrame and ObserveFrame.
// A 128-sample block lasts 2.67 ms at 48 kHz; each must stay under 1% of it (26.7 us). The
// allocation counter must read 0.
#include "AllocationCount.h"

#include "modules/common/MachineTestKit.h"
#include "modules/machines/ArpeggiatorModule.h"
#include "modules/machines/SequencerModule.h"
#include "modules/machines/ShredderModule.h"

#include <benchmark/benchmark.h>

namespace strumvex
{
namespace
{
template <typename Module>
void GridBlock (benchmark::State& state, const char* settings)
{
    test::MachineHost host;
    host.setTransport (2000, true, 0.0);
    auto module = test::makeMachine<Module> (host, settings);
    OstinelFrame in;
    const int notes[8] = { 40, 47, 52, 56, 59, 64, 67, 71 };
    for (int i = 0; i < 8; ++i)
        test::addVoice (in, 1 + i, notes[i], 200.0f, i % 6);
    in.durationInMs = 128.0f / 48.0f;
    const auto block = [&] {
        OstinelFrame* out = module->ProcessFrame (&in);
        module->ObserveFrame (out);
        host.advanceBlock();
        test::stepVoices (in);
        return out;
    };
    for (int warm = 0; warm < 40; ++warm)
        block();
    const long before = bench::AllocationCount();
    for (auto _ : state)
        benchmark::DoNotOptimize (block());
    state.counters["allocations"] = (double) (bench::AllocationCount() - before);
}

// Eight rows of the sequencer busy in every column, alternating strengths.
std::string busySequence()
{
    std::string text = "grid : [ ";
    for (int p = 0; p < 4; ++p)
    {
        text += p == 0 ? "[ " : ", [ ";
        for (int r = 0; r < 15; ++r)
            // clang-format off
            text += r == 0 ? "[1,2,1,2,1,2,1,2,1,2,1,2,1,2,1,2]" : r < 8 ? ",[2,1,0,2,1,0,2,1,0,2,1,0,2,1,0,2]" : ",[0]";
        // clang-format on
        text += " ]";
    }
    return text + " ]";
}

void SequencerBlock (benchmark::State& state)
{
    static const std::string text = busySequence();
    GridBlock<SequencerModule> (state, text.c_str());
}
void ArpeggiatorBlock (benchmark::State& state)
{
    GridBlock<ArpeggiatorModule> (state, "");
}
void ShredderBlock (benchmark::State& state)
{
    GridBlock<ShredderModule> (state, "grid : [ [ [1],[0,1],[0,0,1],[0],[0],[0],[0],[1,0,0,1],[0],[0],[0],[0],[0],[0],[0,0,0,0,1] ], [ ], [ ], [ ] ]");
}
} // namespace
} // namespace strumvex

BENCHMARK (strumvex::SequencerBlock);
BENCHMARK (strumvex::ArpeggiatorBlock);
BENCHMARK (strumvex::ShredderBlock);
