#pragma once
// Shared pieces of the player tests: a player on a real engine, an input bus whose channel c holds
// the value c + 1, and an output stage that records its calls and answers with a fixed sound.
#include "EngineTestSupport.h"

#include "engine/OstinelEngine.h"
#include "engine/OstinelPlayer.h"
#include "modules/framework/MotherModuleAPI.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

namespace strumvex::test
{
struct PlayerBlock
{
    PlayerBlock (int layout, int samples)
    {
        bus.sampleCount = samples;
        const int n = std::min (samples, kMaxBlockSamples);
        if (layout == AudioBus::kMono)
        {
            auto& mono = bus.MakeMono();
            mono.count = n;
            std::fill_n (mono.samples, n, 1.0f);
        }
        else if (layout == AudioBus::kStereo)
        {
            auto& stereo = bus.MakeStereo();
            stereo.count = n;
            std::fill_n (stereo.left, n, 1.0f);
            std::fill_n (stereo.right, n, 2.0f);
        }
        else if (layout == AudioBus::kStrings)
        {
            auto& strings = bus.MakeStrings();
            strings.frames = n;
            for (int c = 0; c < HexAudioBlock::kNumChannels; ++c)
            {
                strings.channels[c / 2].count = n;
                std::fill_n (strings.Channel (c), n, (float) (c + 1));
            }
        }
        bus.layout = layout;
        output.count = 128;
    }

    AudioBus bus;
    StereoBlock output;
};

class RecordingStage : public OstinelPlayer::OutputProcessing
{
public:
    void Prepare (double rate) override { preparedRate = rate; }
    void Process (OstinelPlayer&, AudioBus&, AudioBus& output, OstinelFrame* frame, int, int) override
    {
        ++blocks;
        outputLayoutSeen = output.layout;
        outputSamplesSeen = output.sampleCount;
        frameSeen = frame;
        auto& stereo = output.MakeStereo();
        std::fill (std::begin (stereo.left), std::end (stereo.left), 0.25f);
        std::fill (std::begin (stereo.right), std::end (stereo.right), 0.5f);
    }

    double preparedRate = 0.0;
    std::atomic<int> blocks { 0 };
    int outputLayoutSeen = -1;
    int outputSamplesSeen = -1;
    OstinelFrame* frameSeen = nullptr;
};

struct PlayerFixture : ::testing::Test
{
    KeepingLogger logger;
    OstinelEngine engine { logger };
    MotherModuleAPI api { nullptr, "Strumvex 3", 6 };
    std::shared_ptr<OstinelPlayer> player = std::make_shared<OstinelPlayer> (api, &engine);
    ControllerChanges controllers;

    int Run (PlayerBlock& block, int rate = 48000)
    {
        return player->ProcessBlock (block.bus, block.output, -1, controllers, nullptr, 0, rate, -1, -1, -1);
    }
    RecordingStage* InstallStage()
    {
        auto* stage = new RecordingStage();
        player->SetOutputProcessing (stage);
        return stage;
    }
};
} // namespace strumvex::test
