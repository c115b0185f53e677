// Cost of one player block: the tracker in host 1 reports eight voices that move every block, the
// live frame merges them, and the parameter tables hold descriptors and cables in all 100 hosts.
// Measured without a new publication (the usual block), after a publication that changed nothing (as
// the interface makes with every frame it draws) and after one that turned one knob: the block takes
// over the rows that changed.
#include "engine/OstinelEngine.h"
#include "engine/OstinelPlayer.h"
#include "engine/PluginManager.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/framework/api/MotherModuleAPI.h"
#include "modules/framework/hosting/VSTHostProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using namespace strumvex;

class QuietPlayerLogger : public juce::Logger
{
    // Drops every message, so whatever is logged through it costs the timed blocks no output.
    void logMessage (const juce::String&) override {}
};

// Eight voices that bend a little every block.
class EightVoiceTracker : public VSTHostProcessor
{
public:
    EightVoiceTracker()
    {
        // Identifiers run from 1 to 8 and notes rise in steps of 5 from 40 to 75. The last
        // argument wraps after 5, so the seventh and eighth voices get 0 and 1 again.
        for (int i = 0; i < 8; ++i)
            out.voices[out.numVoices++] = OstinelFrame::Voice (i + 1, 40 + 5 * i, 40.0f + 5.0f * (float) i, 30.0f, 0.5f, false,
                                                               i % 6);
    }
    std::string GetName() override { return "eight voices"; }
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
    OstinelFrame* Process (AudioBus&, OstinelFrame*, const uint8_t*) override
    {
        // Climbs by 0.01 per block and drops back to 0 once it has passed 0.5, so no two
        // successive blocks carry the same pitches.
        bend = bend > 0.5f ? 0.0f : bend + 0.01f;
        for (int i = 0; i < out.numVoices; ++i)
        {
            // The bend is added to the fixed note rather than to the last pitch, so the voices
            // cannot drift however many blocks run.
            const float pitch = (float) out.voices[i].note + bend;
            out.voices[i].Update (pitch, pitch, 30.0f, 0.5f);
        }
        // Returns the member frame, which the next call overwrites in place. The incoming frame is
        // ignored.
        return &out;
    }

private:
    OstinelFrame out;
    float bend = 0.0f;
};

class StereoStage : public OstinelPlayer::OutputProcessing
{
public:
    void Prepare (double) override {}
    void Process (OstinelPlayer&, AudioBus&, AudioBus& output, OstinelFrame*, int, int) override { output.MakeStereo(); }
};

struct PlayerSetup
{
    // Order matters here: the tracker, output stage and tables are filled first, then published,
    // then one block runs. Benchmarks build this object before their loop, so neither the filling
    // nor that first block after publication is timed.
    PlayerSetup()
    {
        player->GetPluginManager (OstinelPlayer::trackerHost)->SetProcessor (std::make_shared<EightVoiceTracker>());
        player->SetOutputProcessing (new StereoStage());
        player->EnableOutputProcessing (true);
        auto& table = player->GetRenderTable();
        for (int host = 0; host < OstinelPlayer::numHosts; ++host)
        {
            for (int p = 0; p < OstinelPlayer::numParameters; ++p)
            {
                ModulationDesc value (ModulationDesc::ZERO);
                // The value depends on the parameter alone: parameter 3 holds 0.03 in every host.
                value.SetValue ((float) p / 100.0f);
                player->SetModulation (host, p, value);
            }
            // Links each host to the one before it, which makes one chain through all hosts. Host
            // 0 has no predecessor and is skipped, as host - 1 would be -1.
            if (host > 0)
                table.Connect (host - 1, 1, host, 0);
        }
        player->PublishModulations();
        bus.sampleCount = 128;
        auto& stereo = bus.MakeStereo();
        stereo.count = 128;
        output.count = 128;
        RunBlock();
    }

    void RunBlock()
    {
        player->ProcessBlock (bus, output, -1, controllers, nullptr, 0, 48000, -1, -1, -1);
    }

    // Members are built from top to bottom and destroyed in reverse. The engine takes the logger,
    // and the player takes both the api and the engine, so these must stay declared ahead of their
    // users.
    QuietPlayerLogger logger;
    OstinelEngine engine { logger };
    MotherModuleAPI api { nullptr, "Strumvex 3", 6 };
    std::shared_ptr<OstinelPlayer> player = std::make_shared<OstinelPlayer> (api, &engine);
    AudioBus bus;
    StereoBlock output;
    ControllerChanges controllers;
};

void playerBlockEightVoices (benchmark::State& state)
{
    PlayerSetup setup;
    for (auto _ : state)
    {
        setup.RunBlock();
        // Reading a result of the block keeps the compiler from discarding the work as unused.
        benchmark::DoNotOptimize (setup.player->GetLiveFrame().numVoices);
    }
}
BENCHMARK (playerBlockEightVoices);

void playerBlockEightVoicesAfterPublication (benchmark::State& state)
{
    PlayerSetup setup;
    for (auto _ : state)
    {
        // The clock stands still while publishing, so the figure covers only the block that
        // follows the publication.
        state.PauseTiming();
        setup.player->PublishModulations();
        state.ResumeTiming();
        setup.RunBlock();
        benchmark::DoNotOptimize (setup.player->GetProcessTable());
    }
}
BENCHMARK (playerBlockEightVoicesAfterPublication);

void playerBlockEightVoicesAfterKnobPublication (benchmark::State& state)
{
    PlayerSetup setup;
    ModulationDesc value (ModulationDesc::ZERO);
    float knob = 0.0f;
    for (auto _ : state)
    {
        state.PauseTiming();
        // Each pass must write a value that differs from the one before, or the publication would
        // carry no change. Setup left 0.03 in this entry, the first pass writes 0.01, the next
        // 0.02, and after passing 0.5 it returns to 0.
        knob = knob > 0.5f ? 0.0f : knob + 0.01f;
        value.SetValue (knob);
        setup.player->SetModulation (7, 3, value);
        setup.player->PublishModulations();
        state.ResumeTiming();
        setup.RunBlock();
        benchmark::DoNotOptimize (setup.player->GetProcessTable());
    }
}
BENCHMARK (playerBlockEightVoicesAfterKnobPublication);
} // namespace
