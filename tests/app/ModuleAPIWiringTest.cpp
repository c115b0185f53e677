// The module API as modules meet it inside a real interface object: the host side that the
// interface owns, reached through a module's own per-module side.
#include "AppTestSupport.h"
#include "app/PreferencesFiles.h"
#include "app/StrumvexInterface.h"
#include "engine/OstinelEngine.h"
#include "modules/framework/hosting/OstinelQueue.h"
#include "modules/framework/hosting/ScanResults.h"

#include <gtest/gtest.h>

#include <thread>

namespace strumvex
{
namespace
{
using test::ScopedDataFolder;

// The member order matters. JUCE and the private data folder come up before the interface that
// uses them, and the module side is made from the interface; destruction runs the other way, so
// the module side goes first. Draining the ring last keeps the start-up lines out of what the
// tests read later.
class ModuleAPIWiring : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolder data;
    std::unique_ptr<StrumvexInterface> iface = std::make_unique<StrumvexInterface> (
        "Strumvex", "3.0.68", juce::AudioProcessor::wrapperType_VST3, "", 0, "");
    // CreateModuleAPI hands back a raw pointer that the caller owns, hence the unique_ptr.
    std::unique_ptr<ModuleAPI> module { iface->GetModuleAPI().CreateModuleAPI() };
    std::string startLines = test::drainRing (*iface);
};

TEST_F (ModuleAPIWiring, OneLogRingForModulesAndTheInterface)
{
    EXPECT_NE (startLines.find ("Setup Ostinel Engine\n"), std::string::npos);

    // The false flag keeps this line out of the ring: the drain below finds only the flagged line
    // and the engine's message, whose level 2 becomes the prefix "Error: ".
    module->Log ("quiet", false);
    module->Log ("from a module", true);
    iface->OnMessage (2, "engine trouble");
    EXPECT_EQ (test::drainRing (*iface), "from a module\nError: engine trouble\n");

    // Modules read the interface's own lines back one character at a time.
    iface->LogMessage ("ab", false);
    // The interface's line reaches the ring although its own flag is false, and a line end is
    // added to it.
    std::string read;
    char c = 0;
    // Reading takes the characters out, so the drain afterwards finds nothing: both sides empty
    // the same ring.
    while (module->ReadLog (&c))
        read += c;
    EXPECT_EQ (read, "ab\n");
    EXPECT_EQ (test::drainRing (*iface), "");
}

TEST_F (ModuleAPIWiring, PreferencesAndHostFiguresGoThroughTheInterface)
{
    // Set on one side and read on the other, in both directions, so neither side can be keeping a
    // copy of its own.
    module->SetPreference ("show tessaline", "disabled");
    EXPECT_EQ (iface->GetPreference ("show tessaline"), "disabled");
    iface->SetPreference ("networking", "enabled");
    EXPECT_EQ (module->GetPreference ("networking"), "enabled");
    // What a module sets is what the preferences file keeps.
    module->SetGate (0.25f);
    const auto text = PreferencesFiles::PreferencesText (*iface);
    EXPECT_NE (text.find ("show tessaline : disabled"), std::string::npos) << text;
    EXPECT_NE (text.find ("gate : 0.25"), std::string::npos) << text;

    const HostInfo* info = module->GetHostInfo();
    ASSERT_NE (info, nullptr);
    EXPECT_EQ (info->productName, "Strumvex");
    // Follows from the wrapper type the fixture passes to the interface.
    EXPECT_EQ (info->pluginKind, pluginKindVST3);
    EXPECT_FALSE (module->IsStandalone());

    // The 3 is dropped: a per-module side puts its own host, here 0, in its place. The shared side
    // below keeps the 12 it is given.
    module->SetFocusParameter (3, 4);
    // Starting at -1, a value neither call would leave, so both must really be written.
    int32_t host = -1, parameter = -1;
    ASSERT_TRUE (module->GetFocusParameter (host, parameter));
    EXPECT_EQ (host, 0) << "a per-module side focuses its own host";
    EXPECT_EQ (parameter, 4);
    iface->GetModuleAPI().SetFocusParameter (12, 7);
    module->GetFocusParameter (host, parameter);
    EXPECT_EQ (host, 12);
    EXPECT_EQ (parameter, 7);

    // The name goes in through the interface and the state through the module, and each is read
    // from the other side: there is one patch record.
    iface->currentPatch.name = "Blues";
    module->SetPatchState (3);
    EXPECT_EQ (module->GetCurrentPatchRecord()->name, "Blues");
    EXPECT_EQ (iface->currentPatch.state, 3);
}

TEST_F (ModuleAPIWiring, EngineAnswersTransportAndAudioQuestions)
{
    int32_t rate = -1, block = -1;
    // Even when the answer is false both values are written: rate 0 and the block size 128, not
    // the -1 they held.
    EXPECT_FALSE (module->GetAudioSettings (rate, block)) << "not prepared yet";
    EXPECT_EQ (rate, 0);
    EXPECT_EQ (block, 128);

    iface->PrepareToPlay (48000.0, 256);
    EXPECT_TRUE (module->GetAudioSettings (rate, block));
    EXPECT_EQ (rate, 48000);
    iface->GetEngine().SetHostFigures (256, 1, 2);
    // Stored directly in the engine's figures, so the test does not depend on an estimate worked
    // out from real blocks.
    iface->GetEngine().figures.bufferingEstimate.store (384);
    int32_t hostBlock = 0, estimate = 0;
    module->GetHostBlockInfo (hostBlock, estimate);
    EXPECT_EQ (hostBlock, 256);
    EXPECT_EQ (estimate, 384);

    // One call has three effects checked here: the counter reads back, the transport shows it, and
    // a log line is written.
    module->SetBlockCounter (77);
    EXPECT_EQ (module->GetBlockCounter(), 77);
    EXPECT_EQ (module->GetTransport().blockCounter, 77);
    EXPECT_NE (test::drainRing (*iface).find ("77\n"), std::string::npos) << "the new counter is logged";
    EXPECT_EQ (module->IsPatchStepperEnabled(), 0);

    // The caller owns the new queue as well.
    std::unique_ptr<OstinelQueue> queue (module->CreateQueue (0));
    ASSERT_NE (queue, nullptr);
    EXPECT_EQ (queue->GetNumChannels(), 1);

    // Releasing takes the prepared state back, so the settings are refused again as they were
    // before PrepareToPlay.
    iface->ReleaseResources();
    EXPECT_FALSE (module->GetAudioSettings (rate, block));
}

TEST_F (ModuleAPIWiring, PlayerZeroAnswersForTheSlotsAndTheStrings)
{
    ASSERT_NE (iface->GetPlayerServices(), nullptr);
    ASSERT_NE (module->GetPluginSlot (1), nullptr);
    // The same object and not an equal one: the module side passes on the player's slot.
    EXPECT_EQ (module->GetPluginSlot (1), iface->GetPlayerServices()->GetPluginSlot (1));
    // A slot number beyond the range gives null instead of the nearest slot, so callers have to
    // check.
    EXPECT_EQ (module->GetPluginSlot (100), nullptr);
    EXPECT_NE (module->GetRenderModulations (1), nullptr);
    EXPECT_NE (module->GetPlayerLock(), nullptr);
    module->SetStringTuning (0, 10);
    // The 10 is not kept as given: string 0 reads back as 23, and the engine holds that same
    // corrected value.
    EXPECT_EQ (module->GetStringTuning (0), 23);
    EXPECT_EQ (iface->GetEngine().GetOpenStringNote (0), 23) << "the preferences file reads the same strings";
}

TEST_F (ModuleAPIWiring, PluginListsAreRebuiltFromTheScanResults)
{
    auto write = [] (const juce::String& file, const juce::String& name, bool instrument) {
        juce::PluginDescription d;
        d.name = name;
        d.pluginFormatName = "VST3";
        d.manufacturerName = "Maker";
        d.isInstrument = instrument;
        d.fileOrIdentifier = "/plugins/" + name + ".vst3";
        GetPluginsFolder().getChildFile (file).replaceWithText (d.createXml()->toString());
    };
    write ("VST3_Keys.txt", "Keys", true);
    write ("VST3_Echo.txt", "Echo", false);

    PluginListEntry entry;
    // The result files already exist at this point, but files alone change nothing until a refresh
    // reads them.
    EXPECT_FALSE (module->FindPlugin ("Keys", entry)) << "lists are empty until they are built";

    module->RefreshPluginLists();

    ASSERT_TRUE (module->FindPlugin ("Keys", entry));
    EXPECT_EQ (entry.fileOrIdentifier, "/plugins/Keys.vst3");
    EXPECT_TRUE (module->FindPlugin ("Echo", entry));
    EXPECT_TRUE (module->FindPlugin ("Test Synth", entry)) << "built-in entries of the catalogue";
    // Names are matched with their case, so "keys" does not find "Keys".
    EXPECT_FALSE (module->FindPlugin ("keys", entry));

    const auto instruments = module->GetPluginList (1);
    EXPECT_TRUE (std::any_of (instruments.begin(), instruments.end(), [] (const auto& e) { return e.displayName == "Keys"; }));
    // The starting values show that both outputs are written although the call returns false: the
    // text is cleared and the count filled in.
    std::string scanning = "unchanged";
    int32_t known = -1;
    EXPECT_FALSE (module->GetPluginScanProgress (scanning, known));
    EXPECT_EQ (scanning, "");
    // The count takes in the built-in instruments too and agrees with the list that modules
    // receive.
    EXPECT_EQ (known, iface->GetPluginList (1).getNumTypes());
    EXPECT_EQ (known, (int) instruments.size());

    // A result that goes away leaves the lists at the next refresh.
    GetPluginsFolder().getChildFile ("VST3_Keys.txt").deleteFile();
    module->RefreshPluginLists();
    EXPECT_FALSE (module->FindPlugin ("Keys", entry));
    EXPECT_EQ (module->GetPluginScanProgress (scanning, known), false);
    // Only Keys was an instrument, so the count falls by exactly one; Echo never was part of it.
    EXPECT_EQ (known, (int) instruments.size() - 1);
}

TEST_F (ModuleAPIWiring, ARefreshAskedFromAModuleThreadRunsOnTheMessageThread)
{
    juce::PluginDescription d;
    d.name = "Keys";
    d.pluginFormatName = "VST3";
    d.isInstrument = true;
    d.fileOrIdentifier = "/plugins/Keys.vst3";
    GetPluginsFolder().getChildFile ("VST3_Keys.txt").replaceWithText (d.createXml()->toString());

    std::thread render ([this] { module->RefreshPluginLists(); });
    // Joined before looking, so the request has certainly been made and a missing entry is not
    // just a matter of timing.
    render.join();
    PluginListEntry entry;
    EXPECT_FALSE (module->FindPlugin ("Keys", entry)) << "nothing is rebuilt on the asking thread";

    // The test's own thread is JUCE's message thread, so calling the tick by hand here carries out
    // the waiting refresh.
    iface->timerCallback();
    EXPECT_TRUE (module->FindPlugin ("Keys", entry));
}
} // namespace
} // namespace strumvex
