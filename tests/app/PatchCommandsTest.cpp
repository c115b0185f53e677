// Patch commands run from the interface's timer against a recording patch loader.
#include "CommandTestSupport.h"
#include "app/PatchCommands.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
using test::ChooserAnswers;
using test::CommandRig;
using Calls = std::vector<std::string>;

// Calls ResolveSaveName directly, with no interface or command queue. A refused name comes back as
// a default juce::File. An accepted one is compared by path alone, so none of the expected files
// has to exist.
TEST (PatchCommands, SaveNamesStayInsideThePatchesFolder)
{
    test::ScopedDataFolder data;
    const auto patches = data.file ("Patches/Strumvex");
    patches.createDirectory();
    data.file ("Elsewhere").createDirectory();
    // The link makes "Linked/Escaped" a path that reads as lying inside the patches folder while
    // it leads to Elsewhere. Without the link, Linked would be an ordinary folder name and the
    // case would prove nothing, so a failure to create it ends the test.
    ASSERT_TRUE (data.file ("Elsewhere").createSymbolicLink (patches.getChildFile ("Linked"), true));

    // A name is cleaned before it is judged. "/\My patch" with a line break loses its leading
    // slashes and the break, then gains the extension. "Blues.txt" has its extension replaced, and
    // "///" has nothing left to save under, so it is refused.
    struct Case
    {
        std::string name;
        const char* expected; // relative to the patches folder; null: refused
    } cases[] = {
        { "/\\My patch\n", "My patch.patch" },
        { "Live/Set 1", "Live/Set 1.patch" },
        { "Blues.txt", "Blues.patch" },
        { "Blues\r\n\n", "Blues.patch" },
        { "///", nullptr },
        { "\n", nullptr },
        { "../Escaped", nullptr },
        { "Live/../../Escaped", nullptr },
        { "Live\\..\\..\\Escaped", nullptr },
        { "~/Escaped", nullptr },
        { "C:\\Escaped", nullptr },
        { "Linked/Escaped", nullptr },
        { "/etc/passwd", "etc/passwd.patch" }, // leading slashes go: it lands inside
    };
    for (const auto& c : cases)
    {
        const auto file = SavePatchCommand::ResolveSaveName (juce::String::fromUTF8 (c.name.c_str()), patches);
        if (c.expected == nullptr)
            EXPECT_EQ (file, juce::File()) << c.name;
        else
            EXPECT_EQ (file, patches.getChildFile (c.expected)) << c.name;
    }
}

// The good and the bad name are queued together and run in one go. The good one leaves a loader
// call and a new current patch, the bad one leaves only the information text, so the checks below
// can tell the two apart.
TEST (PatchCommands, SaveWritesThroughTheLoaderAndReportsBadNames)
{
    CommandRig rig;
    auto& api = rig.iface->GetModuleAPI();
    const auto patches = rig.iface->GetPatchesFolder();

    api.QueuePatchCommand (0, commandSavePatch, "Live/Set 1");
    api.QueuePatchCommand (0, commandSavePatch, "../../outside");
    ASSERT_TRUE (rig.runCommands());

    const auto saved = patches.getChildFile ("Live/Set 1.patch");
    // The loader here only records its calls, so the Live folder must have been made by the
    // command itself before it handed over the path.
    EXPECT_TRUE (saved.getParentDirectory().isDirectory());
    // The exact list also shows that "../../outside" never reached the loader: a second entry
    // would fail the comparison.
    EXPECT_EQ (rig.targets.calls(), (Calls { "save " + saved.getFullPathName().toStdString() }));
    EXPECT_EQ (rig.targets.threads(), (Calls { "message" })) << "saving runs in the timer's tick";
    EXPECT_EQ (rig.iface->currentPatch.name, saved.getFullPathName().toStdString());
    EXPECT_EQ (rig.iface->GetInformation(), "Invalid file name");

    // A folder that cannot be made (a file is in the way).
    patches.getChildFile ("Blocked").replaceWithText ("a file");
    // The name itself is acceptable, since it stays inside the patches folder. The command fails
    // one step later, when it needs a folder called Blocked where a file of that name already
    // stands, hence a different message from the one for a bad name.
    api.QueuePatchCommand (0, commandSavePatch, "Blocked/Song");
    ASSERT_TRUE (rig.runCommands());
    EXPECT_EQ (rig.iface->GetInformation(), "Could not create file directory");
}

TEST (PatchCommands, SaveDialogStartsAtTheUsersOwnPatch)
{
    CommandRig rig;
    const auto patches = rig.iface->GetPatchesFolder();
    // This test writes no file here: the dialog's start is worked out from the path of the current
    // patch.
    const auto mine = patches.getChildFile ("Mine/Song.patch");
    const struct
    {
        std::string current;
        juce::File start;
    } cases[] = {
        { mine.getFullPathName().toStdString(), mine },
        { patches.getChildFile ("Factory/Guitars/Clean.patch").getFullPathName().toStdString(), patches },
        { "INTRODUCTION", patches },
        { rig.data.file ("Other/Song.patch").getFullPathName().toStdString(), patches },
    };
    // Only the patch in the user's own subfolder is offered again. A factory patch, a built-in
    // name that is no path and a file outside the patches folder all fall back to the folder, so
    // saving does not start on top of them.
    for (const auto& c : cases)
        EXPECT_EQ (SavePatchCommand::SaveChooserStart (c.current, patches), c.start) << c.current;

    // The chosen file is saved and becomes the current patch; a cancelled dialog saves nothing.
    const auto chosen = rig.data.file ("Elsewhere/Pick.patch");
    {
        ChooserAnswers answers (chosen);
        // The empty name is what makes the command open the dialog. The file picked lies outside
        // the patches folder and is still accepted: the folder rule that typed names obey does not
        // bind a file chosen in the dialog.
        rig.iface->QueueCommand (new SavePatchCommand (""));
        ASSERT_TRUE (rig.runCommands());
        // The at() call throws when no dialog was requested, so a command that skips the question
        // fails here instead of reading past the end.
        EXPECT_EQ (answers.requests.at (0).title, "Please select the patch file to save...");
    }
    ChooserAnswers cancelled;
    rig.iface->QueueCommand (new SavePatchCommand (""));
    ASSERT_TRUE (rig.runCommands());
    // Checked after both runs: the single entry belongs to the chosen file, so the cancelled
    // dialog added no save, and the current patch below is still the chosen one.
    EXPECT_EQ (rig.targets.calls(), (Calls { "save " + chosen.getFullPathName().toStdString() }));
    EXPECT_EQ (rig.iface->currentPatch.name, chosen.getFullPathName().toStdString());
}

// "Save" in the question before a load: the chosen file is written, then the patch is loaded; a
// cancelled save dialog loads nothing, so the unsaved patch stays.
TEST (PatchCommands, SaveThenLoadLoadsOnlyAfterTheSaveWrote)
{
    CommandRig rig;
    auto& api = rig.iface->GetModuleAPI();
    {
        ChooserAnswers cancelled;
        api.QueuePatchCommand (0, commandSaveThenLoadPatch, "Blues");
        ASSERT_TRUE (rig.runCommands());
        // Neither a save nor a load is recorded. Loading at this point would throw away the patch
        // the user had just been asked about.
        EXPECT_TRUE (rig.targets.calls().empty());
    }
    const auto chosen = rig.iface->GetPatchesFolder().getChildFile ("Kept.patch");
    ChooserAnswers answers (chosen);
    api.QueuePatchCommand (0, commandSaveThenLoadPatch, "Blues");
    ASSERT_TRUE (rig.runCommands());
    // The order matters, because a load that came first would replace the patch before it was
    // written. The save gets the full path of the chosen file, while the load gets the name as it
    // was queued.
    EXPECT_EQ (rig.targets.calls(), (Calls { "save " + chosen.getFullPathName().toStdString(), "load Blues" }));
}

TEST (PatchCommands, StartupPatchDependsOnTheBuildAndTheInstrument)
{
    struct Case
    {
        int wrapper;
        int instrumentKind;
        std::string loaded;
    } cases[] = {
        { juce::AudioProcessor::wrapperType_Standalone, 20, "load INTRODUCTION" },
        { juce::AudioProcessor::wrapperType_VST3, 20, "load LOWVANE MINI" },
        { juce::AudioProcessor::wrapperType_VST3, 30, "load ARCVANE MINI" },
        { juce::AudioProcessor::wrapperType_VST3, 0, "load STRUMVEX MINI" },
        { juce::AudioProcessor::wrapperType_VST, 17, "load STRUMVEX MINI" },
    };
    for (const auto& c : cases)
    {
        // A new rig for each case keeps the recorded calls apart, so the list holds one load. The
        // first two cases share instrument kind 20 and differ in the wrapper: the standalone build
        // takes INTRODUCTION whatever the instrument. In the plug-in cases, kinds 0 and 17 both
        // end at STRUMVEX MINI.
        CommandRig rig (c.wrapper);
        // Set before the command is made, so the kind is in place whenever STARTUP is turned into
        // a patch name.
        rig.iface->GetModuleAPI().SetInstrumentKind (c.instrumentKind);
        rig.iface->QueueCommand (new LoadPatchCommand ("STARTUP"));
        ASSERT_TRUE (rig.runCommands());
        EXPECT_EQ (rig.targets.calls(), (Calls { c.loaded })) << c.wrapper << " " << c.instrumentKind;
    }
}

TEST (PatchCommands, LoadsRunOnTheirThreadsAndReportTheLoadersText)
{
    CommandRig rig;
    auto& api = rig.iface->GetModuleAPI();
    // The recording loader gives this text for the load and for the clear alike, so what is shown
    // depends on the command and not on the loader.
    rig.targets.loadMessage = "Could not load patch";

    api.QueuePatchCommand (0, commandLoadPatch, "Blues");
    api.QueuePatchCommand (0, commandClearPatch, {});
    ASSERT_TRUE (rig.runCommands());
    // Clearing is a load with an empty name, which is why the second entry ends after the space.
    EXPECT_EQ (rig.targets.calls(), (Calls { "load Blues", "load " }));
    EXPECT_EQ (rig.targets.threads(), (Calls { "loadpatchthread", "clearpatchthread" }));
    // The load's message is shown; the clear's is not.
    EXPECT_NE (rig.logged().find ("Could not load patch\n"), std::string::npos);
    EXPECT_EQ (rig.iface->GetInformation(), "Could not load patch");

    // A chosen patch file is loaded by its path, as one the user picked (it may lie anywhere); a
    // cancelled dialog loads nothing.
    const auto file = rig.iface->GetPatchesFolder().getChildFile ("Picked.patch");
    {
        ChooserAnswers answers (file);
        rig.iface->QueueCommand (new LoadPatchCommand (""));
        ASSERT_TRUE (rig.runCommands());
        EXPECT_EQ (answers.requests.at (0).initial, rig.iface->GetPatchesFolder());
        EXPECT_EQ (answers.requests.at (0).patterns, "*.patch");
    }
    ChooserAnswers cancelled;
    rig.iface->QueueCommand (new LoadPatchCommand (""));
    ASSERT_TRUE (rig.runCommands());
    // Three calls are the load and the clear from above plus the picked file. The cancelled dialog
    // would have made a fourth.
    EXPECT_EQ (rig.targets.calls().size(), 3u);
    EXPECT_EQ (rig.targets.calls().back(), "load picked " + file.getFullPathName().toStdString());

    // Without a patch loader the load says it failed rather than nothing.
    rig.iface->SetPatchOperations (nullptr);
    rig.iface->QueueCommand (new LoadPatchCommand ("Blues"));
    ASSERT_TRUE (rig.runCommands());
    EXPECT_EQ (rig.iface->GetInformation(), "Could not load patch: Blues");
}

TEST (PatchCommands, SharingNeedsASavedPatch)
{
    CommandRig rig;
    // Neither an empty name nor the built-in INTRODUCTION stands for a file on disk, so there is
    // nothing to share.
    for (const std::string& current : { std::string(), std::string ("INTRODUCTION") })
    {
        rig.iface->currentPatch.name = current;
        rig.iface->GetModuleAPI().QueuePatchCommand (0, commandSharePatch, {});
        // One direct tick, rather than the rig's runCommands, is what lets the next line check
        // that the command needs no second one.
        rig.iface->timerCallback();
        EXPECT_TRUE (rig.iface->IsCommandQueueIdle()) << "done and deleted in the same tick";
        EXPECT_EQ (rig.iface->GetInformation(), "Please save your patch before sharing") << current;
    }
}
} // namespace
} // namespace strumvex
