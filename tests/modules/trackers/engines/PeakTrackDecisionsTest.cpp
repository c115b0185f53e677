// The per-string trackers' peak tracking decisions on hand-made spectra, without a module: the octave
// check that hands a note whose even and high partials dominate to its octave.
#include "modules/trackers/engines/HandMadeEngineInput.h"
#include "modules/trackers/engines/PeakTrackDecisions.h"

#include <gtest/gtest.h>

namespace strumvex
{
using test::PartialSpectrum;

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
