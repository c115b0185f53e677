// Plug-in and resource commands run from the interface's timer against a recording player and loader.
#include "CommandTestSupport.h"
#include "app/PluginCommands.h"
#include "modules/framework/hosting/ScanResults.h"
#include "settings/PatchGraphNode.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
using test::ChooserAnswers;
using test::CommandRig;
using Calls = std::vector<std::string>;

TEST (PluginCommands, LoadPluginTakesTheFirstFreeChainSlotAndRecordsItsNewId)
{
    CommandRig rig;
    // Slots 6 to 9 get non-zero ids and so count as taken, which leaves 10 as the first free slot;
    // that is the number in the expected calls below.
    for (int slot = 6; slot <= 9; ++slot)
        rig.player.slots[(size_t) slot].instanceId.store (100 + slot);
    PatchGraphNode node;
    rig.targets.lastNode = &node;

    rig.iface->QueueCommand (new LoadPluginCommand (&node, "Reverb", true));
    ASSERT_TRUE (rig.runCommands());

    EXPECT_EQ (rig.targets.calls(), (Calls { "plugin 10 Reverb reset" }));
    // The third constructor argument, true here, sends the load to a thread of its own, and the
    // recorded thread name shows that it went there.
    EXPECT_EQ (rig.targets.threads(), (Calls { "loadpluginthread" }));
    EXPECT_EQ (rig.targets.hostIdDuringLoad, 0) << "the graph points at no slot while it is being replaced";
    // The recording loader hands out ids in sequence, 500 and then 501, so hostId tells which load
    // last updated the node.
    EXPECT_EQ (node.hostId, 500);

    // Loading again for the same node replaces the module in its own slot.
    rig.iface->QueueCommand (new LoadPluginCommand (&node, "Chorus", true));
    ASSERT_TRUE (rig.runCommands());
    EXPECT_EQ (rig.targets.calls().back(), "plugin 10 Chorus reset");
    EXPECT_EQ (node.hostId, 501);
}

TEST (PluginCommands, LoadPluginWithoutRoomOrNodeSaysSo)
{
    CommandRig rig;
    for (int slot = 6; slot <= 31; ++slot)
        rig.player.slots[(size_t) slot].instanceId.store (100 + slot);
    PatchGraphNode node;
    // With slots 6 to 31 taken, a real node and a null one are both tried; each must be turned
    // away before the loader is called.
    for (auto* target : { &node, static_cast<PatchGraphNode*> (nullptr) })
    {
        LoadPluginCommand command (target, "Reverb", false);
        // Invoke is called directly here instead of through the queue, so the test sets the
        // interface pointer itself.
        command.interface = rig.iface.get();
        EXPECT_EQ (command.Invoke(), "No space for modules");
        juce::String message;
        // A refused load leaves nothing to wait for, so the command must report itself done at
        // once.
        EXPECT_TRUE (command.IsDone (message));
    }
    EXPECT_TRUE (rig.targets.calls().empty());

    // Unthreaded loads happen inside Invoke and return the loader's message.
    rig.player.slots[20].instanceId.store (0);
    rig.targets.loadMessage = "Plugin could not be loaded";
    LoadPluginCommand command (&node, "Missing Synth", false);
    command.interface = rig.iface.get();
    EXPECT_EQ (command.Invoke(), "Plugin could not be loaded");
    EXPECT_EQ (rig.targets.calls(), (Calls { "plugin 20 Missing Synth reset" }));
}

TEST (PluginCommands, ResourceKindsAskForTheirFilesAndCheckTheExtension)
{
    CommandRig rig;
    rig.iface->SetPreference ("neuralampmodels", "/music/amps");
    const auto amps = rig.data.file ("amps");

    // Lead.NAM loads although the dialog asks for .nam, so letter case does not matter in the
    // extension check. Lead.wav is turned down after the dialog has closed and loads nothing, just
    // like a cancelled dialog.
    struct Case
    {
        juce::String nameOrSpec;
        bool isSpec;
        juce::String chosenFile; // empty: cancelled
        juce::String title, folder;
        std::string loaded; // empty: nothing loaded
    } cases[] = {
        { "Neural Amp", false, "Lead.NAM", "Select .nam file", "/music/amps", "Nam:" },
        { "Neural Amp", false, "Lead.wav", "Select .nam file", "/music/amps", "" },
        { "Neural Amp", false, "", "Select .nam file", "/music/amps", "" },
        { "Backing Track", false, "song.opus", "Select .wav or .mp3 file", "", "Backing:" },
        { "Cabinet:", true, "cab.wav", "Select .wav file", "", "Cabinet:" },
        { "Tuning:", true, "scale.kbm", "Select .scl/.kbm tuning file", "", "Tuning:" },
        { "Lua:", true, "tool.zip", "Select .lua or .zip file", "Lua", "Lua:" },
    };
    for (const auto& c : cases)
    {
        // An empty File plays the cancelled dialog. Otherwise the answer lies in the amps folder,
        // whatever folder the dialog was asked to start in.
        ChooserAnswers answers (c.chosenFile.isEmpty() ? juce::File() : amps.getChildFile (c.chosenFile));
        PatchGraphNode node;
        const auto before = rig.targets.calls().size();
        rig.iface->QueueCommand (c.isSpec ? new LoadPluginCommand (&node, c.nameOrSpec) : new LoadPluginCommand (&node, c.nameOrSpec, true));
        ASSERT_TRUE (rig.runCommands()) << c.nameOrSpec;

        ASSERT_EQ (answers.requests.size(), 1u) << c.nameOrSpec;
        EXPECT_EQ (answers.requests[0].title, c.title);
        const auto start = answers.requests[0].initial;
        // The start folder has three sources: the user's home when none is configured, the data
        // folder's own Lua folder, or the absolute path stored as a preference above.
        if (c.folder.isEmpty())
            EXPECT_EQ (start, juce::File::getSpecialLocation (juce::File::userHomeDirectory)) << c.nameOrSpec;
        else if (c.folder == "Lua")
            EXPECT_EQ (start, rig.data.file ("Lua")) << c.nameOrSpec;
        else
            EXPECT_EQ (start, juce::File (c.folder)) << c.nameOrSpec;

        // The rig keeps the calls of earlier cases, so a load is recognised by the count growing
        // by one over the value taken before the command.
        const auto calls = rig.targets.calls();
        if (c.loaded.empty())
            EXPECT_EQ (calls.size(), before) << c.nameOrSpec << " " << c.chosenFile;
        else
        {
            ASSERT_EQ (calls.size(), before + 1) << c.nameOrSpec;
            EXPECT_EQ (calls.back(), "plugin 6 " + c.loaded + amps.getChildFile (c.chosenFile).getFullPathName().toStdString() + " reset");
        }
        // Each case uses a new node, which has no slot yet. Unless slot 6 is freed here, the next
        // load would go to 7 and miss the expected text.
        rig.player.slots[6].instanceId.store (0);
    }
}

TEST (PluginCommands, ScanCommandAsksForTheFolderAndStoresIt)
{
    CommandRig rig;
    const auto folder = rig.data.file ("vsts");
    folder.createDirectory();
    {
        // Without a file to answer with, the chooser acts as cancelled. The block ends its life
        // before the chooser that does pick a folder is set up.
        ChooserAnswers cancelled;
        rig.iface->QueueCommand (new ScanForPluginsCommand (false, false, "vsts"));
        ASSERT_TRUE (rig.runCommands());
        EXPECT_EQ (cancelled.requests.at (0).title, "Select a folder");
        EXPECT_EQ (rig.iface->GetPreference ("vsts"), "");
        EXPECT_EQ (rig.logged().find ("Scan for plugins"), std::string::npos) << "cancelled: no scan";
    }
    ChooserAnswers chosen (folder);
    // The same command as before, so the stored preference and the logged scan can only come from
    // the different answer.
    rig.iface->QueueCommand (new ScanForPluginsCommand (false, false, "vsts"));
    ASSERT_TRUE (rig.runCommands());
    EXPECT_EQ (rig.iface->GetPreference ("vsts"), folder.getFullPathName().toStdString());
    EXPECT_NE (rig.logged().find ("Scan for plugins"), std::string::npos);
    EXPECT_GT (rig.iface->GetPluginList (1).getNumTypes(), 0) << "the lists were rebuilt";
}

TEST (PluginCommands, WindowsMovesAndResourcesReachThePlayer)
{
    CommandRig rig;
    auto& api = rig.iface->GetModuleAPI();
    PatchGraphNode node;

    // What modules queue through the module interface becomes these commands.
    api.QueuePatchCommand (4, commandShowPluginWindow, {});
    ASSERT_TRUE (rig.runCommands());
    EXPECT_TRUE (api.IsPluginWindowShown());
    // Closing the windows shows up in IsPluginWindowShown alone; it leaves no entry among the
    // recorded calls checked below.
    api.QueuePatchCommand (0, commandCloseAllPluginWindows, {});
    api.MovePlugin (12, &node, commandMovePlugin);
    api.MovePlugin (12, &node, commandLoadPatch); // wrong type: nothing queued
    ASSERT_TRUE (rig.runCommands());
    EXPECT_FALSE (api.IsPluginWindowShown());

    const auto sample = rig.data.file ("kick.wav");
    {
        ChooserAnswers answers (sample);
        api.QueuePatchCommand (7, commandBrowseResource, "*.wav;*.wav.bookmark");
        ASSERT_TRUE (rig.runCommands());
        EXPECT_EQ (answers.requests.at (0).patterns, "*.wav;*.wav.bookmark");
    }
    // Three entries prove that the move queued with commandLoadPatch was dropped, since it would
    // have added a second line for slot 12.
    EXPECT_EQ (rig.targets.calls(), (Calls { "show 4", "move 12", "resource 7 " + sample.getFullPathName().toStdString() }));
    // Showing a window and moving a plug-in run on the message thread, while browsing for a
    // resource gets a thread of its own.
    EXPECT_EQ (rig.targets.threads(), (Calls { "message", "message", "browseresource" }));
    EXPECT_NE (rig.logged().find ("resource taken"), std::string::npos) << "the module's answer is shown";

    // Without a player nothing takes the file.
    rig.iface->SetPlayerOperations (nullptr);
    // The dialog still appears and returns a file; the missing player is noticed only when the
    // file is to be handed over.
    ChooserAnswers answers (sample);
    api.QueuePatchCommand (7, commandBrowseResource, "*.wav");
    ASSERT_TRUE (rig.runCommands());
    EXPECT_NE (rig.logged().find ("Loading resource to noone"), std::string::npos);
}
} // namespace
} // namespace strumvex
