// The trackers' engines alone, on hand-made input, without a module around them.
// PeakTrackDecisionsBlock: one block of the per-string peak tracking on a two-note spectrum (E2 and G#2,
// eight harmonics each, 16 peaks), polyphony 2, both voices sounding while the blocks are timed.
#include "modules/framework/voice/PitchFrequency.h"
#include "modules/trackers/engines/PeakTrackDecisions.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using namespace strumvex;

class PartialSpectrum : public PeakTrackDecisions::Spectrum
{
public:
    float SpectrumAt (float f) override
    {
        float v = 1.0e-5f;
        for (const PeakTrackDecisions::Peak& p : partials)
            v += p.amplitude * std::max (0.0f, 1.0f - std::fabs (f - p.frequency) / 3.0f);
        return v;
    }
    std::vector<PeakTrackDecisions::Peak> partials;
};

void PeakTrackDecisionsBlock (benchmark::State& state)
{
    PartialSpectrum spectrum;
    for (int note : { 40, 44 })
        for (int k = 1; k <= 8; ++k)
            spectrum.partials.push_back ({ (float) PitchToFrequency (note) * (float) k, 0.5f / (float) k });
    auto peaks = spectrum.partials;
    std::sort (peaks.begin(), peaks.end(), [] (const auto& a, const auto& b) { return a.amplitude > b.amplitude; });
    PeakTrackDecisions decisions (spectrum, 40, 2);
    decisions.SetTrackingSettings (1, 0.5f, true, 0.03f, 1.0f, -78.0f);
    for (int block = 0; block < 4; ++block)
        decisions.TrackPeaks (peaks.data(), (int) peaks.size(), 5.8f);
    for (auto _ : state)
        benchmark::DoNotOptimize (decisions.TrackPeaks (peaks.data(), (int) peaks.size(), 5.8f).numVoices);
}
} // namespace

BENCHMARK (PeakTrackDecisionsBlock)->Unit (benchmark::kMicrosecond);
