#include "recognition/StableSort.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>

#include <utility>
#include <vector>

namespace strumvex
{
namespace
{
TEST (StableSort, SortsAndKeepsTheOrderOfEqualKeys)
{
    using Entry = std::pair<float, int>;
    struct Case
    {
        std::vector<Entry> in, out;
    } cases[] = {
        { {}, {} },
        { { { 1, 0 } }, { { 1, 0 } } },
        { { { 1, 0 }, { 3, 1 }, { 1, 2 }, { 3, 3 }, { 2, 4 } }, { { 3, 1 }, { 3, 3 }, { 2, 4 }, { 1, 0 }, { 1, 2 } } },
        { { { 5, 0 }, { 5, 1 }, { 5, 2 } }, { { 5, 0 }, { 5, 1 }, { 5, 2 } } },
    };
    for (auto c : cases)
    {
        StableSortSmall (c.in.data(), c.in.data() + c.in.size(),
                         [] (const Entry& x, const Entry& y) { return x.first > y.first; });
        EXPECT_EQ (c.in, c.out);
    }
}
// The ranked sort against the insertion sort it replaces: the same entries in the same places, the scores'
// bits included (a negative zero stays where it was among zeros).
TEST (StableSort, ScoreOrderMatchesTheInsertionSort)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<std::vector<float>> cases = {
        {},
        { 2.0f },
        { nan },
        { 1.0f, 3.0f, 1.0f, 3.0f, 2.0f },
        { 0.0f, -0.0f, 0.0f, -0.0f },
        { -inf, inf, 0.0f, -1.0f, inf },
        { 1.0f, 2.0f, nan, 3.0f, 4.0f, 0.5f },
        { nan, 3.0f, 1.0f, nan, 2.0f, 2.0f },
        { 4.0f, 1.0f, 4.0f, nan },
        { -inf, -inf, 1.0f, -inf, -0.0f, 0.0f, -inf },
        { 3.0f, -inf, 3.0f, 3.0f, 3.0f, -inf, 2.0f, 3.0f, 3.0f },
    };
    std::mt19937 random (7);
    // Lists of every length to 64 (some filled with minus infinity, as short lists are padded).
    for (int variant = 0; variant < 3; ++variant)
        for (int length : { 64, 63, 61, 38, 13 })
        {
            std::vector<float> scores ((size_t) length);
            for (auto& s : scores)
                s = (float) (int) (random() % 9) - 2.0f; // many ties, some below zero
            if (variant == 1)
                for (size_t i = 0; i < scores.size(); i += 3)
                    scores[i] = -inf;
            if (variant == 2)
                scores[(size_t) length / 2] = nan;
            cases.push_back (scores);
        }

    using Entry = std::pair<float, int32_t>;
    for (const auto& scores : cases)
    {
        std::vector<Entry> plain, ranked;
        for (size_t i = 0; i < scores.size(); ++i)
            plain.emplace_back (scores[i], (int32_t) i);
        const std::vector<Entry> unsorted = plain;
        StableSortSmall (plain.data(), plain.data() + plain.size(),
                         [] (const Entry& x, const Entry& y) { return x.first > y.first; });
        // Both widths of the counting: four scores a comparison, and eight where the processor has AVX2.
        for (const SumLanes width : { SumLanes::four, SumLanes::widest })
        {
            ranked = unsorted;
            SortByScoreDescending (ranked.data(), (int) ranked.size(), width);
            ASSERT_EQ (plain.size(), ranked.size());
            for (size_t i = 0; i < plain.size(); ++i)
            {
                EXPECT_EQ (plain[i].second, ranked[i].second)
                    << "case of " << scores.size() << ", place " << i << (width == SumLanes::four ? ", four" : ", widest");
                EXPECT_EQ (std::bit_cast<uint32_t> (plain[i].first), std::bit_cast<uint32_t> (ranked[i].first));
            }
        }
    }
}

} // namespace
} // namespace strumvex
