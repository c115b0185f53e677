// The guitar tracker's analysis per block on a rendered guitar phrase (single-note lines with bends, then
// strummed chords), in each tracking model (0 Monophonic, 1 No Bends, 2 Expressive) at 44.1 and 48 kHz. The
// module's blocks are 256 samples; "per_128_us" is the cost per 128 samples of host audio in
// microseconds, and "core_share" the time spent as a share of the audio's own duration (both are
// inverted rates, which the report prints with an "s"). GuitarTrackerPhrase plays the whole phrase once,
// block after block, for an instruction count that does not depend on timing:
//   valgrind --tool=callgrind --toggle-collect='*playPhrase*' strumvex_bench_trackers
//       --benchmark_filter=GuitarTrackerPhrase/2/48000   (one command line)
// gives the instructions of the phrase's blocks (their number is the counter "blocks").
#include "modules/trackers/TrackerRig.h"

#include "GuitarPhrase.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace strumvex;

void GuitarTrackerBlock (benchmark::State& state)
{
    const int rate = (int) state.range (1);
    const auto& x = bench::GuitarPhrase (rate);
    test::TrackerRig rig;
    rig.setModel (0.5f * (float) state.range (0));
    rig.module->PrepareWorker (rate);
    rig.analyse (x.data()); // builds the recognisers
    size_t at = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (rig.analyse (x.data() + at));
        at = at + 512 <= x.size() ? at + 256 : 0;
    }
    const double audioSeconds = (double) state.iterations() * 256.0 / rate;
    state.counters["core_share"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["per_128_us"] =
        benchmark::Counter ((double) state.iterations() * 2.0 / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Every block of the phrase after its first (which builds the recognisers); returns how many.
[[gnu::noinline]] int playPhrase (test::TrackerRig& rig, const std::vector<float>& x)
{
    int blocks = 0;
    for (size_t at = 256; at + 256 <= x.size(); at += 256, ++blocks)
        benchmark::DoNotOptimize (rig.analyse (x.data() + at));
    return blocks;
}

void GuitarTrackerPhrase (benchmark::State& state)
{
    const int rate = (int) state.range (1);
    const auto& x = bench::GuitarPhrase (rate);
    int blocks = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        test::TrackerRig rig;
        rig.setModel (0.5f * (float) state.range (0));
        rig.module->PrepareWorker (rate);
        rig.analyse (x.data());
        state.ResumeTiming();
        blocks = playPhrase (rig, x);
    }
    state.counters["blocks"] = blocks;
}
} // namespace

BENCHMARK (GuitarTrackerBlock)->ArgsProduct ({ { 0, 1, 2 }, { 44100, 48000 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (GuitarTrackerPhrase)->ArgsProduct ({ { 0, 1, 2 }, { 44100, 48000 } })->Iterations (1)->Unit (benchmark::kMillisecond);
