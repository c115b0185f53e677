// The root screen the main component chooses whenever its stack is empty, and the factory patches it
// unpacks on the way to the terms.
#include "screens/FactoryPatches.h"
#include "screens/patches/WarningView.h"
#include "screens/rack/Rack.h"
#include "screens/WriteAccessWarningView.h"
#include "modules/framework/hosting/BuiltInProcessors.h"
#include "settings/ArchiveFileTree.h"
#include "settings/PatchText.h"

#include "screens/ScreenTestHost.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
// Paths below the factory folder, without the ".patch" ending that the test adds. There are
// fourteen, and the unpacking tests count on that number (14 files, then 13 + 1), so adding or
// dropping a patch means changing the counts as well.
const char* const factoryPatches[] = {
    "Guitars/Clarinety Guitar",
    "Guitars/Edgy Guitar Solo",
    "Guitars/Edgy Guitar",
    "Guitars/Fluty Guitar",
    "Guitars/Reedy Guitar",
    "Guitars/Sustain Guitar",
    "Guitars/Thunder Pad 1",
    "Guitars/Thunder Pad 2",
    "Keys/Acoustic Piano",
    "Keys/Groovy Organ",
    "Keys/Rhodee",
    "Synths/Strum Ill Sing for You",
    "Synths/Synth Backing",
    "Synths/The Elephant Told You",
};

// True only when the stack holds exactly one view and that view is a ViewType. The count is tested
// first, so GetView (0) is not asked of an empty stack.
template <typename ViewType>
bool rootIs (MainComponent& main)
{
    return main.GetViewCount() == 1 && dynamic_cast<ViewType*> (main.GetView (0)) != nullptr;
}

// Slots that take every name the built-in catalogue knows and count the rest.
class CatalogueSlots : public PatchSlots
{
public:
    // A filled slot answers 1000 plus its number, an empty one 0. Slot 1 therefore gives the 1001
    // that the first child of each factory graph must carry.
    int32_t GetInstanceId (int slot) override { return names.count (slot) != 0 ? 1000 + slot : 0; }
    std::string GetLoadedName (int slot) override { return names[slot]; }
    bool HasProcessor (int slot) override { return names.count (slot) != 0; }
    std::string GetProcessorName (int slot) override { return names[slot]; }
    bool SaveHost (int, ByteBuffer&, FileTree*) override { return false; }
    // The name is kept and an empty string returned even for an unknown module, so a name outside
    // the catalogue shows up in the unknown list and not as a load error.
    std::string LoadIntoHost (int slot, const std::string& name, const PatchHostData&, bool, LoadOrigin) override
    {
        // A name is unknown only when both tables miss it, the built-in rows and the late ones.
        if (FindBuiltInRow (GetBuiltInRows(), name) == nullptr && FindBuiltInRow (GetLateBuiltInRows(), name) == nullptr)
            unknown.push_back (name);
        names[slot] = name;
        return {};
    }
    std::string LoadHostState (int, const PatchHostData&) override { return {}; }

    std::map<int, std::string> names;
    std::vector<std::string> unknown;
};
} // namespace

TEST (RootView, ABusyCommandQueueLeavesTheStackEmpty)
{
    test::ScreenHost host;
    host.window.idleQueue = false;
    host.driver.Frames (10);
    EXPECT_EQ (host.main.GetViewCount(), 0u);
    EXPECT_FALSE (test::ScreenHost::FactoryFolder().exists()) << "nothing is unpacked before the choice";
    host.window.idleQueue = true;
    // One frame is enough here, because the ten before it have already used up the display change
    // that otherwise takes the first frame.
    host.driver.Frame();
    EXPECT_TRUE (rootIs<EULAView> (host.main));
}

// A fresh data folder has no marker, so the terms become the root, and the factory patches are on
// disk by then. Each one is parsed in full, with slots that check its module names against the
// catalogue.
TEST (RootView, WithoutTheMarkerTheTermsComeAndTheFactoryPatchesAreUnpacked)
{
    test::ScreenHost host;
    host.driver.Frames (2); // the first frame is a display change
    ASSERT_TRUE (rootIs<EULAView> (host.main));

    const auto factory = test::ScreenHost::FactoryFolder();
    // Searched recursively, as the patches lie in folders by kind. The count also catches a
    // surplus file, which the loop over the known names would not notice.
    EXPECT_EQ (factory.findChildFiles (juce::File::findFiles, true, "*.patch").size(), 14);
    for (const char* name : factoryPatches)
    {
        SCOPED_TRACE (name);
        const auto file = factory.getChildFile (juce::String (name) + ".patch");
        auto archive = OpenArchiveFile (file);
        ASSERT_NE (archive, nullptr) << "a patch archive";
        // Made anew for each patch, so that module names from one patch cannot satisfy or spoil
        // the checks of the next.
        CatalogueSlots slots;
        PatchGraphNode graph;
        std::string error;
        EXPECT_TRUE (ParsePatchText (*archive, {}, false, false, graph, error, slots)) << error;
        EXPECT_TRUE (error.empty()) << error;
        // The message is put together only when the check fails, and then the list has at least
        // one name for front() to give.
        EXPECT_TRUE (slots.unknown.empty()) << "unknown module " << slots.unknown.front();
        EXPECT_EQ (slots.names[1], "Strumvex 3");
        ASSERT_FALSE (graph.children.empty());
        EXPECT_EQ (graph.children[0].hostId, 1001) << "the tracker leads the graph";
    }
}

// Unpacking writes just the files that are absent and answers how many it wrote. With one of the
// fourteen names taken by the user's text the first call gives 13, and after one deletion the
// second gives 1.
TEST (RootView, UnpackingKeepsAPatchTheUserSavedUnderAFactoryName)
{
    // No frame is drawn in this test, so the main component chooses no root and the two direct
    // calls are the only unpacking.
    test::ScreenHost host;
    const auto factory = test::ScreenHost::FactoryFolder();
    const auto edited = factory.getChildFile ("Keys/Rhodee.patch");
    ASSERT_TRUE (edited.getParentDirectory().createDirectory());
    ASSERT_TRUE (edited.replaceWithText ("my own Rhodee"));
    const auto removed = factory.getChildFile ("Keys/Groovy Organ.patch");

    EXPECT_EQ (UnpackFactoryPatches (factory.getParentDirectory()), 13);
    EXPECT_EQ (edited.loadFileAsString(), "my own Rhodee");
    ASSERT_TRUE (removed.deleteFile());
    EXPECT_EQ (UnpackFactoryPatches (factory.getParentDirectory()), 1) << "a missing one comes back";
    EXPECT_EQ (edited.loadFileAsString(), "my own Rhodee");
}

// The marker has to be written before the first frames, because the root is chosen in them. Its
// text is compared afterwards to show that choosing the rack does not rewrite it.
TEST (RootView, APresentMarkerGivesTheRackAndWritesNothing)
{
    test::ScreenHost host;
    host.AcceptTerms();
    const auto before = host.Marker().loadFileAsString();
    host.driver.Frames (2);
    EXPECT_TRUE (rootIs<Rack> (host.main));
    EXPECT_FALSE (test::ScreenHost::FactoryFolder().exists());
    EXPECT_EQ (host.Marker().loadFileAsString(), before);
}

// The message depends on the wrapper type, and each type goes the whole way: the warning, its
// staying up while the folder is blocked, Escape, then the terms.
TEST (RootView, AnUnwritableDataFolderGivesTheWarningWithItsTextsUntilItIsMended)
{
    struct Case
    {
        int wrapperType;
        const char* message;
    };
    const Case cases[] = {
        { 6, "Error: no permission given to Strumvex to access its data files. Please give Strumvex access to continue." },
        { 2, "Error: The host application does not permit Strumvex access Strumvex's data folder. Please give Strumvex access to continue." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.wrapperType);
        test::ScreenHost host (c.wrapperType);
        // A plain file where the terms folder's parent belongs: the folder cannot be made, even by root.
        const auto blocker = host.data.folder.file().getChildFile ("EULA");
        ASSERT_TRUE (blocker.replaceWithText ("in the way"));
        host.driver.Frames (3); // a display change, the choice, the first drawing
        ASSERT_TRUE (rootIs<WriteAccessWarningView> (host.main));
        EXPECT_NE (host.driver.FindText (c.message), nullptr);
        const std::string folderLine = "Data folder: " + host.data.folder.file().getFullPathName().toStdString();
        EXPECT_NE (host.driver.FindText (folderLine), nullptr) << folderLine;
        // More frames with the blocker still in place, to show that the warning does not give way
        // by itself.
        host.driver.Frames (3);
        EXPECT_TRUE (rootIs<WriteAccessWarningView> (host.main)) << "no button: it stays";

        // Mended, and the warning left with Escape: the terms come next.
        ASSERT_TRUE (blocker.deleteFile());
        // Closing and choosing take a frame each: the first empties the stack, the second picks a
        // root again and now finds that the terms folder can be made.
        host.driver.Escape();
        host.driver.Frame();
        EXPECT_EQ (host.main.GetViewCount(), 0u);
        host.driver.Frame();
        EXPECT_TRUE (rootIs<EULAView> (host.main));
    }
}

// Root is not stopped by permissions, so this runs as an unprivileged user (see CMakeLists.txt).
TEST (RootView, AReadOnlyTermsFolderGivesTheWarning)
{
    test::ScreenHost host;
    const auto folder = test::ScreenHost::TermsFolder();
    ASSERT_TRUE (folder.isDirectory());
    ASSERT_TRUE (folder.setReadOnly (true));
    // Making the folder read-only can succeed and still not stop root, so the access itself is
    // asked. The write permission is given back on this way out as well as at the end.
    if (folder.hasWriteAccess())
    {
        folder.setReadOnly (false);
        GTEST_SKIP() << "permissions do not stop this user (root)";
    }
    host.driver.Frames (2);
    EXPECT_TRUE (rootIs<WriteAccessWarningView> (host.main));
    EXPECT_FALSE (test::ScreenHost::FactoryFolder().exists());
    folder.setReadOnly (false);
}
// A quit asked from the window: over the rack the save question comes first and "Quit" quits; over
// any other root (the terms, say) it quits at once.
TEST (RootView, AQuitAsksBeforeTheRacksPatchGoes)
{
    for (const bool rack : { true, false })
    {
        SCOPED_TRACE (rack ? "rack" : "terms");
        test::ScreenHost host;
        if (rack)
            host.AcceptTerms();
        // These frames bring up the root: the rack where the marker was written, the terms where
        // it was not.
        host.driver.Frames (2);
        host.main.AskBeforeQuitting();
        host.driver.Frames (2);
        // Over the terms the window is told to quit without a question; the view count of 1 shows
        // that nothing was opened on top.
        if (! rack)
        {
            EXPECT_EQ (host.window.quits, 1);
            EXPECT_EQ (host.main.GetViewCount(), 1u);
            continue;
        }
        EXPECT_EQ (host.window.quits, 0);
        EXPECT_NE (host.driver.FindText (SaveWarningView::quittingQuestionText), nullptr);
        // The quit reaches the window within the click, before another frame. The frames after it
        // would show a second call.
        EXPECT_TRUE (host.driver.ClickText ("Quit"));
        EXPECT_EQ (host.window.quits, 1);
        host.driver.Frames (2);
        EXPECT_EQ (host.window.quits, 1) << "asked once, quit once";
    }
}

// The window's text field as the screens reach it through their render loop.
TEST (RootView, TheScreensOpenTheTextFieldAndTakeWhatWasTyped)
{
    test::ScreenHost host;
    RenderComponentInterface& loop = host.main;
    loop.ShowKeyboard ("Patch name");
    EXPECT_EQ (host.window.shownTexts, (std::vector<std::string> { "Patch name" }));
    // The fake window hands out one text per call and then answers false, so two takes succeed in
    // this order and the third fails. The line end must arrive with its text.
    host.window.typed = { "Patch name", "Patch name 2\n" };
    std::string text;
    ASSERT_TRUE (loop.TakeTypedText (text));
    EXPECT_EQ (text, "Patch name");
    ASSERT_TRUE (loop.TakeTypedText (text));
    EXPECT_EQ (text, "Patch name 2\n");
    EXPECT_FALSE (loop.TakeTypedText (text));
    EXPECT_FALSE (host.main.HasRenderedFrame()) << "no OpenGL server";
    EXPECT_FALSE (host.main.RequestScreenshot());

    // With a null window the keyboard call has nowhere to go, a take answers false and the metrics
    // are null, so screens must be ready for each of these.
    MainComponent windowless (&host.api, nullptr);
    windowless.ShowKeyboard ("ignored");
    EXPECT_FALSE (windowless.TakeTypedText (text));
    EXPECT_EQ (windowless.GetWindowMetrics(), nullptr);
}
} // namespace strumvex
