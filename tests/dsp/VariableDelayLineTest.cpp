/*
 * Runs a delay line sample by sample against a reference computed from the input history. Whole
 * delays must return the exact past sample, fractional ones follow a recursion on the previous
 * output, and delays outside the room are held at its ends.
 */
#include "dsp/VariableDelayLine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace strumvex
{
TEST (VariableDelayLine, WholeDelaysReadTheSampleThatFarBack)
{
    // 99 is the longest delay in a room of 100, and 300 samples run well past the room's length.
    for (const int k : { 0, 1, 12, 99 })
    {
        VariableDelayLine line (100);
        for (int i = 0; i < 300; ++i)
        {
            const auto x = (float) (i % 17) - 8.0f;
            const float y = line.Process (x, (float) k);
            // Until k samples have gone in, the line must return silence.
            const float expected = i >= k ? (float) ((i - k) % 17) - 8.0f : 0.0f;
            ASSERT_FLOAT_EQ (y, expected) << "delay " << k << " sample " << i;
        }
    }
}

TEST (VariableDelayLine, FractionalDelayFollowsTheAllpassRecursion)
{
    VariableDelayLine line (64);
    float history[400] {};
    float a = 0.0f;
    for (int i = 0; i < 400; ++i)
    {
        const auto x = (float) std::sin (0.07 * i);
        history[i] = x;
        const float e = 10.0f + 5.0f * (float) std::sin (0.01 * i);
        const int k = (int) e;
        const float f = e - (float) k;
        const float newer = i - k >= 0 ? history[i - k] : 0.0f;
        const float older = i - k - 1 >= 0 ? history[i - k - 1] : 0.0f;
        // The a on the right is the previous output. With a steady whole delay f is 0 and a
        // already equals older, so the result is newer.
        a = older + (1.0f - f) * (newer - a);
        ASSERT_NEAR (line.Process (x, e), a, 1e-6f) << i;
    }
}

TEST (VariableDelayLine, DelaysOutsideTheRoomAreHeldAtItsEdges)
{
    // A delay past the room reads the oldest sample it holds, a negative one the newest.
    VariableDelayLine held (8), edge (8);
    for (int i = 0; i < 40; ++i)
    {
        const auto x = (float) (i % 5);
        ASSERT_FLOAT_EQ (held.Process (x, 1e9f), edge.Process (x, 7.0f)) << i;
    }
    VariableDelayLine below (8), zero (8);
    for (int i = 0; i < 40; ++i)
    {
        const auto x = (float) (i % 5);
        // Negative and NaN delays alternate here, and both must act as a delay of 0.
        ASSERT_FLOAT_EQ (below.Process (x, i % 3 == 0 ? -5.0f : std::nanf ("")), zero.Process (x, 0.0f)) << i;
    }
}
} // namespace strumvex
