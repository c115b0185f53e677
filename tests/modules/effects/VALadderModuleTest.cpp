/*
 * Drives a ladder filter module with generated signals and checks its output, its reset and its
 * recovery from bad samples. A small fixture prepares the module at 48 kHz, runs consecutive
 * blocks through one bus and collects the results. Stereo input is filtered from the left side
 * alone and written to both sides, mono is filtered in place, and a string bus passes untouched.
 * Filter state lives on between blocks, so tests that need a clean start use a new fixture or call
 * Prepare() again.
 */
#include "modules/HostedModuleSupport.h"
#include "modules/effects/VALadderModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <vector>

namespace strumvex
{
namespace
{
// Keeps module, bus and frame together, so successive Stereo() calls continue with the filter
// state the last one left. The generators, however, start again from index 0 on each call.
struct Ladder
{
    Ladder() { h.module->Prepare (false, 48000, 128); }

    // Runs blocks of (left, right) generators; returns the outputs, left then right per block.
    template <typename Left, typename Right>
    std::vector<float> Stereo (int blocks, Left left, Right right)
    {
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b)
        {
            bus.sampleCount = 128;
            // The inputs are written anew for each block because Process() overwrites them with
            // its output.
            auto& s = bus.MakeStereo();
            for (int i = 0; i < 128; ++i)
            {
                s.left[i] = left (b * 128 + i);
                s.right[i] = right (b * 128 + i);
            }
            EXPECT_EQ (h.module->Process (bus, &frame, nullptr), &frame);
            // Each block adds 256 values: block b has its left half at 256 * b and its right half
            // at 256 * b + 128. The tests index the result by this layout.
            out.insert (out.end(), s.left, s.left + 128);
            out.insert (out.end(), s.right, s.right + 128);
        }
        return out;
    }

    test::HostedModule<VALadderModule> h;
    AudioBus bus;
    OstinelFrame frame;
};

float LadderSine (int i)
{
    return (float) std::sin (2.0 * M_PI * 220.0 * i / 48000.0);
}
float Silence (int)
{
    return 0.0f;
}
} // namespace

TEST (VALadderModule, FiltersTheLeftChannelOntoBoth)
{
    Ladder ladder;
    // Sound on the right only. Exact zeros are expected, since a filter at rest with no input has
    // nothing to output.
    const auto out = ladder.Stereo (20, Silence, LadderSine);
    EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float v) { return v == 0.0f; })) << "the right input is ignored";
}

TEST (VALadderModule, FullScaleStaysWithinOneAndMono)
{
    Ladder ladder;
    const auto out = ladder.Stereo (40, LadderSine, Silence);
    float peak = 0.0f;
    for (size_t b = 0; b < out.size(); b += 256)
    {
        // The right half of each block must equal its left half bit for bit, so the peak needs
        // only the left.
        EXPECT_TRUE (std::equal (out.begin() + (long) b, out.begin() + (long) b + 128, out.begin() + (long) b + 128));
        for (size_t i = b; i < b + 128; ++i)
            peak = std::max (peak, std::abs (out[i]));
    }
    EXPECT_LE (peak, 1.0f);
    EXPECT_GT (peak, 0.9f) << "saturated";
}

TEST (VALadderModule, PrepareTwiceEqualsAFreshModule)
{
    Ladder used, fresh;
    // Leaves state in the filter that the following Prepare() must clear completely; the outputs
    // are compared for exact equality.
    used.Stereo (5, LadderSine, Silence);
    used.h.module->Prepare (false, 48000, 128);
    // Flips sign every 60 samples, a 400 Hz square at 48 kHz, starting at -0.7.
    const auto square = [] (int i) { return (i / 60) % 2 ? 0.7f : -0.7f; };
    EXPECT_EQ (used.Stereo (4, square, Silence), fresh.Stereo (4, square, Silence));
    EXPECT_NEAR (used.h.module->Ladder().k, 0.388, 1e-12);
}

TEST (VALadderModule, MonoInPlaceStringsUntouched)
{
    Ladder ladder;
    ladder.bus.sampleCount = 128;
    auto& m = ladder.bus.MakeMono();
    for (int i = 0; i < 128; ++i)
        m.samples[i] = LadderSine (i);
    // Runs without a frame, which the module must accept. The layout must also stay mono rather
    // than turn into stereo.
    ladder.h.module->Process (ladder.bus, nullptr, nullptr);
    EXPECT_EQ (ladder.bus.layout, AudioBus::kMono);
    EXPECT_NE (m.samples[100], LadderSine (100));

    AudioBus strings;
    strings.sampleCount = 128;
    auto& hex = strings.MakeStrings();
    hex.channels[0].left[5] = 0.5f;
    ladder.h.module->Process (strings, nullptr, nullptr);
    EXPECT_EQ (strings.layout, AudioBus::kStrings);
    EXPECT_EQ (hex.channels[0].left[5], 0.5f);
}
TEST (VALadderModule, RecoversFromANonFiniteInputWithinTheBlock)
{
    // The bad value is sample 10 of block 2. Without a reset it would stay in the filter's
    // feedback and spoil everything after it.
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        Ladder ladder;
        const auto out = ladder.Stereo (
            6, [bad] (int i) { return i == 128 * 2 + 10 ? bad : LadderSine (i); }, LadderSine);
        // Blocks are stored left then right: block 2's left half from sample 64 on, and every later one.
        for (size_t i = 256 * 2 + 64; i < out.size(); ++i)
            ASSERT_TRUE (std::isfinite (out[i])) << bad << " at " << i;
        // Finite output alone could be silence. A peak above 0.01 in the last block shows that the
        // filter is running again.
        EXPECT_GT (*std::max_element (out.end() - 128, out.end()), 0.01f) << bad;
    }
}
} // namespace strumvex
