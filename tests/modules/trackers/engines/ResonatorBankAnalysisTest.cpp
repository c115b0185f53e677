// The 256-band resonator analysis of the "Strumvex 3.1" tracker, without threads: the bank design, the
// band lookups, what silence and block lengths do, and the onset list's limits on rendered chords.
#include "modules/trackers/engines/ResonatorBankAnalysis.h"
#include "modules/trackers/ResonatorTrackerRig.h"

#include "common/material/PhraseBuilder.h"
#include "common/material/PluckedStringRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace strumvex
{
// Ties the bank design to the sample rate: bandwidths grow with the rate, so time constants and
// pole radius come out the same at 44100 and 48000 Hz. Gains and coefficients are recomputed here
// from the bandwidth and compared with what Prepare stored.
TEST (ResonatorBankAnalysis, BothBanksTakeTheUpperTimeConstantAndPlaceThreeSubResonatorsAroundEachCentre)
{
    // rate, slow bandwidth, fast bandwidth (Hz)
    const double cases[][3] = { { 44100.0, 22.05, 44.1 }, { 48000.0, 24.0, 48.0 } };
    for (const auto& c : cases)
    {
        ResonatorBankAnalysis analysis;
        ASSERT_TRUE (analysis.Prepare (c[0]));
        EXPECT_FLOAT_EQ ((float) ResonatorBankAnalysis::Centre (0), 0.98039216f);
        EXPECT_FLOAT_EQ ((float) ResonatorBankAnalysis::Centre (255), 2650.98046875f);
        for (int b = 0; b < 256; ++b)
        {
            // Equals rate over bandwidth at both rates: 48000 / 24 = 44100 / 22.05 = 2000 for the
            // slow bank, and half that for the fast one. The comparison is exact and covers each
            // band, low ones included.
            ASSERT_EQ (analysis.slowTimeConstants[(size_t) b], 2000.0) << b;
            ASSERT_EQ (analysis.fastTimeConstants[(size_t) b], 1000.0) << b;
        }
        // Holds references into analysis, so it must not outlive the analysis of this pass.
        const struct
        {
            const ResonatorBank<256>& bank;
            double bandwidth;
        } banks[] = { { analysis.SlowBank(), c[1] }, { analysis.FastBank(), c[2] } };
        for (const auto& [bank, bw] : banks)
        {
            // Pole radius per sample. For the slow bank at 48000 Hz, exp (-pi * 24 / 48000) is
            // about 0.99843, which makes the gain below about 19.91.
            const double r = std::exp (-M_PI * bw / c[0]);
            EXPECT_NEAR (bank.gains[0], 1.0 / (32.0 * (1.0 - r)), 1e-3);
            for (int b : { 0, 77, 255 })
                for (int j = 0; j < 3; ++j)
                {
                    // The middle resonator (j = 1) sits on the centre, its neighbours a sixteenth
                    // of the bandwidth to either side: 1.5 Hz for the slow bank at 48000 Hz, 3 Hz
                    // for the fast one.
                    const double theta = 2.0 * M_PI * (ResonatorBankAnalysis::Centre (b) + (j - 1) * bw / 16.0) / c[0];
                    // Coefficients are stored in groups of four bands: band 77 is lane 1 of group
                    // 19, band 255 lane 3 of group 63. Index 0 holds the real part of the pole,
                    // index 1 the imaginary part.
                    EXPECT_NEAR (bank.coefficients[b / 4][j][0][b % 4], r * std::cos (theta), 1e-6) << b << " " << j;
                    EXPECT_NEAR (bank.coefficients[b / 4][j][1][b % 4], r * std::sin (theta), 1e-6) << b << " " << j;
                }
        }
    }
}

TEST (ResonatorBankAnalysis, LookupsInterpolateBetweenBandsAndNeverReturnTheTopBand)
{
    // Band b holds b + 1, so position 10.25 must give 11 + 0.25 * (12 - 11) = 11.25. Band 255
    // still counts as the upper neighbour at 254.5, but a position of 255 or more reads as 0.
    std::vector<float> m (256);
    for (int b = 0; b < 256; ++b)
        m[(size_t) b] = (float) (b + 1);
    // position, value
    // clang-format off
    const std::pair<float, float> cases[] = { { 0.0f, 1.0f }, { 10.25f, 11.25f }, { 254.0f, 255.0f }, { 254.5f, 255.5f },
                                              { 255.0f, 0.0f }, { 300.0f, 0.0f } };
    // clang-format on
    for (const auto& [x, value] : cases)
        EXPECT_FLOAT_EQ (ResonatorBankAnalysis::Lookup (m.data(), x), value) << x;
    EXPECT_FLOAT_EQ (ResonatorBankAnalysis::BandPosition (ResonatorBankAnalysis::Centre (100)), 100.0f);
    // A frequency of zero gives a fixed position below band 0, so callers must expect negative
    // positions.
    EXPECT_EQ (ResonatorBankAnalysis::BandPosition (0.0), -5.0f);
}

TEST (ResonatorBankAnalysis, SilenceGivesNoSalienceAndEmptyLists)
{
    ResonatorBankAnalysis analysis;
    ASSERT_TRUE (analysis.Prepare (48000));
    const std::vector<float> zeros (128, 0.0f);
    for (int block = 0; block < 4; ++block)
        analysis.Process (zeros.data(), 128);
    for (float s : analysis.salience)
        ASSERT_EQ (s, 0.0f);
    EXPECT_EQ (analysis.candidateCount, 0);
    EXPECT_EQ (analysis.onsetCount, 0);
}

TEST (ResonatorBankAnalysis, BlocksUpTo256SamplesAdvanceTheBanksLongerOnesDoNot)
{
    const auto x = test::HarmonicTone (110.0, 48000, 0.1);
    // block length, banks advance
    const std::pair<int, bool> cases[] = { { 200, true }, { 256, true }, { 257, false }, { 300, false } };
    for (const auto& [length, advances] : cases)
    {
        // A fresh analysis per length, so one case cannot affect the next.
        ResonatorBankAnalysis analysis;
        ASSERT_TRUE (analysis.Prepare (48000));
        analysis.Process (x.data(), 128);
        // A copy taken after one accepted block, so the comparison shows whether the second block
        // changed the fast bank.
        const auto before = analysis.fast;
        analysis.Process (x.data() + 128, length);
        EXPECT_EQ (analysis.fast != before, advances) << length;
    }
}

// An even count has no resonator on the band centre. After the refusal Process may still be
// called, and must leave the bands and lists empty.
TEST (ResonatorBankAnalysis, AnEvenSubResonatorCountIsRefusedAndTheAnalysisFindsNothing)
{
    ResonatorBankAnalysis analysis;
    EXPECT_FALSE (analysis.Prepare (48000, 2));
    EXPECT_FALSE (analysis.IsPrepared());
    const auto x = test::HarmonicTone (110.0, 48000, 0.1);
    for (size_t s = 0; s + 128 <= x.size(); s += 128)
        analysis.Process (x.data() + s, 128);
    EXPECT_EQ (analysis.candidateCount, 0);
    EXPECT_EQ (analysis.fast[20], 0.0f);
}

TEST (ResonatorBankAnalysis, AToneGivesItsCandidateAndTheOnsetListStaysShortAndPositive)
{
    {
        ResonatorBankAnalysis analysis;
        ASSERT_TRUE (analysis.Prepare (44100));
        const auto x = test::HarmonicTone (110.0, 44100, 0.3);
        for (size_t s = 0; s + 128 <= x.size(); s += 128)
            analysis.Process (x.data() + s, 128);
        // Searches the whole list for the strongest candidate, so the check does not depend on the
        // list's order.
        float best = 0.0f, at = 0.0f;
        for (int c = 0; c < analysis.candidateCount; ++c)
            if (analysis.candidates[(size_t) c].value > best)
            {
                best = analysis.candidates[(size_t) c].value;
                at = analysis.candidates[(size_t) c].frequency;
            }
        EXPECT_NEAR (at, 110.0f, 2.0f);
    }
    const auto x = test::PluckedStringRenderer (5).render (test::PhraseBuilder (5).chords (4), 48000);
    ResonatorBankAnalysis analysis;
    ASSERT_TRUE (analysis.Prepare (48000));
    int withOnsets = 0;
    for (size_t s = 0; s + 128 <= x.size(); s += 128)
    {
        analysis.Process (x.data() + s, 128);
        ASSERT_LE (analysis.onsetCount, 4);
        // The last entry is positive and the loop below shows that values never increase along the
        // list, so together they prove every entry positive.
        if (analysis.onsetCount > 0)
            ASSERT_GT (analysis.onsets[(size_t) analysis.onsetCount - 1].value, 0.0f);
        for (int q = 1; q < analysis.onsetCount; ++q)
            ASSERT_GE (analysis.onsets[(size_t) q - 1].value, analysis.onsets[(size_t) q].value);
        withOnsets += analysis.onsetCount > 0 ? 1 : 0;
    }
    // Without this the limits above would also hold if no block ever listed an onset.
    EXPECT_GT (withOnsets, 0);
}

TEST (ResonatorBankAnalysis, TheOnsetFeatureDecaysByFourPercentPerBlockOnceTheFastBankFalls)
{
    ResonatorBankAnalysis analysis;
    ASSERT_TRUE (analysis.Prepare (48000));
    const auto x = test::HarmonicTone (220.0, 48000, 0.05);
    for (size_t s = 0; s + 128 <= x.size(); s += 128)
        analysis.Process (x.data() + s, 128);
    // The fast bank empties sooner than the slow one: after a while it stays below it in every band.
    const std::vector<float> zeros (128, 0.0f);
    for (int block = 0; block < 40; ++block)
        analysis.Process (zeros.data(), 128);
    // The precondition for pure decay, checked in each band: the fast level is no higher than the
    // slow one, or than a tiny floor where both are nearly empty.
    for (int b = 0; b < 256; ++b)
        ASSERT_LE (analysis.fast[(size_t) b], std::max (analysis.slow[(size_t) b], 0.00001f)) << b;
    const auto before = analysis.onset;
    analysis.Process (zeros.data(), 128);
    const int band = ResonatorBankAnalysis::NearestBand (220.0);
    // Guards against an empty pass: with the feature at 0, the 0.96 ratio below would hold
    // trivially.
    ASSERT_GT (before[(size_t) band], 0.0f);
    for (int b = 0; b < 256; ++b)
        ASSERT_FLOAT_EQ (analysis.onset[(size_t) b], 0.96f * before[(size_t) b]) << b;
}
} // namespace strumvex
