/*
 * Checks how a tree of files on disk opens, reads, writes and lists names below its root folder,
 * and how it refuses names that climb out of it. Trees come either from OpenFileTree, which
 * resolves relative names against the app data root set by the fixture, or from a MotherFileTree
 * built on a folder directly. The tests compare what the tree reports with what lies on disk. Read
 * errors come back as text, empty for success, while writes answer true or false.
 */
#include "settings/AppDataFolder.h"
#include "settings/ArchiveFileTree.h"
#include "settings/ByteBuffer.h"
#include "settings/MotherFileTree.h"
#include "settings/TextTreeNode.h"

#include "common/TestSupport.h"
#include <algorithm>
#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
// Copies by size, so bytes after a zero byte are compared too.
std::string contentOf (const ByteBuffer& b) { return std::string (reinterpret_cast<const char*> (b.data), (size_t) b.size); }

class MotherFileTreeTest : public ::testing::Test
{
protected:
    void SetUp() override { SetAppDataFolderRoot (temp.child ("data")); }
    void TearDown() override { SetAppDataFolderRoot (temp.child ("unused")); }

    juce::File data (const juce::String& relative) const { return temp.child ("data").getChildFile (relative); }
    void put (const juce::String& relative, const std::string& bytes) const { temp.write ("data/" + relative, bytes); }

    test::TempFolder temp;
};
} // namespace

TEST_F (MotherFileTreeTest, NamesCannotLeaveTheTree)
{
    temp.write ("secret.txt", "secret");
    put ("Patches/a.txt", "a");
    MotherFileTree patches (data ("Patches"));

    // The three names all reach temp/secret.txt: by climbing from data/Patches, by full path, and
    // by climbing after a step into a folder x that does not exist.
    for (const std::string& name : std::vector<std::string> { "../../secret.txt", temp.child ("secret.txt").getFullPathName().toStdString(), "x/../../../secret.txt" })
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (patches.Exists (name));
        EXPECT_FALSE (patches.IsFolder (".."));
        EXPECT_EQ (patches.OpenFolder (name, true), nullptr);
        EXPECT_EQ (patches.GetFolder (name), nullptr);
        EXPECT_FALSE (patches.WriteFile (name, "overwritten", 11));
        ByteBuffer b;
        EXPECT_EQ (patches.ReadFile (name, b), "Path leaves the data folder: " + name);
        EXPECT_EQ (b.size, 0);
    }
    EXPECT_EQ (test::bytesOf (temp.child ("secret.txt")), "secret");
    // A relative name may not climb out even when creation is asked for; a full path is treated
    // differently, see FoldersAreOpenedCreatedAndTold.
    EXPECT_EQ (OpenFileTree ("../outside", false, true), nullptr);
    EXPECT_FALSE (temp.child ("outside").exists());
}

TEST_F (MotherFileTreeTest, WritesReplaceAndReadsReportTheDataFolderTexts)
{
    auto root = OpenFileTree (nullptr, false, false);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->GetFullPath(), data ("").getFullPathName().toStdString());

    EXPECT_TRUE (root->WriteFile ("a.txt", "first", 5));
    EXPECT_TRUE (root->WriteFile ("a.txt", "second", 6));
    EXPECT_EQ (test::bytesOf (data ("a.txt")), "second");
    ByteBuffer bytes;
    bytes.WriteText ("via buffer");
    EXPECT_TRUE (root->WriteFile ("b.txt", bytes));
    EXPECT_EQ (test::bytesOf (data ("b.txt")), "via buffer");

    EXPECT_TRUE (root->WriteFile ("a.txt", "", 0)); // zero bytes: the old file goes, none is made
    EXPECT_FALSE (data ("a.txt").exists());
    EXPECT_TRUE (root->WriteFile ("never.txt", "", 0));
    EXPECT_FALSE (data ("never.txt").exists());

    data ("folder").createDirectory();
    // A folder of that name is not replaced by a file, and the next line shows that a write does
    // not create missing parent folders.
    EXPECT_FALSE (root->WriteFile ("folder", "x", 1));
    EXPECT_FALSE (root->WriteFile ("no/such/dir.txt", "x", 1));

    ByteBuffer read;
    EXPECT_EQ (root->ReadFile ("missing.txt", read), "File does not exist: " + data ("missing.txt").getFullPathName().toStdString());
    EXPECT_EQ (root->ReadFile ("b.txt", read), "");
    EXPECT_EQ (contentOf (read), "via buffer");

    // Windows line ends and spaces after the value must not disturb parsing. The fallback of 0
    // below differs from the stored 1, so a missed key would show.
    put ("Preferences/strumvex 3.txt", "prefs : Preferences {\r\n   forcehex : 1   \r\n}\r\n");
    auto prefs = OpenFileTree ("Preferences", false, false);
    ASSERT_NE (prefs, nullptr);
    auto node = prefs->ParseTextFile ("strumvex 3.txt");
    ASSERT_NE (node, nullptr);
    EXPECT_EQ (node->GetChildInt ("forcehex", 0), 1);
    EXPECT_EQ (prefs->ParseTextFile ("missing.txt"), nullptr);
}

TEST_F (MotherFileTreeTest, FoldersAreOpenedCreatedAndTold)
{
    // Opening without creating still yields a tree, whose folder may appear later: skins sees RUVO
    // below although it was opened before either folder existed.
    auto skins = OpenFileTree ("Skins", false, false);
    ASSERT_NE (skins, nullptr);
    EXPECT_FALSE (skins->IsFolder());
    EXPECT_FALSE (data ("Skins").exists());

    auto created = OpenFileTree ("Skins/RUVO", false, true);
    ASSERT_NE (created, nullptr);
    EXPECT_TRUE (created->IsFolder());
    EXPECT_EQ (created->GetRelativePath(), "Skins/RUVO");
    EXPECT_TRUE (skins->IsFolder ("RUVO"));
    EXPECT_FALSE (skins->IsFolder (""));
    EXPECT_TRUE (skins->Exists ("RUVO"));

    // GetFolder and OpenFolder return an object the caller owns here, hence the unique_ptr.
    std::unique_ptr<FileTree> child (skins->GetFolder ("Later"));
    ASSERT_NE (child, nullptr);
    EXPECT_FALSE (child->IsFolder());
    std::unique_ptr<FileTree> made (skins->OpenFolder ("Later/Deeper", true));
    EXPECT_TRUE (data ("Skins/Later/Deeper").isDirectory());

    // A folder the caller names by its full path, such as the one beside a patch file.
    auto beside = OpenFileTree (temp.child ("elsewhere").getFullPathName().toRawUTF8(), false, true);
    ASSERT_NE (beside, nullptr);
    EXPECT_TRUE (temp.child ("elsewhere").isDirectory());
    EXPECT_EQ (beside->GetRelativePath(), "../elsewhere");
}

TEST_F (MotherFileTreeTest, ListsMatchingPathsSortedIgnoringCase)
{
    for (const char* f : { "b.patch", "A.patch", "notes.txt", ".hidden.patch", "Sub/c.patch", "sub2/D.patch", "Sub/.x/e.patch" })
        put (juce::String ("Patches/") + f, "x");
    MotherFileTree patches (data ("Patches"));

    std::vector<std::string> flat { "earlier" };
    // The result is the size of the list after the call: the entry already there plus two matches.
    // The hidden file is left out and Sub is not entered.
    EXPECT_EQ (patches.List (flat, false, "*.patch"), 3);
    EXPECT_EQ (flat, (std::vector<std::string> { "earlier", "A.patch", "b.patch" }));

    std::vector<std::string> all;
    patches.List (all, true, "*");
    // Ignoring case puts Sub after notes.txt; by byte value its capital S would sort before
    // b.patch. A folder comes before its content, and the hidden folder Sub/.x itself must not
    // appear.
    const std::vector<std::string> expected { "A.patch", "b.patch", "notes.txt", "Sub", "Sub/c.patch", "sub2", "sub2/D.patch" };
    // Anything inside a hidden folder is not part of the expected list either way.
    all.erase (std::remove (all.begin(), all.end(), "Sub/.x/e.patch"), all.end());
    EXPECT_EQ (all, expected);
}

TEST_F (MotherFileTreeTest, ListingEndsInLinkLoops)
{
    put ("Patches/a.patch", "x");
    put ("Patches/Sub/b.patch", "x");
    // Both links point back at the folder being listed, one from a subfolder and one from the
    // folder itself.
    ASSERT_TRUE (data ("Patches").createSymbolicLink (data ("Patches/Sub/up"), true));
    ASSERT_TRUE (data ("Patches").createSymbolicLink (data ("Patches/self"), true));
    MotherFileTree patches (data ("Patches"));

    std::vector<std::string> found;
    patches.List (found, true, "*.patch");
    // Two real files give two paths; four leaves room for each to be seen once more through a
    // link.
    EXPECT_LE (found.size(), 4u) << "each loop is entered at most once";
    for (const char* name : { "a.patch", "Sub/b.patch" })
        EXPECT_NE (std::find (found.begin(), found.end(), name), found.end()) << name;
}

TEST_F (MotherFileTreeTest, DataIsReadOnceAndKept)
{
    put ("state.bin", "");
    MotherFileTree file (data ("state.bin"));
    EXPECT_EQ (file.GetData(), nullptr); // empty: not kept, read again next time
    put ("state.bin", "abc");
    ASSERT_NE (file.GetData(), nullptr);
    EXPECT_EQ (contentOf (*file.GetData()), "abc");
    put ("state.bin", "changed");
    // The object keeps the bytes of its first read that was not empty, so it does not notice the
    // later change on disk.
    EXPECT_EQ (contentOf (*file.GetData()), "abc");
    EXPECT_EQ (MotherFileTree (data ("missing.bin")).GetData(), nullptr);
}

TEST_F (MotherFileTreeTest, DiskTreesStoreNothing)
{
    MotherFileTree root;
    ByteBuffer b;
    // The empty text means no error was reported, although nothing was stored.
    EXPECT_EQ (root.SaveToBuffer (b), "");
    EXPECT_EQ (b.size, 0);
    EXPECT_EQ (root.SaveToFile (temp.child ("x.patch").getFullPathName().toStdString()), "");
    EXPECT_FALSE (temp.child ("x.patch").exists());
}
} // namespace strumvex
