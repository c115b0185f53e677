#include "recognition/PartialSums.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace strumvex
{
namespace
{
struct Bins
{
    int32_t at[92][12] = {};
};

// Partial bins as the analysis leaves them: rising with the partial, 0 where a partial lies past the spectrum,
// and here and there a note with no partial at all or a gap in the middle of its series.
Bins partialBins (uint32_t seed)
{
    std::mt19937 rng (seed);
    Bins b;
    for (int n = 28; n <= 91; ++n)
    {
        if (n % 13 == 0)
            continue; // no partial at all
        const double fundamental = std::uniform_real_distribution<double> (2.0, 200.0) (rng);
        for (int k = 1; k <= 11; ++k)
        {
            const long bin = std::lround (k * fundamental);
            b.at[n][k] = bin <= 1023 && rng() % 7 != 0 ? (int32_t) bin : 0;
        }
    }
    return b;
}

// Values whose sums round, of sizes far apart, so that another order of the additions gives other bits; bin 0,
// which no partial reads, holds a not-a-number.
std::vector<float> roundingValues (uint32_t seed)
{
    std::mt19937 rng (seed);
    std::vector<float> v (1024);
    for (float& x : v)
        x = std::ldexp (std::uniform_real_distribution<float> (1.0f, 2.0f) (rng), (int) (rng() % 40) - 20);
    v[0] = std::numeric_limits<float>::quiet_NaN();
    return v;
}

bool sameValue (float a, float b)
{
    return (std::isnan (a) && std::isnan (b)) || std::bit_cast<uint32_t> (a) == std::bit_cast<uint32_t> (b);
}

// Every note's sum of every table is the sum over its partials' bins in the partials' order, bit for bit, on
// both paths and for one to four tables: a table holding an infinity and a not-a-number at partial bins
// spoils exactly the notes that read them.
TEST (PartialSums, EachNotesSumsArePartialOrderSumsOnBothPaths)
{
    struct Case
    {
        uint32_t seed;
        int tables;
        bool spoilt;
    };
    const Case cases[] = { { 1, 1, false }, { 2, 2, false }, { 3, 3, true }, { 4, 4, false }, { 5, 4, true } };
    for (const Case& c : cases)
    {
        const Bins bins = partialBins (c.seed);
        std::vector<std::vector<float>> values;
        for (int t = 0; t < c.tables; ++t)
            values.push_back (roundingValues (100 * c.seed + (uint32_t) t));
        if (c.spoilt)
        {
            values.back()[(size_t) bins.at[40][2]] = std::numeric_limits<float>::infinity();
            values.back()[(size_t) bins.at[60][1]] = std::numeric_limits<float>::quiet_NaN();
        }
        const float* tables[maxPartialSumTables] = {};
        for (int t = 0; t < c.tables; ++t)
            tables[t] = values[(size_t) t].data();
        for (const SumLanes width : { SumLanes::widest, SumLanes::four })
        {
            float sums[maxPartialSumTables][64];
            for (auto& row : sums)
                for (float& s : row)
                    s = -7.0f;
            NotePartialSums (bins.at, tables, c.tables, sums, width);
            for (int t = 0; t < c.tables; ++t)
                for (int n = 28; n <= 91; ++n)
                {
                    float expected = 0.0f;
                    for (int k = 1; k <= 11; ++k)
                        if (bins.at[n][k] != 0)
                            expected += tables[t][bins.at[n][k]];
                    EXPECT_TRUE (sameValue (sums[t][n - 28], expected))
                        << "seed " << c.seed << ", table " << t << ", note " << n << ", widest "
                        << (width == SumLanes::widest) << ": " << sums[t][n - 28] << " against " << expected;
                }
            for (int t = c.tables; t < maxPartialSumTables; ++t)
                EXPECT_EQ (sums[t][0], -7.0f) << "a table past the count was written";
        }
    }
}

// The log table holds each partial bin's LogCompressed bit for bit and leaves every other entry as it was.
TEST (PartialSums, LogTableHoldsThePartialBinsLogsAndNothingElse)
{
    const Bins bins = partialBins (9);
    std::vector<float> spectrum = roundingValues (10);
    spectrum[(size_t) bins.at[50][3]] = 0.0f;
    bool read[1024] = {};
    for (int n = 28; n <= 91; ++n)
        for (int k = 1; k <= 11; ++k)
            read[bins.at[n][k]] = bins.at[n][k] != 0;
    float logs[1024];
    for (float& x : logs)
        x = -5.0f;
    LogCompressPartialBins (bins.at, spectrum.data(), logs);
    for (int b = 0; b < 1024; ++b)
    {
        const float expected = read[b] ? LogCompressed (spectrum[(size_t) b]) : -5.0f;
        ASSERT_EQ (std::bit_cast<uint32_t> (logs[b]), std::bit_cast<uint32_t> (expected)) << "bin " << b;
    }
}
} // namespace
} // namespace strumvex
