/*
 * Sends an impulse through the delay line and compares every output sample with the echoes its
 * settings imply, then checks which settings are refused. Setters that can refuse return null on
 * success and a message otherwise, and a refusal leaves the old value in force.
 */
#include "dsp/FixedDelayLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace strumvex
{
namespace
{
// The line's answer to an impulse of n samples.
std::vector<float> Impulse (FixedDelayLine& line, int n)
{
    std::vector<float> x ((size_t) n, 0.0f), y ((size_t) n, 0.0f);
    x[0] = 1.0f;
    // Two calls, so the ring's position carries over between blocks.
    line.Process (x.data(), y.data(), n / 2);
    // Subtracting n / 2 from n covers an odd length as well.
    line.Process (x.data() + n / 2, y.data() + n / 2, n - n / 2);
    return y;
}
} // namespace

TEST (FixedDelayLine, FeedbackRepeatsAndFeedforwardAddsOneTap)
{
    struct Case
    {
        float blend, feedback, feedforward;
        float at0, atD, at2D;
    };
    // The values follow at0 = blend, atD = blend * feedback + feedforward, and at2D = feedback *
    // atD. The last row gives 0, 0 * 0.5 + 1 = 1, and 0.5.
    const Case cases[] = {
        { 1.0f, 0.25f, 0.0f, 1.0f, 0.25f, 0.0625f },
        { 1.0f, 0.0f, 0.5f, 1.0f, 0.5f, 0.0f },
        { 0.0f, 0.5f, 1.0f, 0.0f, 1.0f, 0.5f },
    };
    for (const auto& c : cases)
    {
        FixedDelayLine line (110);
        ASSERT_EQ (line.SetDelay (37), nullptr);
        ASSERT_EQ (line.SetFeedback (c.feedback), nullptr);
        line.SetBlend (c.blend);
        line.SetFeedforward (c.feedforward);
        // The calls meet at sample 50, so the echo at 74 depends on what the first call stored.
        const auto y = Impulse (line, 100);
        for (int i = 0; i < 100; ++i)
        {
            // clang-format off
            const float expected = i == 0 ? c.at0 : i == 37 ? c.atD : i == 74 ? c.at2D : 0.0f;
            // clang-format on
            ASSERT_FLOAT_EQ (y[(size_t) i], expected) << "blend " << c.blend << " sample " << i;
        }
    }
}

TEST (FixedDelayLine, RefusedSettingsKeepTheOldOnes)
{
    FixedDelayLine line (100);
    ASSERT_EQ (line.SetDelay (20), nullptr);
    ASSERT_EQ (line.SetFeedback (0.5f), nullptr);
    EXPECT_STREQ (line.SetDelay (0), "Delay must be strictly positive");
    EXPECT_STREQ (line.SetDelay (100), "Delay must be less than delay line size");
    EXPECT_EQ (line.GetDelay(), 20);
    EXPECT_STREQ (line.SetFeedback (-1.0f), "Feedback must be between -1 and 1 to avoid divergence");
    // Not-a-number fails every comparison, so a test for values outside the range alone would let
    // it through.
    EXPECT_STREQ (line.SetFeedback (std::nanf ("")), "Feedback must be between -1 and 1 to avoid divergence");
    EXPECT_EQ (line.GetFeedback(), 0.5f);
    EXPECT_EQ (line.SetDelay (99), nullptr);
}
} // namespace strumvex
