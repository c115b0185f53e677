/*
 * Checks the range of host numbers at two places: the player's lookup of plugin managers, and a
 * manager's own check when it loads a plugin.
 */
#include "PlayerTestSupport.h"

#include "engine/PluginManager.h"

#include <climits>

namespace strumvex::test
{
// Host numbers arrive from patch text and commands: only 0 to 99 reach a slot.
TEST_F (PlayerFixture, OnlyHostsOfTheRackHavePluginManagers)
{
    for (const int host : { -1, 100, 1000, INT_MIN, INT_MAX })
        EXPECT_EQ (player->GetPluginManager (host), nullptr) << host;
    ASSERT_NE (player->GetPluginManager (0), nullptr);
    ASSERT_NE (player->GetPluginManager (99), nullptr);
    EXPECT_NE (player->GetPluginManager (0), player->GetPluginManager (99));

    juce::PluginDescription gain;
    gain.fileOrIdentifier = gain.name = "Gain";
    gain.pluginFormatName = "Built-in";
    // The manager is that of host 99, but the last argument names host 100: the load answers with
    // an error text, and no processor is left behind.
    EXPECT_EQ (player->GetPluginManager (99)->LoadPlugin (api, engine, gain, LoadData(), 100), "Host 100 does not exist");
    EXPECT_EQ (player->GetPluginManager (99)->GetProcessor(), nullptr);
}
} // namespace strumvex::test
