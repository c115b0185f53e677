#include "recognition/StableSort.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace strumvex
{
namespace
{
TEST(StableSort, SortsAndKeepsTheOrderOfEqualKeys)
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
        StableSortSmall(c.in.data(), c.in.data() + c.in.size(),
                        [](const Entry& x, const Entry& y) { return x.first > y.first; });
        EXPECT_EQ(c.in, c.out);
    }
}
} // namespace
} // namespace strumvex
