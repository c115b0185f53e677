// One 128-sample block of two loopers at 120 bpm and 44.1 kHz: one plays a take of eight held notes,
// the other records eight sounding voices (a take never plays while its own looper records). A block
// lasts 2.67 ms at 48 kHz; the pair must stay under 1% of it (26.7 us).
#include "modules/looper/LooperTestRig.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace strumvex
{
namespace
{
void LooperRecordAndPlayBlock (benchmark::State& state)
{
    using test::LooperRig;
    LooperRig player, recorder;
    std::vector<test::ScriptedNote> held;
    for (int v = 0; v < 8; ++v)
        held.push_back ({ 100 + v, 48 + 3 * v, 8.1, 15.9 });
    player.set (LooperModule::kRecord, 1.0f);
    const double end = test::playNotes (player, 7.9, 16.0, held);
    player.set (LooperModule::kRecord, 0.0f);
    player.block (end);

    for (int v = 0; v < 8; ++v)
        test::addVoice (recorder.in, 200 + v, 50 + 2 * v);
    recorder.set (LooperModule::kRecord, 1.0f);

    // The recorder starts a new take every 20 s, so its recorders never fill.
    const double start = 8.05;
    int64_t block = 0;
    for (auto _ : state)
    {
        const double beat = start + (double) (block % 6000) / LooperRig::kBlocksPerBeat;
        if (block % 6000 == 0)
        {
            recorder.set (LooperModule::kRecord, 0.0f);
            recorder.block (beat);
            recorder.set (LooperModule::kRecord, 1.0f);
        }
        benchmark::DoNotOptimize (player.block (beat + 16.0));
        benchmark::DoNotOptimize (recorder.block (beat));
        ++block;
    }
    state.counters["budget %"] = benchmark::Counter ((double) state.iterations() * 2666.67e-6 / 100.0,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (LooperRecordAndPlayBlock);
} // namespace
} // namespace strumvex
