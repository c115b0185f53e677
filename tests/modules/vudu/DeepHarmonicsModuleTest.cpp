/*
 * Checks how a level per harmonic becomes a gain, and that the same gains reach both the voice
 * frame and the deep audio buffer. Levels are set on the render side and reach the processing
 * calls through Sync, while saving reads the render side directly. Two tests add a second thread:
 * one reads the shown voice while frames are processed, the other processes audio while the face
 * is drawn. In both, an atomic flag ends the second thread's loop and must be cleared before the
 * join, which would otherwise wait for ever.
 */
#include "modules/vudu/DeepHarmonicsModule.h"

#include "modules/HostedModuleSupport.h"
#include "modules/framework/modulation/DeepBuffer.h"
#include "modules/vudu/VuduTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace strumvex
{
namespace
{
using HostedHarmonics = test::HostedModule<DeepHarmonicsModule>;

// Sync hands the new value to the processing side; without it ProcessFrame and ProcessAudio would
// still work with the earlier level.
void level (HostedHarmonics& hosted, int index, float value)
{
    hosted.Render()[index].SetValue (value);
    hosted.Sync();
}

// The expected gains fit a span of 20 dB centred on unity: level 0 gives 10^(-10/20) = 0.316,
// level 0.5 gives 1 and level 1 gives 10^(10/20) = 3.162.
TEST (DeepHarmonicsModule, LevelsBecomeGainsInTheFrameAndTheBuffer)
{
    HostedHarmonics hosted;
    hosted.Sync();
    level (hosted, 1, 0.0f);
    level (hosted, 2, 1.0f);
    const std::vector<float> samples (128, 0.25f);
    AudioBus bus;
    test::fillMono (bus, samples.data(), 128);
    uint8_t status = 0;
    OstinelFrame frame;
    // The returned frame is read after ProcessAudio has run as well, so it has to stay valid
    // across that call.
    const OstinelFrame* out = hosted.module->ProcessFrame (&frame);
    hosted.module->ProcessAudio (bus, &frame, &status);
    const DeepBuffer* deep = bus.GetDeep();
    ASSERT_NE (deep, nullptr);
    EXPECT_NEAR (deep->harmonicGains[1], 0.316f, 1e-3f);
    EXPECT_NEAR (deep->harmonicGains[2], 3.162f, 1e-3f);
    EXPECT_FLOAT_EQ (deep->harmonicGains[3], 1.0f) << "level 0.5 is unity";
    EXPECT_FLOAT_EQ (deep->block.samples[5], 0.25f) << "the samples are left alone";
    EXPECT_NEAR (out->harmonicGains[1], 0.316f, 1e-3f);
    EXPECT_NEAR (out->harmonicGains[2], 3.162f, 1e-3f);
}

// Level 2 stands at full, so a gain of 1 at index 2 shows that the switch decided it and not the
// level.
TEST (DeepHarmonicsModule, OffOrOnAStringBusLeavesGainsAndAudioAlone)
{
    HostedHarmonics hosted;
    level (hosted, 2, 1.0f);
    level (hosted, DeepHarmonicsModule::kEnable, 0.0f);
    const std::vector<float> samples (128, 0.25f);
    AudioBus bus;
    test::fillMono (bus, samples.data(), 128);
    uint8_t status = 0;
    OstinelFrame frame;
    hosted.module->ProcessAudio (bus, &frame, &status);
    ASSERT_NE (bus.GetDeep(), nullptr);
    EXPECT_FLOAT_EQ (bus.GetDeep()->harmonicGains[2], 1.0f);

    level (hosted, DeepHarmonicsModule::kEnable, 1.0f);
    // A bus already in the strings layout keeps it, so the gains travel with the frame alone.
    AudioBus strings;
    strings.sampleCount = 128;
    strings.MakeStrings();
    hosted.module->ProcessAudio (strings, &frame, &status);
    EXPECT_EQ (strings.layout, AudioBus::kStrings);
    EXPECT_NEAR (hosted.module->ProcessFrame (&frame)->harmonicGains[2], 3.162f, 1e-3f) << "the frame still carries the gains";
}

// Index 0 is the switch and the harmonics follow it, twelve lines in all, with values written to
// two decimals. Empty text leaves a level at 0.5, which is unity gain.
TEST (DeepHarmonicsModule, LevelsAndSwitchSurviveSavingAndOlderPatchesLoad)
{
    HostedHarmonics first;
    first.Render()[3].SetValue (0.8f);
    first.Render()[11].SetValue (0.1f);
    first.Render()[0].SetValue (0.0f);
    const auto lines = test::Lines (first.Saved());
    ASSERT_EQ (lines.size(), 12u);
    EXPECT_EQ (lines[0], "enable : 0.00");
    EXPECT_EQ (lines[3], "h3 : 0.80");
    EXPECT_EQ (lines[11], "h11 : 0.10");
    HostedHarmonics second (first.Saved());
    EXPECT_FLOAT_EQ (second.Render()[3].scale, 0.8f);
    EXPECT_FLOAT_EQ (second.Render()[11].scale, 0.1f);
    EXPECT_FLOAT_EQ (second.Render()[0].scale, 0.0f);
    HostedHarmonics older ("");
    EXPECT_FLOAT_EQ (older.Render()[5].scale, 0.5f);
}

TEST (DeepHarmonicsModule, TheDrawingSideGetsTheLoudestVoiceWhole)
{
    HostedHarmonics hosted;
    hosted.Sync();
    std::atomic<bool> running { true };
    std::thread drawing ([&] {
        while (running.load())
        {
            // Id 0 is accepted because this thread may read before the first ProcessFrame has
            // handed a voice over.
            const OstinelFrame::Voice v = hosted.module->GetShownVoice();
            // Every voice handed over is one of the two, never a mix.
            ASSERT_TRUE (v.id == 0 || (v.id == 1 && v.note == 40) || (v.id == 2 && v.note == 64)) << v.id << " " << v.note;
        }
    });
    OstinelFrame frame;
    frame.voices[frame.numVoices++] = OstinelFrame::Voice (1, 40, 40.0f, 10.0f, 0.5f, false, -1);
    frame.voices[frame.numVoices++] = OstinelFrame::Voice (2, 64, 64.0f, 30.0f, 0.5f, false, -1);
    for (int block = 0; block < 3000; ++block)
    {
        // Voice 2 stays at 30 while voice 1 swings between 50 and 10, so the loudest voice changes
        // from block to block and the reader meets many hand-overs.
        frame.voices[0].SetLevel (block % 2 == 0 ? 50.0f : 10.0f);
        hosted.module->ProcessFrame (&frame);
    }
    running = false;
    drawing.join();
    frame.voices[0].SetLevel (10.0f);
    hosted.module->ProcessFrame (&frame);
    EXPECT_EQ (hosted.module->GetShownVoice().id, 2);
}
TEST (DeepHarmonicsModule, TheFaceDrawsItsSlidersWhileTheAudioThreadProcesses)
{
    HostedHarmonics hosted;
    level (hosted, 1, 0.0f);
    level (hosted, 2, 1.0f);
    std::atomic<bool> running { true };
    std::thread audio ([&] {
        const std::vector<float> samples (128, 0.25f);
        OstinelFrame frame;
        frame.voices[frame.numVoices++] = OstinelFrame::Voice (1, 40, 40.0f, 10.0f, 0.5f, false, -1);
        uint8_t status = 0;
        for (int block = 0; running.load(); ++block)
        {
            AudioBus bus;
            test::fillMono (bus, samples.data(), 128);
            frame.voices[0].SetLevel (block % 2 == 0 ? 50.0f : 10.0f);
            hosted.module->ProcessFrame (&frame);
            hosted.module->ProcessAudio (bus, &frame, &status);
        }
    });
    // Every frame drawn meanwhile shows each slider's handle, the full one (2) above the empty one (1).
    ModuleAPI& api = hosted.processor.GetModuleAPI();
    MouseState mouse;
    // A failure ends the loop instead of leaving the test, because the audio thread must still be
    // joined: destroying a joinable std::thread terminates the program.
    for (int i = 0; i < 200 && ! HasFailure(); ++i)
    {
        // Without this, handles recorded for an earlier frame could satisfy the count below.
        api.ClearDrawRecords();
        hosted.module->Draw (Sprite (400, 300), mouse, nullptr);
        std::map<int, Sprite> handles;
        for (const auto& widget : api.GetWidgetRecords())
            handles[widget.parameter] = widget.sprite;
        for (int p = 1; p <= DeepHarmonicsModule::kSliders; ++p)
            EXPECT_EQ (handles.count (p), 1u) << "frame " << i << ", slider " << p;
        // y grows downwards, so the higher handle has the smaller y.
        EXPECT_LT (handles[2].y, handles[1].y) << "frame " << i;
    }
    running = false;
    audio.join();
}
} // namespace
} // namespace strumvex
