// The interface's patch work over a real player: the current patch record, serial numbers, the log
// and the state-chunk round trip.
#include "AppTestSupport.h"

#include "app/PatchService.h"
#include "app/StrumvexInterface.h"
#include "app/Sv2AudioProcessor.h"
#include "engine/OstinelPlayer.h"
#include "settings/ByteBuffer.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
using test::ScopedDataFolder;

std::string drainRing (StrumvexInterface& iface)
{
    std::string text;
    char c;
    while (iface.GetLogRing().ReadLog (c))
        text += c;
    return text;
}

TEST (PatchService, LoadsWriteTheInterfacesRecordAndLog)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolder data;
    auto iface = std::make_unique<StrumvexInterface> ("Strumvex", "3.0.68", juce::AudioProcessor::wrapperType_Standalone, "", 0, "");
    ASSERT_NE (iface->GetPlayer(), nullptr);
    auto& patches = iface->GetPatchService();
    drainRing (*iface);

    const int serial = iface->currentPatch.serialNumber;
    patches.LoadSettingsAndMidiControl();
    juce::String error;
    ASSERT_TRUE (patches.LoadPatch ("INTRODUCTION", error));
    EXPECT_EQ (iface->currentPatch.name, "INTRODUCTION");
    EXPECT_EQ (iface->currentPatch.state, CurrentPatchRecord::builtInStartPatch);
    EXPECT_TRUE (iface->currentPatch.builtIn);
    EXPECT_GT (iface->currentPatch.serialNumber, serial);
    const auto log = drainRing (*iface);
    EXPECT_NE (log.find ("Loading Patch: INTRODUCTION\n"), std::string::npos) << log;
    EXPECT_NE (log.find ("Loading INTRODUCTION patch\n"), std::string::npos) << log;

    // The state chunk: saved, loaded into the same player, saved again alike.
    ByteBuffer chunk, again;
    ASSERT_TRUE (patches.SavePatchToBuffer ("Set 1", chunk));
    ASSERT_TRUE (patches.LoadDAWPatch (chunk, error)) << error;
    EXPECT_EQ (iface->currentPatch.name, "Set 1");
    EXPECT_EQ (iface->currentPatch.state, CurrentPatchRecord::newOrFilePatch);
    ASSERT_TRUE (patches.SavePatchToBuffer ("Set 1", again));
    EXPECT_EQ (again.ToStdString(), chunk.ToStdString());

    juce::String message;
    patches.LoadPluginIntoHost (message, 100, "Gain", LoadData(), false);
    EXPECT_EQ (message, "No host");
}
TEST (PatchService, TheProcessorStartsWithMidiControlAndPatchSettings)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolder data;
    Sv2AudioProcessor processor (1);
    auto* player = processor.GetInterface().GetPlayer();
    ASSERT_NE (player, nullptr);
    EXPECT_EQ (player->GetSlotRecord (32).loadedName, "MIDI Control");
    EXPECT_EQ (player->GetSlotRecord (34).loadedName, "Patch Settings");
    EXPECT_NE (drainRing (processor.GetInterface()).find ("Loading Patch Settings and MIDI Control\n"), std::string::npos);
}
} // namespace
} // namespace strumvex
