// The per-string trackers' peak tracking decisions on hand-made spectra, without a module: the octave
// check that hands a note whose even and high partials dominate to its octave.
#include "modules/trackers/engines/PeakTrackDecisions.h"
#include "modules/framework/voice/PitchFrequency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace strumvex
{
namespace
{
using Peak = PeakTrackDecisions::Peak;

// A spectrum of narrow partials (each 3 Hz wide) above a low floor; its peaks strongest first.
class PartialSpectrum : public PeakTrackDecisions::Spectrum
{
public:
    float SpectrumAt (float f) override
    {
        float v = 1.0e-5f;
        for (const Peak& p : partials)
            v += p.amplitude * std::max (0.0f, 1.0f - std::fabs (f - p.frequency) / 3.0f);
        return v;
    }
    std::vector<Peak> Peaks() const
    {
        std::vector<Peak> sorted = partials;
        std::sort (sorted.begin(), sorted.end(), [] (const Peak& a, const Peak& b) { return a.amplitude > b.amplitude; });
        return sorted;
    }
    std::vector<Peak> partials;
};
} // namespace

TEST (PeakTrackDecisions, ANoteOfEvenAndHighPartialsGivesWayToItsOctaveOnlyWithTheWideCheck)
{
    // E2's partials 2, 4, 6, 8 to 11 without 1, 5 and 7: E3's harmonic series, plus three partials
    // only E2 explains.
    const float e2 = (float) PitchToFrequency (40);
    const struct
    {
        bool wide;
        int note;
    } cases[] = { { true, 52 }, { false, 40 } };
    for (const auto& c : cases)
    {
        PartialSpectrum spectrum;
        for (int k : { 2, 4, 6, 8, 9, 10, 11 })
            spectrum.partials.push_back ({ e2 * (float) k, 0.5f / (float) k });
        PeakTrackDecisions decisions (spectrum, 40, 1);
        decisions.SetTrackingSettings (1, 0.5f, c.wide, 0.03f, 1.0f, -78.0f);
        const auto peaks = spectrum.Peaks();
        OstinelFrame* frame = nullptr;
        for (int block = 0; block < 3; ++block)
            frame = &decisions.TrackPeaks (peaks.data(), (int) peaks.size(), 5.8f);
        ASSERT_EQ (frame->numVoices, 1) << "wide " << c.wide;
        EXPECT_EQ (frame->voices[0].note, c.note) << "wide " << c.wide;
        EXPECT_EQ (frame->durationInMs, 5.8f);
    }
}
} // namespace strumvex
