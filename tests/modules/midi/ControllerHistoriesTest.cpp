#include "modules/midi/ControllerHistories.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace strumvex
{
namespace
{
constexpr int kControllerBlocks = ControllerHistories::kHistory;

// Both histories of one controller moved on by every block, as they were before moves were skipped.
struct MovedEveryBlock
{
    std::array<float, kControllerBlocks> plain {}, latched {};

    void Push (float value)
    {
        std::memmove (plain.data(), plain.data() + 1, sizeof (float) * (kControllerBlocks - 1));
        plain[kControllerBlocks - 1] = value;
        std::memmove (latched.data(), latched.data() + 1, sizeof (float) * (kControllerBlocks - 1));
        if (plain[kControllerBlocks - 1] > 0.5f && plain[kControllerBlocks - 2] <= 0.5f)
            latched[kControllerBlocks - 1] = latched[kControllerBlocks - 2] >= 0.5f ? 0.0f : 1.0f;
    }
};

// Controller 1 is pressed after a long rest, held past a whole history and pressed again; controller 2
// rests at a middle value, jumps and comes back; controller 3 is pressed on every other block.
float ScriptedValue (int controller, int block)
{
    switch (controller)
    {
        case 1: return (block >= 70 && block < 150) || (block >= 230 && block < 232) ? 1.0f : 0.0f;
        case 2: return block >= 100 && block < 101 ? 0.9f : 0.4f;
        case 3: return block % 2 == 1 && block < 40 ? 1.0f : 0.0f;
        default: return 0.0f;
    }
}

TEST (ControllerHistories, EqualHistoriesMovedOnByEveryBlock)
{
    ControllerHistories histories;
    std::array<MovedEveryBlock, 4> moved {};
    for (int block = 0; block < 300; ++block)
    {
        ControllerHistories::Values values {};
        for (int c = 0; c < 4; ++c)
            values[(size_t) c] = ScriptedValue (c, block);
        histories.Push (values);
        ControllerHistories::Values newest {};
        histories.Newest (newest);
        ASSERT_EQ (newest, values) << "block " << block;
        for (int c = 0; c < 4; ++c)
        {
            moved[(size_t) c].Push (values[(size_t) c]);
            for (int i = 0; i < kControllerBlocks; ++i)
            {
                ASSERT_EQ (histories.Plain (c)[i], moved[(size_t) c].plain[(size_t) i]) << "controller " << c << ", block " << block << ", value " << i;
                ASSERT_EQ (histories.Latched (c)[i], moved[(size_t) c].latched[(size_t) i]) << "controller " << c << ", block " << block << ", value " << i;
            }
        }
    }
}
} // namespace
} // namespace strumvex
