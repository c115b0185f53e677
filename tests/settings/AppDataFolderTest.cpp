/*
 * Checks the app data folder functions: loading plain, zstd and xz files, writing text and raw
 * files, creating folders, and judging which paths stay inside the root. The root and the product
 * identity are global state, so the fixture points them at a temporary folder before a test and
 * moves the root away afterwards. Small builders make zstd frames with chosen defects, and xz
 * samples come from fixture files. Both feed the message tables, which go through real files, and
 * the final mutation test, which calls the decompressor directly. Messages are mostly compared
 * whole, so rewording one means changing it here too.
 */
#include "settings/AppDataFolder.h"
#include "settings/ByteBuffer.h"
#include "settings/TextTreeNode.h"

#include "common/TestSupport.h"
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <zstd.h>

namespace strumvex
{
namespace
{
// Takes the length from size and not from a terminator, so zero bytes in the content are compared
// as well.
std::string folderContentOf (const ByteBuffer& b) { return std::string (reinterpret_cast<const char*> (b.data), (size_t) b.size); }

// Compresses the text into one frame, with or without its size in the header. The loader treats
// the two differently, which the tests below show.
std::string zstdFrame (const std::string& text, bool withSize)
{
    auto* cctx = ZSTD_createCCtx();
    // With the flag at 0 the frame header carries no content size.
    ZSTD_CCtx_setParameter (cctx, ZSTD_c_contentSizeFlag, withSize ? 1 : 0);
    // The bound is the largest size the compressed text can take, so a single call is enough in
    // both branches.
    std::string out (ZSTD_compressBound (text.size()), '\0');
    size_t n;
    if (withSize)
        n = ZSTD_compress2 (cctx, out.data(), out.size(), text.data(), text.size());
    else
    {
        // Streaming without a pledged size leaves the size out of the frame header.
        ZSTD_inBuffer in { text.data(), text.size(), 0 };
        ZSTD_outBuffer o { out.data(), out.size(), 0 };
        n = ZSTD_compressStream2 (cctx, &o, &in, ZSTD_e_end);
        // A return of 0 means the frame is complete and flushed. It is not a length, so n is then
        // taken from the output position.
        EXPECT_EQ (n, 0u);
        n = o.pos;
    }
    ZSTD_freeCCtx (cctx);
    out.resize (n);
    return out;
}

// A single-segment zstd frame that declares `declared` bytes and holds one raw block.
std::string handMadeFrame (uint64_t declared, const std::string& raw)
{
    // The declared size and the real block are independent, so the frame can lie: a declared size
    // of 5 with "abc" promises two bytes that never come.
    std::string f = "\x28\xB5\x2F\xFD";
    f.push_back ((char) 0xE0); // 8-byte content size, single segment
    // Lowest byte first: 5 becomes 05 followed by seven zero bytes.
    for (int i = 0; i < 8; ++i)
        f.push_back (char ((declared >> (8 * i)) & 0xFF));
    // Three bytes, lowest first: bit 0 marks the last block, bits 1 and 2 stay 0 for raw, and the
    // size starts at bit 3. For "abc" that is 1 + 3 * 8 = 25.
    const uint32_t header = 1u | (uint32_t (raw.size()) << 3); // last block, raw
    f.push_back (char (header & 0xFF));
    f.push_back (char ((header >> 8) & 0xFF));
    f.push_back (char ((header >> 16) & 0xFF));
    return f + raw;
}

std::string xzFolderFixture (const char* name) { return test::readFixture (juce::String ("settings/xz/") + name); }

class AppDataFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only names the folder and does not create it; files written through put or a call such
        // as GetAppDataFolder bring it into being.
        SetAppDataFolderRoot (temp.child ("data"));
        SetProductIdentity ("Strumvex", "Standalone");
    }
    // Points the global root away from this test's files before the temp member is destroyed.
    void TearDown() override { SetAppDataFolderRoot (temp.child ("unused")); }

    juce::File data (const juce::String& relative) const { return temp.child ("data").getChildFile (relative); }
    std::string full (const juce::String& relative) const { return data (relative).getFullPathName().toStdString(); }
    // Writes through the temp folder and not through the functions under test, so a fault in
    // writing cannot hide one in loading.
    void put (const juce::String& relative, const std::string& bytes) const { temp.write ("data/" + relative, bytes); }

    test::TempFolder temp;
};
} // namespace

TEST_F (AppDataFolderTest, EveryLoadMessageComesFromARealFile)
{
    const std::string text = "Patch : Patch { }\n";
    const auto crc64 = xzFolderFixture ("text-crc64.xz");
    auto flipped = crc64;
    flipped[40] = char (flipped[40] ^ 0x10); // inside the packed data: headers stay valid

    // Plain text under a .zst name: the extension promises zstd, the bytes do not keep it.
    put ("plain.zst", text);
    put ("nosize.zst", zstdFrame (text, false));
    // Declares 2^40 bytes, and the next file just one byte over the limit. Both must be refused on
    // the declared size alone, as neither holds any content.
    put ("huge.zst", handMadeFrame (uint64_t (1) << 40, ""));
    put ("toolarge.zst", handMadeFrame (kMaxZstdDeclaredSize + 1, ""));
    put ("liar.zst", handMadeFrame (5, "abc"));
    put ("cut.zst", zstdFrame (text, true).substr (0, 12));
    put ("lc0.xz", xzFolderFixture ("text-lc0.xz"));
    // An xz stream ends in a 12-byte footer, which is cut off here. The packed data is intact, so
    // the message reports 1356 bytes decoded, while a flipped bit in the data gives 0.
    put ("nofooter.xz", crc64.substr (0, crc64.size() - 12));
    put ("flipped.xz", flipped);
    data ("folder.txt").createDirectory();
    ASSERT_TRUE (data ("sparse.bin").create().wasOk());
    // Grows the empty file to one byte over the limit without writing that much data.
    std::filesystem::resize_file (data ("sparse.bin").getFullPathName().toStdString(), (uintmax_t) kMaxLoadedFileSize + 1);

    struct Case
    {
        const char* file;
        std::string expected;
    };
    // The folder named folder.txt counts as a missing file, and the path leaving the root is
    // reported as it was given, not as a full path.
    const Case cases[] = {
        { "missing.txt", "File does not exist: " + full ("missing.txt") },
        { "folder.txt", "File does not exist: " + full ("folder.txt") },
        { "sparse.bin", "Could not load file: " + full ("sparse.bin") },
        { "plain.zst", "Unknown compression format" },
        { "nosize.zst", "Decompression size unknown." },
        { "huge.zst", "Not enough memory!" },
        { "toolarge.zst", "Not enough memory!" },
        { "liar.zst", "Impossible decompression condition" },
        { "cut.zst", "Impossible decompression condition" },
        { "lc0.xz", "Decoding failed after 0bytes" },
        { "nofooter.xz", "Decoding failed after 1356bytes" },
        { "flipped.xz", "Decoding failed after 0bytes" },
        { "../escape.txt", "Path leaves the data folder: ../escape.txt" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        ByteBuffer buffer;
        EXPECT_EQ (LoadAppDataFile (c.file, buffer), c.expected);
    }
}

TEST_F (AppDataFolderTest, NotEnoughMemoryToLoadPlainData)
{
    // A plain file would have to be over 2 GiB to get here; the size alone decides, no byte is read.
    const uint8_t byte = 0;
    ByteBuffer buffer;
    EXPECT_EQ (DecompressToBuffer (&byte, int64_t (1) << 31, compressionNone, buffer), "Not enough memory to load data");
}

TEST_F (AppDataFolderTest, LoadsPlainAndCompressedFiles)
{
    const std::string text = "Patch : Patch {\n   gate : 0.50\n}\n";
    const auto original = xzFolderFixture ("text.txt");
    put ("plain.txt", text);
    put ("framed.bin", zstdFrame (text, true)); // known by its bytes
    put ("named.ZST", zstdFrame (text, true));
    put ("packed.XZ", xzFolderFixture ("text-crc64.xz"));
    put ("empty.xz", xzFolderFixture ("empty.xz"));
    // Begins like one of the loader's own error messages, so content must not be mistaken for a
    // failure.
    put ("notzstd.bin", "Unknown compression format? no: plain bytes");
    // The same kind of frame named .zst fails with "Decompression size unknown." in the test
    // above; under a neutral name it is passed on as plain bytes.
    put ("nosize.bin", zstdFrame (text, false)); // no size in the header: loaded as it is

    struct Case
    {
        const char* file;
        std::string expected;
        CompressionKind kind;
    };
    const Case cases[] = {
        { "plain.txt", text, compressionNone },
        { "framed.bin", text, compressionZstd },
        { "named.ZST", text, compressionZstd },
        { "packed.XZ", original, compressionXz },
        { "empty.xz", "", compressionXz },
        { "notzstd.bin", "Unknown compression format? no: plain bytes", compressionNone },
        { "nosize.bin", zstdFrame (text, false), compressionNone },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        ByteBuffer buffer;
        // The buffer starts with other content and kind with the xz value, so a load that appends,
        // or leaves kind unset for a plain or zstd file, fails the checks.
        buffer.WriteString ("old content that must go");
        CompressionKind kind = compressionXz;
        EXPECT_EQ (ReadFileToBuffer (data (c.file), buffer, kind), "");
        EXPECT_EQ (kind, c.kind);
        EXPECT_EQ (folderContentOf (buffer), c.expected);
        // Strictly less: at least one byte of room must remain behind the content.
        EXPECT_LT (buffer.size, buffer.capacity);
    }

    ByteBuffer viaRoot;
    // Loading also accepts a full path, as long as it lies below the root.
    EXPECT_EQ (LoadAppDataFile (data ("plain.txt").getFullPathName().toStdString(), viaRoot), "");
    EXPECT_EQ (folderContentOf (viaRoot), text);
}

TEST_F (AppDataFolderTest, ParsesTextFilesWrittenBefore)
{
    // Fails because the Preferences folder does not exist yet: writing creates no folders. The
    // GetAppDataFolder call after it is made only to create the folder, and then the same write
    // succeeds.
    ASSERT_EQ (WriteAppDataTextFile ("Preferences/midicontrol.txt", "midicontrol : MIDI Control {\n   channel : 3\n}\n", false),
               "Could not write file: " + full ("Preferences/midicontrol.txt"));
    GetAppDataFolder ("Preferences");
    ASSERT_EQ (WriteAppDataTextFile ("Preferences/midicontrol.txt", "midicontrol : MIDI Control {\n   channel : 3\n}\n", false), "");
    const auto root = ParseAppDataTextFile ("Preferences/midicontrol.txt");
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->key, "midicontrol");
    EXPECT_EQ (root->value, "MIDI Control");
    EXPECT_EQ (root->GetChildInt ("channel", 0), 3);

    put ("empty.txt", "   ");
    put ("packed.txt.xz", xzFolderFixture ("text-crc64.xz"));
    // A missing file, one with only blanks and a path outside the root all give null, so callers
    // cannot tell these cases apart by the result.
    EXPECT_EQ (ParseAppDataTextFile ("missing.txt"), nullptr);
    EXPECT_EQ (ParseAppDataTextFile ("empty.txt"), nullptr);
    EXPECT_EQ (ParseAppDataTextFile ("../midicontrol.txt"), nullptr);
    const auto unpacked = ParseAppDataTextFile ("packed.txt.xz");
    ASSERT_NE (unpacked, nullptr);
    EXPECT_EQ (unpacked->key, "Patch 1");
}

TEST_F (AppDataFolderTest, TextFilesAreWrittenWithCrLf)
{
    struct Case
    {
        std::string text, stored;
    };
    // Only a line feed without a carriage return before it gains one. In the last case the second
    // CR already belongs to the first LF, so just the final LF is changed; a lone CR stays.
    const Case cases[] = {
        { "a\nb\n", "a\r\nb\r\n" },
        { "a\r\nb", "a\r\nb" },
        { "a\rb", "a\rb" },
        { "\n\n", "\r\n\r\n" },
        { "", "" },
        { "\r\r\n\n", "\r\r\n\r\n" },
    };
    for (const auto& c : cases)
    {
        // Overwrite is on because all cases go to the same file.
        EXPECT_EQ (WriteAppDataTextFile ("out.txt", c.text, true), "");
        EXPECT_EQ (test::bytesOf (data ("out.txt")), c.stored);
    }
    // Only the target is left: the temporary file was renamed over it.
    EXPECT_EQ (temp.child ("data").getNumberOfChildFiles (juce::File::findFilesAndDirectories + juce::File::ignoreHiddenFiles, "*"), 1);
    // Counts hidden files as well, so a temporary file left behind under a hidden name would show
    // here.
    EXPECT_EQ (temp.child ("data").getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST_F (AppDataFolderTest, WritingRespectsOverwriteAndReportsFailures)
{
    EXPECT_EQ (WriteAppDataTextFile ("prefs.txt", "first\n", false), "");
    EXPECT_EQ (WriteAppDataTextFile ("prefs.txt", "second\n", false), "File: " + full ("prefs.txt") + " already exists!");
    EXPECT_EQ (test::bytesOf (data ("prefs.txt")), "first\r\n");
    EXPECT_EQ (WriteAppDataTextFile ("prefs.txt", "second\n", true), "");
    EXPECT_EQ (test::bytesOf (data ("prefs.txt")), "second\r\n");

    // A folder in the target's place is refused even with overwrite on, and it must survive the
    // attempt.
    data ("Skins").createDirectory();
    EXPECT_EQ (WriteAppDataFile ("Skins", "x", 1, true), "File: " + full ("Skins") + " already exists!");
    EXPECT_TRUE (data ("Skins").isDirectory());

    // The parent folder is missing here, and in the next line it is a file; both end in the same
    // message.
    EXPECT_EQ (WriteAppDataFile ("NoSuchFolder/a.bin", "x", 1, false), "Could not write file: " + full ("NoSuchFolder/a.bin"));
    EXPECT_EQ (WriteAppDataTextFile ("prefs.txt/inside.txt", "x", true), "Could not write file: " + full ("prefs.txt/inside.txt"));

    // The length is given because the string starts with a zero byte. Raw writing keeps the line
    // feed as it is, without the conversion text files get.
    const std::string bytes ("\0\n\r\xff", 4);
    EXPECT_EQ (WriteAppDataFile ("raw.bin", bytes.data(), bytes.size(), false), "");
    EXPECT_EQ (test::bytesOf (data ("raw.bin")), bytes);

    // Climbing out directly, an absolute path, climbing out after a step down, and the home
    // folder; both writers must refuse them all.
    for (const char* outside : { "../x.txt", "/tmp/x.txt", "a/../../x.txt", "~/x.txt" })
    {
        EXPECT_EQ (WriteAppDataTextFile (outside, "x", true), std::string ("Path leaves the data folder: ") + outside);
        EXPECT_EQ (WriteAppDataFile (outside, "x", 1, true), std::string ("Path leaves the data folder: ") + outside);
    }
    // Both paths with ".." would have landed here, next to the data folder.
    EXPECT_FALSE (temp.child ("x.txt").exists());
}

TEST_F (AppDataFolderTest, FoldersAreCreatedBelowTheRootOnly)
{
    // The call without a name returns the root and creates it as well.
    EXPECT_EQ (GetAppDataFolder(), temp.child ("data").getFullPathName().toStdString());
    EXPECT_TRUE (temp.child ("data").isDirectory());
    // The slash at the end does not appear in the returned path.
    EXPECT_EQ (GetAppDataFolder ("Preferences/"), full ("Preferences"));
    EXPECT_TRUE (data ("Preferences").isDirectory());
    EXPECT_EQ (GetAppDataFolderFile ("Temp/a/b"), data ("Temp/a/b"));
    EXPECT_TRUE (data ("Temp/a/b").isDirectory());

    // A refused path gives an empty string and creates nothing, even for a full path in the same
    // temporary folder.
    EXPECT_EQ (GetAppDataFolder ("../outside"), "");
    EXPECT_EQ (GetAppDataFolder (temp.child ("abs").getFullPathName().toStdString()), "");
    EXPECT_FALSE (temp.child ("outside").exists());
    EXPECT_FALSE (temp.child ("abs").exists());

    // A file stands where the folder would have to go. The failure shows up as a line on standard
    // output, which is why the output is captured.
    put ("afile", "x");
    testing::internal::CaptureStdout();
    GetAppDataFolder ("afile/sub");
    EXPECT_EQ (testing::internal::GetCapturedStdout(), "error creating dir \n");
}

TEST_F (AppDataFolderTest, PatchesAndBookmarksFoldersFollowTheIdentity)
{
    // Replaces the identity from SetUp. The second part appears in the bookmarks path but not in
    // the patches path.
    SetProductIdentity ("Strumvex", "VST3");
    EXPECT_EQ (GetPatchesFolder(), full ("Patches/Strumvex"));
    EXPECT_EQ (GetBookmarksFolder (""), full ("Bookmarks/Strumvex/VST3"));
    EXPECT_EQ (GetBookmarksFolder ("Amps"), full ("Bookmarks/Strumvex/VST3/Amps"));
    EXPECT_TRUE (data ("Bookmarks/Strumvex/VST3/Amps").isDirectory());
    // This would lead to Bookmarks/x, still below the root, and is refused all the same.
    EXPECT_EQ (GetBookmarksFolder ("../../x"), "");
}

TEST_F (AppDataFolderTest, RelativePathsInsideAFolderIgnoreCase)
{
    const auto patches = GetAppDataFolder ("Patches");
    // The marker text reveals whether the function wrote to its output; after a refusal it has to
    // be unchanged.
    std::string relative = "unchanged";
    EXPECT_TRUE (MakeAppDataRelativePath ("Patches", patches + "/Mine/a.patch", relative));
    EXPECT_EQ (relative, "Mine/a.patch");
    // Case is ignored when the folder part is compared, while the rest keeps its own spelling.
    EXPECT_TRUE (MakeAppDataRelativePath ("Patches", juce::String (patches).toUpperCase().toStdString() + "/b.patch", relative));
    EXPECT_EQ (relative, "b.patch");
    EXPECT_TRUE (MakeAppDataRelativePath ("Patches", patches, relative));
    EXPECT_EQ (relative, "");

    relative = "unchanged";
    // Starts with the same letters as the folder's path, but "PatchesExtra" is a different folder,
    // so the match must end at a separator.
    EXPECT_FALSE (MakeAppDataRelativePath ("Patches", patches + "Extra/a.patch", relative));
    EXPECT_FALSE (MakeAppDataRelativePath ("Patches", "Patches/a.patch", relative));
    EXPECT_FALSE (MakeAppDataRelativePath ("Patches", patches + "/../a.patch", relative));
    EXPECT_EQ (relative, "unchanged");
}

TEST (AppDataPaths, ContainedRelativePaths)
{
    struct Case
    {
        const char* path;
        bool contained;
    };
    // A ".." part is refused wherever it stands, even in a/../b, which would stay inside, while
    // dots within a name such as a..b are fine. Backslashes count as separators, and a leading
    // slash, a tilde or a drive letter is refused. The empty path is the root itself.
    const Case cases[] = {
        { "", true },
        { "Patches/", true },
        { "a/b/c.txt", true },
        { "./a", true },
        { "a..b/c", true },
        { "..", false },
        { "../a", false },
        { "a/../b", false },
        { "a/..", false },
        { "a\\..\\b", false },
        { "/etc/x", false },
        { "\\x", false },
        { "~/x", false },
        { "C:/x", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (IsContainedRelativePath (c.path), c.contained) << c.path;
}

TEST (AppDataPaths, MalformedCompressedBytesNeverCrash)
{
    // The fixed seed makes the same 2000 inputs come up in each run, so a failing round can be
    // repeated.
    std::mt19937 rng (77);
    const std::string text = "host 1 : Tracker { gate : 0.50 } host 1 : Tracker { gate : 0.50 }";
    // Starting from well-formed input lets many edits get past the first header checks and reach
    // the decoders.
    const std::vector<std::pair<std::string, CompressionKind>> seeds = {
        { zstdFrame (text, true), compressionZstd },
        { handMadeFrame (3, "abc"), compressionZstd },
        { xzFolderFixture ("text-crc64.xz"), compressionXz },
        { xzFolderFixture ("noise.xz"), compressionXz },
    };
    for (int round = 0; round < 2000; ++round)
    {
        auto [input, kind] = seeds[rng() % seeds.size()];
        // One to three edits on a copy, so the seeds stay intact. About one edit in three cuts the
        // input at a random place, possibly down to nothing, which ends the loop; the others
        // replace a byte.
        for (int e = 0, edits = 1 + int (rng() % 3); e < edits && ! input.empty(); ++e)
        {
            const size_t at = rng() % input.size();
            if (rng() % 3 == 0)
                input.resize (at);
            else
                input[at] = char (rng());
        }
        // A heap copy of exactly the input's length, so that a memory checker can notice a read
        // past the end.
        std::vector<uint8_t> exact (input.begin(), input.end());
        ByteBuffer buffer;
        const auto message = DecompressToBuffer (exact.data(), (int64_t) exact.size(), kind, buffer);
        ASSERT_LE (buffer.size, buffer.capacity);
        // An empty message is allowed, since an edited input may still decode. If there is a
        // message, it must be one of the known ones.
        if (! message.empty())
            EXPECT_TRUE (message == "Unknown compression format" || message == "Decompression size unknown."
                         || message == "Impossible decompression condition" || message == "Not enough memory!"
                         || message.rfind ("Decoding failed after ", 0) == 0)
                << message;
    }
}
} // namespace strumvex
