// The interface creates the engine's player 0 with the engine, and the engine's player services
// reach it.
#include "AppTestSupport.h"
#include "app/StrumvexInterface.h"
#include "engine/DeepAmpWiring.h"
#include "engine/OstinelEngine.h"
#include "engine/OstinelPlayer.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
TEST (InterfacePlayer, PlayerZeroComesWithTheEngineAndTakesItsServices)
{
    juce::ScopedJuceInitialiser_GUI gui;
    test::ScopedDataFolder data;
    StrumvexInterface iface ("Strumvex", "3.0.68", juce::AudioProcessor::wrapperType_Standalone, "", 0, "");
    auto& engine = iface.GetEngine();
    OstinelPlayer* player = iface.GetPlayer();
    ASSERT_NE (player, nullptr);
    // One actor, and the same pointer from both sides: the interface hands out the engine's own
    // player, not a second one.
    EXPECT_EQ (engine.GetOstinelEngine().GetNumActors(), 1);
    EXPECT_EQ (engine.GetOstinelEngine().GetPlayer (0), player);
    EXPECT_EQ (&player->GetModuleAPI(), &iface.GetModuleAPI());

    // Checked before the switch, so that the later true can only come from the interface's call.
    EXPECT_FALSE (player->IsOutputProcessingEnabled());
    iface.SetOutputProcessingEnabled (true);
    EXPECT_TRUE (player->IsOutputProcessingEnabled());

    EXPECT_EQ (engine.GetOpenStringNote (0), 40);
    // Written on the engine and read from the player, so a tuning kept separately on either side
    // would fail here.
    engine.SetOpenStringNote (5, 66);
    EXPECT_EQ (player->GetOpenStringNote (5), 66);
}

TEST (InterfacePlayer, PlayerZeroTakesTheOutputStageOverAtItsFirstBlock)
{
    juce::ScopedJuceInitialiser_GUI gui;
    test::ScopedDataFolder data;
    StrumvexInterface iface ("Strumvex", "3.0.68", juce::AudioProcessor::wrapperType_Standalone, "", 0, "");
    OstinelPlayer* player = iface.GetPlayer();
    ASSERT_NE (player, nullptr);
    AudioBus input;
    input.sampleCount = 128;
    input.MakeMono();
    StereoBlock output;
    output.count = 128;
    // The block has to run before the stage is looked at, since the player takes it over during
    // this call. A return of 1 means the block was processed, and the rate passed here is the one
    // the stage must report.
    ASSERT_EQ (player->ProcessBlock (input, output, -1, {}, nullptr, 0, 48000, -1, -1, -1), 1);
    auto* stage = dynamic_cast<DeepAmpWiring*> (player->GetOutputProcessing().get());
    ASSERT_NE (stage, nullptr);
    EXPECT_EQ (stage->GetSampleRate(), 48000.0);
}
} // namespace
} // namespace strumvex
