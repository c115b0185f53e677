/*
 * Checks a generator that fills a table of kSize samples from a list of partials with random
 * phases. The Build helper resets the random generator, runs one build and returns the table,
 * which the tests judge by its peak, its strongest frequency bin or a sample by sample comparison.
 * The generator's state is shared by all instances, so results repeat only when it is reset before
 * each build.
 */
#include "dsp/PadSynthTable.h"

#include <kiss_fftr.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace strumvex
{
namespace
{
using Partials = std::vector<PadSynthTable::Partial>;

std::vector<float> Build (PadSynthTable& pad, double rate, const Partials& partials, float base)
{
    // The fill of -1 makes a sample that is not written show up as a peak of 1 in the silent
    // cases.
    std::vector<float> out ((size_t) PadSynthTable::kSize, -1.0f);
    PadSynthTable::ResetRandom();
    pad.Build (rate, partials, base, 1.0f, out.data());
    return out;
}

float Peak (const std::vector<float>& x)
{
    float p = 0.0f;
    for (float v : x)
        p = std::max (p, std::abs (v));
    return p;
}

// Returns the bin with the largest magnitude, the lowest one on a tie. A real transform of kSize
// samples gives bins from 0 up to and including half the rate, hence the one extra element.
int StrongestBin (std::vector<float> x)
{
    auto* cfg = kiss_fftr_alloc (PadSynthTable::kSize, 0, nullptr, nullptr);
    std::vector<kiss_fft_cpx> bins ((size_t) PadSynthTable::kBins + 1);
    kiss_fftr (cfg, x.data(), bins.data());
    kiss_fftr_free (cfg);
    int best = 0;
    for (int i = 1; i <= PadSynthTable::kBins; ++i)
        if (std::hypot (bins[(size_t) i].r, bins[(size_t) i].i) > std::hypot (bins[(size_t) best].r, bins[(size_t) best].i))
            best = i;
    return best;
}
} // namespace

TEST (PadSynthTable, PhaseGeneratorSequence)
{
    PadSynthTable::ResetRandom();
    EXPECT_EQ (PadSynthTable::NextRandom(), 41);
    EXPECT_EQ (PadSynthTable::NextRandom(), 18467);
    EXPECT_EQ (PadSynthTable::NextRandom(), 6334);
}

TEST (PadSynthTable, OnePartialMakesANormalisedBandAtItsFrequency)
{
    PadSynthTable pad;
    const auto table = Build (pad, 176400.0, { { 1.0f, 1.0f, 11.0f } }, 440.0f);
    EXPECT_NEAR (Peak (table), 0.70711f, 1e-5f);
    // Bins lie 176400 / kSize Hz apart; 440 Hz falling into bin 654 means a spacing of about 0.673
    // Hz.
    EXPECT_EQ (StrongestBin (table), 654);
}

TEST (PadSynthTable, SilentTables)
{
    // No partials, a partial above half the table rate, and partials without a usable bandwidth.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // clang-format off
    const Partials cases[] = { {}, { { 1.0f, 1.0f, 11.0f } }, { { 1.0f, 1.0f, 0.0f } }, { { 1.0f, 1.0f, -3.0f } },
                               { { 1.0f, 1.0f, nan } } };
    // clang-format on
    PadSynthTable pad;
    for (size_t c = 0; c < std::size (cases); ++c)
    {
        // Only case 1 gets the base of 30000 Hz, which lies above the 22050 Hz limit; at 440 Hz
        // its partial would sound.
        const auto table = Build (pad, 44100.0, cases[c], c == 1 ? 30000.0f : 440.0f);
        EXPECT_EQ (Peak (table), 0.0f) << c;
    }
}

TEST (PadSynthTable, PartialWithoutBandwidthLeavesTheOthersAlone)
{
    PadSynthTable pad;
    const auto alone = Build (pad, 44100.0, { { 2.0f, 0.5f, 20.0f } }, 220.0f);
    const auto with = Build (pad, 44100.0, { { 1.0f, 1.0f, 0.0f }, { 2.0f, 0.5f, 20.0f } }, 220.0f);
    // Exact equality is possible because both builds start from the same random state; the partial
    // with bandwidth 0 must add nothing to the table and must not change its scaling. The finite
    // check also catches infinities, which would compare equal.
    EXPECT_EQ (alone, with);
    EXPECT_TRUE (std::all_of (with.begin(), with.end(), [] (float v) { return std::isfinite (v); }));
}

TEST (PadSynthTable, LowBandStartsAtBinZero)
{
    // A band that reaches below bin 1 is drawn from bin 0 on and still gives a normalised table.
    PadSynthTable pad;
    const auto table = Build (pad, 44100.0, { { 1.0f, 1.0f, 1200.0f } }, 2.0f);
    EXPECT_NEAR (Peak (table), 0.70711f, 1e-5f);
}
} // namespace strumvex
