#include "modules/effects/Convolver.h"

#include "common/SignalMeasures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace strumvex
{
namespace
{
std::vector<float> randomSignal (size_t n, unsigned seed, float scale = 1.0f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-scale, scale);
    std::vector<float> v (n);
    for (auto& x : v)
        x = d (rng);
    return v;
}

std::vector<float> runInBlocks (Convolver& c, const std::vector<float>& x, size_t block)
{
    std::vector<float> y (x.size());
    for (size_t i = 0; i < x.size(); i += block)
        c.Process (x.data() + i, y.data() + i, std::min (block, x.size() - i));
    return y;
}
} // namespace

TEST (Convolver, AgreesWithDirectConvolutionForAnyBlockLength)
{
    // 40000 samples: head, first tail and a background tail of three large partitions.
    const auto ir = randomSignal (40000, 1, 0.01f);
    const auto x = randomSignal (60000, 2);
    const auto expected = test::DirectConvolution (x, ir);
    for (size_t block : { size_t (1), size_t (127), size_t (128), size_t (4096) })
    {
        // Faster than real time, as when rendering offline: the tail thread is waited for.
        Convolver c;
        c.SetWaitsForTail (true);
        ASSERT_TRUE (c.Init (128, 8192, ir.data(), ir.size()));
        ASSERT_TRUE (c.HasBackgroundTail());
        const auto y = runInBlocks (c, x, block);
        double worst = 0.0;
        size_t worstAt = 0;
        for (size_t i = 0; i < y.size(); ++i)
            if (std::abs (y[i] - expected[i]) > worst)
            {
                worst = std::abs (y[i] - expected[i]);
                worstAt = i;
            }
        EXPECT_LT (worst, 1e-4) << "block " << block << " at sample " << worstAt;
    }
}

TEST (Convolver, WakesTheBackgroundThreadOncePerTailBlockOnlyForLongResponses)
{
    struct Case
    {
        size_t irLength;
        size_t inputLength;
        int wakes;
    };
    // Up to one tail block: head only. Up to two: the first tail runs on the caller's thread. Beyond:
    // one background block per 8192 inputs (the last one started may still be running).
    const Case cases[] = { { 8192, 40000, 0 }, { 16384, 40000, 0 }, { 16385, 8192 * 5, 5 } };
    for (const auto& c : cases)
    {
        const auto ir = randomSignal (c.irLength, 3, 0.01f);
        Convolver conv;
        conv.SetWaitsForTail (true);
        ASSERT_TRUE (conv.Init (128, 8192, ir.data(), ir.size()));
        const auto x = randomSignal (c.inputLength, 4);
        runInBlocks (conv, x, 128);
        int seen = conv.GetBackgroundBlockCount();
        for (int i = 0; i < 200 && seen < c.wakes; ++i)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
            seen = conv.GetBackgroundBlockCount();
        }
        EXPECT_EQ (seen, c.wakes) << "response of " << c.irLength;
    }
}

namespace
{
// The tail computed at once, but reported unfinished at the chosen hand-overs.
class LateTailConvolver : public TwoStageConvolver
{
public:
    explicit LateTailConvolver (std::vector<int> lateAt) : late (std::move (lateAt)) {}

protected:
    bool BackgroundProcessingFinished() override
    {
        return std::find (late.begin(), late.end(), handOver++) == late.end();
    }

private:
    std::vector<int> late;
    int handOver = 0;
};
} // namespace

TEST (Convolver, ALateTailBlockLeavesTheLongTailOutAndKeepsLaterInputAligned)
{
    // Hand-over k comes after stretch k of the input (1024 samples each). Late at k: stretch k is left
    // out of the long tail (the response from 2048 on), and stretches k+1 and k+2 play without it (the
    // block finished at k+1 belongs to k+1 and is dropped); from k+3 the tail is exact again.
    constexpr size_t stretch = 1024;
    const auto ir = randomSignal (6000, 11, 0.05f);
    const auto x = randomSignal (stretch * 12, 12);
    const std::vector<float> early (ir.begin(), ir.begin() + 2 * stretch);
    std::vector<float> longTail (ir);
    std::fill (longTail.begin(), longTail.begin() + 2 * stretch, 0.0f);
    struct Case
    {
        std::vector<int> late;
    };
    for (const auto& c : { Case { {} }, Case { { 3 } }, Case { { 3, 4 } }, Case { { 2, 7 } } })
    {
        auto kept = x;
        std::vector<bool> silent (x.size() / stretch + 1, false);
        bool behind = false;
        for (size_t k = 0; k < x.size() / stretch; ++k)
        {
            const bool late = std::find (c.late.begin(), c.late.end(), (int) k) != c.late.end();
            if (late)
                std::fill (kept.begin() + (long) (k * stretch), kept.begin() + (long) ((k + 1) * stretch), 0.0f);
            // The stretch after a late hand-over, and after the first one on time that follows.
            silent[k + 1] = late || behind;
            behind = late;
        }
        const auto a = test::DirectConvolution (x, early);
        const auto b = test::DirectConvolution (kept, longTail);
        LateTailConvolver conv (c.late);
        ASSERT_TRUE (conv.Init (128, stretch, ir.data(), ir.size()));
        std::vector<float> y (x.size());
        for (size_t i = 0; i < x.size(); i += 128)
            conv.Process (x.data() + i, y.data() + i, 128);
        EXPECT_EQ (conv.GetLateTailBlocks(), (int) c.late.size());
        double worst = 0.0;
        for (size_t i = 0; i < y.size(); ++i)
            worst = std::max (worst, std::abs ((double) y[i] - a[i] - (silent[i / stretch] ? 0.0 : b[i])));
        EXPECT_LT (worst, 1e-4) << "late at " << ::testing::PrintToString (c.late);
    }
}

TEST (Convolver, TinyResponseGivesSilenceAndZeroBlockSizeFails)
{
    std::vector<float> tiny (5000, 0.0000009f);
    Convolver c;
    ASSERT_TRUE (c.Init (128, 8192, tiny.data(), tiny.size()));
    const auto x = randomSignal (1000, 5);
    for (float v : runInBlocks (c, x, 100))
        ASSERT_EQ (v, 0.0f);

    const auto ir = randomSignal (100, 6);
    Convolver d;
    EXPECT_FALSE (d.Init (0, 8192, ir.data(), ir.size()));
    EXPECT_FALSE (d.Init (128, 0, ir.data(), ir.size()));
}

TEST (Convolver, IdleDestructionIsPrompt)
{
    // Only the destruction is timed; the bound is far above a prompt wake-up and far below the
    // timed waits a polling background thread would sit in, even on a loaded machine.
    const auto ir = randomSignal (30000, 7, 0.01f);
    auto c = std::make_unique<Convolver>();
    ASSERT_TRUE (c->Init (128, 8192, ir.data(), ir.size()));
    const auto start = std::chrono::steady_clock::now();
    c.reset();
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (1000));
}

TEST (Convolver, DestructionMidComputationWaitsForTheBlock)
{
    // A tail block is started at sample 8192 and destruction follows at once: under the thread
    // sanitizer this shows that the join orders the background block before the buffers go.
    const auto ir = randomSignal (200000, 8, 0.001f);
    const auto x = randomSignal (8192, 9);
    Convolver c;
    ASSERT_TRUE (c.Init (128, 8192, ir.data(), ir.size()));
    runInBlocks (c, x, 8192);
}

} // namespace strumvex
