/*
 * Compares a flanger's output with values worked out by hand: exact dry signal, single impulse
 * echoes, equal sides for mono input, and knobs restored from text or bytes. Each side is written
 * into a ring and read back at a delay set by the depth and swept by the rate, with part of the
 * tap fed back. RunFlangerBlocks generates the input from a running sample index, so the signal is
 * continuous across blocks. Knob changes are made before Prepare, after which the derived rate
 * step, sweep depth and feedback are read.
 */
#include "modules/effects/MDAFlangerModule.h"

#include "modules/HostedModuleSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace strumvex
{
using HostedFlanger = test::HostedModule<MDAFlangerModule>;

namespace
{
// Runs blocks of 128 stereo samples; left and right come from the given functions of the sample index.
template <typename Left, typename Right>
void RunFlangerBlocks (HostedFlanger& h, int blocks, Left left, Right right, std::vector<float>& outLeft, std::vector<float>& outRight)
{
    // The index starts at 0 on every call, while the rings inside the module keep what earlier
    // calls wrote. The outputs are appended, so position i in them belongs to input sample i when
    // the vectors start empty.
    AudioBus bus;
    OstinelFrame frame;
    for (int b = 0; b < blocks; ++b)
    {
        auto& stereo = bus.MakeStereo();
        bus.sampleCount = stereo.count = 128;
        for (int i = 0; i < 128; ++i)
        {
            stereo.left[i] = left (b * 128 + i);
            stereo.right[i] = right (b * 128 + i);
        }
        EXPECT_EQ (h.module->Process (bus, &frame, nullptr), nullptr); // the chain keeps its frame
        outLeft.insert (outLeft.end(), stereo.left, stereo.left + 128);
        outRight.insert (outRight.end(), stereo.right, stereo.right + 128);
    }
}

float Noise (int i)
{
    // Depends on the index alone, so a test can recompute any input sample instead of storing it.
    // The product with i * i is evaluated from the left in double, so no int multiplication can
    // overflow.
    return (float) std::sin (0.37 * i) * (float) std::cos (0.011 * i * i);
}
} // namespace

TEST (MDAFlangerModule, MixAtZeroPassesTheInputExactly)
{
    HostedFlanger h;
    h.module->SetParameter (MDAFlangerModule::kDryWet, 0.0);
    h.module->Prepare (false, 48000, 128);
    std::vector<float> left, right;
    RunFlangerBlocks (
        h, 40, Noise, [] (int i) { return Noise (i + 999); }, left, right);
    for (int i = 0; i < 40 * 128; ++i)
    {
        ASSERT_EQ (left[(size_t) i], Noise (i)) << i;
        ASSERT_EQ (right[(size_t) i], Noise (i + 999)) << i;
    }
}

TEST (MDAFlangerModule, RateAtZeroHoldsTheDelayAtTheDepth)
{
    HostedFlanger h;
    h.module->SetParameter (MDAFlangerModule::kRate, 0.0);
    h.module->Prepare (false, 48000, 128);
    EXPECT_EQ (h.module->GetRateStep(), 0.0f);
    // The depth knob is squared: 0.5 gives 500 * 0.25 = 125 samples, and 1.0 gives the full 500.
    EXPECT_FLOAT_EQ (h.module->GetSweepDepth(), 125.0f);
    // Works out to 0.5073 - 0.95 = -0.4427, so the second echo comes back with its sign turned:
    // -0.47 * -0.4427 = 0.208.
    const float feedback = 0.267f * 1.9f - 0.95f;
    EXPECT_FLOAT_EQ (h.module->GetFeedback(), feedback);

    std::vector<float> left, right;
    RunFlangerBlocks (
        h, 3, [] (int i) { return i == 0 ? 1.0f : 0.0f; }, [] (int i) { return i == 0 ? 1.0f : 0.0f; }, left, right);
    // Stops at 300 because the next return is due at 251 + 126 = 377 and is not among the expected
    // values.
    for (int i = 0; i < 300; ++i)
    {
        // The tap read at 125 goes back into the ring with the next sample, so it returns at 251.
        // clang-format off
        const float expected = i == 0 ? 0.53f : i == 125 ? -0.47f : i == 251 ? -0.47f * feedback : 0.0f;
        // clang-format on
        ASSERT_NEAR (left[(size_t) i], expected, 1e-6f) << i;
        ASSERT_EQ (right[(size_t) i], left[(size_t) i]) << i;
    }
}

TEST (MDAFlangerModule, MonoInputGivesIdenticalSidesAndTheRingsWrap)
{
    HostedFlanger h;
    h.module->SetParameter (MDAFlangerModule::kDepth, 1.0);
    h.module->SetParameter (MDAFlangerModule::kRate, 1.0);
    h.module->Prepare (false, 44100, 128);
    EXPECT_FLOAT_EQ (h.module->GetSweepDepth(), 500.0f);
    AudioBus bus;
    OstinelFrame frame;
    for (int b = 0; b < 200; ++b) // 25600 samples: the write position goes round the rings many times
    {
        // The module leaves the bus in stereo, so it has to be made mono again for every block.
        auto& mono = bus.MakeMono();
        bus.sampleCount = mono.count = 128;
        for (int i = 0; i < 128; ++i)
            mono.samples[i] = Noise (b * 128 + i);
        h.module->Process (bus, &frame, nullptr);
        ASSERT_EQ (bus.layout, AudioBus::kStereo);
        for (int i = 0; i < 128; ++i)
        {
            ASSERT_TRUE (std::isfinite (bus.stereo->left[i]));
            ASSERT_EQ (bus.stereo->left[i], bus.stereo->right[i]) << b << " " << i;
        }
    }
}

TEST (MDAFlangerModule, KnobsStartAtTheSoundsValuesAndAreSavedAsParameterLines)
{
    HostedFlanger h;
    EXPECT_EQ (test::Lines (h.Saved()), (std::vector<std::string> { "rate : 0.50", "depth : 0.50", "drywet : 0.47" }));

    // Lines may come in any order and unknown keys are skipped. Saving writes the fixed order with
    // two decimals, and the mix keeps its default.
    HostedFlanger loaded ("depth : 1\nrate : 0.00\nother : 3\n");
    loaded.module->Prepare (false, 48000, 128);
    EXPECT_FLOAT_EQ (loaded.module->GetSweepDepth(), 500.0f);
    EXPECT_EQ (loaded.module->GetRateStep(), 0.0f);
    EXPECT_EQ (test::Lines (loaded.Saved()), (std::vector<std::string> { "rate : 0.00", "depth : 1.00", "drywet : 0.47" }));

    // A patch without the lines sounds as before.
    HostedFlanger old ("drywet : 0.47\n");
    old.module->Prepare (false, 48000, 128);
    EXPECT_FLOAT_EQ (old.module->GetSweepDepth(), 125.0f);
}

TEST (MDAFlangerModule, BinaryStateSetsRateDepthAndMixClamped)
{
    // Rate, depth and mix are read from the second float onwards: 0 stays 0, 40 is limited to 1
    // and -3 to 0. The leading 1.0 reaches none of the three knobs.
    const float values[] = { 1.0f, 0.0f, 40.0f, -3.0f };
    std::vector<uint8_t> bytes (sizeof (values));
    std::memcpy (bytes.data(), values, sizeof (values));
    HostedFlanger h (std::string(), &bytes);
    EXPECT_FLOAT_EQ ((float) h.Render()[0].Value(), 0.0f);
    EXPECT_FLOAT_EQ ((float) h.Render()[1].Value(), 1.0f);
    EXPECT_FLOAT_EQ ((float) h.Render()[2].Value(), 0.0f);
    h.module->Prepare (false, 48000, 128);
    EXPECT_FLOAT_EQ (h.module->GetSweepDepth(), 500.0f);
    EXPECT_EQ (h.module->GetRateStep(), 0.0f);
}
} // namespace strumvex
