// What both source models share: notes ring and decay while held, stop at their offset, and the
// seed alone decides the samples.

#include "common/material/ModalStringRenderer.h"
#include "common/material/PluckedStringRenderer.h"

#include "common/material/SpectrumProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace strumvex::test
{
namespace
{
using Render = std::function<std::vector<float> (std::uint64_t seed, const Phrase&, double rate)>;

// A renderer under a name for the failure messages, behind one signature so that the tests can
// loop over different classes.
struct Source
{
    std::string name;
    Render render;
};

// Each call constructs its renderer anew from the seed, so no random state carries over from one
// render to the next.
std::vector<Source> pluckedSources()
{
    return {
        // clang-format off
        { "waveguide", [](std::uint64_t seed, const Phrase& p, double rate) { return PluckedStringRenderer(seed).render(p, rate); } },
        { "modal guitar", [](std::uint64_t seed, const Phrase& p, double rate) {
              return ModalStringRenderer(ModalStringRenderer::Instrument::guitar, seed).render(p, rate); } },
        { "modal bass", [](std::uint64_t seed, const Phrase& p, double rate) {
              return ModalStringRenderer(ModalStringRenderer::Instrument::bass, seed).render(p, rate); } },
        // clang-format on
    };
}

// Brightness: the level of the signal's first difference against its own level.
double brightness (const std::vector<float>& x, double rate, double from, double length)
{
    // The first element stays zero, as the first sample has no predecessor.
    std::vector<float> difference (x.size());
    for (std::size_t n = 1; n < x.size(); ++n)
        difference[n] = x[n] - x[n - 1];
    // Differencing weights high frequencies more. Dividing by the signal's own level cancels
    // loudness, so a note that merely gets quieter keeps the same value.
    return rmsOf (difference, rate, from, length) / rmsOf (x, rate, from, length);
}

TEST (RenderedNotes, RingAndDarkenWhileHeldAndStopAtTheOffset)
{
    // The phrase lasts 2.5 s, which leaves 0.9 s after the offset to watch the damping.
    const double rate = 48000.0, onset = 0.2, offset = 1.6;
    PhraseNote note;
    note.onset = onset;
    note.offset = offset;
    note.note = 45;
    const Phrase phrase { { note }, 2.5 };
    for (const Source& source : pluckedSources())
    {
        const auto x = source.render (11, phrase, rate);
        // Asserted first, since the checks below index into the samples by time.
        ASSERT_EQ (x.size(), samplesIn (2.5, rate)) << source.name;
        const auto first = samplesIn (onset, rate);
        // Silence before the onset must be exact zeros, not just a low level.
        EXPECT_TRUE (std::all_of (x.begin(), x.begin() + (long) first, [] (float s) { return s == 0.0f; })) << source.name;
        EXPECT_NE (x[first + 10], 0.0f) << source.name;

        // The early stretch is 0.3 to 0.4 s and the late one 1.45 to 1.55 s, which ends 50 ms
        // before the offset so that damping plays no part in it.
        const double early = rmsOf (x, rate, onset + 0.1, 0.1), late = rmsOf (x, rate, offset - 0.15, 0.1);
        EXPECT_LT (late, 0.8 * early) << source.name;
        // The lower bound catches a note that dies too soon: after more than a second it must keep
        // over 5% of its early level, about -26 dB.
        EXPECT_GT (late, 0.05 * early) << source.name;
        EXPECT_LT (brightness (x, rate, offset - 0.15, 0.1), 0.85 * brightness (x, rate, onset + 0.1, 0.1)) << source.name;

        // Damped at the offset: 60 dB down within a quarter of a second.
        EXPECT_LT (rmsOf (x, rate, offset + 0.25, 0.05), 1.0e-3 * late) << source.name;
    }
}

TEST (RenderedNotes, TheSeedDecidesTheSamples)
{
    // The notes overlap from 0.5 to 0.9 s on different strings and the second one bends, so mixing
    // and bending must repeat exactly as well.
    PhraseNote a { 0.1, 0.9, 52, 0.7f, 2, {} }, b { 0.5, 1.4, 57, 0.9f, 3, { { 0.2, 0.0 }, { 0.4, 1.0 } } };
    const Phrase phrase { { a, b }, 2.0 };
    // The bowed source joins only here, because a note that holds its level would fail the decay
    // checks above.
    auto sources = pluckedSources();
    // clang-format off
    sources.push_back({ "modal bowed", [](std::uint64_t seed, const Phrase& p, double rate) {
                           return ModalStringRenderer(ModalStringRenderer::Instrument::bowed, seed).render(p, rate); } });
    // clang-format on
    for (const Source& source : sources)
    {
        const auto first = source.render (42, phrase, 44100.0);
        const auto again = source.render (42, phrase, 44100.0);
        const auto other = source.render (43, phrase, 44100.0);
        ASSERT_EQ (first.size(), again.size());
        // Equal seeds must agree in every bit, not just within a tolerance.
        EXPECT_EQ (std::memcmp (first.data(), again.data(), first.size() * sizeof (float)), 0) << source.name;
        EXPECT_NE (first, other) << source.name;
    }
}
} // namespace
} // namespace strumvex::test
