#include "RecognitionFixtures.h"

#include "dsp/SignalHelpers.h"
#include "recognition/PeakAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace strumvex
{
namespace
{
TEST (PeakAnalysis, SilenceHasNoPeaksAndNoAcceptedNote)
{
    auto a = std::make_unique<PeakAnalysis>();
    const std::vector<float> silence (1024, 0.0f);
    for (int rate : { 44100, 48000 })
    {
        const float* norm = analysePeaks (*a, silence.data(), rate, 18, 1.5f);
        EXPECT_EQ (norm, a->normSpectrum);
        EXPECT_TRUE (a->peaks.empty());
        EXPECT_TRUE (a->accepted.empty());
        EXPECT_EQ (a->firstSupportedNote, 0);
        EXPECT_EQ (a->unmaskedPeakTotal, 0.0f);
        ASSERT_EQ (a->candidates.size(), 64u);
        for (size_t i = 0; i < 64; ++i)
        {
            // Equal scores keep the note order.
            EXPECT_EQ (a->candidates[i].first, 0.0f);
            EXPECT_EQ (a->candidates[i].second, 28 + (int) i);
        }
        EXPECT_EQ (a->binWidth, rate == 48000 ? 5.859375f : 5.38330078125f);
    }
}

TEST (PeakAnalysis, KeepsTheLowest199PeaksOf250)
{
    std::vector<float> s (1024, 0.01f);
    for (int j = 0; j < 250; ++j)
        s[4 * (size_t) j + 1] = 1.0f;
    auto a = std::make_unique<PeakAnalysis>();
    const size_t reserved[3] = { a->peaks.capacity(), a->leftEdges.capacity(), a->rightEdges.capacity() };
    analysePeaks (*a, s.data(), 44100, 18, 1.5f);
    // No more regions are looked for than are kept: the lists never grow past what they reserve, so the
    // worker does not allocate on a frame of many peaks.
    EXPECT_EQ (a->peaks.capacity(), reserved[0]);
    EXPECT_EQ (a->leftEdges.capacity(), reserved[1]);
    EXPECT_EQ (a->rightEdges.capacity(), reserved[2]);
    ASSERT_EQ (a->peaks.size(), 199u);
    EXPECT_EQ (a->leftEdges.size(), 199u);
    EXPECT_EQ (a->rightEdges.size(), 199u);
    EXPECT_EQ (a->peaks.back(), 4 * 198 + 1);
    EXPECT_EQ (a->rightEdges.back(), 4 * 199 + 1);
    EXPECT_EQ (a->peakOfBin[4 * 198 + 1], 198);
    EXPECT_EQ (a->peakOfBin[4 * 199], 198);
    // Bins above the last kept region count to region 0.
    EXPECT_EQ (a->peakOfBin[4 * 199 + 1], 0);
    EXPECT_EQ (a->peakOfBin[1023], 0);
}

TEST (PeakAnalysis, SideLobesAreMaskedButNeverTheLowestPeak)
{
    // Magnitudes (square roots of the spectrum): a weak lowest peak at 100 beside a strong one at 103,
    // whose weak upper neighbour at 106 is a side-lobe; a strong peak at 300 far away is not.
    std::vector<float> mag (1024, 0.0f);
    mag[100] = 0.05f;
    mag[103] = 1.0f;
    mag[106] = 0.3f;
    mag[300] = 0.9f;
    std::vector<float> s (1024);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = mag[i] * mag[i];
    auto a = std::make_unique<PeakAnalysis>();
    analysePeaks (*a, s.data(), 44100, 0, 1.5f);
    ASSERT_EQ (a->peaks, (std::vector<int32_t> { 100, 103, 106, 300 }));
    EXPECT_EQ (a->masked[100], 0.0f);
    EXPECT_EQ (a->masked[103], 0.0f);
    EXPECT_EQ (a->masked[106], 1.0f);
    EXPECT_EQ (a->masked[a->leftEdges[2]], 1.0f);
    EXPECT_EQ (a->masked[a->rightEdges[2] - 1], 1.0f);
    EXPECT_EQ (a->masked[300], 0.0f);
    // With exponent 0 the sharpened spectrum is the magnitude; the unmasked tops are summed per region.
    EXPECT_EQ (a->normSpectrum[103], 1.0f);
    EXPECT_FLOAT_EQ (a->unmaskedPeakTotal, 0.05f + 1.0f + 0.9f);
}

TEST (PeakAnalysis, SideLobeMaskIsThePlainRuleOnManyPeaks)
{
    // Peaks of every level and spacing, a few and more than are kept, a not-a-number and an infinite one among
    // them: each region is masked exactly when a peak up to two places either side outshines it by distance
    // (the lowest peak never), and the bins past the last region kept are not.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::mt19937 rng (12);
    std::uniform_real_distribution<float> level (0.0f, 1.0f);
    std::vector<std::vector<float>> spectra;
    for (int peaks : { 1, 2, 4, 5, 6, 7, 40, 180, 250 })
    {
        std::vector<float> mag (1024, 0.001f);
        int bin = 2;
        for (int p = 0; p < peaks && bin < 1020; ++p)
        {
            mag[(size_t) bin] = level (rng) * level (rng) + 0.002f;
            bin += 2 + (int) (rng() % 6);
        }
        if (peaks == 40)
        {
            mag[200] = nan;
            mag[400] = inf;
        }
        spectra.push_back (mag);
    }
    for (const auto& mag : spectra)
    {
        std::vector<float> s (1024);
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = mag[i] * mag[i];
        auto a = std::make_unique<PeakAnalysis>();
        analysePeaks (*a, s.data(), 48000, 8, 1.5f);
        std::vector<float> expected (1024, 0.0f);
        const int count = (int) a->peaks.size();
        for (int k = 0; k < count; ++k)
            for (int other : { k + 1, k - 1, k + 2, k - 2 })
            {
                if (other < 1 || other >= count)
                    continue;
                const float reach = 4.0f * a->sqrtSpectrum[a->peaks[(size_t) k]]
                                    / (float) std::abs (a->peaks[(size_t) other] - a->peaks[(size_t) k]);
                if (reach > a->sqrtSpectrum[a->peaks[(size_t) other]])
                    std::fill (expected.begin() + a->leftEdges[(size_t) other], expected.begin() + a->rightEdges[(size_t) other], 1.0f);
            }
        ASSERT_EQ (std::vector<float> (a->masked, a->masked + 1024), expected) << count << " peaks";
    }
}

TEST (PeakAnalysis, UnmaskedPeakTotalIsTheSumOfTheUnmaskedRegionTops)
{
    // The plain form from the record's own regions, mask and sharpened spectrum, bit for bit: side lobes
    // masked, a not-a-number bin inside a region or first in one, a region of zeros and negative zeros, an
    // infinite and a denormal region top.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<std::vector<float>> spectra;
    std::vector<float> mag (1024, 0.0f);
    mag[100] = 0.05f;
    mag[103] = 1.0f;
    mag[106] = 0.3f;
    mag[300] = 0.9f;
    mag[301] = 0.4f;
    spectra.push_back (mag);
    mag[299] = nan;
    spectra.push_back (mag);
    mag = std::vector<float> (1024, -0.0f);
    mag[500] = 0.5f;
    mag[503] = 0.7f;
    spectra.push_back (mag);
    spectra.push_back (test::harmonicSpectrum (110.0, test::binWidth48k, 11));
    // An infinite top, a not-a-number first bin of the lowest region, a denormal top.
    mag = std::vector<float> (1024, 0.0f);
    mag[0] = nan;
    mag[3] = 0.6f;
    mag[200] = std::numeric_limits<float>::infinity();
    mag[201] = 0.5f;
    mag[400] = 0.8f;
    mag[700] = 3e-20f;
    spectra.push_back (mag);
    mag[200] = 0.7f;
    spectra.push_back (mag);
    for (size_t c = 0; c < spectra.size(); ++c)
    {
        std::vector<float> s (1024);
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = c == 3 ? spectra[c][i] : spectra[c][i] * spectra[c][i];
        for (int exponent : { 0, 8, 18 })
        {
            auto a = std::make_unique<PeakAnalysis>();
            analysePeaks (*a, s.data(), 48000, exponent, 1.5f);
            float total = 0.0f;
            for (size_t r = 0; r < a->peaks.size(); ++r)
            {
                float top = 0.0f;
                for (int i = a->leftEdges[r]; i < a->rightEdges[r]; ++i)
                    if (a->masked[i] == 0.0f)
                        top = std::max (top, a->normSpectrum[i]);
                total += top;
            }
            EXPECT_EQ (std::bit_cast<uint32_t> (total), std::bit_cast<uint32_t> (a->unmaskedPeakTotal))
                << "spectrum " << c << ", exponent " << exponent;
        }
    }
}

// The sharpened spectrum is the plain form's bit for bit: every region divided by its largest value, then each
// bin raised and weighted by its magnitude; bins outside every region (below the first, above the last of 199
// kept) only raised. Equal tops, a region of zeros and negative zeros, a not-a-number bin, an infinite bin.
TEST (PeakAnalysis, SharpenedSpectrumIsThePlainForm)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<std::vector<float>> spectra;
    std::vector<float> mag (1024, 0.01f);
    for (int j = 0; j < 250; ++j)
        mag[4 * (size_t) j + 1] = 1.5f + 0.001f * (float) (j % 7);
    spectra.push_back (mag);
    mag = std::vector<float> (1024, 0.0f);
    mag[100] = 0.05f;
    mag[103] = 1.0f;
    mag[106] = 0.3f;
    mag[300] = 0.9f;
    mag[301] = 0.9f;
    mag[302] = 0.4f;
    mag[299] = nan;
    mag[600] = inf;
    mag[601] = 2.0f;
    spectra.push_back (mag);
    mag = std::vector<float> (1024, -0.0f);
    mag[500] = 0.5f;
    mag[503] = 0.7f;
    spectra.push_back (mag);
    spectra.push_back (test::harmonicSpectrum (110.0, test::binWidth48k, 11));
    // Noise of few and of many levels: regions of every width, ties, and more or fewer than 199 peaks.
    std::mt19937 rng (78);
    for (int levels : { 3, 20, 1000, 100000 })
        for (int trial = 0; trial < 5; ++trial)
        {
            std::uniform_int_distribution<int> level (0, levels - 1);
            for (auto& v : mag)
                v = (float) level (rng) / (float) levels;
            spectra.push_back (mag);
        }
    for (size_t c = 0; c < spectra.size(); ++c)
    {
        std::vector<float> s (1024);
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = c == 3 ? spectra[c][i] : spectra[c][i] * spectra[c][i];
        for (int exponent : { 8, 18 })
            for (const SumLanes width : { SumLanes::four, SumLanes::widest })
            {
                auto a = std::make_unique<PeakAnalysis>();
                analysePeaks (*a, s.data(), 48000, exponent, 1.5f, 0.0f, width);
                std::vector<float> norm (a->sqrtSpectrum, a->sqrtSpectrum + 1024);
                for (size_t r = 0; r < a->peaks.size(); ++r)
                {
                    const auto first = norm.begin() + a->leftEdges[r], last = norm.begin() + a->rightEdges[r];
                    const float top = *std::max_element (first, last);
                    for (auto v = first; v != last; ++v)
                        *v /= top;
                }
                for (size_t i = 0; i < norm.size(); ++i)
                {
                    const float expected = a->sqrtSpectrum[i] * (float) std::pow ((double) norm[i], exponent);
                    ASSERT_EQ (std::bit_cast<uint32_t> (a->normSpectrum[i]), std::bit_cast<uint32_t> (expected))
                        << "spectrum " << c << ", exponent " << exponent << ", bin " << i
                        << (width == SumLanes::four ? ", four" : ", widest");
                }
            }
    }
}

// A record used frame after frame holds what a fresh one would: every entry of the per-note tables that a
// frame does not write is 0, whatever an earlier frame left there. Two records, one filled with
// not-a-numbers and one with zeros before each frame, analyse chords, silence and noise.
TEST (PeakAnalysis, PerNoteTablesDoNotKeepAnEarlierFramesEntries)
{
    auto fill = [] (PeakAnalysis& a, float value) {
        for (int n = 0; n < PeakAnalysis::noteCount; ++n)
            for (int k = 0; k < PeakAnalysis::partialCount; ++k)
            {
                a.harmonicBins[n][k] = std::isnan (value) ? -1 : 0;
                a.partialAmp[n][k] = a.cappedAmp[n][k] = value;
            }
        std::fill (std::begin (a.score), std::end (a.score), value);
    };
    std::mt19937 rng (78);
    std::uniform_real_distribution<float> noise (0.0f, 0.05f);
    auto stale = std::make_unique<PeakAnalysis>(), clean = std::make_unique<PeakAnalysis>();
    for (int frame = 0; frame < 12; ++frame)
    {
        std::vector<float> mag (1024, 0.0f);
        if (frame % 3 == 1)
            for (auto& v : mag)
                v = noise (rng);
        else if (frame % 3 == 2)
            for (const double hz : { 82.4, 110.0, 146.8, 196.0, 246.9, 329.6 })
            {
                const auto h = test::harmonicSpectrum (hz * (1.0 + 0.01 * frame), test::binWidth48k, 11);
                for (size_t i = 0; i < mag.size(); ++i)
                    mag[i] = std::max (mag[i], h[i]);
            }
        std::vector<float> s (1024);
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = mag[i] * mag[i];
        fill (*stale, std::numeric_limits<float>::quiet_NaN());
        fill (*clean, 0.0f);
        analysePeaks (*stale, s.data(), 48000, 8, 1.5f);
        analysePeaks (*clean, s.data(), 48000, 8, 1.5f);
        for (int n = 0; n < PeakAnalysis::noteCount; ++n)
        {
            for (int k = 0; k < PeakAnalysis::partialCount; ++k)
            {
                ASSERT_EQ (stale->harmonicBins[n][k], clean->harmonicBins[n][k]) << "frame " << frame << ", note " << n << ", " << k;
                ASSERT_EQ (std::bit_cast<uint32_t> (stale->partialAmp[n][k]), std::bit_cast<uint32_t> (clean->partialAmp[n][k]))
                    << "frame " << frame << ", note " << n << ", " << k;
                ASSERT_EQ (std::bit_cast<uint32_t> (stale->cappedAmp[n][k]), std::bit_cast<uint32_t> (clean->cappedAmp[n][k]))
                    << "frame " << frame << ", note " << n << ", " << k;
            }
            ASSERT_EQ (std::bit_cast<uint32_t> (stale->score[n]), std::bit_cast<uint32_t> (clean->score[n])) << "note " << n;
        }
    }
}

// Each note's partial amplitudes are the sharpened spectrum at its partials' bins (0 without a bin), and its capped
// ones those held to the cap (the lower of its two lowest partials' larger one and the median of its first three,
// or a share of its strongest where one is asked), the fundamental and second partial kept where they stand above
// the partials after them; each partial's region level is the capped amplitude of the note's last partial in its
// peak region (the bins below the first region and past the last kept one count as the first region); bit for
// bit, at both rates, both exponents, with and without a cap share, on noise, on chords and on a spectrum with
// infinite bins.
TEST (PeakAnalysis, PartialTablesAreThePlainRuleBitForBit)
{
    std::mt19937 rng (83);
    std::uniform_real_distribution<float> noise (0.0f, 0.05f);
    std::vector<std::vector<float>> spectra;
    for (int frame = 0; frame < 6; ++frame)
    {
        std::vector<float> mag (1024, 0.0f);
        for (auto& v : mag)
            v = noise (rng);
        if (frame >= 2)
            for (const double hz : { 82.4, 110.0, 146.8, 196.0, 246.9, 329.6 })
            {
                const auto h = test::harmonicSpectrum (hz * (1.0 + 0.013 * frame), test::binWidth44k, 11);
                for (size_t i = 0; i < mag.size(); ++i)
                    mag[i] = std::max (mag[i], h[i] * (float) (frame % 3 + 1));
            }
        if (frame == 5)
            for (const size_t i : { 300, 611, 1022, 1023 })
                mag[i] = std::numeric_limits<float>::infinity();
        std::vector<float> s (1024);
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = mag[i] * mag[i];
        spectra.push_back (s);
    }
    const auto same = [] (float x, float y) { return std::bit_cast<uint32_t> (x) == std::bit_cast<uint32_t> (y); };
    auto a = std::make_unique<PeakAnalysis>();
    for (size_t f = 0; f < spectra.size(); ++f)
        for (const int rate : { 44100, 48000 })
            for (const int exponent : { 8, 18 })
                for (const float share : { 0.0f, 0.3f })
                {
                    analysePeaks (*a, spectra[f].data(), rate, exponent, 1.5f, share);
                    for (int n = 28; n <= 91; ++n)
                    {
                        const int32_t* bin = a->harmonicBins[n];
                        float amp[12] = {}, capped[12] = {}, region[12] = {};
                        if (a->salience[n] > 0.0f)
                        {
                            for (int k = 1; k <= 11; ++k)
                                amp[k] = bin[k] != 0 ? a->normSpectrum[bin[k]] : 0.0f;
                            float cap = std::min (std::max (amp[1], amp[2]), Median3 (a->normSpectrum[bin[1]], a->normSpectrum[bin[2]], a->normSpectrum[bin[3]]));
                            if (share > 0.0f)
                                cap = std::max (cap, share * *std::max_element (amp + 1, amp + 12));
                            for (int k = 1; k <= 11; ++k)
                                capped[k] = bin[k] != 0 ? std::min (cap, amp[k]) : 0.0f;
                            if (amp[1] > amp[2] && amp[1] > amp[3])
                            {
                                capped[1] = amp[1];
                                if (amp[2] > amp[3])
                                    capped[2] = amp[2];
                            }
                            for (int k = 1; k <= 11; ++k)
                                for (int j = 1; j <= 11 && bin[k] != 0; ++j)
                                    if (bin[j] != 0 && a->peakOfBin[bin[j]] == a->peakOfBin[bin[k]])
                                        region[k] = capped[j];
                        }
                        for (int k = 0; k < 12; ++k)
                            ASSERT_TRUE (same (a->partialAmp[n][k], amp[k]) && same (a->cappedAmp[n][k], capped[k])
                                         && same (a->regionAmp[n][k], region[k]))
                                << "spectrum " << f << ", " << rate << " Hz, exponent " << exponent << ", share " << share << ", note "
                                << n << ", partial " << k << ": " << a->partialAmp[n][k] << " / " << amp[k] << ", "
                                << a->cappedAmp[n][k] << " / " << capped[k] << ", " << a->regionAmp[n][k] << " / " << region[k];
                    }
                }
}

TEST (PeakAnalysis, SharpeningRaisesEachRegionToItsTop)
{
    std::vector<float> mag (1024, 0.0f);
    mag[199] = 0.25f;
    mag[200] = 0.5f;
    mag[201] = 0.25f;
    std::vector<float> s (1024);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = mag[i] * mag[i];
    auto a = std::make_unique<PeakAnalysis>();
    analysePeaks (*a, s.data(), 44100, 2, 1.5f);
    EXPECT_FLOAT_EQ (a->normSpectrum[200], 0.5f);
    EXPECT_FLOAT_EQ (a->normSpectrum[199], 0.25f * 0.25f);
}
// Each note's partial bins are floor(k x fundamental + 0.5), 0 past bin 1023, for the fundamentals the
// salience finds at both rates (fundamentals up to bin 260, so the upper partials of the high notes have none).
TEST (PeakAnalysis, PartialBinsAreTheRoundedMultiplesOfTheFundamental)
{
    for (int rate : { 44100, 48000 })
        for (double f0 : { 82.4, 110.0, 329.6, 880.0, 1318.5 })
        {
            const auto s = test::harmonicSpectrum (f0, rate == 48000 ? test::binWidth48k : test::binWidth44k, 11);
            auto a = std::make_unique<PeakAnalysis>();
            analysePeaks (*a, s.data(), rate, 18, 1.5f);
            for (int n = 28; n <= 91; ++n)
                for (int k = 1; k <= 11; ++k)
                {
                    const int b = (int) std::floor ((float) k * a->fundamentalBin[n] + 0.5f);
                    ASSERT_EQ (a->harmonicBins[n][k], b <= 1023 ? b : 0) << rate << " Hz, note " << n << ", partial " << k;
                }
        }
}

TEST (PeakAnalysis, PartialsWithoutABinAddNothing)
{
    const auto a = test::analysedPluckedA2 (44100);
    // Below the first peak region the sharpened spectrum is the magnitude raised to exponent + 1.
    ASSERT_GT (a->normSpectrum[0], 1000.0f);
    const int n = 88; // its upper partials lie above bin 1023
    ASSERT_EQ (a->harmonicBins[n][11], 0);
    float sum = 0.0f;
    for (int k = 1; k <= 11 && a->harmonicBins[n][k] != 0; ++k)
        sum += a->normSpectrum[a->harmonicBins[n][k]];
    EXPECT_FLOAT_EQ (a->partialSum[n], sum);
    // The score stops at the first partial without a bin.
    float score = 0.0f;
    for (int k = 1; k <= 11 && a->harmonicBins[n][k] != 0; ++k)
        score += a->regionAmp[n][k];
    EXPECT_FLOAT_EQ (a->score[n], score);
}

TEST (PeakAnalysis, ACapShareKeepsANoteWhoseLowestPartialsAreMissing)
{
    // An A2 a little flat (bin 20) with its partials 3 to 8 as peaks and its 1st and 2nd absent: the cap from
    // the low partials is all but 0.
    std::vector<float> s (1024, 1e-6f);
    for (int k = 3; k <= 8; ++k)
        s[(size_t) (20 * k)] = 1.0f;
    const int n = 45;
    for (float share : { 0.0f, 0.25f })
    {
        SCOPED_TRACE (share);
        auto a = std::make_unique<PeakAnalysis>();
        analysePeaks (*a, s.data(), 44100, 8, 1.5f, share);
        ASSERT_GT (a->salience[n], 0.0f);
        float strongest = 0.0f;
        for (int k = 1; k <= 11; ++k)
            strongest = std::max (strongest, a->partialAmp[n][k]);
        ASSERT_GT (strongest, 0.5f);
        ASSERT_LT (std::max (a->partialAmp[n][1], a->partialAmp[n][2]), 0.01f * strongest);
        for (int k = 3; k <= 8; ++k)
            if (share > 0.0f)
                EXPECT_FLOAT_EQ (a->cappedAmp[n][k], std::min (a->partialAmp[n][k], share * strongest));
            else
                EXPECT_LT (a->cappedAmp[n][k], 0.01f * strongest);
        if (share > 0.0f)
            EXPECT_GE (a->score[n], 6 * share * strongest);
        else
            EXPECT_LT (a->score[n], 0.05f * strongest);
    }
}

namespace peakanalysis_strum
{
int rankOf (const PeakAnalysis& a, int note)
{
    for (size_t i = 0; i < a.candidates.size(); ++i)
        if (a.candidates[i].second == note)
            return (int) i;
    return -1;
}

bool isAccepted (const PeakAnalysis& a, int note)
{
    return std::any_of (a.accepted.begin(), a.accepted.end(), [note] (const auto& c) { return c.second == note; });
}
} // namespace peakanalysis_strum

TEST (PeakAnalysis, AJustRisenStringBelowTheEleventhPlaceIsAcceptedWhileAChordSounds)
{
    using namespace peakanalysis_strum;
    // A D#4 struck last and still faint: the other strings' octaves and twelfths fill the places above it.
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, float>> strings;
        bool risen;
        bool accepted;
    };
    // clang-format off
    const std::vector<std::pair<int, float>> eMajor = { { 40, 1.0f }, { 47, 1.0f }, { 52, 1.0f }, { 56, 1.0f },
                                                        { 63, 0.05f } };
    // clang-format on
    const Case cases[] = {
        { "E major's four strings, the new string risen", eMajor, true, true },
        { "E major's four strings, the new string not risen", eMajor, false, false },
        { "two strings only", { { 40, 1.0f }, { 47, 1.0f }, { 63, 0.05f } }, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> s (1024, 1e-6f);
        for (const auto& [note, level] : c.strings)
        {
            const double f = 440.0 * std::pow (2.0, (note - 69) / 12.0);
            for (int k = 1; k <= 11; ++k)
                if (const int bin = (int) std::lround (k * f / 5.38330078125); bin < 1024)
                    s[(size_t) bin] += level / (float) k;
        }
        auto a = std::make_unique<PeakAnalysis>();
        a->risenNotes = c.risen ? uint64_t { 1 } << (63 - 28) : 0;
        analysePeaks (*a, s.data(), 44100, 8, 0.5f, 0.25f);
        ASSERT_GE (rankOf (*a, 63), 11);
        EXPECT_EQ (isAccepted (*a, 63), c.accepted);
        for (const auto& [note, level] : c.strings)
            if (note != 63)
                EXPECT_TRUE (isAccepted (*a, note)) << note;
    }
}
// The whole record is the same read in gathers and bin by bin: the partial tables, scores, salience, octave-below
// rises and candidates, on chords over noise, sparse peaks, and spectra with infinite and not-a-number bins, in both
// families, with and without a cap share, over frames that carry the octave-below rises on.
TEST (PeakAnalysis, TheRecordIsTheSameReadInGathersAndBinByBin)
{
    std::mt19937 rng (96);
    std::uniform_real_distribution<float> noise (0.0f, 0.02f);
    std::uniform_int_distribution<int> pick (0, 60);
    for (const int rate : { 44100, 48000 })
        for (const float capShare : { 0.0f, 0.3f })
        {
            auto wide = std::make_unique<PeakAnalysis>(), plain = std::make_unique<PeakAnalysis>();
            std::vector<float> earlier (PeakAnalysis::binCount, 0.0f);
            for (int frame = 0; frame < 12; ++frame)
            {
                const float binWidth = rate == 48000 ? test::binWidth48k : test::binWidth44k;
                std::vector<float> s (PeakAnalysis::binCount, 0.0f);
                for (const double hz : { 82.4, 110.0 * (1 + frame % 3), 196.0, 329.6 })
                {
                    const auto partials = test::harmonicSpectrum (hz, binWidth, 11);
                    for (size_t i = 0; i < s.size(); ++i)
                        s[i] += partials[i] * (float) (1 + frame % 4);
                }
                for (auto& v : s)
                {
                    const int p = pick (rng);
                    v = frame % 3 == 2 ? (p == 0 ? 1.0f : 0.0f) : v + noise (rng);
                    if (frame == 7 && p == 1)
                        v = std::numeric_limits<float>::quiet_NaN();
                    if (frame == 8 && p == 2)
                        v = std::numeric_limits<float>::infinity();
                }
                for (auto* a : { wide.get(), plain.get() })
                {
                    a->earlierRoot = frame > 0 ? earlier.data() : nullptr;
                    analysePeaks (*a, s.data(), rate, 18, 1.5f, capShare, a == wide.get() ? SumLanes::widest : SumLanes::four);
                }
                const auto same = [] (const auto& x, const auto& y) { return std::memcmp (&x, &y, sizeof (x)) == 0; };
                const std::string where = "rate " + std::to_string (rate) + ", cap " + std::to_string (capShare) + ", frame "
                                          + std::to_string (frame);
                EXPECT_TRUE (same (wide->harmonicBins, plain->harmonicBins)) << where;
                EXPECT_TRUE (same (wide->partialAmp, plain->partialAmp)) << where;
                EXPECT_TRUE (same (wide->cappedAmp, plain->cappedAmp)) << where;
                for (int n = 28; n <= 91; ++n) // the rows the frame writes
                    EXPECT_TRUE (same (wide->regionAmp[n], plain->regionAmp[n])) << where << ", note " << n;
                EXPECT_TRUE (same (wide->score, plain->score)) << where;
                EXPECT_TRUE (same (wide->partialSum, plain->partialSum)) << where;
                EXPECT_TRUE (same (wide->salience, plain->salience)) << where;
                EXPECT_TRUE (same (wide->fundamentalBin, plain->fundamentalBin)) << where;
                EXPECT_TRUE (same (wide->octaveRoseFrames, plain->octaveRoseFrames)) << where;
                EXPECT_EQ (wide->candidates, plain->candidates) << where;
                EXPECT_EQ (wide->accepted, plain->accepted) << where;
                std::copy (std::begin (wide->sqrtSpectrum), std::end (wide->sqrtSpectrum), earlier.begin());
            }
        }
}
} // namespace
} // namespace strumvex
