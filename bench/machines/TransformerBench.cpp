// One block of the voice transformers and the retuning module with eight sounding voices, bending
// a little every block: ProcessFrame (and the Transposer's ProcessAudio on a chain's 128-sample bus).
// A 128-sample block lasts 2.67 ms at 48 kHz; each should stay far below 1% of it (26.7 us). The
// allocation counter must read 0.
#include "AllocationCount.h"

#include "modules/common/MachineTestKit.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/machines/RetuningModule.h"
#include "modules/machines/TransposeModule.h"

#include <benchmark/benchmark.h>

namespace strumvex
{
namespace
{
OstinelFrame eightVoices()
{
    OstinelFrame in;
    const int notes[8] = { 40, 47, 52, 56, 59, 64, 67, 71 };
    for (int i = 0; i < 8; ++i)
        test::addVoice (in, 1 + i, notes[i], 200.0f, i % 6);
    in.durationInMs = 128.0f / 48.0f;
    return in;
}

// Moves every voice by a small bend that stays on its note, as a player's vibrato does.
void bend (OstinelFrame& in, int block)
{
    for (int i = 0; i < in.numVoices; ++i)
    {
        auto& v = in.voices[i];
        v.Update (v.sourcePitch, (float) v.note + 0.2f * (float) ((block + i) % 3 - 1), 180.0f, 0.4f);
    }
}

template <typename Block>
void measure (benchmark::State& state, OstinelFrame& in, Block&& block)
{
    int n = 0;
    for (int warm = 0; warm < 4; ++warm)
        block (n++);
    const long before = bench::AllocationCount();
    for (auto _ : state)
    {
        bend (in, n);
        benchmark::DoNotOptimize (block (n++));
    }
    state.counters["allocations"] = (double) (bench::AllocationCount() - before);
}

void TransposerBlock (benchmark::State& state)
{
    test::MachineHost host;
    TransposeModule transposer (host.api, LoadData());
    host.drawingRow()[TransposeModule::kEnable].SetValue (1.0f);
    host.drawingRow()[TransposeModule::kCents].SetValue (0.9f);
    host.publishRows();
    OstinelFrame in = eightVoices();
    AudioBus bus;
    const uint8_t chain[4] {};
    measure (state, in, [&] (int) {
        bus.MakeMono();
        bus.sampleCount = 128;
        return transposer.ProcessAudio (bus, transposer.ProcessFrame (&in), chain);
    });
}
BENCHMARK (TransposerBlock);

void RetuningEqualDivisionBlock (benchmark::State& state)
{
    test::MachineHost host;
    RetuningModule retuning (host.api, LoadData());
    retuning.SetNotesInScale (19);
    host.publishRows();
    OstinelFrame in = eightVoices();
    measure (state, in, [&] (int) { return retuning.ProcessFrame (&in); });
}
BENCHMARK (RetuningEqualDivisionBlock);

void RetuningMicrotonalBlock (benchmark::State& state)
{
    test::MachineHost host;
    std::string text;
    for (int k = 1; k <= 19; ++k)
        text += "cents " + std::to_string (k) + " : " + std::to_string (1200.0 * k / 19.0) + "\n";
    text += "key count : 0\nmiddle key : 60\ntuning constant : 69\ntuning freq : 440.0\ndegrees : 0\n";
    const auto tree = test::parseSlotSettings (text);
    LoadData load;
    load.settings = tree.get();
    RetuningModule retuning (host.api, load);
    OstinelFrame in = eightVoices();
    measure (state, in, [&] (int) { return retuning.ProcessFrame (&in); });
}
BENCHMARK (RetuningMicrotonalBlock);
} // namespace
} // namespace strumvex
