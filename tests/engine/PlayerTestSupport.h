/*
 * Drives OstinelPlayer::ProcessBlock one block at a time and keeps what its parts were given. A
 * test installs a tracker or a stage through the fixture, builds a PlayerBlock and passes it to
 * Run, then reads the fakes' fields and the block's output. The tracker hands its scripted frame
 * to the player, and the stage notes the frame that reaches it, so the two can be compared. Script
 * comes before the Run that should see its voices.
 */
#pragma once
// Shared pieces of the player tests: a player on a real engine, an input bus whose channel c holds
// the value c + 1, and an output stage that records its calls and answers with a fixed sound.
#include "EngineTestSupport.h"

#include "engine/OstinelEngine.h"
#include "engine/OstinelPlayer.h"
#include "engine/PluginManager.h"
#include "modules/framework/api/MotherModuleAPI.h"
#include "modules/framework/hosting/VSTHostProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace strumvex::test
{
struct PlayerBlock
{
    // The bus keeps the sample count it was given, while the buffers are filled to
    // kMaxBlockSamples at most, so a test can announce a longer block without writing past the
    // arrays.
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
                // Two neighbouring channels share one block: channels 0 and 1 both set the count
                // of block 0, channels 2 and 3 that of block 1.
                strings.channels[c / 2].count = n;
                std::fill_n (strings.Channel (c), n, (float) (c + 1));
            }
        }
        // Set after the branches, so a layout that none of them handles still reaches the player,
        // with no buffer made for it.
        bus.layout = layout;
        output.count = 128;
    }

    AudioBus bus;
    StereoBlock output;
};

// A tracker whose voices the test scripts block by block: Script sets the voices of the next blocks
// (id, newest pitch, level, string); a voice keeps its id and ages while it stays in the script.
class ScriptedTracker : public VSTHostProcessor
{
public:
    struct Note
    {
        int id;
        float pitch;
        float level = 40.0f;
        int stringIndex = 0;
        bool connected = false; // a voice that goes on legato (a slide or bend)
    };

    // Builds the new frame aside, because voices that go on are looked up in the old one. With ids
    // 1 and 2 playing, a script of 2 and 3 updates 2, starts 3 and lets 1 go.
    void Script (const std::vector<Note>& notes)
    {
        OstinelFrame next;
        for (const auto& n : notes)
        {
            OstinelFrame::Voice& v = next.voices[next.numVoices++];
            if (const auto* old = out.GetVoiceById (n.id))
            {
                v = *old;
                v.Update (n.pitch, n.pitch, n.level, 0.5f);
            }
            else
            {
                v = OstinelFrame::Voice (n.id, (int) n.pitch, n.pitch, n.level, 0.5f, n.connected, n.stringIndex);
            }
            // Raw values, even where an update would clamp them.
            v.SetPitch (n.pitch);
            v.SetLevel (n.level);
        }
        // Replaces the whole frame, so fields other than the voices return to their defaults.
        out = next;
    }

    std::string GetName() override { return "Scripted tracker"; }
    int GetNumPrograms() override { return 0; }
    std::string GetProgramName (int) override { return {}; }
    void SetCurrentProgram (int) override {}
    int GetNumParameters() override { return 0; }
    std::string GetParameterName (int) override { return {}; }
    double GetParameter (int) override { return 0.0; }
    void SetParameter (int, double) override {}
    bool SetState (const void*, size_t) override { return true; }
    int GetNumInputChannels() override { return 1; }
    int GetNumOutputChannels() override { return 0; }
    bool Prepare (int rate, int blockSize) override
    {
        preparedRate = rate;
        preparedBlockSize = blockSize;
        return MarkPrepared();
    }
    // Returns the address of the member, not a copy: a change made to the frame further on is
    // still there when Script next looks up a voice. A recorded duration of -1 means that no frame
    // came in.
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override
    {
        ++blocks;
        inputDuration = frame != nullptr ? frame->durationInMs : -1.0f;
        chainStatusSeen = chainStatus;
        return returnFrame ? &out : nullptr;
    }
    void Stop() override { ++stops; }

    OstinelFrame out;
    bool returnFrame = true;
    int preparedRate = 0, preparedBlockSize = 0;
    // Atomic, so a test can read the counts while another thread runs blocks.
    std::atomic<int> blocks { 0 }, stops { 0 };
    float inputDuration = 0.0f;
    // Starts at an address that is never read through, so a Process call that passed null can be
    // told from no call at all.
    const uint8_t* chainStatusSeen = reinterpret_cast<const uint8_t*> (1);
};

class RecordingStage : public OstinelPlayer::OutputProcessing
{
public:
    void Prepare (double rate) override { preparedRate = rate; }
    void Process (OstinelPlayer&, AudioBus&, AudioBus& output, OstinelFrame* frame, int, int) override
    {
        ++blocks;
        // Layout and sample count are noted before MakeStereo, so they show the bus as the player
        // passed it.
        outputLayoutSeen = output.layout;
        outputSamplesSeen = output.sampleCount;
        frameSeen = frame;
        auto& stereo = output.MakeStereo();
        // Left and right differ, so swapped channels would show; the arrays are filled to their
        // end, whatever the block's sample count.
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
    // The order of these members matters: the engine takes the logger, and the player takes the
    // api and the engine, so each is built before its users and destroyed after them.
    KeepingLogger logger;
    OstinelEngine engine { logger };
    MotherModuleAPI api { nullptr, "Strumvex 3", 6 };
    std::shared_ptr<OstinelPlayer> player = std::make_shared<OstinelPlayer> (api, &engine);
    ControllerChanges controllers;

    int Run (PlayerBlock& block, int rate = 48000)
    {
        return player->ProcessBlock (block.bus, block.output, -1, controllers, nullptr, 0, rate, -1, -1, -1);
    }
    // The host must be 0 to 99, as the player has no manager for others. The tracker is shared, so
    // the test can go on scripting it after the player has it.
    std::shared_ptr<ScriptedTracker> InstallTracker (int host = OstinelPlayer::trackerHost)
    {
        auto tracker = std::make_shared<ScriptedTracker>();
        player->GetPluginManager (host)->SetProcessor (tracker);
        return tracker;
    }
    // The plain pointer is for reading the records; the fixture does not delete the stage itself.
    RecordingStage* InstallStage()
    {
        auto* stage = new RecordingStage();
        player->SetOutputProcessing (stage);
        return stage;
    }
};
} // namespace strumvex::test
