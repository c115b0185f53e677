#include "dsp/SpectralPeak.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace strumvex
{
namespace
{
TEST (FitPeak, FindsTheVertexOfALogParabola)
{
    // A Gaussian is a parabola in the log domain, so the fit is exact.
    std::vector<float> m (20);
    for (int i = 0; i < 20; ++i)
        m[(size_t) i] = 0.5f * std::exp (-0.5f * ((float) i - 10.3f) * ((float) i - 10.3f));
    float position = 0.0f, amplitude = 0.0f;
    ASSERT_TRUE (FitPeak (m.data(), 20, 10, position, amplitude));
    EXPECT_NEAR (position, 10.3f, 1e-4f);
    EXPECT_NEAR (amplitude, 0.5f, 1e-5f);
    EXPECT_FALSE (FitPeak (m.data(), 20, 11, position, amplitude)) << "not a local maximum";
    EXPECT_FALSE (FitPeak (m.data(), 20, 0, position, amplitude)) << "the first band has no lower neighbour";
}

TEST (FitPeak, ZeroNeighboursFallBackToTheLinearParabola)
{
    const float m[] = { 0.0f, 1.0f, 0.0f };
    float position = -1.0f, amplitude = 0.0f;
    ASSERT_TRUE (FitPeak (m, 3, 1, position, amplitude));
    EXPECT_FLOAT_EQ (position, 1.0f);
    EXPECT_FLOAT_EQ (amplitude, 1.0f);
}

TEST (LinkHarmonicChain, FillsTheTableByHarmonicNumber)
{
    const SpectralPeak peaks[] = { { 0.0f, 100.0f }, { 110.0f, 1.0f }, { 220.0f, 0.5f }, { 330.0f, 0.25f }, { 440.0f, 0.2f } };
    SpectralPeak table[kHarmonicTableSize];
    LinkHarmonicChain (peaks, 5, 111.0f, 0.97f, 3.0f, table);
    for (int k = 1; k <= 4; ++k)
    {
        EXPECT_FLOAT_EQ (table[k].frequency, 110.0f * (float) k) << k;
        EXPECT_FLOAT_EQ (table[k].amplitude, peaks[k].amplitude) << k;
    }
    EXPECT_EQ (table[5].frequency, 0.0f);
}

TEST (LinkHarmonicChain, PeaksOutOfReachLeaveTheirHarmonicsEmpty)
{
    struct Case
    {
        const char* name;
        std::vector<SpectralPeak> peaks;
        std::vector<int> filled; // harmonic numbers with a peak afterwards
    };
    const Case cases[] = {
        // 600 Hz lies five spacings above 100 Hz: beyond three spacings, so it links to nothing.
        { "a peak four spacings above every earlier one", { { 0, 100 }, { 100, 1 }, { 600, 5 } }, { 1 } },
        { "no peak within the sentinel's steps", { { 0, 100 }, { 450, 1 } }, {} },
        { "only the sentinel", { { 0, 100 } }, {} },
        // 400 Hz reaches back three spacings to 100 Hz, past two peaks it cannot link to.
        // clang-format off
        { "a link three spacings back past unlinked peaks", { { 0, 100 }, { 100, 1 }, { 160, 1 }, { 170, 1 }, { 400, 1 } },
          { 1, 4 } },
        // clang-format on
        // 300 Hz links best to 200 Hz, which lies beyond 150 Hz (out of reach) from the earlier links.
        // clang-format off
        { "the best link beyond a peak out of reach", { { 0, 100 }, { 100, 1 }, { 150, 1 }, { 200, 1 }, { 300, 1 } },
          { 1, 2, 3 } },
        // clang-format on
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SpectralPeak table[kHarmonicTableSize];
        LinkHarmonicChain (c.peaks.data(), (int) c.peaks.size(), 100.0f, 0.97f, 3.0f, table);
        std::vector<int> filled;
        for (int k = 1; k < kHarmonicTableSize; ++k)
            if (table[k].frequency > 0.0f)
                filled.push_back (k);
        EXPECT_EQ (filled, c.filled);
    }
}
} // namespace
} // namespace strumvex
