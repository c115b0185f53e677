#pragma once
// A real player and patch loader over a temporary data folder, for the tests of several areas that
// load and save whole patches. A derived fixture registers the processors its patches need in its
// own SetUp, after this one's.
#include "common/TestSupport.h"
#include "engine/OstinelEngine.h"
#include "engine/OstinelPlayer.h"
#include "engine/PlayerPatchHost.h"
#include "modules/common/ModuleHostFakes.h"
#include "modules/framework/api/MotherModuleAPI.h"
#include "settings/AppDataFolder.h"
#include "settings/ArchiveFileTree.h"
#include "settings/PatchLoader.h"
#include "settings/TextConversion.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <memory>
#include <string>
#include <vector>

namespace strumvex::test
{
struct PatchLoaderFixture : ::testing::Test
{
    void SetUp() override
    {
        services.player = player.get();
        SetAppDataFolderRoot (temp.child ("data"));
        juce::MessageManager::getInstance();
    }
    void TearDown() override { SetAppDataFolderRoot (temp.child ("unused")); }

    juce::File patches() const { return juce::File (ToJuceString (GetPatchesFolder())); }

    // Writes the patch text under the patches folder and loads it.
    void Load (const std::string& text, const char* name = "Source.patch")
    {
        const auto source = patches().getChildFile (name);
        ASSERT_TRUE (source.replaceWithData (text.data(), text.size()));
        juce::String error;
        ASSERT_TRUE (loader.LoadPatch (name, error)) << error;
    }
    // Saves the current patch under the name and answers the patch text inside the saved archive.
    std::string SavedText (const char* name)
    {
        const auto file = patches().getChildFile (name);
        EXPECT_TRUE (loader.SavePatchToFile (file));
        auto archive = OpenArchiveFile (file);
        auto* entry = archive != nullptr ? archive->GetFolder (name) : nullptr;
        return entry != nullptr && entry->GetData() != nullptr ? entry->GetData()->ToStdString() : std::string();
    }

    TempFolder temp;
    QuietLogger logger;
    OstinelEngine engine { logger };
    PlayerServices services;
    MotherModuleAPI api { &services, "Strumvex 3", 6 };
    std::shared_ptr<OstinelPlayer> player = std::make_shared<OstinelPlayer> (api, &engine);
    CurrentPatchRecord current;
    std::vector<std::string> log; // the loader's messages
    PlayerPatchHost host { *player, current, [this] (const std::string& text, bool) { log.push_back (text); } };
    PatchLoader loader { host };
};
} // namespace strumvex::test
