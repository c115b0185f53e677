/*
 * Renders single notes and measures them with SpectrumProbe and rmsOf. The guitar and bass cases
 * compare partial frequencies with the stiff-string formula, using the renderer's own
 * inharmonicity. The bowed case follows level and pitch through time windows laid out around the
 * note's onset at 0.1 s and its offset.
 */
#include "common/material/ModalStringRenderer.h"

#include "common/material/SpectrumProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace strumvex::test
{
namespace
{
using Instrument = ModalStringRenderer::Instrument;

// The phrase runs half a second past the offset, which leaves room to measure how the note dies
// away.
Phrase oneModalNote (int note, double offset)
{
    PhraseNote n;
    n.onset = 0.1;
    n.offset = offset;
    n.note = note;
    n.velocity = 0.8f;
    return Phrase { { n }, offset + 0.5 };
}

TEST (ModalStringRenderer, PartialsSitOnTheStretchedSeries)
{
    struct Case
    {
        Instrument instrument;
        int note;
        double rate;
        int partials;
    };
    for (const Case& c : { Case { Instrument::guitar, 40, 44100.0, 12 }, Case { Instrument::guitar, 64, 96000.0, 8 },
                           Case { Instrument::guitar, 88, 48000.0, 3 }, Case { Instrument::bass, 28, 48000.0, 12 },
                           Case { Instrument::bass, 43, 44100.0, 12 } })
    {
        const ModalStringRenderer renderer (c.instrument, 5);
        const double b = renderer.inharmonicity(), f0 = noteFrequency (c.note);
        ASSERT_GT (b, 0.0);
        // The stretch from 0.3 to 0.8 s lies wholly inside the note, which sounds from 0.1 to 2.0
        // s.
        const SpectrumProbe probe (renderer.render (oneModalNote (c.note, 2.0), c.rate), c.rate, 0.3, 0.5);
        for (int k = 1; k <= c.partials; ++k)
        {
            const double expected = k * f0 * std::sqrt (1.0 + b * k * k);
            // A tenth of f0 to either side is far less than the spacing of the partials, so a
            // neighbour cannot be taken for partial k.
            const double found = probe.peakBetween (expected - 0.1 * f0, expected + 0.1 * f0);
            EXPECT_NEAR (centsBetween (found, expected), 0.0, 0.5) << "note " << c.note << " partial " << k;
        }
    }
}

// A bowed note swells in, holds its level while bowed and wavers around its pitch; after the bow
// leaves it dies away.
TEST (ModalStringRenderer, BowedNotesSwellHoldAndWaverAroundThePitch)
{
    const double rate = 48000.0, f0 = noteFrequency (57);
    const auto samples = ModalStringRenderer (Instrument::bowed, 9).render (oneModalNote (57, 2.1), rate);

    const double held = rmsOf (samples, rate, 0.9, 0.2);
    EXPECT_LT (rmsOf (samples, rate, 0.1, 0.02), 0.3 * held);
    EXPECT_NEAR (20.0 * std::log10 (rmsOf (samples, rate, 1.7, 0.2) / held), 0.0, 1.5);
    EXPECT_LT (rmsOf (samples, rate, 2.35, 0.1), 1.0e-3 * held);

    double lowest = 1.0e9, highest = -1.0e9, sum = 0.0;
    int windows = 0;
    // Windows of 60 ms start every 20 ms and end before the bow leaves at 2.1 s. Each is short
    // enough to follow the waver, which a long window would average out.
    for (double t = 0.8; t < 1.8; t += 0.02, ++windows)
    {
        const double cents = centsBetween (SpectrumProbe (samples, rate, t, 0.06).peakBetween (f0 * 0.95, f0 * 1.05), f0);
        lowest = std::min (lowest, cents);
        highest = std::max (highest, cents);
        sum += cents;
    }
    EXPECT_GT (highest - lowest, 15.0);
    EXPECT_LT (highest - lowest, 80.0);
    EXPECT_NEAR (sum / windows, 0.0, 5.0);
}
} // namespace
} // namespace strumvex::test
