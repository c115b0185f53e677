/*
 * Checks a two-to-one resampler whose eight coefficients split into two chains, the even-indexed
 * ones and the odd-indexed ones. Designed values are compared with reference numbers, and
 * impulses, constants and alternating signals then show what the chains do to samples in both
 * directions. A filter keeps history between calls, so the tests take new ones from one helper,
 * and the last two tests check that history itself.
 */
#include "app/HalfbandResampler.h"
#include <gtest/gtest.h>
#include <cmath>
#include <vector>

namespace strumvex
{
namespace
{
HalfbandResampler designed()
{
    HalfbandResampler r;
    r.DesignCoefficients (8, 0.01);
    return r;
}
} // namespace

TEST (HalfbandResampler, DesignsTheEightAllPassCoefficients)
{
    const double expected[8] = { 0.07711507983241622, 0.2659685265210946, 0.4820706250610472,
                                 0.6651041532634957, 0.7968204713315797, 0.8841015085506159,
                                 0.9412514277740471, 0.9820054141886075 };
    const auto r = designed();
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_NEAR (r.GetDesignCoefficients()[(size_t) i], expected[i], 1e-12) << "coefficient " << i;
        // The float copy must equal the rounded reference exactly, while the double above may
        // differ by 1e-12.
        EXPECT_EQ (r.GetCoefficients()[(size_t) i], (float) expected[i]) << "coefficient " << i;
    }
}

TEST (HalfbandResampler, ImpulseResponsesStartWithTheChainProducts)
{
    auto down = designed();
    const auto& c = down.GetCoefficients();
    std::vector<float> in (16, 0.0f), out (8, -1.0f);
    in[0] = 1.0f;
    down.Downsample (out.data(), in.data(), 8);
    // With no history and in[1] zero, only the odd chain reaches the first output: 0.5 * 0.1536 =
    // 0.0768.
    EXPECT_NEAR (out[0], 0.5 * c[1] * c[3] * c[5] * c[7], 1e-7);
    EXPECT_NEAR (out[0], 0.0768, 1e-4);
    EXPECT_NEAR (out[1], 0.3544, 1e-4);
    EXPECT_NEAR (out[2], 0.1862, 1e-4);

    auto up = designed();
    std::vector<float> impulse (4, 0.0f), twice (8, -1.0f);
    impulse[0] = 1.0f;
    up.Upsample (twice.data(), impulse.data(), 4);
    // One input sample gives two outputs, the even chain first. Nothing is halved here, so
    // twice[1] is double the 0.0768 above.
    EXPECT_NEAR (twice[0], c[0] * c[2] * c[4] * c[6], 1e-7);
    EXPECT_NEAR (twice[1], c[1] * c[3] * c[5] * c[7], 1e-7);
    EXPECT_NEAR (twice[0], 0.0279, 1e-4);
    EXPECT_NEAR (twice[1], 0.1536, 1e-4);
}

TEST (HalfbandResampler, PassesDirectCurrentAndRemovesHalfTheInputRate)
{
    constexpr int n = 2000;
    auto down = designed();
    std::vector<float> constant (2 * n, 0.7f), out (n);
    down.Downsample (out.data(), constant.data(), n);
    // The count is in output samples, so 4000 inputs give 2000 outputs. Only the last is checked,
    // after the start-up transient has died away.
    EXPECT_NEAR (out.back(), 0.7f, 1e-5);

    auto up = designed();
    std::vector<float> twice (2 * n);
    up.Upsample (twice.data(), constant.data(), n);
    EXPECT_NEAR (twice[2 * n - 2], 0.7f, 1e-5);
    EXPECT_NEAR (twice[2 * n - 1], 0.7f, 1e-5);

    auto nyquist = designed();
    std::vector<float> alternating (2 * n);
    // Merely dropping every second sample would turn this signal into a constant 1, so an output
    // near 0 shows the filtering.
    for (int i = 0; i < 2 * n; ++i)
        alternating[(size_t) i] = (i % 2) == 0 ? 1.0f : -1.0f;
    nyquist.Downsample (out.data(), alternating.data(), n);
    EXPECT_NEAR (out.back(), 0.0f, 1e-5);
}

TEST (HalfbandResampler, ZeroCountLeavesOutputAndStateAlone)
{
    auto r = designed();
    float in[2] = { 1.0f, 0.0f }, out[1] = { 42.0f };
    r.Downsample (out, in, 0);
    EXPECT_EQ (out[0], 42.0f);

    // A fresh filter and one that processed nothing give the same response.
    auto fresh = designed();
    float a[1], b[1];
    r.Downsample (a, in, 1);
    fresh.Downsample (b, in, 1);
    EXPECT_EQ (a[0], b[0]);
}

TEST (HalfbandResampler, StateRunsOnAcrossBlocks)
{
    auto whole = designed(), split = designed();
    std::vector<float> in (64), a (32), b (32);
    for (int i = 0; i < 64; ++i)
        in[(size_t) i] = std::sin (0.3f * (float) i);
    whole.Downsample (a.data(), in.data(), 32);
    // Ten outputs use up twenty inputs, hence the offsets 10 and 20 in the next call. The
    // comparison is exact, without tolerance.
    split.Downsample (b.data(), in.data(), 10);
    split.Downsample (b.data() + 10, in.data() + 20, 22);
    EXPECT_EQ (a, b);
}
} // namespace strumvex
