// The patch text and the patch graph: names, host blocks, reading malformed patches, round trips.
#include "PatchTestHost.h"
#include "common/TestSupport.h"
#include "settings/AppDataFolder.h"
#include "settings/ArchiveFileTree.h"
#include "settings/PatchText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace strumvex
{
namespace
{
// What SetChild does depends on the index. Past the end it fills the gap with children of id 0:
// setting index 2 of a node without children makes 0, 0, 42. On an existing child it replaces that
// child and sets the node's own id to 0.
TEST (PatchGraphNodeTest, SetChildPadsWithEmptyPlacesAndResetsTheParentWhenTheChildExists)
{
    PatchGraphNode node (7);
    node.SetChild (2, 42);
    ASSERT_EQ (node.children.size(), 3u);
    EXPECT_EQ (node.children[0].hostId, 0);
    EXPECT_EQ (node.children[1].hostId, 0);
    EXPECT_EQ (node.children[2].hostId, 42);
    EXPECT_EQ (node.hostId, 7) << "appending children leaves the node's own id";

    node.children[2].AppendChild()->hostId = 9;
    node.SetChild (2, 43);
    EXPECT_EQ (node.hostId, 0);
    EXPECT_EQ (node.children[2].hostId, 43);
    EXPECT_TRUE (node.children[2].children.empty()) << "the replaced child drops its children";
}

// Index 1 lies inside the list 1, 3 and pushes 3 back. Index 10 lies past the end, so the child is
// appended without the padding that SetChild would add.
TEST (PatchGraphNodeTest, InsertChildPlacesAtTheIndexOrAppends)
{
    PatchGraphNode node;
    node.AppendChild()->hostId = 1;
    node.AppendChild()->hostId = 3;
    node.InsertChild (1)->hostId = 2;
    node.InsertChild (10)->hostId = 4;
    std::vector<int32_t> ids;
    for (const auto& c : node.children)
        ids.push_back (c.hostId);
    EXPECT_EQ (ids, (std::vector<int32_t> { 1, 2, 3, 4 }));
}

// Quotes inside a name are dropped and do not themselves call for quoting, so Say "hi" is written
// bare. A leading space, a dot, an underscore, a parenthesis or the bytes of an accented letter
// bring quotes, and an empty name is written as two quotes.
TEST (PatchTextTest, NamesAreBareOnlyWhenPlainLettersDigitsAndSpaces)
{
    struct Case
    {
        std::string name, written;
    };
    for (const auto& c : std::vector<Case> {
             { "Patch Settings", "Patch Settings" },
             { "Strumvex 3", "Strumvex 3" },
             { "Delay.vst3", "\"Delay.vst3\"" },
             { "Amp_Sim", "\"Amp_Sim\"" },
             { "Caf\xc3\xa9 Verb", "\"Caf\xc3\xa9 Verb\"" },
             { "Say \"hi\"", "Say hi" },
             { " Lead", "\" Lead\"" },
             { "Delay (12_34)", "\"Delay (12_34)\"" },
             { "", "\"\"" },
         })
        EXPECT_EQ (FormatPatchName (c.name), c.written) << c.name;
}

// Indentation is three spaces a level: a host at depth 1 is indented by 3 and its state by 6. The
// key is written here without indentation, so FormatHostBlock adds it. A null state still gives
// both braces.
TEST (PatchTextTest, HostBlockFramesTheStateOneLevelDeeper)
{
    ByteBuffer state;
    state.WriteKeyFloat ("gain : ", 0.5f, true);
    EXPECT_EQ (FormatHostBlock (7, "Gain", &state, 1), "   host 7 : Gain\n   {\n      gain : 0.50      \n   }\n");
    EXPECT_EQ (FormatHostBlock (34, "None", nullptr, 1), "   host 34 : None\n   {\n   }\n");
}

// Slots 32 to 39 are never read into the graph; any other slot the graph does not list is parked.
TEST (PatchTextTest, EmptySlot34IsWrittenAsNoneAndHostsOutsideTheGraphAreKept)
{
    // The hosts are loaded in the order 1, 37, 8, 33, which the text does not follow: slot 34
    // comes first even when empty, then the graph's host, then the parked one, then 37 and 33,
    // which carry no parked mark although the graph does not list them.
    test::PatchTestHost host;
    host.LoadIntoHost (1, "Strumvex 3", {}, false, LoadOrigin::user);
    host.LoadIntoHost (37, "Gain", {}, false, LoadOrigin::user);
    host.LoadIntoHost (8, "Gain", {}, false, LoadOrigin::user);
    host.LoadIntoHost (33, "Keyboard", {}, false, LoadOrigin::user);
    host.graph.AppendChild()->hostId = host.GetInstanceId (1);
    EXPECT_EQ (BuildPatchText ("P", host, host.graph, nullptr),
               "\"P\" : Patch\n{\n"
               "   host 34 : None\n   {\n   }\n"
               "   host 1 : Strumvex 3\n   {\n   }\n"
               "   parked host 8 : Gain\n   {\n   }\n"
               "   host 37 : Gain\n   {\n   }\n"
               "   host 33 : Keyboard\n   {\n   }\n"
               "}");
}

class PatchFileTest : public ::testing::Test
{
protected:
    void SetUp() override { SetAppDataFolderRoot (temp.child ("data")); }
    void TearDown() override { SetAppDataFolderRoot (temp.child ("unused")); }

    juce::File patches() const { return juce::File (juce::String::fromUTF8 (GetPatchesFolder().c_str())); }

    // A plain-text patch file in the patches folder.
    juce::File writePatch (const juce::String& fileName, const std::string& text)
    {
        auto file = patches().getChildFile (fileName);
        file.replaceWithData (text.data(), text.size());
        return file;
    }

    std::string saveBytes (const juce::File& file)
    {
        EXPECT_TRUE (loader.SavePatchToFile (file));
        return test::bytesOf (file);
    }

    test::TempFolder temp;
    test::PatchTestHost host;
    PatchLoader loader { host };
};

// A patch that fills every slot: modules with state (cables among it), plug-ins with their own files,
// the extra hosts 40 to 99 and the slots that no group lists.
void fillEveryHost (test::PatchTestHost& host, PatchLoader& loader)
{
    // NewPatch brings a graph of its own. It is dropped because the hosts loaded below get new
    // instance ids, which that graph would not know.
    loader.NewPatch ("Full");
    host.graph = PatchGraphNode();
    const auto load = [&host] (int slot, const std::string& name, const std::string& state) {
        PatchHostData data;
        data.savedState = &state;
        host.LoadIntoHost (slot, name, data, false, LoadOrigin::user);
    };
    load (32, "MIDI Control", "      cc : 7\n");
    load (34, "Patch Settings", "      tempo : 120.00   \n");
    load (1, "Strumvex 3", "      sensitivity : 0.40   \n");
    host.graph.AppendChild()->hostId = host.GetInstanceId (1);
    // Points at the top-level child that takes the next hosts. Slots 2 to 4 are passed over and
    // slot 5 opens the first group, so it is set before its first use.
    PatchGraphNode* group = nullptr;
    for (int slot = 2; slot < PatchSlot::count; ++slot)
    {
        if (slot == 32 || slot == 34)
            continue;
        std::string name = "Module " + std::to_string (slot);
        // The reader starts a group at a Chain or Mixer, so these names go to the slots that open
        // groups here: 5, 12, 19 and 26. Slot 27 is also named Chain but stays inside the group of
        // 26.
        if (slot == 5 || slot == 12 || slot == 19 || slot == 27)
            name = "Chain";
        else if (slot == 26)
            name = "Mixer";
        else if (slot == 33)
            name = "Keyboard";
        else if (slot % 7 == 0)
            name = "Plug " + std::to_string (slot) + ".vst3";
        else if (slot == 45)
            name = "R\xc3\xa9verb \xe2\x80\x94 Hall";
        // The nested cable block gives the state braces of its own, which must not be taken for
        // the end of the host. The level follows the slot, for example 0.45 for slot 45, so a
        // state that lands in a wrong slot changes the result.
        const std::string state = "      level : 0." + std::to_string (slot) + "   \n"
                                  + "      cable : Cable\n      {\n         from : [3, 2]\n      }\n";
        load (slot, name, state);
        // Slots divisible by 7, such as 14 and 21, stand for plug-ins. Their data holds a zero
        // byte and 0xff; the length 7 is given because the literal starts with the zero byte and
        // would otherwise be read as empty.
        if (name.size() > 5 && name.substr (name.size() - 5) == ".vst3")
            host.slots[slot].pluginData = std::string ("\0state\xff", 7) + std::to_string (slot);
        // These hosts are loaded but get no place in the graph, so a save has to find them through
        // the slots.
        if (slot == 2 || slot == 3 || slot == 4 || (slot >= 35 && slot <= 39) || slot == 33)
            continue; // slots no group lists
        if (slot == 5 || slot == 12 || slot == 19 || slot == 26)
            group = host.graph.AppendChild();
        else if (slot == 40)
        {
            group = host.graph.AppendChild();
            // The group of the extra hosts starts with an empty place, the same form the reader
            // gives it: see "[-, 41]" in NamedGroupTokenAndFixedSlotsAreRead.
            group->AppendChild();
        }
        group->AppendChild()->hostId = host.GetInstanceId (slot);
    }
}

TEST_F (PatchFileTest, EveryHostRoundTripsThroughTheArchiveByteForByte)
{
    fillEveryHost (host, loader);
    const auto file = patches().getChildFile ("Full.patch");
    const auto first = saveBytes (file);

    auto archive = OpenArchiveFile (file);
    ASSERT_NE (archive, nullptr);
    ASSERT_NE (archive->GetFolder ("Full"), nullptr);
    // GetFolder finds files as well as folders in an archive. The plug-in data lies in a folder
    // named like the patch file without its extension.
    EXPECT_NE (archive->GetFolder ("Full")->GetFolder ("plugin 14.bin"), nullptr);

    juce::String error;
    ASSERT_TRUE (loader.LoadPatch (file.getFullPathName().toStdString(), error)) << error;
    EXPECT_TRUE (error.isEmpty()) << error;
    for (int slot = 1; slot < PatchSlot::count; ++slot)
        EXPECT_TRUE (host.slots[slot].filled) << "slot " << slot;
    EXPECT_EQ (host.slots[45].name, "R\xc3\xa9verb \xe2\x80\x94 Hall");
    EXPECT_EQ (host.slots[21].pluginData, std::string ("\0state\xff", 7) + "21");
    EXPECT_EQ (host.slots[99].state, "      level : 0.99   \n      cable : Cable\n      {\n         from : [3, 2]\n      }\n");

    // The load gave the hosts new instance ids, so equal bytes also show that no id reaches the
    // file and that the order of the hosts survives.
    EXPECT_EQ (saveBytes (file), first);
}

// FormatPatchName drops quotes, so a name in the patch text can differ from the name of its file.
// The plug-in data must still be found again after the load.
TEST_F (PatchFileTest, AQuoteInTheFileNameKeepsThePlugInFilesWithThePatch)
{
    loader.NewPatch ({});
    host.LoadIntoHost (40, "Echo.vst3", {}, false, LoadOrigin::user);
    host.slots[40].pluginData = "echo state";
    host.graph.AppendChild()->AppendChild()->hostId = host.GetInstanceId (40);
    const auto file = patches().getChildFile ("Say \"hi\".patch");
    ASSERT_TRUE (loader.SavePatchToFile (file));
    juce::String error;
    ASSERT_TRUE (loader.LoadPatch (file.getFullPathName().toStdString(), error)) << error;
    EXPECT_EQ (host.slots[40].pluginData, "echo state");
}

TEST_F (PatchFileTest, SaveReportsAFileThatCannotBeWritten)
{
    loader.NewPatch ({});
    const auto blocked = patches().getChildFile ("blocked");
    ASSERT_TRUE (blocked.createDirectory());
    std::string error;
    // The folder "missing" does not exist and a save does not create it, so the write fails. The
    // error must say something, but its wording is left open.
    EXPECT_FALSE (loader.SavePatchToFile (blocked.getChildFile ("missing").getChildFile ("x.patch"), &error));
    EXPECT_FALSE (error.empty());
}

// A save waits for a load that holds the slots, but not for ever: the message thread that saves may
// be the one the load waits for.
TEST_F (PatchFileTest, SaveWaitsForALoadOnlySoLong)
{
    loader.NewPatch ({});
    // Set only once the lock is taken, so the test thread starts its save when the lock is already
    // held.
    std::atomic<bool> held { false };
    std::atomic<int> holdFor { 50 };
    // The lock has to be held by another thread: a juce::CriticalSection can be entered again by
    // the thread that has it, so a lock taken by the test itself would not hold up the save.
    const auto hold = [&] {
        const juce::ScopedLock lock (host.lock);
        held = true;
        juce::Thread::sleep (holdFor.load());
    };
    std::thread briefly (hold);
    while (! held.load())
        std::this_thread::yield();
    ByteBuffer out;
    EXPECT_TRUE (loader.SavePatchToBuffer ("A", out));
    briefly.join();

    // Reset before the second thread starts, otherwise the loop below would pass at once on the
    // old value.
    held = false;
    // Half a second beyond the limit, so the save gives up while the lock is still held.
    holdFor = PatchLoader::saveLockWaitMilliseconds + 500;
    std::thread long_ (hold);
    while (! held.load())
        std::this_thread::yield();
    std::string error;
    EXPECT_FALSE (loader.SavePatchToFile (patches().getChildFile ("B.patch"), &error));
    EXPECT_EQ (error, "A patch is loading, so the patch was not saved");
    long_.join();
    EXPECT_FALSE (patches().getChildFile ("B.patch").exists());
}

// A plain name is kept and a full path is cut to the file name without its extension. The relative
// path and the empty name become Default.
TEST_F (PatchFileTest, BufferNamesFollowTheirRules)
{
    EXPECT_EQ (PatchLoader::BufferPatchName ("My Patch 2"), "My Patch 2");
    EXPECT_EQ (PatchLoader::BufferPatchName ("a/b"), "Default");
    EXPECT_EQ (PatchLoader::BufferPatchName (""), "Default");
    EXPECT_EQ (PatchLoader::BufferPatchName (temp.child ("Live Set.patch").getFullPathName().toStdString()), "Live Set");
}

TEST_F (PatchFileTest, DawChunkRoundTripsAndKeepsTheNameOfItsOnlyPatch)
{
    fillEveryHost (host, loader);
    ByteBuffer chunk;
    ASSERT_TRUE (loader.SavePatchToBuffer ("My Set", chunk));
    juce::String error;
    ASSERT_TRUE (loader.LoadDAWPatch (chunk, error)) << error;
    EXPECT_EQ (host.currentName, "My Set");
    ByteBuffer again;
    ASSERT_TRUE (loader.SavePatchToBuffer ("My Set", again));
    EXPECT_EQ (again.ToStdString(), chunk.ToStdString());
}

// The stop is asked for through the exit flag of the loading thread, so the load runs on a
// juce::Thread: getCurrentThread returns null on a thread JUCE did not start. The module that
// raises the flag still loads; after it the load ends with an error.
TEST_F (PatchFileTest, ALoadWhoseThreadIsAskedToStopLoadsNoFurtherHost)
{
    fillEveryHost (host, loader);
    ByteBuffer chunk;
    ASSERT_TRUE (loader.SavePatchToBuffer ("My Set", chunk));

    // The close arrives while the patch's third module loads.
    struct StoppedHost : test::PatchTestHost
    {
        std::string LoadIntoHost (int slot, const std::string& name, const PatchHostData& data, bool reset,
                                  LoadOrigin origin) override
        {
            // rfind with position 0 tests for a prefix. Hosts with other names, such as Chain or a
            // plug-in, do not reach the increment and are not counted.
            if (name.rfind ("Module ", 0) == 0 && ++modules == 3)
                juce::Thread::getCurrentThread()->signalThreadShouldExit();
            return PatchTestHost::LoadIntoHost (slot, name, data, reset, origin);
        }
        int modules = 0;
    } stopped;
    PatchLoader stoppedLoader { stopped };
    struct LoadThread : juce::Thread
    {
        LoadThread (PatchLoader& l, const ByteBuffer& c) : juce::Thread ("patch load"), loader (l), chunk (c) {}
        void run() override { loaded = loader.LoadDAWPatch (chunk, error); }
        PatchLoader& loader;
        const ByteBuffer& chunk;
        juce::String error;
        // Starts as true, so the false checked for the stopped load can only come from
        // LoadDAWPatch.
        bool loaded = true;
    } thread (stoppedLoader, chunk);
    thread.startThread();
    ASSERT_TRUE (thread.waitForThreadToExit (10000));
    EXPECT_FALSE (thread.loaded);
    EXPECT_EQ (thread.error, "The patch load was stopped");
    // A fourth module would have raised the count before its own load, so 3 shows that none was
    // started after the stop.
    EXPECT_EQ (stopped.modules, 3);

    // The same chunk on a thread left alone loads every module.
    test::PatchTestHost plain;
    PatchLoader plainLoader { plain };
    LoadThread whole (plainLoader, chunk);
    whole.startThread();
    ASSERT_TRUE (whole.waitForThreadToExit (10000));
    EXPECT_TRUE (whole.loaded) << whole.error;
}

// The file is bare text and no archive, so the plug-in data comes from the folder Plain, named
// like the file without its extension. The load is given a name relative to the patches folder,
// yet the current name becomes the full path.
TEST_F (PatchFileTest, PlainTextPatchReadsWithTheFolderBesideItAsResources)
{
    const auto file = writePatch ("Plain.patch", "Plain : Patch\n{\n"
                                                 "   host 34 : \"Patch Settings\"\n   {\n   }\n"
                                                 "   host 8 : \"Echo.vst3\"\n   {\n   }\n"
                                                 "}");
    ASSERT_TRUE (patches().getChildFile ("Plain").createDirectory());
    patches().getChildFile ("Plain").getChildFile ("plugin 8.bin").replaceWithText ("echo");
    juce::String error;
    ASSERT_TRUE (loader.LoadPatch ("Plain.patch", error)) << error;
    EXPECT_EQ (host.slots[8].pluginData, "echo");
    EXPECT_EQ (host.currentName, file.getFullPathName().toStdString());
}

// Names from a state chunk, a command or a module resolve inside the patches folder: a patch file
// such a name reaches outside it, by "..", by a full path or through a linked folder, is not loaded.
// A file the user picked may lie anywhere.
TEST_F (PatchFileTest, NamesThatLeaveThePatchesFolderAreRefused)
{
    // The root lies two folders deeper than in SetUp, so the climbing names stay inside temp. The
    // patches folder is two levels below the root: "../../x.patch" reaches home/user/data/x.patch,
    // and two more steps up reach home.
    SetAppDataFolderRoot (temp.child ("home/user/data"));
    const std::string text = "Away : Patch\n{\n   host 34 : Patch Settings\n   {\n   }\n   host 41 : Gain\n   {\n   }\n}";
    const auto outside = temp.write ("home/outside/x.patch", text);
    temp.write ("home/user/data/x.patch", text);
    ASSERT_TRUE (temp.child ("home/outside").createSymbolicLink (patches().getChildFile ("Linked"), true));
    writePatch ("Inside.patch", text);
    juce::String error;
    ASSERT_TRUE (loader.LoadPatch ("Inside.patch", error)) << error;
    ASSERT_TRUE (host.slots[41].filled) << "the patch text itself loads";

    for (const auto& name : { std::string ("../../../../outside/x.patch"), std::string ("../../x.patch"),
                              std::string ("Sub/../../../x.patch"), outside.getFullPathName().toStdString(),
                              std::string ("Linked/x.patch"),
                              patches().getChildFile ("Linked/x.patch").getFullPathName().toStdString() })
    {
        // Each name must lead to an existing file, otherwise the load could fail because the file
        // is missing and not because of where it lies.
        ASSERT_TRUE (patches().getChildFile (name).existsAsFile()) << name << " reaches a patch file";
        host.currentName = "before";
        error.clear();
        EXPECT_FALSE (loader.LoadPatch (name, error)) << name;
        EXPECT_EQ (error.toStdString(), "Patch not loaded: " + name + " lies outside the patches folder");
        EXPECT_FALSE (host.slots[41].filled) << name;
        EXPECT_EQ (host.currentName, "") << name << ": the new patch runs";
    }

    ASSERT_TRUE (loader.LoadPatch (outside.getFullPathName().toStdString(), error, PatchNameSource::pickedByUser)) << error;
    EXPECT_TRUE (host.slots[41].filled);
    EXPECT_EQ (host.currentName, outside.getFullPathName().toStdString());
    // RELOAD is no file name but asks for the current patch again. It works without pickedByUser,
    // although the same path was refused as a name in the loop above.
    ASSERT_TRUE (loader.LoadPatch ("RELOAD", error)) << "the current patch reloads wherever it lies: " << error;
}

// A name can outweigh the slot number: Strumvex 2 written as host 9 goes to slot 1, and Mixer
// written as host 70 goes to slot 26. The line "junk" is passed over, None leaves slot 44 empty,
// and host 41 gets a group of its own with an empty first place.
TEST_F (PatchFileTest, NamedGroupTokenAndFixedSlotsAreRead)
{
    writePatch ("Named.patch", "Named : Patch\n{\n"
                               "   host 34 : Patch Settings\n   {\n   }\n"
                               "   host 9 : Strumvex 2\n   {\n   }\n"
                               "   host 5 : Chain\n   {\n   }\n"
                               "   host 6 : Delay (12_34)\n   {\n   }\n"
                               "   host 70 : Mixer\n   {\n   }\n"
                               "   host 41 : Gain\n   {\n   }\n"
                               "   junk\n"
                               "   host 44 : None\n   {\n   }\n"
                               "}");
    juce::String error;
    ASSERT_TRUE (loader.LoadPatch ("Named.patch", error)) << error;
    EXPECT_EQ (host.slots[1].name, "Strumvex 2");
    EXPECT_EQ (host.slots[6].name, "Delay (12_34)");
    EXPECT_EQ (host.slots[26].name, "Mixer");
    EXPECT_FALSE (host.slots[44].filled);
    EXPECT_EQ (host.GraphBySlot(), "1, [5, 6], [26], [-, 41]");
}

// A parked host is loaded but takes no place in the graph, and a parked "Mixer" or "Chain" opens no
// group: the hosts after it stay in the group before it.
TEST_F (PatchFileTest, ParkedHostsLoadOutsideTheGraph)
{
    writePatch ("Parked.patch", "Parked : Patch\n{\n"
                                "   host 34 : Patch Settings\n   {\n   }\n"
                                "   host 1 : Strumvex 3\n   {\n   }\n"
                                "   host 5 : Chain\n   {\n   }\n"
                                "   parked host 9 : Mixer\n   {\n   }\n"
                                "   host 6 : Gain\n   {\n   }\n"
                                "   parked host 12 : Chain\n   {\n      enable : 0\n   }\n"
                                "   host 7 : Gain\n   {\n   }\n"
                                "   parked host 40 : Gain\n   {\n   }\n"
                                "   parked host 3 : Gain\n   {\n   }\n"
                                "   host 8 : Gain\n   {\n   }\n"
                                "}");
    juce::String error;
    ASSERT_TRUE (loader.LoadPatch ("Parked.patch", error)) << error;
    // Only host 5 opens a group, so 6, 7 and 8 all follow it. The parked Mixer, written as host 9,
    // still goes to its fixed slot 26, as the next check shows.
    EXPECT_EQ (host.GraphBySlot(), "1, [5, 6, 7, 8]");
    for (const int slot : { 3, 12, 26, 40 })
        EXPECT_TRUE (host.slots[slot].filled) << slot;
    EXPECT_EQ (host.slots[12].state, "      enable : 0\n");
}

TEST_F (PatchFileTest, AModuleMovedToAnotherChainStaysThereAndReloadReadsTheFileAgain)
{
    loader.NewPatch ({});
    host.LoadIntoHost (6, "Moved", {}, false, LoadOrigin::user);
    host.LoadIntoHost (13, "Local", {}, false, LoadOrigin::user);
    // Child 2 of the new graph is the group of host 12. Its place 1 takes host 13, and host 6 goes
    // behind the remaining empty places, which are not kept in the file: the reload gives [12, 13,
    // 6].
    host.graph.children[2].SetChild (1, host.GetInstanceId (13));
    host.graph.children[2].AppendChild()->hostId = host.GetInstanceId (6); // host 6 in the chain of host 12
    const auto file = patches().getChildFile ("Moved.patch");
    ASSERT_TRUE (loader.SavePatchToFile (file));
    auto archive = OpenArchiveFile (file);
    const auto text = archive->GetFolder ("Moved.patch")->GetData()->ToStdString();
    // The text follows the graph and not the slot numbers; that order is what puts host 6 back
    // into the chain of host 12.
    EXPECT_LT (text.find ("host 13 :"), text.find ("host 6 :")) << text;

    juce::String error;
    ASSERT_TRUE (loader.LoadPatch ("Moved.patch", error)) << error;
    EXPECT_EQ (host.GraphBySlot(), "1, [5], [12, 13, 6], [19], [26, 27]");
    host.slots[6] = {};
    ASSERT_TRUE (loader.LoadPatch ("RELOAD", error)) << error;
    EXPECT_EQ (host.slots[6].name, "Moved");
    EXPECT_EQ (host.currentName, file.getFullPathName().toStdString());
}

// Both files fill slots 1 and 32, with different contents. The default patch wins for those two,
// while the chains come from Song.patch, so group 12 appears and group 5 does not.
TEST_F (PatchFileTest, DefaultPatchBesideAFileGivesTheTrackerAndMidiControlState)
{
    loader.LoadSettingsAndMidiControl();
    ArchiveFileTree tree;
    const std::string text = "\"default\" : Patch\n{\n"
                             "   host 34 : Patch Settings\n   {\n   }\n"
                             "   host 1 : Lowvane 3\n   {\n      depth : 2\n   }\n"
                             "   host 5 : Chain\n   {\n   }\n"
                             "   host 32 : MIDI Control\n   {\n      cc : 9\n   }\n"
                             "}";
    tree.WriteFile ("default.patch", text.data(), text.size());
    ASSERT_EQ (tree.SaveToFile (patches().getChildFile ("default.patch").getFullPathName().toStdString()), "");
    writePatch ("Song.patch", "Song : Patch\n{\n"
                              "   host 34 : Patch Settings\n   {\n   }\n"
                              "   host 1 : Strumvex 3\n   {\n   }\n"
                              "   host 12 : Chain\n   {\n   }\n"
                              "   host 32 : MIDI Control\n   {\n      cc : 1\n   }\n"
                              "}");
    juce::String error;
    ASSERT_TRUE (loader.LoadPatch ("Song.patch", error)) << error;
    EXPECT_EQ (host.slots[1].name, "Lowvane 3");
    EXPECT_TRUE (host.slots[1].defaultPatch);
    EXPECT_EQ (host.slots[32].state, "      cc : 9\n");
    EXPECT_FALSE (host.slots[5].filled) << "only the default patch's tracker is taken";
    EXPECT_EQ (host.GraphBySlot(), "1, [12]");
}

// Each malformed patch fixture reaches its message and ends in the default new patch.
TEST_F (PatchFileTest, MalformedPatchesReportTheirErrorAndFallBackToANewPatch)
{
    struct Case
    {
        const char* file;
        const char* text; // null: a folder of that name
        const char* error;
    };
    const std::string hostTail = "   host 34 : Patch Settings\n   {\n   }\n}";
    // Two outcomes are mixed here. A bad slot number or an unknown module is reported and the
    // patch still loads. A wrong header, a missing brace or a folder in place of the file ends the
    // load with a message; a slot 34 of None and a blank file end it without one. In stops.patch
    // the accented letter is not quoted, so the name breaks off at Caf.
    for (const auto& c : std::vector<Case> {
             { "folder.patch", nullptr, "Error reading patch" },
             { "header.patch", "Broken : Pitch\n{\n}", "Error Parsing patch: header.patch" },
             { "zero.patch", "Z : Patch\n{\n   host 0 : Gain\n   {\n   }\n   host 34 : Patch Settings\n   {\n   }\n}",
               "Error parsing patch" },
             { "negative.patch", "N : Patch\n{\n   host -5 : Gain\n   {\n   }\n   host 34 : Patch Settings\n   {\n   }\n}",
               "Error parsing patch" },
             { "unclosed.patch", "U : Patch\n{\n   host 34 : Patch Settings\n   {\n      a : 1\n", "Error loading plugin Patch Settings in patch unclosed.patch" },
             { "end.patch", "E : Patch\n{\n   host 34 : Patch Settings\n   {\n   }\n", "Error reading Patch: end.patch" },
             { "stops.patch", "S : Patch\n{\n   host 34 : Patch Settings\n   {\n   }\n   host 7 : Caf\xc3\xa9\n   {\n   }\n}",
               "Error loading plugin Caf in patch stops.patch" },
             { "none.patch", "N : Patch\n{\n   host 34 : None\n   {\n   }\n}", "" },
             { "empty.patch", "   \n", "" },
             { "unknown.patch", "U : Patch\n{\n   host 34 : Patch Settings\n   {\n   }\n   host 7 : Lost Module\n   {\n   }\n}",
               "The Lost Module module isn't available in this version." },
         })
    {
        if (c.text == nullptr)
            ASSERT_TRUE (patches().getChildFile (c.file).createDirectory());
        else
            writePatch (c.file, c.text);
        host.unknownNames = { "Lost Module" };
        host.currentName = "before";
        juce::String error;
        const bool loaded = loader.LoadPatch (c.file, error);
        const bool expected = std::string (c.error).find ("isn't available") != std::string::npos
                              || std::string (c.error) == "Error parsing patch";
        EXPECT_EQ (loaded, expected) << c.file;
        EXPECT_EQ (error.toStdString(), c.error) << c.file;
        if (! loaded)
        {
            EXPECT_EQ (host.currentName, "") << c.file;
            EXPECT_EQ (host.slots[34].loadedName, "Patch Settings") << c.file;
            // The groups of 12 and 26 have six places each in the default new patch, with dashes
            // for the free ones.
            EXPECT_EQ (host.GraphBySlot(), "1, [5], [12, -, -, -, -, -], [19], [26, 27, -, -, -, -]") << c.file;
        }
    }
}

TEST_F (PatchFileTest, DawChunksThatAreNoArchiveOrHoldTwoPatchesFallBack)
{
    ByteBuffer junk;
    junk.WriteText ("not an archive");
    juce::String error;
    EXPECT_FALSE (loader.LoadDAWPatch (junk, error));
    EXPECT_EQ (error, "Unknown format");
    EXPECT_EQ (host.currentName, "");

    // A chunk has to hold a single patch; with two files in it the loader does not pick one but
    // reports an error.
    ArchiveFileTree two;
    two.WriteFile ("a.patch", "a", 1);
    two.WriteFile ("b.patch", "b", 1);
    ByteBuffer chunk;
    ASSERT_EQ (two.SaveToBuffer (chunk), "");
    host.log.clear();
    error.clear();
    EXPECT_FALSE (loader.LoadDAWPatch (chunk, error));
    EXPECT_EQ (error, "Wrong patch format");
    EXPECT_NE (std::find (host.log.begin(), host.log.end(), "Loading Patch in DAW"), host.log.end());
}

// The text has the exact form a save gives it, with the patch name quoted and spaces after the
// number, so it must come back unchanged. The host keeps the state as text, nested block included,
// and does not interpret it.
TEST_F (PatchFileTest, UnavailableModulesKeepTheirStateThroughASecondSave)
{
    const std::string text = "\"Keep\" : Patch\n{\n"
                             "   host 34 : Patch Settings\n   {\n   }\n"
                             "   host 1 : Strumvex 3\n   {\n   }\n"
                             "   host 5 : Chain\n   {\n   }\n"
                             "   host 6 : Future Fuzz\n   {\n      drive : 0.80   \n      tone : Knob\n      {\n         v : 1\n      }\n   }\n"
                             "}";
    const auto file = writePatch ("Keep.patch", text);
    juce::String error;
    ASSERT_TRUE (loader.LoadPatch ("Keep.patch", error)) << error;
    // Replaces the plain text file by an archive of the same name, so the text is then read from
    // the entry Keep.patch inside it.
    loader.SavePatchToFile (file);
    auto archive = OpenArchiveFile (file);
    ASSERT_NE (archive, nullptr);
    EXPECT_EQ (archive->GetFolder ("Keep.patch")->GetData()->ToStdString(), text);
}
} // namespace
} // namespace strumvex
