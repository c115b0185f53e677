// The trackers' engines alone, on hand-made input, without a module around them.
// PeakTrackDecisionsBlock: one block of the per-string peak tracking on a two-note spectrum (A2 and C#3,
// eight harmonics each, 16 peaks), polyphony 2, the pair's voice sounding while the blocks are timed.
// HexStringDecisionsBlock: one block of the hexaphonic tracker's decisions with all six strings offering
// a sounding voice (a third above each open string) and hearing their neighbours' notes a little.
#include "modules/trackers/engines/HandMadeEngineInput.h"

#include <benchmark/benchmark.h>

#include <array>

namespace
{
using namespace strumvex;

void PeakTrackDecisionsBlock (benchmark::State& state)
{
    test::PartialSpectrum spectrum;
    for (int note : { 45, 49 })
        for (int k = 1; k <= 8; ++k)
            spectrum.partials.push_back ({ (float) PitchToFrequency (note) * (float) k, 0.5f / (float) k });
    const auto peaks = spectrum.Peaks();
    PeakTrackDecisions decisions (spectrum, 40, 2);
    decisions.SetTrackingSettings (1, 0.5f, true, 0.03f, 1.0f, -78.0f);
    for (int block = 0; block < 4; ++block)
        decisions.TrackPeaks (peaks.data(), (int) peaks.size(), 5.8f);
    for (auto _ : state)
        benchmark::DoNotOptimize (decisions.TrackPeaks (peaks.data(), (int) peaks.size(), 5.8f).numVoices);
    state.counters["voices"] = (double) decisions.GetOutputFrame().numVoices;
}

void HexStringDecisionsBlock (benchmark::State& state)
{
    constexpr std::array<int32_t, 6> openNotes { 40, 45, 50, 55, 59, 64 };
    std::array<test::HandMadeString, 6> strings;
    std::array<StringEvidence*, 6> pointers {};
    for (size_t s = 0; s < strings.size(); ++s)
    {
        const int note = openNotes[s] + 4;
        strings[s].Offer ((int) (100 + s), note, 40.0f + (float) s);
        strings[s].scores.push_back ({ (float) note, 3.0f });
        for (size_t t = 0; t < strings.size(); ++t)
            if (t + 1 == s || t == s + 1)
                strings[s].scores.push_back ({ (float) openNotes[t] + 4.0f, 0.5f });
        pointers[s] = &strings[s];
    }
    HexStringDecisions decisions;
    OstinelFrame output;
    decisions.Decide (pointers, openNotes, 0.0f, output);
    for (auto _ : state)
        benchmark::DoNotOptimize (decisions.Decide (pointers, openNotes, 0.0f, output).numRemoved);
    state.counters["voices"] = (double) output.numVoices;
}
} // namespace

BENCHMARK (HexStringDecisionsBlock)->Unit (benchmark::kMicrosecond);
BENCHMARK (PeakTrackDecisionsBlock)->Unit (benchmark::kMicrosecond);
