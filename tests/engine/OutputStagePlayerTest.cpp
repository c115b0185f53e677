// The output stage installed in a real player, running real host processors from the player's slots.
#include "PlayerTestSupport.h"
#include "engine/DeepAmpWiring.h"
#include "engine/PluginManager.h"
#include "modules/framework/hosting/ChainModule.h"
#include "modules/framework/hosting/ModuleHostProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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
    root.children.push_back (PatchGraphNode (999));   // the tracker's place: a single host, skipped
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
