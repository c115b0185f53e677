#include "dsp/SignalHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

namespace strumvex
{
namespace
{
float sortedMedian (std::vector<float> v)
{
    // Odd count: the middle; even count: the upper of the two middle values.
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}

TEST (SignalHelpers, MedianOfAnyCount)
{
    struct Case
    {
        std::vector<float> values;
        float expected;
    };
    const Case cases[] = {
        { {}, 0.0f },
        { { 4.0f }, 4.0f },
        { { 1.0f, 9.0f }, 9.0f },
        { { 3.0f, 1.0f, 2.0f }, 2.0f },
        { { 4.0f, 1.0f, 3.0f, 2.0f }, 3.0f },
        { { 5.0f, 1.0f, 4.0f, 2.0f, 3.0f }, 3.0f },
        { { 7.0f, 7.0f, 1.0f, 7.0f, 2.0f, 2.0f }, 7.0f },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Median (c.values.data(), (int) c.values.size()), c.expected) << c.values.size();

    // Long lists, including those above the old limit of 99 values, give the true median.
    std::mt19937 rng (4);
    std::uniform_real_distribution<float> d (-100.0f, 100.0f);
    for (int count : { 7, 22, 99, 100, 101, 128, 129, 130, 1000, 4097 })
    {
        std::vector<float> v ((size_t) count);
        for (auto& x : v)
            x = d (rng);
        const auto before = v;
        EXPECT_EQ (Median (v.data(), count), sortedMedian (v)) << count;
        EXPECT_EQ (v, before) << "the caller's values stay as they were";
    }
}

TEST (SignalHelpers, SelectMiddleFindsTheRankOnDuplicatesAndSortedRuns)
{
    std::mt19937 rng (8);
    for (int trial = 0; trial < 300; ++trial)
    {
        const int count = 1 + trial % 40;
        std::vector<float> v ((size_t) count);
        for (auto& x : v)
            x = (float) (rng() % 5); // many ties
        if (trial % 3 == 1)
            std::sort (v.begin(), v.end());
        if (trial % 3 == 2)
            std::sort (v.rbegin(), v.rend());
        auto sorted = v;
        std::sort (sorted.begin(), sorted.end());
        EXPECT_EQ (SelectMiddle (v.data(), count), sorted[(size_t) (count - 1) / 2]);
    }
}

TEST (SignalHelpers, ShortMediansAreTheSelectionsValueBitForBit)
{
    // The plain form: the padded copy through the selection.
    auto selected = [] (std::vector<float> v) {
        if (v.size() % 2 == 0)
            v.push_back (FLT_MAX);
        return SelectMiddle (v.data(), (int) v.size());
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float tiny = std::numeric_limits<float>::denorm_min();
    std::vector<std::vector<float>> cases = {
        { 2.0f, 1.0f },
        { 3.0f, 3.0f, 3.0f, 3.0f },
        { inf, -inf, 1.0f, inf, -inf, 2.0f, 7.0f },
        { FLT_MAX, 1.0f, FLT_MAX, 2.0f },
        { tiny, -tiny, 1.0f, tiny, 4.0f, 5.0f },
        { 0.0f, -0.0f, 1.0f, -0.0f, 2.0f, 0.0f, -1.0f },
        { -0.0f, 0.0f, -0.0f, 0.0f, 5.0f, 6.0f },
        { nan, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f },
        { 4.0f, 3.0f, nan, 1.0f, 2.0f, nan, 0.5f, 9.0f },
    };
    std::mt19937 rng (21);
    for (int count = 2; count <= shortMedianLimit + 2; ++count)
    {
        std::vector<float> v ((size_t) count);
        for (auto& x : v)
            x = (float) ((int) (rng() % 7) - 3) * 0.5f + 0.25f; // ties, both signs, no zero
        cases.push_back (v);
        if (count % 5 == 0)
        {
            v[(size_t) count / 2] = count % 10 == 0 ? nan : -0.0f;
            cases.push_back (v);
        }
    }
    for (const auto& c : cases)
    {
        const float plain = selected (c), median = Median (c.data(), (int) c.size());
        EXPECT_EQ (std::isnan (plain), std::isnan (median)) << c.size() << " values";
        if (! std::isnan (plain))
            EXPECT_EQ (std::signbit (plain), std::signbit (median)) << c.size() << " values";
        if (! std::isnan (plain))
            EXPECT_EQ (plain, median) << c.size() << " values";
    }
}

TEST (SignalHelpers, MedianAgainstALevelAnswersAsTheMedianDoes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<std::vector<float>> lists = {
        {},
        { 2.0f },
        { 1.0f, 3.0f },
        { 2.0f, 2.0f, 1.0f },
        { 3.0f, 1.0f, 2.0f, 2.0f },
        { 5.0f, 1.0f, 4.0f, 2.0f, 3.0f },
        { FLT_MAX, 1.0f, FLT_MAX, 2.0f },
        { inf, 2.0f, inf, 1.0f },
        { -inf, -inf, 2.0f, inf },
        { 0.0f, -0.0f, 2.0f, -0.0f, 1.0f, 0.0f },
        { nan, 1.0f, 2.0f, 3.0f, 4.0f },
        { 4.0f, 3.0f, nan, 1.0f, 2.0f, nan, 0.5f, 9.0f },
    };
    std::mt19937 rng (35);
    for (int count = 1; count <= 40; ++count)
    {
        std::vector<float> v ((size_t) count);
        for (auto& x : v)
            x = (float) ((int) (rng() % 9) - 2) * 0.5f; // ties at the levels, zeros, negatives
        lists.push_back (v);
    }
    const float levels[] = { -1.0f, 0.0f, -0.0f, 0.5f, 1.0f, 1.2f, 2.0f, 3.0f, FLT_MAX, inf, -inf, nan };
    for (const auto& v : lists)
        for (const float level : levels)
        {
            const float median = Median (v.data(), (int) v.size());
            EXPECT_EQ (MedianAtLeast (v.data(), (int) v.size(), level), median >= level)
                << v.size() << " values, level " << level;
            EXPECT_EQ (MedianAbove (v.data(), (int) v.size(), level), level < median)
                << v.size() << " values, level " << level;
        }
}

TEST (SignalHelpers, Median5IsTheThirdSmallestForEveryOrder)
{
    // clang-format off
    const std::vector<std::vector<float>> sets = { { 1, 2, 3, 4, 5 }, { 1, 1, 2, 3, 3 }, { 2, 2, 2, 1, 5 },
                                                   { 0, 0, 0, 0, 1 }, { -3, 7, 7, 7, -3 } };
    // clang-format on
    for (auto values : sets)
    {
        std::sort (values.begin(), values.end());
        const float third = values[2];
        do
            ASSERT_EQ (Median5 (values[0], values[1], values[2], values[3], values[4]), third);
        while (std::next_permutation (values.begin(), values.end()));
        std::vector<float> three (values.begin(), values.begin() + 3);
        do
            ASSERT_EQ (Median3 (three[0], three[1], three[2]), sortedMedian (three));
        while (std::next_permutation (three.begin(), three.end()));
    }
}

TEST (SignalHelpers, EmptyAndZeroInputsDoNotDivideByZero)
{
    float zeros[4] = {};
    NormalizeL1 (zeros, 4, 1.0f);
    for (float z : zeros)
        EXPECT_EQ (z, 0.0f);
    float copy[4] = { 9, 9, 9, 9 };
    NormalizeL1 (zeros, 4, 1.0f, copy);
    for (float z : copy)
        EXPECT_EQ (z, 0.0f);
    EXPECT_EQ (Rms (zeros, 0), 0.0f);
    EXPECT_EQ (Rms (static_cast<const double*> (nullptr), 0), 0.0);
    EXPECT_EQ (Mean (zeros, 0), 0.0f);
    EXPECT_EQ (Variance (zeros, 0), 0.0f);
    EXPECT_EQ (RootEnergyDb (zeros, 0, 1.0f), 0.0f);

    float values[4] = { 1.0f, -3.0f, 2.0f, 2.0f };
    NormalizeL1 (values, 4, 1.0f);
    float total = 0.0f;
    for (float v : values)
        total += std::fabs (v);
    EXPECT_NEAR (total, 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ (values[1], -0.375f);
}

TEST (SignalHelpers, RmsAndLevels)
{
    const float v[4] = { 3.0f, -3.0f, 3.0f, -3.0f };
    EXPECT_FLOAT_EQ (Rms (v, 4), 3.0f);
    EXPECT_FLOAT_EQ (Mean (v, 4), 0.0f);
    EXPECT_FLOAT_EQ (Variance (v, 4), 9.0f);
    // sqrt(4 x 9) / 4 = 1.5
    EXPECT_NEAR (RootEnergyDb (v, 4, 1.0f), 20.0f * std::log10 (1.5f), 1e-5f);
}

// The level of the squares summed value by value, in order.
float levelInOrder (const std::vector<float>& v)
{
    double sum = 0.0;
    for (float x : v)
        sum += (double) (x * x);
    return (float) std::sqrt (sum / (double) v.size());
}

TEST (SignalHelpers, RmsIsTheLevelOfTheSquaresSummedInOrderBitForBit)
{
    std::mt19937 rng (17);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
    const auto noise = [&] (int count, float scale) {
        std::vector<float> v ((size_t) count);
        for (auto& x : v)
            x = scale * unit (rng);
        return v;
    };
    std::vector<std::vector<float>> windows;
    for (int count = 1; count <= 40; ++count)
        windows.push_back (noise (count, 0.3f));
    for (const int count : { 1152, 1253, 2048, 2229 })
        for (const float scale : { 1.0f, 1.0e-20f, 1.0e18f })
            windows.push_back (noise (count, scale));
    // Squares over twelve orders of magnitude, denormal ones, squares past the largest float, infinities,
    // a not-a-number.
    auto wide = noise (1024, 1.0f);
    for (size_t i = 0; i < wide.size(); i += 3)
        wide[i] *= 1.0e-6f;
    windows.push_back (wide);
    for (const float special : { 1.0e-40f, FLT_MAX, INFINITY, -INFINITY, NAN })
    {
        auto v = noise (64, 1.0f);
        v[40] = special;
        windows.push_back (v);
    }
    // A level on a rounding edge: in order, the 57 squares of 2^-54 after the first seven are each lost
    // against a sum near 1, which then lies four units below (8 m)^2 for the midpoint m between the floats
    // 1/8 and 1/8 + 2^-26, so the level rounds down; in any order that keeps them it rounds up.
    std::vector<float> edge { 1.0f, 0x1p-12f, 0x1p-12f, 3.0f * 0x1p-26f, 0x1p-26f, 0x1p-26f, 0x1p-26f };
    edge.resize (64, 0x1p-27f);
    double smallFirst = 0.0;
    for (auto x = edge.rbegin(); x != edge.rend(); ++x)
        smallFirst += (double) (*x * *x);
    ASSERT_NE ((float) std::sqrt (smallFirst / 64.0), levelInOrder (edge)) << "the edge case must depend on the order";
    windows.push_back (edge);

    for (size_t w = 0; w < windows.size(); ++w)
    {
        const auto& v = windows[w];
        const float plain = levelInOrder (v);
        // Eight values a step where the processor has AVX, four otherwise.
        for (const SumLanes width : { SumLanes::widest, SumLanes::four })
        {
            const float level = Rms (v.data(), (int) v.size(), width);
            if (std::isnan (plain))
            {
                EXPECT_TRUE (std::isnan (level)) << "window " << w;
            }
            else
            {
                EXPECT_EQ (std::bit_cast<uint32_t> (level), std::bit_cast<uint32_t> (plain))
                    << "window " << w << " of " << v.size() << " values, " << (width == SumLanes::four ? "four" : "widest");
            }
        }
    }
}

// Both sums are those of the products and squares added one after another, bit for bit, in either step: values
// over twenty orders of magnitude (where another order of additions rounds otherwise: asserted), every count to
// 40 and the spectra's 1,024 at four offsets, denormals, the largest float, infinities and a not-a-number.
TEST (SignalHelpers, ProductAndSquareSumsAreTheSumsInOrderBitForBit)
{
    std::mt19937 rng (19);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f), exponent (-10.0f, 10.0f);
    const auto values = [&] (size_t count) {
        std::vector<float> v (count);
        for (auto& x : v)
            x = unit (rng) * std::pow (10.0f, exponent (rng));
        return v;
    };
    const auto inOrder = [] (const float* a, const float* b, int count) {
        ProductAndSquareSum sum;
        for (int i = 0; i < count; ++i)
        {
            sum.products += (double) a[i] * b[i];
            sum.squares += (double) a[i] * a[i];
        }
        return sum;
    };
    const auto a = values (1027), b = values (1027);
    double backwards = 0.0;
    for (int i = 1023; i >= 0; --i)
        backwards += (double) a[(size_t) i] * a[(size_t) i];
    ASSERT_NE (backwards, inOrder (a.data(), b.data(), 1024).squares) << "the values must round by their order";
    struct Case
    {
        std::vector<float> a, b;
    };
    std::vector<Case> cases;
    for (size_t count = 0; count <= 40; ++count)
        cases.push_back ({ values (count), values (count) });
    for (size_t offset = 0; offset < 4; ++offset)
        cases.push_back ({ std::vector<float> (a.begin() + (long) offset, a.begin() + (long) offset + 1024),
                           std::vector<float> (b.begin() + (long) offset, b.begin() + (long) offset + 1024) });
    for (const float special : { 1.0e-40f, FLT_MAX, INFINITY, -INFINITY, NAN })
        for (const size_t at : { 0, 5, 1023 })
        {
            Case c { values (1024), values (1024) };
            (at % 2 == 0 ? c.a : c.b)[at] = special;
            cases.push_back (c);
        }
    const auto same = [] (double x, double y) { return std::isnan (x) ? std::isnan (y) : std::bit_cast<uint64_t> (x) == std::bit_cast<uint64_t> (y); };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        const int count = (int) c.a.size();
        const ProductAndSquareSum plain = inOrder (c.a.data(), c.b.data(), count);
        for (const SumLanes width : { SumLanes::widest, SumLanes::four })
        {
            const ProductAndSquareSum sum = ProductAndSquareSums (c.a.data(), c.b.data(), count, width);
            EXPECT_TRUE (same (sum.products, plain.products) && same (sum.squares, plain.squares))
                << "case " << i << " of " << count << " values, " << (width == SumLanes::four ? "four" : "widest") << ": "
                << sum.products << " / " << plain.products << ", " << sum.squares << " / " << plain.squares;
        }
    }
}

// Each sharpened value is the value times its quotient's power, bit for bit, in either step: at the recognisers'
// exponents and the plain loop's, on quotients up to 1 and past it, every count to 40 and 1,024 values
// at four offsets, with zeros of both signs, denormals, infinities and not-a-number among values and divisors.
TEST (SignalHelpers, SharpenedValuesAreEachValueRaisedBitForBit)
{
    std::mt19937 rng (23);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    // Rounded to float, the quotient raised by squaring is the quotient's power (exact at exponents 1 and 2).
    const auto plain = [] (const std::vector<float>& v, const std::vector<float>& d, int exponent) {
        std::vector<float> out (v.size());
        for (size_t i = 0; i < v.size(); ++i)
            out[i] = v[i] * (float) std::pow ((double) (v[i] / d[i]), exponent);
        return out;
    };
    struct Case
    {
        std::vector<float> values, divisors;
    };
    std::vector<Case> cases;
    const auto randomCase = [&] (size_t count, float reach) {
        Case c { std::vector<float> (count), std::vector<float> (count) };
        for (size_t i = 0; i < count; ++i)
        {
            c.divisors[i] = 0.1f + unit (rng);
            c.values[i] = reach * c.divisors[i] * unit (rng);
        }
        return c;
    };
    for (size_t count = 0; count <= 40; ++count)
        cases.push_back (randomCase (count, 1.0f));
    const Case wide = randomCase (1027, 3.0f);
    for (long offset = 0; offset < 4; ++offset)
        cases.push_back ({ std::vector<float> (wide.values.begin() + offset, wide.values.begin() + offset + 1024),
                           std::vector<float> (wide.divisors.begin() + offset, wide.divisors.begin() + offset + 1024) });
    Case special = randomCase (64, 1.0f);
    const float odd[] = { 0.0f, -0.0f, 1.0e-40f, INFINITY, -INFINITY, NAN, FLT_MAX, 1.0f };
    for (size_t j = 0; j < 8; ++j)
    {
        special.values[j] = odd[j];
        special.divisors[8 + j] = odd[j];
        special.values[16 + j] = special.divisors[16 + j] = odd[j];
    }
    cases.push_back (special);
    for (const int exponent : { 8, 18, 1, 2 })
        for (size_t c = 0; c < cases.size(); ++c)
        {
            const auto& v = cases[c].values;
            const auto expected = plain (v, cases[c].divisors, exponent);
            for (const SumLanes width : { SumLanes::widest, SumLanes::four })
            {
                std::vector<float> out (v.size(), -1.0f);
                SharpenedValues (v.data(), cases[c].divisors.data(), (int) v.size(), exponent, out.data(), width);
                for (size_t i = 0; i < v.size(); ++i)
                    ASSERT_TRUE (std::isnan (expected[i]) ? std::isnan (out[i]) : std::bit_cast<uint32_t> (out[i]) == std::bit_cast<uint32_t> (expected[i]))
                        << "exponent " << exponent << ", case " << c << ", value " << i << ", "
                        << (width == SumLanes::four ? "four" : "widest") << ": " << out[i] << " / " << expected[i];
            }
        }
}

TEST (SignalHelpers, RunningMeanWindows)
{
    std::vector<float> v (1024);
    std::mt19937 rng (2);
    for (auto& x : v)
        x = (float) (rng() % 100);
    auto mean = [&] (int from, int to) {
        return std::accumulate (v.begin() + from, v.begin() + to + 1, 0.0) / (to - from + 1);
    };
    std::vector<float> out (1024);
    RunningMean (v.data(), 1024, 18, out.data());
    EXPECT_NEAR (out[0], mean (0, 9), 1e-3);
    EXPECT_NEAR (out[9], mean (1, 18), 1e-3);
    EXPECT_NEAR (out[500], mean (492, 509), 1e-3);
    for (int j = 1014; j < 1024; ++j)
        EXPECT_NEAR (out[(size_t) j], mean (1006, 1023), 1e-3) << j;
    RunningMean (v.data(), 1024, 19, out.data());
    EXPECT_NEAR (out[500], mean (491, 509), 1e-3);
    RunningMean (v.data(), 1024, 1, out.data());
    EXPECT_EQ (out, v);
}

// Values for the running means' tests: products of two fractions, so that the sums round.
std::vector<float> roundingFractions (unsigned seed)
{
    std::vector<float> v (1024);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (0.0f, 1.0f);
    for (auto& x : v)
        x = d (rng) * d (rng);
    return v;
}

// The running means' width sets: spans full from different steps, spans never full, and counts where the full
// spans share no step.
constexpr int meanWidthSets[][3] = { { 19, 70, 150 }, { 150, 2, 19 }, { 1, 1, 1 }, { 0, 1, 2 }, { 1023, 1024, 3000 }, { 2, 3, 300 }, { 70, 0, 19 } };

// The three means in one pass are the single means to the bit, over widths from none to wider than the
// values (fractions, so that the sums round).
TEST (SignalHelpers, ThreeRunningMeansInOnePassAreTheSingleMeans)
{
    const std::vector<float> v = roundingFractions (3);
    for (int count : { 1024, 1023, 301, 160, 151, 100, 76, 20, 3, 1, 0 })
        for (const auto& widths : meanWidthSets)
        {
            std::vector<float> a (1024, -1.0f), b (1024, -2.0f), c (1024, -3.0f);
            RunningMeans3 (v.data(), count, widths, { a.data(), b.data(), c.data() });
            const std::vector<float>* outs[3] = { &a, &b, &c };
            for (int k = 0; k < 3; ++k)
            {
                std::vector<float> single (1024, (float) -(k + 1));
                RunningMean (v.data(), count, widths[k], single.data());
                EXPECT_EQ (*outs[k], single) << "width " << widths[k] << ", " << count << " values";
            }
        }
}

// The weighted means are RunningMeans3's means weighted bin by bin, to the bit: over the same widths and counts,
// with values that round, and with an infinity and a not-a-number that spoil the sums from where they enter.
TEST (SignalHelpers, WeightedRunningMeansAreTheThreeMeansWeightedBinByBin)
{
    std::vector<float> v = roundingFractions (7);
    std::vector<float> spoilt = v;
    spoilt[400] = std::numeric_limits<float>::infinity();
    spoilt[700] = std::numeric_limits<float>::quiet_NaN();
    const float weights[3] = { 0.5f, 0.25f, 0.3f };
    for (const auto* values : { &v, &spoilt })
        for (int count : { 1024, 1023, 301, 160, 155, 151, 100, 76, 20, 3, 1, 0 })
            for (const auto& widths : meanWidthSets)
            {
                std::vector<float> a (1024, -1.0f), b (1024, -2.0f), c (1024, -3.0f);
                RunningMeans3 (values->data(), count, widths, { a.data(), b.data(), c.data() });
                std::vector<float> expected (1024, -3.0f);
                for (int j = 0; j < count; ++j)
                    expected[(size_t) j] = weights[0] * a[(size_t) j] + weights[1] * b[(size_t) j] + weights[2] * c[(size_t) j];
                std::vector<float> x (1024, -1.0f), y (1024, -2.0f), mixed (1024, -3.0f);
                RunningMeansMix3 (values->data(), count, widths, weights, { x.data(), y.data(), mixed.data() });
                // A not-a-number's sign depends on which operand the compiler puts first in a sum of two of
                // them, so those compare as not-a-number; every other value to the bit.
                for (size_t j = 0; j < 1024; ++j)
                {
                    if (! (std::isnan (mixed[j]) && std::isnan (expected[j])))
                    {
                        EXPECT_EQ (std::bit_cast<uint32_t> (mixed[j]), std::bit_cast<uint32_t> (expected[j]))
                            << "bin " << j << ", widths " << widths[0] << " " << widths[1] << " " << widths[2] << ", "
                            << count << " values" << (values == &spoilt ? ", spoilt" : "");
                    }
                }
            }
}

// The four-at-a-time roots give the plain square root's bits, tails and odd values included.
TEST (SignalHelpers, SquareRootsAndMagnitudesMatchThePlainRoots)
{
    std::vector<float> values = { 0.0f, 1.0f, 2.0f, 1e-42f, 3.4e38f, std::numeric_limits<float>::infinity(), 0.25f };
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> d (0.0f, 100.0f);
    for (int i = 0; i < 200; ++i)
        values.push_back (d (rng) * d (rng));
    for (int count : { 0, 3, 4, 7, 8, 13, 16, (int) values.size() - 1 })
    {
        std::vector<float> roots ((size_t) count + 1, -1.0f), fourWide ((size_t) count + 1, -1.0f), twice ((size_t) count / 2 + 1, -1.0f);
        SquareRoots (values.data(), count, roots.data());
        SquareRoots (values.data(), count, fourWide.data(), SumLanes::four);
        TwiceMagnitudes (values.data(), count / 2, twice.data());
        for (int i = 0; i < count; ++i)
        {
            ASSERT_EQ (roots[(size_t) i], std::sqrt (values[(size_t) i])) << count << " at " << i;
            ASSERT_EQ (fourWide[(size_t) i], std::sqrt (values[(size_t) i])) << count << " at " << i << ", four a step";
        }
        EXPECT_EQ (fourWide[(size_t) count], -1.0f) << "written past the count";
        for (int k = 0; k < count / 2; ++k)
        {
            const float re = values[2 * (size_t) k], im = values[2 * (size_t) k + 1];
            ASSERT_EQ (twice[(size_t) k], 2.0f * std::sqrt (re * re + im * im)) << count << " at " << k;
        }
        EXPECT_EQ (roots[(size_t) count], -1.0f) << "written past the count";
        EXPECT_EQ (twice[(size_t) count / 2], -1.0f) << "written past the count";
    }
}

TEST (SignalHelpers, PeakRegions)
{
    struct Case
    {
        std::vector<float> values;
        std::vector<int> peaks, starts, ends;
    };
    const Case cases[] = {
        { { 5, 1, 9, 2, 3, 8, 4, 0, 0 }, { 2, 5 }, { 2, 4 }, { 4, 9 } },
        { { 5, 1, 9, 2, 3, 8, 4 }, { 2 }, { 2 }, { 7 } },
        { { 0, 5, 5, 0, 0 }, { 1 }, { 0 }, { 5 } },
        { { 0, 5, 5, 5, 0, 0 }, {}, {}, {} },
        { { 1, 3, 1 }, {}, {}, {} },
        // Four bins are compared at a time: an equal pair at the end of such a group is settled by the bin
        // after it, and a bin beside a not-a-number is neither a peak nor a valley.
        { { 0, 1, 2, 3, 5, 5, 1, 0, 2, 0, 0, 0 }, { 4, 8 }, { 0, 8 }, { 8, 12 } },
        { { 0, 2, NAN, 1, 3, 0, 0, 0, 0, 0 }, { 4 }, { 0 }, { 10 } },
    };
    for (const auto& c : cases)
    {
        std::vector<int> starts, peaks, ends;
        FindPeakRegions (c.values.data(), (int) c.values.size(), starts, peaks);
        RegionEnds (starts, (int) c.values.size(), ends);
        EXPECT_EQ (peaks, c.peaks) << c.values.size();
        EXPECT_EQ (starts, c.starts) << c.values.size();
        EXPECT_EQ (ends, c.ends) << c.values.size();
    }
    // A zigzag over a whole spectrum has more peaks than are gathered at a time: every odd bin is one,
    // each region starting at its own peak (the first at 0).
    std::vector<float> zigzag (1024);
    for (size_t i = 0; i < zigzag.size(); ++i)
        zigzag[i] = (float) (i % 2);
    std::vector<int> starts, peaks, expectedPeaks, expectedStarts;
    for (int i = 1; i < 1024 - 2; i += 2)
    {
        expectedPeaks.push_back (i);
        expectedStarts.push_back (i == 1 ? 0 : i);
    }
    FindPeakRegions (zigzag.data(), 1024, starts, peaks);
    EXPECT_EQ (peaks, expectedPeaks);
    EXPECT_EQ (starts, expectedStarts);

    const float plateau[] = { 0, 2, 2, 0 };
    EXPECT_FALSE (IsLocalMaximum (plateau, 1));
    EXPECT_TRUE (IsLocalMaximumOrEqual (plateau, 1));
}

// The region starts and peaks of values by the rule, bin by bin.
void PlainPeakRegions (const std::vector<float>& v, std::vector<int>& starts, std::vector<int>& peaks)
{
    const int count = (int) v.size();
    int start = 0;
    for (int i = 1; i < count - 2; ++i)
    {
        if (v[(size_t) i - 1] >= v[(size_t) i] && v[(size_t) i + 1] > v[(size_t) i])
            start = i + 1;
        const bool peak = v[(size_t) i] > v[(size_t) i - 1]
                          && (v[(size_t) i] > v[(size_t) i + 1]
                              || (v[(size_t) i] == v[(size_t) i + 1] && v[(size_t) i] > v[(size_t) i + 2]));
        if (peak)
        {
            starts.push_back (start);
            peaks.push_back (i);
        }
    }
}

// Few levels make ties and plateaus common; a fine scale makes nearly every other bin a peak. Zeros and
// not-a-numbers (after which two peaks may share a start) among them.
std::vector<float> RandomPeakValues (int trial, int count, std::mt19937& rng)
{
    // clang-format off
    const int levels = trial % 3 == 0 ? 3 : trial % 3 == 1 ? 12 : 100000;
    // clang-format on
    std::uniform_int_distribution<int> level (0, levels - 1), odd (0, 60);
    std::vector<float> v ((size_t) count);
    for (auto& x : v)
    {
        const int pick = odd (rng);
        // clang-format off
        x = pick == 0 ? NAN : pick == 1 ? 0.0f : (float) level (rng);
        // clang-format on
    }
    return v;
}

// The grouped search finds the regions the rule gives bin by bin, on spectra of few and of many peaks, with
// ties that only the bin after settles, runs of equal values, zeros and not-a-numbers, and lengths that end
// inside a group of four or of eight; four and eight bins a step alike.
TEST (SignalHelpers, PeakRegionsAreThoseOfTheRuleBinByBin) // the first ones alone too
{
    std::mt19937 rng (78);
    for (int trial = 0; trial < 600; ++trial)
    {
        const int count = trial % 5 == 0 ? 4 + trial % 29 : 1024 + (trial % 11) - 5;
        const std::vector<float> v = RandomPeakValues (trial, count, rng);
        std::vector<int> expectedStarts, expectedPeaks;
        PlainPeakRegions (v, expectedStarts, expectedPeaks);
        const int total = (int) expectedPeaks.size();
        for (const SumLanes width : { SumLanes::four, SumLanes::widest })
        {
            const char* step = width == SumLanes::four ? "four a step" : "widest";
            std::vector<int> starts, peaks;
            FindPeakRegions (v.data(), count, starts, peaks, std::numeric_limits<int>::max(), width);
            ASSERT_EQ (peaks, expectedPeaks) << "trial " << trial << ", " << step;
            ASSERT_EQ (starts, expectedStarts) << "trial " << trial << ", " << step;
            // A scan for the first regions alone ends with them, inside a group or at a chunk's end too.
            for (const int wanted : { 0, 1, 2, 3, 5, 255, 256, 257, 258, total - 1, total, total + 3, (int) (rng() % 400) })
            {
                std::vector<int> firstStarts, firstPeaks;
                FindPeakRegions (v.data(), count, firstStarts, firstPeaks, wanted, width);
                const size_t kept = (size_t) std::clamp (wanted, 0, total);
                ASSERT_EQ (firstPeaks, std::vector<int> (expectedPeaks.begin(), expectedPeaks.begin() + (std::ptrdiff_t) kept))
                    << "trial " << trial << ", " << wanted << " wanted, " << step;
                ASSERT_EQ (firstStarts, std::vector<int> (expectedStarts.begin(), expectedStarts.begin() + (std::ptrdiff_t) kept))
                    << "trial " << trial << ", " << wanted << " wanted, " << step;
            }
        }
    }
}

// A scan taken in parts holds, after each part, the first regions of the whole scan, and among them every region
// that starts at or before the bin asked: asked in rising, falling and random order, the first regions alone or
// all, one scan object started again on each spectrum. A region that starts just past a valley below the bin asked
// and peaks far above it is found too.
TEST (SignalHelpers, PeakRegionsScannedInPartsHoldEveryRegionStartingUpToTheBinAsked)
{
    std::mt19937 rng (85);
    std::vector<std::vector<float>> spectra;
    // A peak on bin 2, a valley on bin 4, then one slope up to bin 900: bin 10 lies in the second region.
    std::vector<float> slope (2048, 0.0f);
    slope[1] = 1.0f;
    slope[2] = 5.0f;
    for (int b = 5; b <= 900; ++b)
        slope[(size_t) b] = (float) b;
    spectra.push_back (slope);
    spectra.push_back (std::vector<float> (2048, 0.0f));
    for (int trial = 0; trial < 200; ++trial)
        spectra.push_back (RandomPeakValues (trial, trial % 5 == 0 ? 4 + trial % 29 : 2048 - trial % 11, rng));
    PeakRegionScan scan;
    for (size_t s = 0; s < spectra.size(); ++s)
    {
        const std::vector<float>& v = spectra[s];
        const int count = (int) v.size();
        std::vector<int> allStarts, allPeaks;
        PlainPeakRegions (v, allStarts, allPeaks);
        const int total = (int) allPeaks.size();
        std::vector<int> rising, falling, random;
        for (int b = 0; b < count; b += 1 + (int) (rng() % 40))
            rising.push_back (b);
        falling.assign (rising.rbegin(), rising.rend());
        for (int k = 0; k < 30; ++k)
            random.push_back ((int) (rng() % (unsigned) count));
        const std::vector<int> orders[] = { rising, falling, random, { 10, 9, 11, 0 } };
        for (const SumLanes width : { SumLanes::four, SumLanes::widest })
            for (const int wanted : { std::numeric_limits<int>::max(), 257, 1 + (int) (rng() % 300), 0 })
                for (size_t o = 0; o < std::size (orders); ++o)
                {
                    const size_t kept = (size_t) std::clamp (wanted, 0, total);
                    const std::vector<int> firstStarts (allStarts.begin(), allStarts.begin() + (std::ptrdiff_t) kept);
                    const std::vector<int> firstPeaks (allPeaks.begin(), allPeaks.begin() + (std::ptrdiff_t) kept);
                    scan.Start (v.data(), count, wanted);
                    std::vector<int> starts, peaks;
                    for (const int bin : orders[o])
                    {
                        scan.ScanThrough (bin, starts, peaks, width);
                        const auto where = [&] {
                            return ::testing::Message() << "spectrum " << s << ", order " << o << ", bin " << bin << ", "
                                                        << wanted << " wanted, width " << (int) width;
                        };
                        ASSERT_EQ (starts.size(), peaks.size()) << where();
                        ASSERT_LE (starts.size(), kept) << where();
                        ASSERT_TRUE (std::equal (starts.begin(), starts.end(), firstStarts.begin())) << where();
                        ASSERT_TRUE (std::equal (peaks.begin(), peaks.end(), firstPeaks.begin())) << where();
                        const auto upToBin = std::upper_bound (firstStarts.begin(), firstStarts.end(), bin) - firstStarts.begin();
                        ASSERT_GE ((std::ptrdiff_t) starts.size(), upToBin) << where();
                    }
                    scan.ScanThrough (count, starts, peaks, width);
                    EXPECT_TRUE (scan.Finished());
                    ASSERT_EQ (starts, firstStarts) << "spectrum " << s << ", order " << o;
                    ASSERT_EQ (peaks, firstPeaks) << "spectrum " << s << ", order " << o;
                }
    }
}

// The alternating sum has the bits of the one added value by value, where four sums side by side are exact and
// where they would not be: values whose magnitudes span more than the double's digits, denormals, signed
// zeros, infinities, not-a-numbers, and counts that are no multiple of four.
TEST (SignalHelpers, AlternatingSumIsTheSumValueByValue)
{
    const auto plain = [] (const std::vector<float>& v) {
        double sum = 0.0;
        for (size_t i = 0; i < v.size(); ++i)
            sum += i % 2 == 0 ? (double) v[i] : -(double) v[i];
        return sum;
    };
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    std::vector<float> audio (4096), spread (1019), quiet (2043);
    for (auto& x : audio)
        x = d (rng);
    for (size_t i = 0; i < spread.size(); ++i) // the smallest value's last bit far below the largest sums
        spread[i] = d (rng) * std::ldexp (1.0f, -(int) (i % 60));
    for (auto& x : quiet)
        x = d (rng) * 1e-40f;
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> cases[] = {
        {},
        { 3.0f },
        { -0.0f, -0.0f, -0.0f },
        { 0.0f, -0.0f, 0.0f, -0.0f, 0.0f },
        { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f },
        { 1e30f, 1.0f, -1e30f, 3.0f, 1e-30f, 5.0f },
        { 1.0f, std::ldexp (1.0f, -60), 0.0f, 0.0f, 1.0f, 0.0f, std::ldexp (1.0f, -60), 3.0f },
        // 1 - v rounds (v's last bit is 2^-55), so adding -1 then leaves the rounded v, not v.
        { 1.0f, std::ldexp (1.0f + std::ldexp (1.0f, -23), -32), -1.0f },
        { 0.0f, 1.0f, 0.0f, std::ldexp (1.0f + std::ldexp (1.0f, -23), -32), 0.0f, -1.0f },
        { FLT_MAX, -FLT_MAX, FLT_MAX, FLT_MAX },
        { 1e-45f, 2e-45f, 1e-45f, 5e-45f, 1e-38f },
        { 1.0f, inf, 2.0f, 3.0f },
        { inf, 1.0f, inf, 3.0f },
        { 1.0f, 2.0f, nan, 3.0f, 4.0f },
        audio,
        spread,
        quiet,
    };
    // The sum in order and the lanes' estimate apart: against 1 the 63 values of 2^-54 after it are lost one by
    // one in order, while the lanes keep seven eighths of them.
    std::vector<float> lost { 1.0f };
    for (int i = 1; i < 64; ++i)
        lost.push_back (i % 2 == 0 ? 0x1p-54f : -0x1p-54f);
    // A finite spread holds the sum (a sum that is not finite has none); a spread of 0 is the sum itself.
    const auto expectWithin = [&plain] (const std::vector<float>& v) {
        const double expected = plain (v);
        const AlternatingSumSpan span = AlternatingSumWithin (v.data(), (int) v.size());
        // Eight values a step where the processor has AVX, four otherwise: the same lanes, the same sums.
        const AlternatingSumSpan four = AlternatingSumWithin (v.data(), (int) v.size(), SumLanes::four);
        EXPECT_EQ (std::bit_cast<uint64_t> (span.estimate), std::bit_cast<uint64_t> (four.estimate)) << v.size() << " values";
        EXPECT_EQ (std::bit_cast<uint64_t> (span.spread), std::bit_cast<uint64_t> (four.spread)) << v.size() << " values";
        if (span.spread == 0.0)
        {
            EXPECT_EQ (std::bit_cast<uint64_t> (span.estimate), std::bit_cast<uint64_t> (expected)) << v.size() << " values";
        }
        else if (std::isfinite (span.spread) && std::isfinite (span.estimate))
        {
            EXPECT_LE (std::fabs (expected - span.estimate), span.spread) << v.size() << " values: " << expected;
        }
    };
    ASSERT_NE (AlternatingSumWithin (lost.data(), 64).estimate, plain (lost));
    expectWithin (lost);
    for (const auto& c : cases)
    {
        const double expected = plain (c), got = AlternatingSum (c.data(), (int) c.size());
        EXPECT_EQ (std::bit_cast<uint64_t> (got), std::bit_cast<uint64_t> (expected))
            << c.size() << " values: " << got << " against " << expected;
        expectWithin (c);
        // The short cases again at every offset of a longer list of such values, so that their zeros, extremes
        // and not-a-numbers pass through each of the eight sums.
        if (c.empty() || c.size() > 16)
            continue;
        for (size_t offset = 0; offset < 8; ++offset)
        {
            std::vector<float> longer (offset, 0.5f);
            while (longer.size() < 40)
                longer.insert (longer.end(), c.begin(), c.end());
            const double expectedLonger = plain (longer), gotLonger = AlternatingSum (longer.data(), (int) longer.size());
            // A not-a-number subtracted keeps its sign or loses it as the compiler takes it, as a sum or a difference.
            if (std::isnan (expectedLonger) && std::isnan (gotLonger))
                continue;
            EXPECT_EQ (std::bit_cast<uint64_t> (gotLonger), std::bit_cast<uint64_t> (expectedLonger))
                << c.size() << " values repeated from " << offset << ": " << gotLonger << " against " << expectedLonger;
        }
    }
    // Every count up to 67 of the audio, and of a sum that rounds within its first values.
    std::vector<float> rounding = { 1.0f, std::ldexp (1.0f, -55), std::ldexp (1.0f, -55) };
    rounding.insert (rounding.end(), audio.begin(), audio.begin() + 64);
    for (int count = 0; count <= 67; ++count)
    {
        const std::vector<float> a (audio.begin(), audio.begin() + count), r (rounding.begin(), rounding.begin() + count);
        ASSERT_EQ (std::bit_cast<uint64_t> (AlternatingSum (a.data(), count)), std::bit_cast<uint64_t> (plain (a))) << count;
        ASSERT_EQ (std::bit_cast<uint64_t> (AlternatingSum (r.data(), count)), std::bit_cast<uint64_t> (plain (r))) << count;
        expectWithin (r);
    }
}

// The region map written several bins at a time is the one written bin by bin, whatever the map held before:
// regions of one bin, empty ones (peaks sharing a start), regions longer than eight bins, a first region from
// bin 0 or later, a last region ending at the count or short of it (peaks dropped past a cap), and counts that
// are no multiple of four.
TEST (SignalHelpers, RegionMapIsTheBinByBinMap)
{
    struct Case
    {
        std::vector<int> starts, ends;
        int count;
    };
    const Case cases[] = {
        { {}, {}, 10 },
        { { 0 }, { 10 }, 10 },
        { { 3 }, { 11 }, 11 },
        { { 2, 3, 4, 5, 9 }, { 3, 4, 5, 9, 13 }, 13 },
        { { 1, 4, 4, 4, 6 }, { 4, 4, 4, 6, 7 }, 7 },
        { { 0, 5, 6 }, { 5, 6, 8 }, 14 },
        { { 4, 9, 10 }, { 9, 10, 11 }, 11 },
        { { 0, 1 }, { 1, 2 }, 2 },
        { { 2, 31, 33, 40 }, { 31, 33, 40, 49 }, 50 },
        { { 0, 9, 17, 26 }, { 9, 17, 26, 35 }, 37 },
    };
    for (const auto& c : cases)
    {
        std::vector<int32_t> expected ((size_t) c.count + 4, -7), map ((size_t) c.count + 4, -7);
        std::fill (expected.begin(), expected.begin() + c.count, 0);
        for (size_t r = 0; r < c.starts.size(); ++r)
            std::fill (expected.begin() + c.starts[r], expected.begin() + c.ends[r], (int32_t) r);
        for (size_t i = 0; i < (size_t) c.count; ++i)
            map[i] = (int32_t) (1000 + i);
        FillRegionMap (c.starts.data(), c.ends.data(), (int) c.starts.size(), map.data(), c.count);
        EXPECT_EQ (map, expected) << c.starts.size() << " regions over " << c.count << " bins";
        // The same layout of values: region r's own, another outside the regions.
        std::vector<float> values ((size_t) c.count + 4, -7.0f), expectedValues ((size_t) c.count + 4, -7.0f);
        std::vector<float> regionValues;
        for (size_t r = 0; r < c.starts.size(); ++r)
            regionValues.push_back (0.25f + (float) r);
        for (size_t i = 0; i < (size_t) c.count; ++i)
        {
            values[i] = 1000.0f + (float) i;
            expectedValues[i] = c.starts.empty() || (int) i < c.starts.front() || (int) i >= c.ends.back()
                                    ? 1.5f
                                    : regionValues[(size_t) expected[i]];
        }
        FillRegionValues (c.starts.data(), c.ends.data(), (int) c.starts.size(), regionValues.data(), 1.5f, values.data(),
                          c.count);
        EXPECT_EQ (values, expectedValues) << c.starts.size() << " regions of values over " << c.count << " bins";
        // The map and two value lists in one pass: each array as filled alone (the second list with -0 outside).
        std::vector<float> second ((size_t) c.count + 4, -7.0f), otherValues;
        for (size_t r = 0; r < c.starts.size(); ++r)
            otherValues.push_back (r % 2 == 0 ? 1.0f : 0.0f);
        FillRegionValues (c.starts.data(), c.ends.data(), (int) c.starts.size(), otherValues.data(), -0.0f, second.data(),
                          c.count);
        std::vector<int32_t> jointMap ((size_t) c.count + 4, -7);
        std::vector<float> jointFirst ((size_t) c.count + 4, -7.0f), jointSecond ((size_t) c.count + 4, -7.0f);
        for (size_t i = 0; i < (size_t) c.count; ++i)
        {
            jointMap[i] = (int32_t) (1000 + i);
            jointFirst[i] = jointSecond[i] = 1000.0f + (float) i;
        }
        FillRegionMapAndValues (c.starts.data(), c.ends.data(), (int) c.starts.size(), jointMap.data(), regionValues.data(),
                                1.5f, jointFirst.data(), otherValues.data(), -0.0f, jointSecond.data(), c.count);
        EXPECT_EQ (jointMap, expected) << c.starts.size() << " regions over " << c.count << " bins, in one pass";
        EXPECT_EQ (jointFirst, expectedValues) << c.starts.size() << " regions over " << c.count << " bins, in one pass";
        for (size_t i = 0; i < second.size(); ++i)
            EXPECT_EQ (std::bit_cast<uint32_t> (jointSecond[i]), std::bit_cast<uint32_t> (second[i]))
                << c.starts.size() << " regions over " << c.count << " bins, in one pass, bin " << i;
    }
    // Every layout of regions over twelve bins: each bin boundary is a region start or not.
    for (int layout = 0; layout < (1 << 12); ++layout)
    {
        std::vector<int> starts, ends;
        for (int b = 0; b < 12; ++b)
            if ((layout >> b & 1) != 0)
                starts.push_back (b);
        for (size_t r = 0; r < starts.size(); ++r)
            ends.push_back (r + 1 < starts.size() ? starts[r + 1] : 12 - layout % 3);
        if (! ends.empty() && ends.back() < starts.back())
            continue;
        std::vector<int32_t> expected (16, -7), map (16, 99);
        std::fill (expected.begin(), expected.begin() + 12, 0);
        for (size_t r = 0; r < starts.size(); ++r)
            std::fill (expected.begin() + starts[r], expected.begin() + ends[r], (int32_t) r);
        std::fill (map.begin() + 12, map.end(), -7);
        FillRegionMap (starts.data(), ends.data(), (int) starts.size(), map.data(), 12);
        ASSERT_EQ (map, expected) << "layout " << layout;
        std::vector<float> regionValues, first (16, -7.0f), second (16, -7.0f);
        for (size_t r = 0; r < starts.size(); ++r)
            regionValues.push_back ((float) r + 0.5f);
        std::vector<float> expectedValues (16, -7.0f);
        for (size_t b = 0; b < 12; ++b)
            expectedValues[b] = starts.empty() || (int) b < starts.front() || (int) b >= ends.back() ? 2.0f : regionValues[(size_t) expected[b]];
        std::fill (map.begin(), map.begin() + 12, 99);
        FillRegionMapAndValues (starts.data(), ends.data(), (int) starts.size(), map.data(), regionValues.data(), 2.0f,
                                first.data(), regionValues.data(), 2.0f, second.data(), 12);
        ASSERT_EQ (map, expected) << "layout " << layout << ", in one pass";
        ASSERT_EQ (first, expectedValues) << "layout " << layout << ", in one pass";
        ASSERT_EQ (second, expectedValues) << "layout " << layout << ", in one pass";
    }
}

TEST (SignalHelpers, LocalMaximaAndPeakPicking)
{
    const float v[] = { 0, 1, 0, 5, 0, 2, 0, 4, 0, 0 };
    std::vector<std::pair<int, float>> all, stronger;
    FindLocalMaxima (v, 10, all, false);
    FindLocalMaxima (v, 10, stronger, true);
    EXPECT_EQ (all.size(), 4u);
    ASSERT_EQ (stronger.size(), 2u);
    EXPECT_EQ (stronger[0].first, 3);
    EXPECT_EQ (stronger[1].first, 7);

    // A symmetric peak sits on its bin; a lopsided one moves towards the stronger neighbour.
    const float p[] = { 0, 0, 0, 1, 4, 1, 0, 0, 2, 4, 3, 0, 0, 0 };
    std::vector<float> positions;
    EXPECT_EQ (PickPeaks (p, 14, positions, 0.5f, 0.9f), 2);
    EXPECT_FLOAT_EQ (positions[0], 4.0f);
    EXPECT_GT (positions[1], 9.0f);
    EXPECT_LT (positions[1], 9.5f);
}

TEST (SignalHelpers, CombinatoricsAndCurves)
{
    EXPECT_EQ (Factorial (-1), 0.0);
    EXPECT_EQ (Factorial (0), 1.0);
    EXPECT_EQ (Factorial (10), 3628800.0);
    EXPECT_EQ (Factorial (20), 2432902008176640000.0);
    EXPECT_NEAR (Factorial (40) / 8.15915283247897734e47, 1.0, 1e-12);
    EXPECT_DOUBLE_EQ (BinomialCoefficient (10, 3), 120.0);
    EXPECT_DOUBLE_EQ (BernsteinBasis (3, 0, 0.0), 1.0);
    EXPECT_DOUBLE_EQ (BernsteinBasis (3, 3, 1.0), 1.0);
    const double points[] = { 0, 0, 0.5, 1, 1, 0 }; // y: 0, 1, 0
    float curve[3];
    EvaluateBezier (points, 3, 3, curve);
    EXPECT_FLOAT_EQ (curve[0], 0.0f);
    EXPECT_FLOAT_EQ (curve[1], 0.5f);
    EXPECT_FLOAT_EQ (curve[2], 0.0f);
}

} // namespace
} // namespace strumvex
