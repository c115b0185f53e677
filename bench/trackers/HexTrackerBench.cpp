// The hexaphonic tracker's analysis of one 256-sample block at 48 kHz with all six strings sounding
// (rendered plucked strings E2 A2 D3 G3 B3 E4, one per channel). "core_share" is the time spent as a
// share of the audio's own duration; one block lasts 5.33 ms, so 0.2 is 1.07 ms.
#include "modules/trackers/HexTrackerRig.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace strumvex;

void HexTrackerBlock (benchmark::State& state)
{
    test::HexTrackerRig rig (48000);
    test::Phrase phrase;
    phrase.duration = 3.0;
    for (int s = 0; s < 6; ++s)
        phrase.notes.push_back ({ 0.0, 3.0, test::kOpenStrings[s] + 3, 0.9f, s, {} });
    rig.Render (phrase);
    // Into the notes, so that six voices sound while the blocks are timed.
    const size_t settled = (size_t) (0.3 * 48000);
    for (size_t s = 0; s < settled; s += 256)
        rig.Block (s);
    size_t at = settled;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (rig.Block (at));
        at = at + 512 <= rig.channels[0].size() ? at + 256 : settled;
    }
    const double audioSeconds = (double) state.iterations() * 256.0 / 48000.0;
    state.counters["core_share"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (HexTrackerBlock)->Unit (benchmark::kMicrosecond);
