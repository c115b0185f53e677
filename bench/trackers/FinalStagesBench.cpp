// The bowed-string tracker's analysis per 256-sample block at 48 kHz: the DFTModule's three spectra
// plus one final stage, on bowed notes that keep sounding (sawtooth-like, with vibrato). The counter
// "core_share" is the time per block as a share of the block's 5.33 ms; "voices" is how many voices
// the stage published in the last block.
#include "common/material/BowedToneRenderer.h"
#include "modules/framework/api/MotherModuleAPI.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/trackers/DFTModule.h"
#include "modules/trackers/FinalTracker3Module.h"
#include "modules/trackers/FinalTrackerModule.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <vector>

namespace
{
using namespace strumvex;

constexpr int kRate = 48000;
constexpr int kBlock = 256;

std::vector<float> Bowed (std::initializer_list<int> notes)
{
    test::Phrase phrase;
    for (int n : notes)
        phrase.notes.push_back ({ 0.0, 10.0, n });
    phrase.duration = 10.0;
    return test::BowedToneRenderer (17).render (phrase, kRate);
}

template <typename Stage>
void StageBlock (benchmark::State& state, int instrumentKind, int lowest, int highest, std::initializer_list<int> notes)
{
    MotherModuleAPI api { nullptr, "bench", 6 };
    api.SetInstrumentKind (instrumentKind);
    DFTModule dft (api);
    std::atomic<int32_t> low { lowest }, high { highest };
    Stage stage (api, &dft, &low, &high);
    dft.Prepare (false, kRate, 0);
    stage.Prepare (false, kRate, 0);
    const auto x = Bowed (notes);
    AudioBus bus;
    MonoBlock& mono = bus.MakeMono();
    bus.sampleCount = kBlock;
    mono.count = kBlock;

    // Past the attack, into the sustained note, before timing.
    size_t at = (size_t) (0.5 * kRate);
    OstinelFrame none;
    const OstinelFrame* out = nullptr;
    auto block = [&] {
        if (at + kBlock > x.size())
            at = (size_t) (0.5 * kRate);
        std::copy_n (x.data() + at, kBlock, mono.samples);
        at += kBlock;
        dft.Process (bus, &none, nullptr);
        out = stage.Process (bus, &none, nullptr);
    };
    for (int b = 0; b < 40; ++b)
        block();
    for (auto _ : state)
        block();
    state.counters["core_share"] = benchmark::Counter ((double) state.iterations() * kBlock / kRate,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["voices"] = out != nullptr ? out->numVoices : 0;
}

void DFTAndBowedStage (benchmark::State& state) { StageBlock<FinalTracker3Module> (state, 30, 36, 91, { 50 }); }
void DFTAndBowedStageDoubleStop (benchmark::State& state) { StageBlock<FinalTracker3Module> (state, 30, 36, 91, { 50, 57 }); }
void DFTAndCode20Stage (benchmark::State& state) { StageBlock<FinalTrackerModule> (state, 20, 28, 83, { 40 }); }
} // namespace

BENCHMARK (DFTAndBowedStage)->Unit (benchmark::kMicrosecond);
BENCHMARK (DFTAndBowedStageDoubleStop)->Unit (benchmark::kMicrosecond);
BENCHMARK (DFTAndCode20Stage)->Unit (benchmark::kMicrosecond);
