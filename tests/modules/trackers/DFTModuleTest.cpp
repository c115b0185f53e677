// The spectral front end: published spectra and peak level, their scale against the window's coherent
// gain, the conversions relative to the noise floor, short blocks and a second preparation.
#include "TrackerTestSupport.h"

#include "modules/trackers/DFTModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace strumvex
{
namespace
{
using test::ArgMax;
using test::FillMonoBus;
using test::Sine;

// The Kaiser window of shape 4 and length n, from the library's Bessel function, summed over n.
double CoherentGain (int n)
{
    double sum = 0.0;
    for (int c = 0; c < n; ++c)
    {
        const double r = 2.0 * c / (n - 1.0) - 1.0;
        sum += std::cyl_bessel_i (0.0, 4.0 * std::sqrt (1.0 - r * r)) / std::cyl_bessel_i (0.0, 4.0);
    }
    return sum / n;
}

struct Front
{
    explicit Front (int rate)
    {
        dft.Prepare (false, rate, 0);
    }
    void Feed (const std::vector<float>& samples)
    {
        for (size_t start = 0; start + 256 <= samples.size(); start += 256)
        {
            FillMonoBus (bus, samples, start);
            dft.Process (bus, nullptr, nullptr);
        }
    }
    test::TrackerApi api;
    DFTModule dft { api.moduleApi };
    AudioBus bus;
};

TEST (DFTModule, PublishesNothingBeforeTheFirstBlock)
{
    test::TrackerApi api;
    DFTModule dft (api.moduleApi);
    EXPECT_EQ (dft.peakLevel, -90.0f);
    EXPECT_EQ (dft.spectra.longSpectrum, nullptr);
    dft.Prepare (false, 48000, 0);
    EXPECT_EQ (dft.spectra.longSpectrum, nullptr);
    EXPECT_EQ (dft.spectra.mediumSpectrum, nullptr);
    EXPECT_EQ (dft.spectra.shortSpectrum, nullptr);
    EXPECT_EQ (dft.peakLevel, -90.0f);
}

TEST (DFTModule, SilenceGivesZeroSpectraAndTheFloorLevel)
{
    Front f (48000);
    OstinelFrame input;
    AudioBus& bus = f.bus;
    FillMonoBus (bus, {}, 0);
    OstinelFrame* out = f.dft.Process (bus, &input, nullptr);
    ASSERT_NE (out, nullptr);
    EXPECT_NE (out, &input);
    EXPECT_EQ (out->numVoices, 0);
    EXPECT_EQ (f.dft.peakLevel, -100.0f);
    for (const float* s : { f.dft.spectra.longSpectrum, f.dft.spectra.mediumSpectrum, f.dft.spectra.shortSpectrum })
    {
        ASSERT_NE (s, nullptr);
        EXPECT_EQ (*std::max_element (s, s + 4096), 0.0f);
    }
}

TEST (DFTModule, FullScaleSineLandsOnItsBinAtTheWindowsCoherentGain)
{
    Front f (44100);
    f.Feed (Sine (1000.0, 44100.0, 1.0, 4096 + 1024));
    const struct
    {
        const float* spectrum;
        int length;
        // clang-format off
    } cases[] { { f.dft.spectra.longSpectrum, 4096 }, { f.dft.spectra.mediumSpectrum, 2043 },
                { f.dft.spectra.shortSpectrum, 1019 } };
    // clang-format on
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.length);
        EXPECT_EQ (ArgMax (c.spectrum, 2048), 93);
        EXPECT_NEAR (c.spectrum[93], CoherentGain (c.length), 0.05 * CoherentGain (c.length));
        // The same shape: falling away on both sides of the peak.
        EXPECT_LT (c.spectrum[91], c.spectrum[92]);
        EXPECT_LT (c.spectrum[94], c.spectrum[93]);
        EXPECT_EQ (*std::max_element (c.spectrum + 2048, c.spectrum + 4096), 0.0f);
    }
    // Bin 93 of the medium spectrum holds the largest value from 70 Hz up.
    EXPECT_NEAR (f.dft.peakLevel, 20.0 * std::log10 (f.dft.spectra.mediumSpectrum[93]), 1e-4);
}

// The three windows take turns on one zero-padded input: the short window over silence gives silence
// however loud the older samples that the longer windows of the block before spanned.
TEST (DFTModule, ShortWindowOverSilenceIsSilentWhateverTheLongerWindowsHeld)
{
    Front f (48000);
    std::vector<float> samples = Sine (1000.0, 48000.0, 1.0, 4096);
    samples.resize (4096 + 1280, 0.0f);
    f.Feed (samples);
    EXPECT_EQ (*std::max_element (f.dft.spectra.shortSpectrum, f.dft.spectra.shortSpectrum + 2048), 0.0f);
    EXPECT_GT (f.dft.spectra.mediumSpectrum[85], 0.01f);
    EXPECT_GT (f.dft.spectra.longSpectrum[85], 0.01f);
}

// Bin 0 carries the DC and the Nyquist term together.
TEST (DFTModule, BinZeroCombinesDcAndNyquist)
{
    for (const bool alternating : { false, true })
    {
        SCOPED_TRACE (alternating);
        Front f (48000);
        std::vector<float> samples (4096);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = alternating && (i & 1) != 0 ? -0.5f : 0.5f;
        f.Feed (samples);
        EXPECT_NEAR (f.dft.spectra.longSpectrum[0], CoherentGain (4096), 1e-4);
    }
}

TEST (DFTModule, ConversionsRelativeToTheNoiseFloor)
{
    test::TrackerApi api;
    DFTModule dft (api.moduleApi);
    ASSERT_EQ (dft.noiseFloor, -80.0);
    const struct
    {
        double amplitude, level;
    } cases[] { { 1e-4, 0.0 }, { 0.001, 0.25 }, { 1.0, 1.0 }, { 10.0, 1.25 }, { 0.0, 0.0 } };
    for (const auto& c : cases)
        EXPECT_NEAR (dft.LevelAboveNoiseFloor (c.amplitude), c.level, 1e-9) << c.amplitude;
    EXPECT_NEAR (dft.FloorRelativeDbToGain (20.0), 0.001, 1e-9);
    EXPECT_EQ (dft.FloorRelativeDbToGain (-20.0), 0.0); // -100 dB
}

TEST (DFTModule, RateWhoseLowestSearchedBinLiesAbove511HasNoPeakLevel)
{
    Front f (500); // 70 Hz is bin 573
    f.Feed (Sine (100.0, 500.0, 1.0, 4096));
    EXPECT_GT (*std::max_element (f.dft.spectra.mediumSpectrum, f.dft.spectra.mediumSpectrum + 2048), 0.1f);
    EXPECT_EQ (f.dft.peakLevel, -100.0f);
}

// Whatever a short bus leaves in its buffer past its count is not analysed.
TEST (DFTModule, ShortBlockIsPaddedWithZeros)
{
    const auto tone = Sine (440.0, 48000.0, 0.5, 4096);
    Front shortBlocks (48000), padded (48000);
    shortBlocks.Feed (tone);
    padded.Feed (tone);
    std::vector<float> stale (256, 0.9f), zeros (256, 0.0f);
    for (int i = 0; i < 100; ++i)
        stale[(size_t) i] = zeros[(size_t) i] = 0.25f;
    FillMonoBus (shortBlocks.bus, stale, 0, 256);
    shortBlocks.bus.sampleCount = 100;
    shortBlocks.bus.mono->count = 100;
    shortBlocks.dft.Process (shortBlocks.bus, nullptr, nullptr);
    FillMonoBus (padded.bus, zeros, 0, 256);
    padded.dft.Process (padded.bus, nullptr, nullptr);
    for (int k = 0; k < 2048; ++k)
    {
        ASSERT_EQ (shortBlocks.dft.spectra.longSpectrum[k], padded.dft.spectra.longSpectrum[k]) << k;
        ASSERT_EQ (shortBlocks.dft.spectra.shortSpectrum[k], padded.dft.spectra.shortSpectrum[k]) << k;
    }
}

// Preparing again withdraws the published spectra before the analysis they point into goes, and
// starts from an empty history.
// Long play keeps exactly the newest 4096 samples: after every block from the 16th to the 60th the three
// spectra are those of a module that was given only the last 16.
TEST (DFTModule, LongPlayAnalysesTheNewestSamplesOnly)
{
    std::vector<float> x (60 * 256);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) (0.4 * std::sin (0.031 * (double) i) + 0.2 * std::sin (0.0007 * (double) i * (double) i));
    Front played (48000);
    for (size_t block = 1; block <= 60; ++block)
    {
        FillMonoBus (played.bus, x, (block - 1) * 256);
        played.dft.Process (played.bus, nullptr, nullptr);
        if (block < 16)
            continue;
        Front fresh (48000);
        fresh.Feed (std::vector<float> (x.begin() + (std::ptrdiff_t) (block - 16) * 256, x.begin() + (std::ptrdiff_t) block * 256));
        for (auto spectrum : { &DFTSpectra::longSpectrum, &DFTSpectra::mediumSpectrum, &DFTSpectra::shortSpectrum })
            ASSERT_TRUE (std::equal (played.dft.spectra.*spectrum, played.dft.spectra.*spectrum + 2048, fresh.dft.spectra.*spectrum))
                << "after block " << block;
        ASSERT_EQ (played.dft.peakLevel, fresh.dft.peakLevel) << "after block " << block;
    }
}

TEST (DFTModule, PreparingAgainWithdrawsTheSpectraAndClearsTheHistory)
{
    Front f (48000);
    f.Feed (Sine (440.0, 48000.0, 0.5, 4096));
    ASSERT_NE (f.dft.spectra.mediumSpectrum, nullptr);
    f.dft.Prepare (false, 44100, 0);
    EXPECT_EQ (f.dft.spectra.longSpectrum, nullptr);
    EXPECT_EQ (f.dft.spectra.mediumSpectrum, nullptr);
    EXPECT_EQ (f.dft.spectra.shortSpectrum, nullptr);
    f.Feed (std::vector<float> (256, 0.0f));
    EXPECT_EQ (*std::max_element (f.dft.spectra.longSpectrum, f.dft.spectra.longSpectrum + 2048), 0.0f);
    EXPECT_EQ (f.dft.peakLevel, -100.0f);
}
} // namespace
} // namespace strumvex
