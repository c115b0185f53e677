// The guitar tracker's analysis per block at 48 kHz on a rendered guitar phrase (single-note lines with
// bends, then strummed chords), in each tracking model: 0 Monophonic, 1 No Bends, 2 Expressive. The
// module's blocks are 256 samples; "per_128_us" is the cost per 128 samples of host audio in
// microseconds, and "core_share" the time spent as a share of the audio's own duration (both are
// inverted rates, which the report prints with an "s").
#include "modules/trackers/TrackerRig.h"

#include "GuitarPhrase.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace strumvex;

constexpr int kGuitarRate = 48000;

void GuitarTrackerBlock (benchmark::State& state)
{
    const auto& x = bench::GuitarPhrase (kGuitarRate);
    test::TrackerRig rig;
    rig.setModel (0.5f * (float) state.range (0));
    rig.module->PrepareWorker (kGuitarRate);
    rig.analyse (x.data()); // builds the recognisers
    size_t at = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (rig.analyse (x.data() + at));
        at = at + 512 <= x.size() ? at + 256 : 0;
    }
    const double audioSeconds = (double) state.iterations() * 256.0 / kGuitarRate;
    state.counters["core_share"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["per_128_us"] =
        benchmark::Counter ((double) state.iterations() * 2.0 / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (GuitarTrackerBlock)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
