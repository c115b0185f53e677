#include "recognition/PeakDecayEnvelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace strumvex
{
namespace
{
TEST (PeakDecayEnvelope, HoldsRisesAndDecaysToBothSides)
{
    const float nan = std::nanf ("");
    struct Case
    {
        std::vector<float> in;
        float decay;
        std::vector<float> out;
    } cases[] = {
        { { 0, 0, 1, 0, 0 }, 0.5f, { 0.25f, 0.5f, 1, 0.5f, 0.25f } },
        { { 0, 2, 1, 3 }, 0.5f, { 1, 2, 1, 3 } },
        { { 3, 3, 3, 3 }, 0.5f, { 0, 0, 0, 0 } },
        // Rising: the forward pass alone decides, out[0] stays 0.
        { { 1, 2, 3, 4 }, 0.5f, { 0, 2, 3, 4 } },
        { { 5 }, 0.5f, { 0 } },
        // A not-a-number value is no rise, nor is a value beside one; the decayed value passes over it.
        { { 0, 4, nan, 0 }, 0.5f, { 0, 4, 2, 1 } },
    };
    for (const auto& c : cases)
    {
        std::vector<float> out (c.in.size(), -9.0f);
        PeakDecayEnvelope (c.in.data(), out.data(), (int32_t) c.in.size(), c.decay);
        EXPECT_EQ (out, c.out) << ::testing::PrintToString (c.in);
    }
}

TEST (PeakDecayEnvelope, EmptyInputWritesNothing)
{
    float in[1] = { 1.0f }, out[1] = { -9.0f };
    PeakDecayEnvelope (in, out, 0, 0.95f);
    EXPECT_EQ (out[0], -9.0f);
}
} // namespace
} // namespace strumvex
