#include "recognition/PeakDecayEnvelope.h"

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

// The envelope worked out several points at a time is the rule taken point by point, to the bit: every length
// up to 41 (whole fours and tails either way), ties, zeros of either sign, infinities and not-a-numbers, and
// decays that turn an infinity into a not-a-number or are one.
TEST (PeakDecayEnvelope, IsTheRulePointByPointBitForBit)
{
    const auto plain = [] (const std::vector<float>& in, float decay) {
        const int n = (int) in.size();
        std::vector<float> out (in.size(), 0.0f);
        float a = 0.0f;
        for (int i = 1; i < n; ++i)
        {
            const float p = in[(size_t) i - 1] < in[(size_t) i] ? in[(size_t) i] : 0.0f;
            a = p > a * decay ? p : a * decay;
            out[(size_t) i] = a;
        }
        float b = 0.0f;
        for (int j = n - 2; j >= 0; --j)
        {
            const float q = in[(size_t) j + 1] < in[(size_t) j] ? in[(size_t) j] : 0.0f;
            b = q > b * decay ? q : b * decay;
            out[(size_t) j] = out[(size_t) j] > b ? out[(size_t) j] : b;
        }
        return out;
    };
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float odd[] = { 0.0f, -0.0f, 1.0f, 1.0f, inf, nan, -inf, 3.0f };
    std::mt19937 rng (13);
    for (const float decay : { 0.95f, 0.5f, 0.0f, 1.0f, -0.5f, nan })
        for (int length = 1; length <= 41; ++length)
            for (int variant = 0; variant < 3; ++variant)
            {
                std::vector<float> in ((size_t) length);
                for (auto& x : in)
                    x = variant == 0 ? (float) (rng() % 5) : variant == 1 ? (float) (rng() % 1000) * 0.01f
                                                                          : odd[rng() % 8];
                std::vector<float> out ((size_t) length, -9.0f);
                PeakDecayEnvelope (in.data(), out.data(), (int32_t) length, decay);
                const std::vector<float> expected = plain (in, decay);
                for (size_t i = 0; i < in.size(); ++i)
                    ASSERT_EQ (std::bit_cast<uint32_t> (out[i]), std::bit_cast<uint32_t> (expected[i]))
                        << "point " << i << " of " << length << ", variant " << variant << ", decay " << decay;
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
