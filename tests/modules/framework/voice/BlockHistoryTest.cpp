/*
 * Checks that two faster ways of keeping the newest eight values, a moved array and a ring, give
 * exactly what a plain move for every value gives. The same blocks go through all three, with the
 * state of the fast ones carried from block to block, and the contents are compared after each
 * block.
 */
#include "modules/framework/voice/BlockHistory.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace strumvex
{
namespace
{
constexpr int kBlockHistorySize = 8;
using BlockHistoryValues = std::array<float, kBlockHistorySize>;

// The history moved on by every block, as it was before moves were skipped.
void MoveOnEveryValue (BlockHistoryValues& h, const std::vector<float>& block)
{
    // Index 0 is the oldest value and 7 the newest. Pushing 1 to 11 leaves 4 to 11. The ranges
    // overlap, hence memmove.
    for (float v : block)
    {
        std::memmove (h.data(), h.data() + 1, sizeof (float) * (kBlockHistorySize - 1));
        h[kBlockHistorySize - 1] = v;
    }
}

struct BlockHistoryCase
{
    std::string name;
    std::vector<std::vector<float>> blocks;
};

std::vector<float> RepeatedValue (float v, int n) { return std::vector<float> ((size_t) n, v); }

// Both the moved history and the ring equal a history moved on by every value.
TEST (BlockHistory, EqualsAHistoryMovedOnByEveryBlock)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Run lengths lie around eight because that is where a history becomes uniform: nine times
    // 0.25 fills it, a single 0 breaks the run, and eight more 0.25 push that 0 out.
    const std::vector<BlockHistoryCase> cases {
        { "silence", { RepeatedValue (0.0f, 3), RepeatedValue (0.0f, 8), RepeatedValue (0.0f, 1) } },
        { "a value after a long silence", { RepeatedValue (0.0f, 20), { 0.0f, 0.5f }, RepeatedValue (0.0f, 3) } },
        { "the value returns after the history filled", { RepeatedValue (0.25f, 9), { 0.0f }, RepeatedValue (0.25f, 8), { 0.0f } } },
        { "negative zero is not zero", { RepeatedValue (0.0f, 9), { -0.0f }, RepeatedValue (0.0f, 9), RepeatedValue (-0.0f, 2) } },
        { "a steady not-a-number", { RepeatedValue (nan, 9), RepeatedValue (nan, 4), { 1.0f } } },
        { "runs inside one block", { RepeatedValue (0.0f, 8), { 0.0f, 1.0f, 1.0f, 1.0f }, RepeatedValue (1.0f, 5), { 1.0f, 2.0f } } },
        { "blocks one short of the history", { RepeatedValue (0.0f, 7), { 3.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f }, RepeatedValue (0.0f, 7) } },
        { "a block longer than the history", { { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, RepeatedValue (11.0f, 20), { 12.0f } } },
        { "empty blocks", { {}, { 4.0f }, {}, RepeatedValue (4.0f, 8), {} } },
    };
    for (const auto& c : cases)
    {
        BlockHistoryValues pushed {}, moved {};
        // Twice the history's length lets the window be read in one piece from any start: 7 + 7 =
        // 14 is still inside 16.
        std::array<float, 2 * kBlockHistorySize> ring {};
        // Both steady counts begin at the full length, matching arrays that start as eight equal
        // zeros.
        int steady = kBlockHistorySize, ringSteady = kBlockHistorySize, ringStart = 0;
        for (size_t b = 0; b < c.blocks.size(); ++b)
        {
            const auto& block = c.blocks[b];
            PushBlockHistory (pushed.data(), kBlockHistorySize, block.data(), (int) block.size(), steady);
            PushBlockRing (ring.data(), kBlockHistorySize, ringStart, block.data(), (int) block.size(), ringSteady);
            MoveOnEveryValue (moved, block);
            ASSERT_GE (ringStart, 0) << c.name;
            ASSERT_LT (ringStart, kBlockHistorySize) << c.name;
            for (int i = 0; i < kBlockHistorySize; ++i)
            {
                // Bits are compared because a NaN never equals itself and -0.0 equals 0.0, which
                // would hide a skipped move.
                const uint32_t expected = std::bit_cast<uint32_t> (moved[(size_t) i]);
                ASSERT_EQ (std::bit_cast<uint32_t> (pushed[(size_t) i]), expected) << c.name << ", block " << b << ", value " << i;
                ASSERT_EQ (std::bit_cast<uint32_t> (ring[(size_t) (ringStart + i)]), expected)
                    << c.name << ", ring, block " << b << ", value " << i;
            }
        }
    }
}
} // namespace
} // namespace strumvex
