/*
 * Renders single notes and compares the spectral peak of a chosen stretch with the expected pitch,
 * in cents. The tests cover plain notes across the range and at three sample rates, bends up and
 * down, and the stretched partials of a low note. The stretches measured are placed so that the
 * pitch is steady within them.
 */
#include "common/material/PluckedStringRenderer.h"

#include "common/material/SpectrumProbe.h"

#include <gtest/gtest.h>

#include <cmath>

namespace strumvex::test
{
namespace
{
// Bend times count from the onset at 0.1 s, not from the start of the phrase.
Phrase oneNote (int note, double offset, std::vector<BendPoint> bend = {})
{
    PhraseNote n;
    n.onset = 0.1;
    n.offset = offset;
    n.note = note;
    n.velocity = 0.8f;
    n.bend = std::move (bend);
    return Phrase { { n }, offset + 0.5 };
}

TEST (PluckedStringRenderer, SoundsTheNotesPitch)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int note : { 40, 45, 52, 59, 64, 71, 76, 84, 88 })
        {
            const auto samples = PluckedStringRenderer (7).render (oneNote (note, 2.0), rate);
            const double hz = noteFrequency (note);
            // The band reaches about half a semitone to either side, ten times the 5 cents
            // allowed, so a mistuned note shows up as an error.
            const double found = SpectrumProbe (samples, rate, 0.6, 1.0).peakBetween (hz * 0.97, hz * 1.03);
            EXPECT_NEAR (centsBetween (found, hz), 0.0, 5.0) << "note " << note << " at " << rate << " Hz";
        }
}

TEST (PluckedStringRenderer, ABendStartsOnTheNoteAndReachesItsTarget)
{
    struct Case
    {
        int note;
        double semitones;
        double rate;
    };
    for (const Case& c : { Case { 57, 2.0, 44100.0 }, Case { 64, 1.0, 48000.0 }, Case { 52, -1.0, 48000.0 },
                           Case { 45, 2.0, 96000.0 } })
    {
        // Straight until 0.5 s into the note, at the target from 0.7 s on.
        const auto samples = PluckedStringRenderer (3).render (oneNote (c.note, 2.5, { { 0.5, 0.0 }, { 0.7, c.semitones } }), c.rate);
        const double before = noteFrequency (c.note), after = noteFrequency (c.note + c.semitones);
        // One band holds both pitches, so the peak found tells which one sounds. For 57 bent by 2
        // it runs from about 209 to 259 Hz around 220 and 247 Hz. The minimum and maximum are
        // needed because one case bends down.
        const double low = std::min (before, after) * 0.95, high = std::max (before, after) * 1.05;
        const std::string name = std::to_string (c.note) + " by " + std::to_string (c.semitones) + " at " + std::to_string (c.rate);
        // This stretch ends at 0.55 s, before the bend begins at 0.6 s; the next starts at 0.9 s,
        // after the target is reached at 0.8 s.
        EXPECT_NEAR (centsBetween (SpectrumProbe (samples, c.rate, 0.2, 0.35).peakBetween (low, high), before), 0.0, 5.0) << name;
        EXPECT_NEAR (centsBetween (SpectrumProbe (samples, c.rate, 0.9, 1.0).peakBetween (low, high), after), 0.0, 5.0) << name;
    }
}

// Partial k of a stiff string sits at k f0 sqrt(1 + B k^2), here taken relative to the fundamental.
TEST (PluckedStringRenderer, PartialsAreStretchedLikeAStiffString)
{
    const double rate = 44100.0, b = PluckedStringRenderer::inharmonicity;
    const auto samples = PluckedStringRenderer (3).render (oneNote (40, 2.0), rate);
    const SpectrumProbe probe (samples, rate, 0.3, 1.0);
    const double f0 = noteFrequency (40);
    for (int k = 2; k <= 10; ++k)
    {
        // Dividing by sqrt(1 + B) makes k = 1 come out at f0 itself, which is why the loop starts
        // at 2.
        const double stiff = k * f0 * std::sqrt (1.0 + b * k * k) / std::sqrt (1.0 + b);
        const double found = probe.peakBetween (stiff - 0.3 * f0, stiff + 0.3 * f0);
        EXPECT_NEAR (centsBetween (found, stiff), 0.0, 1.0) << "partial " << k;
    }
}
} // namespace
} // namespace strumvex::test
