// The output stage installed in a real player, running real host processors from the player's slots.
#include "PlayerTestSupport.h"
#include "engine/DeepAmpWiring.h"
#include "engine/PluginManager.h"
#include "modules/framework/hosting/ChainModule.h"
#include "modules/framework/hosting/ModuleHostProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace strumvex::test
{
namespace
{
// Three chains, each a Chain module in its own row, behind the tracker's place.
void installThreeChains (OstinelPlayer& player, ModuleAPI& api)
{
    player.SetOutputProcessing (new DeepAmpWiring (api));
    player.EnableOutputProcessing (true);
    PatchGraphNode& root = player.GetPatchGraphRoot();
    root.children.push_back (PatchGraphNode (999)); // the tracker's place: a single host, skipped
    for (int chain = 0; chain < 3; ++chain)
    {
        const int host = 5 + 7 * chain;
        auto processor = std::make_shared<ModuleHostProcessor> (api, "Chain", host);
        processor->SetModule (new ChainModule (&processor->GetModuleAPI(), nullptr));
        player.GetPluginManager (host)->SetProcessor (processor);
        PluginSlotRecord& record = player.GetSlotRecord (host);
        record.hostNumber = host;
        record.instanceId = 500 + host;
        record.loadedName = "Chain";
        PatchGraphNode row;
        row.children.push_back (PatchGraphNode (500 + host));
        root.children.push_back (row);
    }
}

TEST_F (PlayerFixture, OutputStageRunsTheChainsOfThePlayersSlots)
{
    installThreeChains (*player, api);

    PlayerBlock block (AudioBus::kMono, 128);
    for (int b = 0; b < 2; ++b)
        ASSERT_EQ (Run (block), 1);
    // Three chains pass the mono input on; without a mixer row they are summed.
    EXPECT_NEAR (block.output.left[10], 3.0f, 1e-6f);
    EXPECT_NEAR (block.output.right[127], 3.0f, 1e-6f);
    for (int host : { 5, 12, 19 })
        EXPECT_TRUE (player->GetPluginManager (host)->GetProcessor()->IsPrepared()) << host;
}

// A module whose mono output holds a not-a-number and both infinities at a few places of every block.
class NonFiniteModule : public OstinelModule
{
public:
    static constexpr int kPlaces[3] = { 3, 64, 127 };
    explicit NonFiniteModule (ModuleAPI& api) : OstinelModule (api, kindAudioEffect) {}
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t*) override
    {
        if (bus.layout == AudioBus::kMono && bus.mono != nullptr)
        {
            bus.mono->samples[kPlaces[0]] = std::numeric_limits<float>::quiet_NaN();
            bus.mono->samples[kPlaces[1]] = std::numeric_limits<float>::infinity();
            bus.mono->samples[kPlaces[2]] = -std::numeric_limits<float>::infinity();
        }
        return frame;
    }
};

std::vector<std::string> logLines (ModuleAPI& api)
{
    std::vector<std::string> lines (1);
    for (char c = 0; api.ReadLog (&c);)
        if (c == '\n')
            lines.emplace_back();
        else
            lines.back() += c;
    lines.pop_back();
    return lines;
}

// What leaves the output stage is finite: the samples a module made no numbers of are silence, the
// rest of the block is kept, and the log says so once, not every block.
TEST_F (PlayerFixture, SamplesThatAreNotFiniteLeaveTheOutputStageAsSilenceLoggedOnce)
{
    installThreeChains (*player, api);
    // In the first chain's row, after its Chain module.
    constexpr int kPoisoned = 30;
    auto processor = std::make_shared<ModuleHostProcessor> (api, "Non-finite", kPoisoned);
    processor->SetModule (new NonFiniteModule (processor->GetModuleAPI()));
    player->GetPluginManager (kPoisoned)->SetProcessor (processor);
    PluginSlotRecord& record = player->GetSlotRecord (kPoisoned);
    record.hostNumber = kPoisoned;
    record.instanceId = 500 + kPoisoned;
    record.loadedName = "Non-finite";
    player->GetPatchGraphRoot().children[1].children.push_back (PatchGraphNode (500 + kPoisoned));
    (void) logLines (api);

    for (int b = 0; b < 4; ++b)
    {
        PlayerBlock block (AudioBus::kMono, 128);
        ASSERT_EQ (Run (block), 1);
        if (b == 0)
            continue; // the first block prepares the slots
        for (int i = 0; i < 128; ++i)
        {
            const bool poisoned = std::find (std::begin (NonFiniteModule::kPlaces), std::end (NonFiniteModule::kPlaces), i)
                                  != std::end (NonFiniteModule::kPlaces);
            ASSERT_TRUE (std::isfinite (block.output.left[i]) && std::isfinite (block.output.right[i])) << "block " << b << ", sample " << i;
            // The chain of the module: its samples there are silence; the two others still sum the input.
            ASSERT_NEAR (block.output.left[i], poisoned ? 0.0f : 3.0f, 1e-6f) << "block " << b << ", sample " << i;
        }
    }
    const auto lines = logLines (api);
    EXPECT_EQ (std::count (lines.begin(), lines.end(), std::string (OstinelPlayer::kNonFiniteOutputLine)), 1);
}

// A module dropped on a new place of a chain grows that row on the message thread while blocks run:
// the stage reads the graph only when no edit holds the player lock.
TEST_F (PlayerFixture, ChainRowsGrowUnderThePlayerLockWhileBlocksRun)
{
    installThreeChains (*player, api);
    std::atomic<bool> running { true };
    std::thread audio ([&] {
        PlayerBlock block (AudioBus::kMono, 128);
        while (running.load())
            Run (block);
    });
    PatchGraphNode& root = player->GetPatchGraphRoot();
    for (int round = 0; round < 100; ++round)
    {
        for (int place = 1; place < 8; ++place)
        {
            const juce::ScopedLock lock (player->GetLock());
            root.children[1 + (size_t) (round % 3)].EnsureChild (place);
        }
        const juce::ScopedLock lock (player->GetLock());
        root.children[1 + (size_t) (round % 3)].children.resize (1); // the places emptied again
    }
    running.store (false);
    audio.join();

    // The empty places are passed over: the three chains still sum the input (the first block
    // prepares them, should the audio thread have run none).
    PlayerBlock block (AudioBus::kMono, 128);
    for (int b = 0; b < 2; ++b)
        ASSERT_EQ (Run (block), 1);
    EXPECT_NEAR (block.output.left[10], 3.0f, 1e-6f);
}
} // namespace
} // namespace strumvex::test
