// The resonator-bank trackers' analysis of one 128-sample block at 48 kHz while a note sounds: "Strumvex
// 3.1" (two 256-band banks) on a plucked E2, "Lowvane 3" (two 384-band banks) on a plucked E1.
// "core_share" is the time spent as a share of the audio's own duration (an inverted rate, which the
// report prints with an "s"); one block lasts 2.67 ms. Then the level-1 tracker's note slots alone on
// the analysis of a sounding E1: a followed note and its harmonics as candidates, the upper ones
// proposing on a rising salience.
#include "modules/trackers/Lowvane3Module.h"
#include "modules/trackers/ResonatorTrackerRig.h"
#include "modules/trackers/Strumvex31Module.h"
#include "modules/trackers/engines/Level1SlotFollower.h"

#include "common/material/PluckedStringRenderer.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace strumvex;

constexpr int kResonatorRate = 48000;

std::vector<float> SoundingNote (int note)
{
    test::Phrase phrase;
    phrase.notes.push_back ({ 0.0, 3.0, note, 0.9f, -1, {} });
    phrase.duration = 3.0;
    return test::PluckedStringRenderer (41).render (phrase, kResonatorRate);
}

template <typename Module>
void TrackerBlock (benchmark::State& state, int note)
{
    const auto x = SoundingNote (note);
    test::ResonatorTrackerRig<Module> rig;
    rig.module->PrepareWorker (kResonatorRate);
    // Into the note, so that a voice sounds while the blocks are timed.
    const size_t settled = (size_t) (0.2 * kResonatorRate);
    for (size_t s = 0; s < settled; s += 128)
        rig.analyse (x.data() + s);
    size_t at = settled;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (rig.analyse (x.data() + at));
        at = at + 256 <= x.size() ? at + 128 : settled;
    }
    const double audioSeconds = (double) state.iterations() * 128.0 / kResonatorRate;
    state.counters["core_share"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Strumvex31Block (benchmark::State& state) { TrackerBlock<Strumvex31Module> (state, 40); }
void Lowvane3Block (benchmark::State& state) { TrackerBlock<Lowvane3Module> (state, 28); }

void Level1SlotsBlock (benchmark::State& state)
{
    const auto x = SoundingNote (28);
    DualBankAnalysis analysis;
    analysis.Configure (28, kResonatorRate);
    float sum = 0.0f, score = 0.0f;
    std::vector<float> block (128);
    for (size_t s = 0; s + 128 <= (size_t) (0.2 * kResonatorRate); s += 128)
    {
        for (size_t i = 0; i < 128; ++i)
            block[i] = 100.0f * x[s + i];
        analysis.Process (block.data(), 128, sum, score);
    }
    const float e1 = 41.2034f;
    std::array<Level1SlotFollower::Candidate, 6> candidates {};
    for (size_t k = 0; k < candidates.size(); ++k)
        candidates[k] = { e1 * (float) (k + 1), 1.0f / (float) (k + 1) };
    std::array<float, Level1SlotFollower::kSalienceBands> salience {};
    const std::array<Level1SlotFollower::HeldNote, 2> held { { { e1, 1.0f }, {} } };
    Level1SlotFollower follower;
    float level = 0.0f;
    for (auto _ : state)
    {
        level = level < 100.0f ? level + 1.0f : 0.0f;
        salience.fill (level);
        const Level1SlotFollower::Block in { candidates.data(), (int) candidates.size(), salience.data(), held.data(), 0.0f, score, (double) kResonatorRate, 28 };
        benchmark::DoNotOptimize (follower.Follow (analysis, in));
    }
}
} // namespace

BENCHMARK (Strumvex31Block)->Unit (benchmark::kMicrosecond);
BENCHMARK (Lowvane3Block)->Unit (benchmark::kMicrosecond);
BENCHMARK (Level1SlotsBlock)->Unit (benchmark::kMicrosecond);
