// The highway tracker's spectral evidence: region scan, peak refinement, confirmed peak lists, the
// medium-spectrum history and the stability figure.
#include "modules/trackers/engines/HighwaySpectralStages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

namespace strumvex
{
namespace
{
std::vector<float> Spectrum (std::initializer_list<float> head)
{
    std::vector<float> s (4096, 0.0f);
    std::copy (head.begin(), head.end(), s.begin());
    return s;
}

TEST (HighwaySpectralStages, RegionScanFindsStrictAndTwoBinPeaksButNoFlatTops)
{
    const struct
    {
        const char* name;
        std::vector<float> spectrum;
        std::vector<int> peaks;
    } cases[] {
        { "strict peak", Spectrum ({ 0, 1, 3, 1, 0 }), { 2 } },
        { "equal pair above a lower next bin", Spectrum ({ 0, 1, 3, 3, 1, 0 }), { 2 } },
        { "flat top of three", Spectrum ({ 0, 1, 3, 3, 3, 1, 0 }), {} },
        { "equal pair rising on", Spectrum ({ 0, 1, 3, 3, 4, 1, 0 }), { 4 } },
        { "two peaks", Spectrum ({ 0, 2, 0, 0, 5, 0 }), { 1, 4 } },
        { "silence", Spectrum ({}), {} },
    };
    for (const auto& c : cases)
    {
        PeakRegionScratch scratch;
        PeakRegionMap map;
        map.fill (-7);
        BuildPeakRegionMap (c.spectrum.data(), map, scratch);
        EXPECT_EQ (scratch.peaks, c.peaks) << c.name;
        if (c.peaks.empty())
            EXPECT_EQ (std::count (map.begin(), map.end(), 0), (long) map.size()) << c.name;
    }

    // The bins below the first region belong to none: 0, whatever the map held.
    {
        PeakRegionScratch scratch;
        PeakRegionMap map;
        map.fill (-7);
        const auto lateFirst = Spectrum ({ 3, 1, 0, 2, 5, 0 });
        BuildPeakRegionMap (lateFirst.data(), map, scratch);
        EXPECT_EQ (scratch.leftEdges, std::vector<int> { 3 });
        EXPECT_EQ (std::count (map.begin(), map.end(), 0), (long) map.size());
    }

    // Each region runs up to where the next one begins; the last one to the end.
    PeakRegionScratch scratch;
    PeakRegionMap map;
    const auto twoPeaks = Spectrum ({ 0, 2, 0, 0, 5, 0 });
    BuildPeakRegionMap (twoPeaks.data(), map, scratch);
    EXPECT_EQ (map[0], 0);
    EXPECT_EQ (map[3], 0);
    EXPECT_EQ (map[4], 1);
    EXPECT_EQ (map[2047], 1);
}

// Regions read on demand are each block's own: at every bin the map of the spectrum the block gave for that
// resolution, capped as asked, whatever order the bins are read in, and found again from the next block's spectra
// (the same buffers, rewritten) after a reset. A bin read low in a block, then one far above it, needs the scan to
// go on from where the first read left it.
TEST (HighwaySpectralStages, RegionsReadOnDemandAreThoseOfTheMapsOfTheBlocksSpectra)
{
    // Noise with plateaus, zeros and flat tops over every bin, so that a cap of 256 regions ends the scan early.
    std::vector<float> noise (4096, 0.0f);
    std::mt19937 random (7);
    for (int b = 0; b < kHighwayBins; ++b)
        noise[(size_t) b] = (float) (random() % 5);
    // A peak on bin 2, a valley on bin 4, then one slope up to bin 900: bins 5 to 2047 lie in its region, which a
    // scan finds only at bin 900.
    std::vector<float> slope = Spectrum ({ 0, 1, 5, 0, 0 });
    for (int b = 5; b <= 900; ++b)
        slope[(size_t) b] = (float) b;
    const auto twoPeaks = Spectrum ({ 0, 2, 0, 0, 5, 0 }), threePeaks = Spectrum ({ 0, 1, 3, 1, 0, 4, 0, 6, 0 }),
               silence = Spectrum ({});
    // Each block's short, medium and long spectra: every resolution's changes from block to block.
    const std::vector<float>* const blocks[][3] = {
        { &twoPeaks, &slope, &noise },
        { &silence, &noise, &slope },
        { &noise, &threePeaks, &twoPeaks },
    };
    std::vector<int> rising (kHighwayBins), falling, shuffled, lowThenHigh { 10, 3, 1500, 9, 11 };
    std::iota (rising.begin(), rising.end(), 0);
    falling.assign (rising.rbegin(), rising.rend());
    shuffled = rising;
    std::shuffle (shuffled.begin(), shuffled.end(), random);
    lowThenHigh.insert (lowThenHigh.end(), rising.begin(), rising.end());
    const std::vector<int>* const orders[] = { &lowThenHigh, &rising, &shuffled, &falling };
    std::vector<float> spectra[3] = { silence, silence, silence };
    const float* const bySpeed[3] = { spectra[0].data(), spectra[1].data(), spectra[2].data() };
    const auto expected = [&spectra] (int r, int kept) {
        PeakRegionScratch scratch;
        PeakRegionMap map;
        BuildPeakRegionMap (spectra[r].data(), map, scratch, kept);
        return map;
    };
    PeakRegionMapsOnDemand maps;
    int reads = 0;
    for (const int kept : { 1, 256, kHighwayBins })
        for (size_t block = 0; block < std::size (blocks); ++block)
        {
            for (int r = 0; r < 3; ++r)
                std::copy (blocks[block][r]->begin(), blocks[block][r]->end(), spectra[r].begin());
            maps.Reset (bySpeed, kept);
            // Read out of order, and twice.
            for (const int r : { 2, 0, 1, 0, 2 })
            {
                const PeakRegionMap map = expected (r, kept);
                const std::vector<int>& order = *orders[(size_t) reads++ % std::size (orders)];
                for (const int b : order)
                    ASSERT_EQ (maps.RegionOf (r, b), map[(size_t) b])
                        << "block " << block << ", resolution " << r << ", bin " << b << ", " << kept << " kept";
            }
        }
}

// Peak lists collected on first read are each block's own: the list of the spectrum the block gave for that
// resolution, the long one confirmed on the medium spectrum, the medium one on the short spectrum and the short
// one unconfirmed, against the block's floor; and collected again from the next block's spectra (the same
// buffers, rewritten) and floor after a reset.
TEST (HighwaySpectralStages, PeakListsCollectedOnDemandAreTheListsOfTheBlocksSpectra)
{
    // A strong peak on bin 20 and a faint one (-60 dB) on bin 60; the strong one alone; nothing.
    std::vector<float> strongOnly = Spectrum ({}), silence = Spectrum ({});
    strongOnly[19] = 0.02f;
    strongOnly[20] = 0.1f;
    strongOnly[21] = 0.03f;
    std::vector<float> withFaint = strongOnly;
    withFaint[59] = 0.0002f;
    withFaint[60] = 0.001f;
    withFaint[61] = 0.0003f;
    std::vector<float> spectra[3] = { withFaint, strongOnly, withFaint }; // short, medium, long
    const float* const bySpeed[3] = { spectra[0].data(), spectra[1].data(), spectra[2].data() };
    const auto expected = [&spectra] (int r, const NoiseFloorLevels& floor) {
        const float* confirming[3] = { nullptr, spectra[0].data(), spectra[1].data() };
        std::vector<SpectralPeak> candidates, peaks;
        candidates.reserve (512);
        CollectSpectralPeaks (spectra[r].data(), confirming[r], 48000.0, floor, candidates, peaks);
        return peaks;
    };
    const auto same = [] (const std::vector<SpectralPeak>& a, const std::vector<SpectralPeak>& b) {
        return std::equal (a.begin(), a.end(), b.begin(), b.end(), [] (const SpectralPeak& x, const SpectralPeak& y) {
            return std::bit_cast<uint32_t> (x.frequency) == std::bit_cast<uint32_t> (y.frequency)
                   && std::bit_cast<uint32_t> (x.amplitude) == std::bit_cast<uint32_t> (y.amplitude);
        });
    };
    // The faint peak lies under the second block's floor; the lists differ from resolution to resolution and
    // from block to block, so a list of the wrong spectrum, confirmation, floor or block shows.
    const NoiseFloorLevels floors[2] = { NoiseFloorLevels (-80.0), NoiseFloorLevels (-50.0) };
    const size_t sizes[2][3] = { { 2, 1, 1 }, { 0, 0, 1 } };
    SpectralPeaksOnDemand lists;
    for (int block = 0; block < 2; ++block)
    {
        lists.Reset (bySpeed, 48000.0, floors[block]);
        // Read out of order, and twice.
        for (const int r : { 2, 0, 1, 0 })
        {
            const std::vector<SpectralPeak>& got = lists.Get (r);
            EXPECT_EQ (got.size(), sizes[block][r]) << "block " << block << ", resolution " << r;
            EXPECT_TRUE (same (got, expected (r, floors[block]))) << "block " << block << ", resolution " << r;
        }
        // The next block: the short spectrum silent, the medium one with the faint peak.
        std::copy (silence.begin(), silence.end(), spectra[0].begin());
        std::copy (withFaint.begin(), withFaint.end(), spectra[1].begin());
    }
}

// A map of the regions below a number is the full map capped at it, on noise of few and of many levels (from a
// few dozen regions to several hundred) and on a spectrum without any.
TEST (HighwaySpectralStages, RegionMapOfTheFirstRegionsIsTheFullMapCapped)
{
    std::mt19937 rng (78);
    for (int trial = 0; trial < 24; ++trial)
    {
        std::vector<float> s (4096, 0.0f);
        // clang-format off
        const int levels = trial % 3 == 0 ? 3 : trial % 3 == 1 ? 50 : 100000;
        // clang-format on
        const int noisyBins = trial == 0 ? 0 : 2048 >> (trial % 4);
        std::uniform_int_distribution<int> level (0, levels - 1);
        for (int b = 0; b < noisyBins; ++b)
            s[(size_t) b] = (float) level (rng);
        PeakRegionScratch scratch;
        PeakRegionMap full, capped;
        BuildPeakRegionMap (s.data(), full, scratch);
        for (const int kept : { 1, 7, 256, 300, 1100 })
        {
            capped.fill (-7);
            BuildPeakRegionMap (s.data(), capped, scratch, kept);
            for (int b = 0; b < kHighwayBins; ++b)
                ASSERT_EQ (capped[(size_t) b], std::min (full[(size_t) b], kept)) << "trial " << trial << ", bin " << b << ", " << kept;
        }
    }
}

TEST (HighwaySpectralStages, RefinePeakFindsTheVertexOfALogParabola)
{
    std::vector<float> s (4096, 0.0f);
    for (int b = 97; b <= 103; ++b)
        s[(size_t) b] = (float) std::exp (std::log (0.7) - 0.5 * (b - 100.3) * (b - 100.3));
    float position = 0.0f, amplitude = 0.0f;
    ASSERT_TRUE (RefinePeak (s.data(), 100, position, amplitude));
    EXPECT_NEAR (position, 100.3, 1e-5);
    EXPECT_NEAR (amplitude, 0.7, 1e-5);
    EXPECT_FALSE (RefinePeak (s.data(), 101, position, amplitude));

    // Strict maxima only.
    const auto flat = Spectrum ({ 0, 1, 3, 3, 1 });
    EXPECT_FALSE (RefinePeak (flat.data(), 2, position, amplitude));
    EXPECT_FALSE (RefinePeak (flat.data(), 3, position, amplitude));
}

// A zero neighbour has no logarithm: the bin itself is the peak.
TEST (HighwaySpectralStages, RefinePeakBesideAZeroBinKeepsTheBin)
{
    for (const auto& s : { Spectrum ({ 0, 0, 0.5f, 0.25f }), Spectrum ({ 0, 0.25f, 0.5f, 0 }) })
    {
        float position = -1.0f, amplitude = -1.0f;
        ASSERT_TRUE (RefinePeak (s.data(), 2, position, amplitude));
        EXPECT_EQ (position, 2.0f);
        EXPECT_EQ (amplitude, 0.5f);
    }
}

TEST (HighwaySpectralStages, ConfirmedPeaksNeedMoreThanHalfAndLessThanTwiceTheirAmplitude)
{
    const NoiseFloorLevels floor; // the front end's -80 dB
    std::vector<float> s (4096, 0.0f);
    s[99] = 0.01f;
    s[100] = 0.04f;
    s[101] = 0.01f;
    std::vector<SpectralPeak> candidates, peaks;
    candidates.reserve (512);
    CollectSpectralPeaks (s.data(), nullptr, 48000.0, floor, candidates, peaks);
    ASSERT_EQ (peaks.size(), 1u);
    const float a = peaks[0].amplitude;
    EXPECT_NEAR (peaks[0].frequency, 100.0 * 48000.0 / 4096.0, 1e-3);

    const struct
    {
        float factor;
        bool kept;
    } cases[] { { 0.5f, false }, { 0.5001f, true }, { 1.0f, true }, { 1.999f, true }, { 2.0f, false }, { 0.0f, false } };
    for (const auto& c : cases)
    {
        const std::vector<float> confirming (4096, c.factor * a);
        CollectSpectralPeaks (s.data(), confirming.data(), 48000.0, floor, candidates, peaks);
        EXPECT_EQ (peaks.size(), c.kept ? 1u : 0u) << c.factor;
    }
}

TEST (HighwaySpectralStages, PeakListsAreStrongestFirstAndCapped)
{
    const NoiseFloorLevels floor; // the front end's -80 dB
    std::vector<float> s (4096, 0.0f);
    // 80 strict peaks on bins 4, 10, 16, ... of rising amplitude; bin 3 and those beyond 510 are
    // never examined.
    for (int i = 0; i < 80; ++i)
        s[(size_t) (4 + 6 * i)] = 0.001f * (float) (i + 1);
    s[520] = 1.0f;
    std::vector<SpectralPeak> candidates, peaks;
    candidates.reserve (512);
    CollectSpectralPeaks (s.data(), nullptr, 48000.0, floor, candidates, peaks);
    ASSERT_EQ (peaks.size(), 10u);
    EXPECT_FLOAT_EQ (peaks[0].amplitude, 0.080f);
    EXPECT_FLOAT_EQ (peaks[9].amplitude, 0.071f);
    CollectSpectralPeaks (s.data(), s.data(), 48000.0, floor, candidates, peaks);
    ASSERT_EQ (peaks.size(), 50u);
    EXPECT_TRUE (std::is_sorted (peaks.begin(), peaks.end(), CompareByAmplitude));
    EXPECT_FLOAT_EQ (peaks[49].amplitude, 0.031f);
}

// Peaks two bins apart share a neighbour, whose log the collection works out once: each peak is still the
// one RefinePeak gives on its own.
TEST (HighwaySpectralStages, PeaksSharingANeighbourAreRefinedAsAlone)
{
    const NoiseFloorLevels floor; // the front end's -80 dB
    std::vector<float> s (4096, 0.0f);
    for (int b = 3; b <= 30; ++b)
        s[(size_t) b] = b % 2 == 0 ? 0.5f + 0.01f * (float) b : 0.1f + 0.003f * (float) (b % 7);
    std::vector<SpectralPeak> candidates, peaks;
    candidates.reserve (512);
    CollectSpectralPeaks (s.data(), nullptr, 48000.0, floor, candidates, peaks);
    ASSERT_EQ (candidates.size(), 14u);
    for (const SpectralPeak& c : candidates)
    {
        const int k = (int) std::lround (c.frequency * 4096.0 / 48000.0);
        float position = 0.0f, amplitude = 0.0f;
        ASSERT_TRUE (RefinePeak (s.data(), k, position, amplitude)) << k;
        EXPECT_EQ (c.frequency, (float) (position * (48000.0 / 4096.0))) << k;
        EXPECT_EQ (c.amplitude, amplitude) << k;
    }
}

// The collection skips the logarithms of maxima whose refined amplitude cannot reach the floor: its peaks are
// still, bit for bit, those RefinePeak gives above the floor, for spectra of noise around floors from -100 to
// -40 dB with zero bins, and for maxima just below the floor whose refined vertex lies on either side of it.
TEST (HighwaySpectralStages, CollectedPeaksAreThoseRefinedAboveTheFloorBitForBit)
{
    std::mt19937 rng (78);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    int nearFloorKept = 0, nearFloorDropped = 0;
    for (const double floorDb : { -100.0, -80.0, -60.0, -40.0 })
    {
        const NoiseFloorLevels floor (floorDb);
        const double floorGain = std::pow (10.0, floorDb / 20.0);
        for (int trial = 0; trial < 40; ++trial)
        {
            std::vector<float> s (4096, 0.0f);
            const double spanDb = 10.0 + 10.0 * (trial % 8); // noise from a 10 to an 80 dB range
            for (int b = 0; b < 520; ++b)
                s[(size_t) b] = unit (rng) < 0.05 ? 0.0f : (float) (floorGain * std::pow (10.0, (unit (rng) - 0.6) * spanDb / 20.0));
            // Maxima just below the floor with neighbours from slightly to far lower.
            for (int b = 6 + trial % 5; b < 505; b += 12)
            {
                const float top = (float) (floorGain * (0.8 + 0.2 * unit (rng)));
                s[(size_t) b] = top;
                s[(size_t) b - 1] = (float) (top * std::exp (-6.0 * unit (rng)));
                s[(size_t) b + 1] = (float) (top * std::exp (-6.0 * unit (rng) * unit (rng)));
            }
            std::vector<SpectralPeak> plain;
            for (int k = 3; k <= 510; ++k)
            {
                float position = 0.0f, amplitude = 0.0f;
                if (! RefinePeak (s.data(), k, position, amplitude))
                    continue;
                const bool kept = floor.LevelAboveNoiseFloor (amplitude) > 0.0;
                if (s[(size_t) k] < floorGain && s[(size_t) k - 1] > 0.0f && s[(size_t) k + 1] > 0.0f)
                    ++(kept ? nearFloorKept : nearFloorDropped);
                if (kept)
                    plain.push_back ({ (float) (position * (48000.0 / 4096.0)), amplitude });
            }
            std::stable_sort (plain.begin(), plain.end(), CompareByAmplitude);

            std::vector<float> confirming (s);
            for (float& v : confirming)
                v *= (float) (0.4 + 1.8 * unit (rng));
            std::vector<SpectralPeak> candidates, peaks;
            candidates.reserve (512);
            CollectSpectralPeaks (s.data(), confirming.data(), 48000.0, floor, candidates, peaks);
            ASSERT_EQ (candidates.size(), plain.size()) << floorDb << " dB, trial " << trial;
            for (size_t i = 0; i < plain.size(); ++i)
            {
                EXPECT_EQ (std::bit_cast<uint32_t> (candidates[i].frequency), std::bit_cast<uint32_t> (plain[i].frequency)) << i;
                EXPECT_EQ (std::bit_cast<uint32_t> (candidates[i].amplitude), std::bit_cast<uint32_t> (plain[i].amplitude)) << i;
            }
            std::vector<SpectralPeak> confirmed;
            for (size_t i = 0; i < std::min<size_t> (plain.size(), 50); ++i)
            {
                const float v = InterpolatedMagnitude (confirming.data(), plain[i].frequency, 4096.0 / 48000.0);
                if (plain[i].frequency <= 20000.0f && 0.5f * plain[i].amplitude < v && v < 2.0f * plain[i].amplitude)
                    confirmed.push_back (plain[i]);
            }
            ASSERT_EQ (peaks.size(), confirmed.size()) << floorDb << " dB, trial " << trial;
            for (size_t i = 0; i < confirmed.size(); ++i)
                EXPECT_EQ (std::bit_cast<uint32_t> (peaks[i].amplitude), std::bit_cast<uint32_t> (confirmed[i].amplitude)) << i;
        }
    }
    // The material reaches both sides of the floor with maxima that start below it.
    EXPECT_GT (nearFloorKept, 100);
    EXPECT_GT (nearFloorDropped, 100);
}

TEST (HighwaySpectralStages, HarmonicEnergyRatioComparesWithElevenBlocksEarlier)
{
    auto histories = std::make_unique<HighwayHistories>();
    const double binsPerHz = 4096.0 / 48000.0;
    EXPECT_EQ (histories->HarmonicEnergyRatio (220.0, binsPerHz), 1.0f); // nothing earlier
    const std::vector<float> loud (4096, 1.0f), quiet (4096, 0.25f);
    histories->UpdateMediumHistory (loud.data());
    for (int b = 0; b < 10; ++b)
        histories->UpdateMediumHistory (quiet.data());
    // Eleven slots so far: the oldest slot is still empty.
    EXPECT_EQ (histories->HarmonicEnergyRatio (220.0, binsPerHz), 1.0f);
    histories->UpdateMediumHistory (quiet.data());
    EXPECT_FLOAT_EQ (histories->HarmonicEnergyRatio (220.0, binsPerHz), 0.25f);
    histories->UpdateMediumHistory (quiet.data());
    EXPECT_FLOAT_EQ (histories->HarmonicEnergyRatio (220.0, binsPerHz), 1.0f);
    // Harmonics beyond the last bin add nothing, on both sides.
    EXPECT_FLOAT_EQ (histories->HarmonicEnergyRatio (20000.0, binsPerHz), 1.0f);
}

// The similarity needs a row four blocks older, and stability is the smallest of the last 20.
// The stability worked out only when read is the one of every block read in turn: read every block, or after
// 2 to 45 blocks unread (so that rows and similarities left from earlier blocks lie in their places), it is the
// smallest of the last 20 blocks' similarities of each block's levels above its own floor to those four blocks
// earlier, on noise of changing level over a floor that moves every seven blocks, with silent blocks between.
TEST (HighwaySpectralStages, StabilityReadAfterBlocksUnreadIsTheStabilityOfTheLastTwentyBlocks)
{
    constexpr int kBlocks = 130, kBins = HighwayHistories::kLevelBins;
    std::mt19937 rng (78);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    std::vector<std::vector<float>> spectra;
    std::vector<NoiseFloorLevels> floors;
    for (int block = 0; block < kBlocks; ++block)
    {
        std::vector<float> s (4096, 0.0f);
        if (block % 37 != 9)
            for (int b = 0; b < kBins; ++b)
                s[(size_t) b] = (float) std::pow (10.0, -4.5 + 3.0 * unit (rng) * (1.0 + 0.3 * std::sin (0.2 * block)));
        spectra.push_back (s);
        floors.emplace_back (-90.0 + 5.0 * (double) ((block / 7) % 5));
    }
    // The rule read from its definition, block by block from the first.
    const auto levels = [&] (int block) {
        std::vector<float> x ((size_t) kBins, 0.0f);
        if (block >= 0)
            for (int b = 0; b < kBins; ++b)
                x[(size_t) b] = (float) floors[(size_t) block].LevelAboveNoiseFloor (spectra[(size_t) block][(size_t) b]);
        return x;
    };
    const auto similarity = [&] (int block) {
        if (block < 0)
            return 0.0f;
        const std::vector<float> x = levels (block), y = levels (block - 4);
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (int b = 0; b < kBins; ++b)
        {
            xy += (double) x[(size_t) b] * y[(size_t) b];
            xx += (double) x[(size_t) b] * x[(size_t) b];
            yy += (double) y[(size_t) b] * y[(size_t) b];
        }
        return xx > 0.0 && yy > 0.0 ? (float) (xy / (std::sqrt (xx) * std::sqrt (yy))) : 0.0f;
    };
    int belowOne = 0;
    for (const int every : { 1, 2, 5, 19, 20, 21, 24, 25, 45 })
    {
        auto histories = std::make_unique<HighwayHistories>();
        for (int block = 0; block < kBlocks; ++block)
        {
            histories->PushShortSpectrum (spectra[(size_t) block].data(), floors[(size_t) block]);
            if ((block + 1) % every != 0)
                continue;
            float smallest = similarity (block);
            for (int i = 1; i < 20; ++i)
                smallest = std::min (smallest, similarity (block - i));
            const float read = histories->Stability();
            ASSERT_EQ (std::bit_cast<uint32_t> (read), std::bit_cast<uint32_t> (smallest)) << "every " << every << ", block " << block;
            belowOne += smallest > 0.0f && smallest < 0.99f ? 1 : 0;
        }
    }
    // The material gives stabilities other than 0 and 1.
    EXPECT_GT (belowOne, 20);
}

TEST (HighwaySpectralStages, StabilityStaysZeroFor23BlocksAfterStartAndAfterASilentRow)
{
    const NoiseFloorLevels floor; // the front end's -80 dB
    auto histories = std::make_unique<HighwayHistories>();
    std::vector<float> tone (4096, 0.0f), silence (4096, 0.0f);
    for (int b = 0; b < 256; ++b)
        tone[(size_t) b] = 0.01f * (float) (1 + b % 7);
    constexpr int kSilentBlock = 40;
    for (int block = 1; block <= 80; ++block)
    {
        const float stability = histories->UpdateStability (block == kSilentBlock ? silence.data() : tone.data(), floor);
        const bool zero = block <= 23 || (block >= kSilentBlock && block <= kSilentBlock + 23);
        if (zero)
            EXPECT_EQ (stability, 0.0f) << block;
        else
            EXPECT_NEAR (stability, 1.0f, 1e-5) << block;
    }
}
} // namespace
} // namespace strumvex
