/*
 * Checks an archive tree of named entries in its two stored forms: a raw little-endian image and
 * that same image inside a zstd frame. The small builders le32, entry, node and image spell out
 * expected bytes by hand, so the layout is tested without relying on the tree's own writer, and
 * they also make malformed input. fromImage and imageOf pass through the raw form, packed through
 * the compressed one, and unzstd and zstd call the library directly to cross between them. The
 * later tests feed in cut, forged, too deeply nested and randomly edited bytes, where opening must
 * end in a null tree or a usable one.
 */
#include "settings/AppDataFolder.h"
#include "settings/ArchiveFileTree.h"
#include "settings/TextTreeNode.h"

#include "common/TestSupport.h"
#include <gtest/gtest.h>
#include <random>
#include <zstd.h>

namespace strumvex
{
namespace
{
std::string archiveContentOf (const ByteBuffer& b) { return std::string (reinterpret_cast<const char*> (b.data), (size_t) b.size); }

// Emits the low byte first, so 704 (0x2C0) becomes C0 02 00 00. The cast to unsigned makes the
// shifts well defined for the negative counts and lengths that some tests store.
std::string le32 (int32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s.push_back (char (((uint32_t) v >> (8 * i)) & 0xFF));
    return s;
}

// An entry as stored: marker, name with NUL, data length, data, then its node.
std::string entry (const std::string& name, const std::string& data, const std::string& node, int32_t marker = 1111)
{
    // The NUL is added as a one-character string because c_str-style concatenation would drop it.
    // The length counts only the data, not the node that follows.
    return le32 (marker) + name + std::string (1, '\0') + le32 ((int32_t) data.size()) + data + node;
}

// Starts with the entry count, and appends the entries in the order given without sorting, so
// callers must list them in stored order when comparing with a written image. An empty list yields
// four zero bytes, which is what a plain file carries as its node.
std::string node (std::initializer_list<std::string> entries)
{
    std::string s = le32 ((int32_t) entries.size());
    for (const auto& e : entries)
        s += e;
    return s;
}

// The version can be overridden because reading is expected to accept numbers other than 514.
std::string image (const std::string& root, int32_t version = 514) { return le32 (704) + le32 (version) + root; }

// Depends on the frame header declaring its content size, since that sizes the output.
// ZSTD_decompress returns an error as a very large size_t, so comparing its result with the size
// catches failures as well as short output.
std::string unzstd (const std::string& packed)
{
    const auto size = ZSTD_getFrameContentSize (packed.data(), packed.size());
    EXPECT_NE (size, ZSTD_CONTENTSIZE_UNKNOWN);
    EXPECT_NE (size, ZSTD_CONTENTSIZE_ERROR);
    std::string out ((size_t) size, '\0');
    EXPECT_EQ (ZSTD_decompress (out.data(), out.size(), packed.data(), packed.size()), size);
    return out;
}

// ZSTD_compressBound gives the worst-case size, so compression cannot run out of room; the string
// is then cut to the bytes really produced. This makes an archive file without going through the
// tree's own saving.
std::string zstd (const std::string& raw)
{
    std::string out (ZSTD_compressBound (raw.size()), '\0');
    out.resize (ZSTD_compress (out.data(), out.size(), raw.data(), raw.size(), 3));
    return out;
}

std::unique_ptr<ArchiveFileTree> fromImage (const std::string& bytes)
{
    std::vector<uint8_t> exact (bytes.begin(), bytes.end()); // exact size: the sanitizer sees overreads
    return OpenArchiveFromMemory (exact.data(), exact.size());
}

// Gives the uncompressed bytes, which makes two trees comparable by content: equal strings mean
// the same names, data and nesting.
std::string imageOf (const ArchiveFileTree& tree)
{
    ByteBuffer b;
    EXPECT_EQ (tree.WriteImage (b), "");
    return archiveContentOf (b);
}

std::string packed (ArchiveFileTree& tree)
{
    ByteBuffer b;
    EXPECT_EQ (tree.SaveToBuffer (b), "");
    return archiveContentOf (b);
}

// The static_cast is unchecked, so the tree passed in must come from an archive; another kind of
// FileTree would make the result invalid.
ArchiveFileTree* entryOf (FileTree& tree, const std::string& name) { return static_cast<ArchiveFileTree*> (tree.OpenFolder (name, false)); }

// A patch-like tree: text, plug-in states with binary data, and a deeper folder.
std::unique_ptr<ArchiveFileTree> sampleTree()
{
    auto tree = CreateArchive();
    const std::string text = "Patch : Patch {\r\n   host 1 : Tracker\r\n}\r\n";
    tree->WriteFile ("patch.txt", text.data(), text.size());
    auto* states = tree->OpenFolder ("states", true);
    // The explicit length keeps the NULs at both ends. Without it the string would stop at the
    // first byte and be empty, and the round trip would no longer prove that data is binary-clean.
    const std::string binary ("\0\1\2\xff\0", 5);
    states->WriteFile ("host 3", binary.data(), binary.size());
    states->WriteFile ("host 10", "x", 1);
    tree->OpenFolder ("res", true)->OpenFolder ("ir", true)->OpenFolder ("deep", true)->WriteFile ("a.wav", "RIFF", 4);
    return tree;
}
} // namespace

// The twelve bytes are three 32-bit numbers: 704, 514 and an entry count of zero.
TEST (ArchiveFileTree, EmptyArchiveIsTheTwelveByteImage)
{
    auto tree = CreateArchive();
    ByteBuffer buffer;
    buffer.WriteByte (0x55); // saving appends
    ASSERT_EQ (tree->SaveToBuffer (buffer), "");
    // Skips the 0x55 written beforehand. If saving replaced the buffer's content instead of
    // appending, this would cut off the first byte of the frame and unzstd would fail.
    const auto frame = archiveContentOf (buffer).substr (1);
    EXPECT_EQ (unzstd (frame), std::string ("\xC0\x02\0\0\x02\x02\0\0\0\0\0\0", 12));

    std::vector<uint8_t> exact (frame.begin(), frame.end());
    auto again = OpenArchiveFromZstdMemory (exact.data(), exact.size());
    ASSERT_NE (again, nullptr);
    EXPECT_TRUE (again->entries().empty());
    // A root without entries does not count as a folder, whereas the filled sample tree further
    // down does.
    EXPECT_FALSE (again->IsFolder());
}

// Entries are added as b, é, ab, a and must be stored as a, ab, b, é, so the order comes from the
// names and not from insertion. Comparing names as signed chars would put 0xC3 first, because it
// would be negative. A folder is an entry with zero data length and a filled node, a file one with
// data and an empty node.
TEST (ArchiveFileTree, ImageListsEntriesInByteOrderWithTheirNodes)
{
    auto tree = CreateArchive();
    tree->WriteFile ("b", "B", 1);
    tree->WriteFile ("\xC3\xA9", "e", 1); // bytes above 0x7F sort after ASCII
    tree->OpenFolder ("ab", true)->WriteFile ("x", "xy", 2);
    tree->WriteFile ("a", "A", 1);

    const auto expected = image (node ({
        entry ("a", "A", node ({})),
        entry ("ab", "", node ({ entry ("x", "xy", node ({})) })),
        entry ("b", "B", node ({})),
        entry ("\xC3\xA9", "e", node ({})),
    }));
    EXPECT_EQ (imageOf (*tree), expected);
}

TEST (ArchiveFileTree, RoundTripsThroughFilesAndBuffers)
{
    test::TempFolder temp;
    auto tree = sampleTree();
    const auto path = temp.child ("My.patch").getFullPathName().toStdString();
    ASSERT_EQ (tree->SaveToFile (path), "");
    // Saving again replaces the file rather than appending to it.
    ASSERT_EQ (tree->SaveToFile (path), "");

    auto fromFile = OpenArchiveFile (juce::File (path));
    ASSERT_NE (fromFile, nullptr);
    // Compares raw images rather than files, so the check does not depend on how the data was
    // compressed.
    EXPECT_EQ (imageOf (*fromFile), imageOf (*tree));

    auto viaOpener = OpenFileTree (path.c_str(), true, false);
    ASSERT_NE (viaOpener, nullptr);
    ByteBuffer text;
    EXPECT_EQ (viaOpener->ReadFile ("patch.txt", text), "");
    EXPECT_EQ (archiveContentOf (text), "Patch : Patch {\r\n   host 1 : Tracker\r\n}\r\n");
    // Parses the same CRLF text that was just read as bytes; the root line "Patch : Patch {"
    // yields the value "Patch".
    auto root = viaOpener->ParseTextFile ("patch.txt");
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->value, "Patch");

    const auto frame = packed (*tree);
    std::vector<uint8_t> exact (frame.begin(), frame.end());
    auto fromBuffer = OpenArchiveFromZstdMemory (exact.data(), exact.size());
    ASSERT_NE (fromBuffer, nullptr);
    auto* deep = fromBuffer->GetFolder ("res")->GetFolder ("ir")->GetFolder ("deep");
    ASSERT_NE (deep, nullptr);
    ByteBuffer wav;
    deep->ReadFile ("a.wav", wav);
    EXPECT_EQ (archiveContentOf (wav), "RIFF");
    // "host 3" was written as a file, yet GetFolder returns it: files and folders are the same
    // kind of entry, and the data hangs on the entry itself.
    EXPECT_EQ (archiveContentOf (*fromBuffer->GetFolder ("states")->GetFolder ("host 3")->GetData()), std::string ("\0\1\2\xff\0", 5));
}

TEST (ArchiveFileTree, EntriesBehaveAsFilesAndFolders)
{
    auto tree = sampleTree();
    // Writing to a name that already has data reports success but changes nothing, so a true
    // result does not prove that the new bytes were stored.
    EXPECT_TRUE (tree->WriteFile ("patch.txt", "other", 5));
    ByteBuffer kept;
    tree->ReadFile ("patch.txt", kept);
    EXPECT_EQ (archiveContentOf (kept).substr (0, 5), "Patch"); // the first data stays

    ByteBuffer untouched;
    untouched.WriteText ("before");
    // A missing file is not an error: the returned text is empty and the buffer keeps what it
    // held. Callers that need to tell a missing file from an empty one have to ask Exists.
    EXPECT_EQ (tree->ReadFile ("missing", untouched), "");
    EXPECT_EQ (archiveContentOf (untouched), "before");
    EXPECT_EQ (tree->GetFolder ("missing"), nullptr);
    EXPECT_FALSE (tree->Exists ("missing"));

    EXPECT_TRUE (tree->IsFolder ("states"));
    EXPECT_FALSE (tree->IsFolder ("patch.txt"));
    // The empty name does not stand for the tree itself; that question goes to the overload
    // without arguments, checked next.
    EXPECT_FALSE (tree->IsFolder (""));
    EXPECT_TRUE (tree->IsFolder());
    EXPECT_EQ (tree->GetFullPath(), "");
    EXPECT_EQ (tree->GetRelativePath(), "");
    EXPECT_EQ (tree->SaveToFile ("relative/path.patch"), "Could not write file: relative/path.patch");

    auto* list = tree->OpenFolder ("list", true);
    for (const char* name : { "b.patch", "A.PATCH", "c.txt", "patch" })
        list->WriteFile (name, "x", 1);
    std::vector<std::string> names { "kept" };
    // Matches are appended to the names already there, and the result is the length of the whole
    // list: one kept plus two found gives 3. The suffix is compared without regard to case, and
    // "patch" is left out because it lacks the dot.
    EXPECT_EQ (list->List (names, true, ".patch"), 3);
    EXPECT_EQ (names, (std::vector<std::string> { "kept", "A.PATCH", "b.patch" }));
}

// The image carries version 999 and entry markers 7 and -1, none of which the writer uses, and it
// must still open. The two entries named "a" become one: their data is joined in stored order,
// "12" and "34" giving "1234", and their nodes are united so that both x and y are found.
TEST (ArchiveFileTree, ReadingAcceptsOtherVersionsMarkersAndMergesDuplicates)
{
    const auto bytes = image (node ({
                                  entry ("a", "12", node ({ entry ("x", "1", node ({})) }), 7),
                                  entry ("a", "34", node ({ entry ("y", "2", node ({})) }), -1),
                              }),
                              999);
    auto tree = fromImage (bytes);
    ASSERT_NE (tree, nullptr);
    ASSERT_EQ (tree->entries().size(), 1u);
    auto* a = entryOf (*tree, "a");
    EXPECT_EQ (archiveContentOf (*a->GetData()), "1234");
    EXPECT_TRUE (a->Exists ("x"));
    EXPECT_TRUE (a->Exists ("y"));
}

// The same raw image opens from memory but is refused as a file, so the file path insists on the
// zstd container. An xz-packed image is refused there too, and a file that does not exist gives
// null in the same way.
TEST (ArchiveFileTree, OnlyZstdArchiveFilesOpen)
{
    test::TempFolder temp;
    const auto raw = image (node ({ entry ("patch.txt", "P", node ({})) }));
    const auto plainFile = temp.write ("plain.patch", raw);
    const auto xzFile = temp.write ("image.xz", test::readFixture ("settings/xz/empty-archive-image.xz"));
    const auto zstdFile = temp.write ("packed.patch", zstd (raw));

    EXPECT_EQ (OpenArchiveFile (plainFile), nullptr);
    EXPECT_NE (fromImage (raw), nullptr);
    EXPECT_EQ (OpenArchiveFile (xzFile), nullptr);
    EXPECT_EQ (OpenArchiveFile (temp.child ("missing.patch")), nullptr);
    auto tree = OpenArchiveFile (zstdFile);
    ASSERT_NE (tree, nullptr);
    EXPECT_TRUE (tree->Exists ("patch.txt"));
}

TEST (ArchiveFileTree, DamagedImagesGiveNull)
{
    const auto good = imageOf (*sampleTree());
    ASSERT_NE (fromImage (good), nullptr);
    // Each proper prefix has to fail, including the empty one at cut 0, where the vector's data
    // pointer may be null. A reader that accepted a prefix would silently lose entries.
    for (size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_EQ (fromImage (good.substr (0, cut)), nullptr) << "cut at " << cut;

    struct Case
    {
        const char* what;
        std::string bytes;
    };
    // Names are built with an explicit length of 2 so that their NUL is included; "abc" in the
    // last case has none, and the search for it must stop at the end of the input. In the count
    // case one valid entry does follow, so the failure must come from the entries that are absent.
    const Case cases[] = {
        { "wrong magic", le32 (705) + le32 (514) + node ({}) },
        { "negative count", image (le32 (-1)) },
        { "count beyond the data", image (le32 (0x7FFFFFFF) + entry ("a", "", node ({}))) },
        { "negative length", image (le32 (1) + le32 (1111) + std::string ("a\0", 2) + le32 (-5) + node ({})) },
        { "length beyond the end", image (le32 (1) + le32 (1111) + std::string ("a\0", 2) + le32 (1000) + "abc") },
        { "name without its NUL", image (le32 (1) + le32 (1111) + "abc") },
    };
    for (const auto& c : cases)
        EXPECT_EQ (fromImage (c.bytes), nullptr) << c.what;
}

// Reading and writing share one limit: maxDepth nested entries are accepted, one more is refused.
TEST (ArchiveFileTree, NestingIsCapped)
{
    // Each level is a node of one entry "d" without data whose own node is the next level.
    auto nested = [] (int levels) {
        // One level takes 4 + 4 + 2 + 4 = 14 bytes, so the 100000 levels used below need only
        // about 1.4 MB of input.
        const std::string level = le32 (1) + le32 (1111) + std::string ("d\0", 2) + le32 (0);
        std::string n;
        n.reserve (level.size() * (size_t) levels + 4);
        for (int i = 0; i < levels; ++i)
            n += level;
        // The empty node closes the innermost entry. Without it the image would be cut short and
        // get refused for that reason instead of for its depth.
        return image (n + node ({}));
    };
    EXPECT_NE (fromImage (nested (ArchiveFileTree::maxDepth)), nullptr);
    EXPECT_EQ (fromImage (nested (ArchiveFileTree::maxDepth + 1)), nullptr);
    EXPECT_EQ (fromImage (nested (100000)), nullptr); // would overflow the stack if followed

    auto tree = CreateArchive();
    FileTree* at = tree.get();
    // Runs maxDepth + 1 times because of the <=, which makes the tree one level too deep to save.
    for (int i = 0; i <= ArchiveFileTree::maxDepth; ++i)
        at = at->OpenFolder ("d", true);
    ByteBuffer out;
    EXPECT_NE (tree->SaveToBuffer (out), "");
    // A failed save must leave the buffer as it was, with no partial output.
    EXPECT_EQ (out.size, 0);
}

TEST (ArchiveFileTree, SaveFailuresAreReported)
{
    test::TempFolder temp;
    auto tree = sampleTree();
    const auto missingFolder = temp.child ("no/such/folder/a.patch").getFullPathName().toStdString();
    EXPECT_EQ (tree->SaveToFile (missingFolder), "Could not write file: " + missingFolder);
    // The path names an existing folder, so it cannot be written as a file.
    EXPECT_EQ (tree->SaveToFile (temp.path()), "Could not write file: " + temp.path());

    // A name ends at its NUL in the image, so this one would be read back as "bad" and the rest
    // taken for the length field. Saving has to fail instead of storing it.
    tree->OpenFolder (std::string ("bad\0name", 8), true);
    ByteBuffer out;
    EXPECT_NE (tree->SaveToBuffer (out), "");
}

TEST (ArchiveFileTree, CompressedContainersWithBadFramesGiveNull)
{
    const auto frame = packed (*sampleTree());
    for (size_t cut = 0; cut < frame.size(); ++cut)
    {
        std::vector<uint8_t> head (frame.begin(), frame.begin() + std::ptrdiff_t (cut));
        EXPECT_EQ (OpenArchiveFromZstdMemory (head.data(), head.size()), nullptr) << "cut at " << cut;
    }
    // A frame that claims far more than the cap is refused before anything is reserved.
    std::string huge = "\x28\xB5\x2F\xFD\xE0";
    // These eight bytes are the frame's little-endian content size. Only the sixth is set, to 1,
    // which gives 256^5 = 2^40.
    for (int i = 0; i < 8; ++i)
        huge.push_back (i == 5 ? '\x01' : '\0'); // 2^40 bytes
    huge += std::string ("\x01\0\0", 3);
    std::vector<uint8_t> exact (huge.begin(), huge.end());
    EXPECT_EQ (OpenArchiveFromZstdMemory (exact.data(), exact.size()), nullptr);
}

TEST (ArchiveFileTree, RandomAndMutatedInputNeverCrashes)
{
    // The fixed seed repeats the same edits on every run, so a failing round can be reproduced.
    std::mt19937 rng (1234);
    const auto goodImage = imageOf (*sampleTree());
    const auto goodFrame = packed (*sampleTree());
    for (int round = 0; round < 3000; ++round)
    {
        const bool compressed = round % 2 == 1;
        std::string input = compressed ? goodFrame : goodImage;
        // The emptiness test matters because a cut at position 0 removes everything, and the
        // modulo by the input's size below would then divide by zero.
        for (int e = 0, edits = 1 + int (rng() % 4); e < edits && ! input.empty(); ++e)
        {
            const size_t at = rng() % input.size();
            switch (rng() % 3)
            {
                case 0: input[at] = char (rng()); break;
                case 1: input.erase (at, 1 + rng() % 6); break;
                default: input.resize (at); break;
            }
        }
        std::vector<uint8_t> exact (input.begin(), input.end());
        auto tree = compressed ? OpenArchiveFromZstdMemory (exact.data(), exact.size())
                               : OpenArchiveFromMemory (exact.data(), exact.size());
        // Both outcomes are allowed, since an edit may hit only data bytes and leave the structure
        // intact. Whatever opens must also be saveable, so reading may not let through a tree that
        // the writer rejects.
        if (tree != nullptr)
        {
            ByteBuffer again;
            EXPECT_EQ (tree->SaveToBuffer (again), "");
        }
    }
}
} // namespace strumvex
