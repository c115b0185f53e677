/*
 * Checks a display that draws the input level and the voice level as two lines, so that the delay
 * between them can be seen. Both lines share one array: the first kPoints entries are the input,
 * the next kPoints the voices, and the newest point of each is at its end. Each processed block
 * adds a point to both lines until the display freezes. A voice of age 1 is an onset, which
 * unfreezes the display and starts a run that ends in a freeze; a click toggles the freeze by
 * hand. Frames must be aged before a block for an onset to be seen.
 */
#include "modules/effects/LatencyMeasureModule.h"

#include "modules/HostedModuleSupport.h"
#include "modules/effects/EffectProcessors.h"
#include "modules/framework/hosting/BuiltInProcessors.h"
#include "modules/framework/voice/OstinelFrame.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
using HostedLatency = test::HostedModule<LatencyMeasureModule>;

// One block whose input holds `level` in every sample: the input line's newest point is 10 * level.
OstinelFrame* block (HostedLatency& h, OstinelFrame& frame, float level)
{
    // The level goes into the player's input and the bus stays empty, because the module takes its
    // input line from the player.
    h.host.services.player.lastInput.fill (level);
    AudioBus bus;
    return h.module->Process (bus, &frame, nullptr);
}

// Sends a single click in the middle of a 100 by 100 sprite through Draw, the way the module
// receives its mouse input.
void click (LatencyMeasureModule& m)
{
    MouseState mouse;
    mouse.mx = 50;
    mouse.my = 50;
    mouse.clicks = 1;
    m.Draw (Sprite (100, 100), mouse, nullptr);
}
} // namespace

TEST (LatencyMeasureModule, AnOnsetRunsTheDisplayOn79BlocksAndThenFreezesIt)
{
    HostedLatency h;
    h.processor.Prepare (48000, 128);
    OstinelFrame frame;
    ASSERT_TRUE (frame.AddVoice (1, 0, 60, 64.0f, false));
    for (int b = 0; b < 100; ++b)
    {
        frame.AgeVoices(); // age 1 in block 0: the onset
        const float level = 0.001f * (float) (b + 1);
        EXPECT_EQ (block (h, frame, level), &frame);
        const float shown = h.module->Displayed (LatencyMeasureModule::kPoints - 1);
        if (b <= 78)
        {
            EXPECT_NEAR (shown, 10.0f * level, 1e-5f) << "block " << b;
            // Block 78 is the 79th counted from the onset. Its own point is still shown, 10 *
            // 0.079 = 0.79, and later blocks change nothing.
            EXPECT_EQ (h.module->IsFrozen(), b == 78) << "block " << b;
        }
        else
            EXPECT_NEAR (shown, 10.0f * 0.079f, 1e-5f) << "block " << b << " should be frozen";
    }
    // The voice line holds the voice's level / 127, rising from 0 at the onset.
    EXPECT_NEAR (h.module->Displayed (2 * LatencyMeasureModule::kPoints - 1), 64.0f / 127.0f, 1e-6f);
    // The newest point, at -1, belongs to block 78 and the onset's to -79, so -80 is the last
    // point before the voice began.
    EXPECT_EQ (h.module->Displayed (2 * LatencyMeasureModule::kPoints - 80), 0.0f);
}

TEST (LatencyMeasureModule, VoiceLineIsTheLoudestVoiceWithAFloorOfOne)
{
    struct Case
    {
        std::vector<float> levels;
        float expected;
    };
    // The floor applies only when there is a voice: a level of 0.5 counts as 1, but an empty frame
    // gives 0.
    const Case cases[] = { { {}, 0.0f }, { { 0.5f }, 1.0f / 127.0f }, { { 20.0f, 100.0f, 50.0f }, 100.0f / 127.0f } };
    for (const auto& c : cases)
    {
        HostedLatency h;
        OstinelFrame frame;
        for (size_t i = 0; i < c.levels.size(); ++i)
            ASSERT_TRUE (frame.AddVoice ((int) i + 1, (int) i, 60 + (int) i, c.levels[i], false));
        block (h, frame, 0.2f);
        EXPECT_NEAR (h.module->Displayed (2 * LatencyMeasureModule::kPoints - 1), c.expected, 1e-6f) << c.levels.size();
        EXPECT_NEAR (h.module->Displayed (LatencyMeasureModule::kPoints - 1), 2.0f, 1e-5f) << "the input line moves";
        EXPECT_FALSE (h.module->IsFrozen()) << "voices of age 0 are no onset";
    }
}

TEST (LatencyMeasureModule, ANewVoiceUnfreezesADisplayTheUserFroze)
{
    HostedLatency h;
    OstinelFrame frame;
    click (*h.module);
    ASSERT_TRUE (h.module->IsFrozen());
    block (h, frame, 0.1f);
    EXPECT_EQ (h.module->Displayed (LatencyMeasureModule::kPoints - 1), 0.0f) << "frozen: not copied";

    ASSERT_TRUE (frame.AddVoice (1, 0, 60, 64.0f, false));
    // Takes the voice from age 0 to age 1. Without it the block would see no onset and the display
    // would stay frozen.
    frame.AgeVoices();
    block (h, frame, 0.1f);
    EXPECT_FALSE (h.module->IsFrozen());
    EXPECT_NEAR (h.module->Displayed (LatencyMeasureModule::kPoints - 1), 1.0f, 1e-5f);

    // A click unfreezes a frozen display, and it freezes again only after the next onset's run.
    click (*h.module);
    EXPECT_TRUE (h.module->IsFrozen());
    click (*h.module);
    EXPECT_FALSE (h.module->IsFrozen());
}

TEST (LatencyMeasureModule, RulerIs25MillisecondsOfTheDisplayedBlocks)
{
    HostedLatency h;
    EXPECT_EQ (h.module->RulerWidth(), 0.0f) << "before Prepare";
    h.processor.Prepare (48000, 128);
    // At 48 kHz there are 375 blocks a second, so 25 ms is 9.375 blocks, and over 128 points that
    // is 0.0732 of the width. Twice the rate gives twice the width.
    EXPECT_NEAR (h.module->RulerWidth(), 0.0732f, 1e-4f);
    h.processor.Prepare (96000, 128);
    EXPECT_NEAR (h.module->RulerWidth(), 0.1465f, 1e-4f);
    EXPECT_EQ (h.module->GetApperance().width, 4.0f);
    // The module writes no state at all, so neither the freeze nor the lines survive a save.
    EXPECT_EQ (h.Saved(), "");

    RegisterEffectProcessors();
    const auto* row = FindBuiltInRow (GetLateBuiltInRows(), "Latency Measure");
    ASSERT_NE (row, nullptr);
    EXPECT_TRUE (IsBuiltInProcessorAvailable (row->processorClass));
}
} // namespace strumvex
