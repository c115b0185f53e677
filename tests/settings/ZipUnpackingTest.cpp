/*
 * Checks that UnpackZipArchive keeps its output inside the target folder and within its limits on
 * size and number of entries. zipOf builds each archive in memory, the test writes it to a
 * temporary folder and unpacks it, then looks at which files exist. An empty result string means
 * success, and otherwise it holds a message.
 */
#include "settings/ZipUnpacking.h"
#include "common/TestSupport.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace strumvex
{
namespace
{
// The builder takes ownership of each stream, and each stream keeps its own copy of the bytes.
// Level 9 is the strongest compression.
std::string zipOf (const std::vector<std::pair<juce::String, std::string>>& entries)
{
    juce::ZipFile::Builder builder;
    for (const auto& [name, bytes] : entries)
        builder.addEntry (new juce::MemoryInputStream (bytes.data(), bytes.size(), true), 9, name, juce::Time::getCurrentTime());
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return { static_cast<const char*> (out.getData()), out.getDataSize() };
}

TEST (ZipUnpacking, UnpackingStaysInsideTheFolderAndWithinTheCap)
{
    test::TempFolder temp;
    // Both escaping names in the table lead here: one step up from the folder, or into sub and two
    // steps up.
    const auto outside = temp.child ("evil.txt");
    const auto folder = temp.child ("Unpacked");
    struct Case
    {
        std::vector<std::pair<juce::String, std::string>> entries;
        int64_t cap;
        bool succeeds;
        std::vector<juce::String> present, absent;
    };
    const Case cases[] = {
        { { { "a.txt", "aa" }, { "sub/b.txt", "bb" } }, 1000, true, { "a.txt", "sub/b.txt" }, {} },
        { { { "../evil.txt", "gotcha" } }, 1000, false, {}, {} },
        { { { "sub/../../evil.txt", "gotcha" } }, 1000, false, {}, {} },
        // Highly compressible bytes: a small archive that unpacks past the cap stops there.
        { { { "first.txt", "ok" }, { "bomb.bin", std::string (200000, '\0') } }, 100000, false, { "first.txt" }, { "bomb.bin" } },
    };
    for (const auto& c : cases)
    {
        // Each case starts with an empty folder, so files from the case before cannot satisfy or
        // spoil its checks.
        folder.deleteRecursively();
        folder.createDirectory();
        const auto archive = temp.child ("archive.zip");
        archive.replaceWithData (zipOf (c.entries).data(), zipOf (c.entries).size());
        // The archive itself is below the cap, so a failure in the last case must come from the
        // unpacked size: 200000 bytes against 100000.
        ASSERT_LT (archive.getSize(), c.cap);

        EXPECT_EQ (UnpackZipArchive (archive, folder, c.cap).isEmpty(), c.succeeds) << c.entries.back().first;

        EXPECT_FALSE (outside.exists());
        for (const auto& name : c.present)
            EXPECT_TRUE (folder.getChildFile (name).existsAsFile()) << name;
        for (const auto& name : c.absent)
            EXPECT_FALSE (folder.getChildFile (name).exists()) << name;
    }

    // Too many entries: nothing is unpacked at all.
    folder.deleteRecursively();
    const auto archive = temp.child ("many.zip");
    const auto bytes = zipOf ({ { "1.txt", "1" }, { "2.txt", "2" }, { "3.txt", "3" } });
    archive.replaceWithData (bytes.data(), bytes.size());
    // Three entries against a limit of two; their three bytes are far below the size cap.
    EXPECT_FALSE (UnpackZipArchive (archive, folder, 1000, 2).isEmpty());
    EXPECT_FALSE (folder.getChildFile ("1.txt").exists());
}

TEST (ZipUnpacking, UnpackingNeverWritesThroughALink)
{
    test::TempFolder temp;
    const auto elsewhere = temp.child ("Elsewhere");
    elsewhere.createDirectory();
    const auto folder = temp.child ("Unpacked");
    folder.createDirectory();
    // The entry's name has no ".." in it, so looking at the name alone would let it pass. The link
    // already in the folder is what leads outside.
    ASSERT_TRUE (elsewhere.createSymbolicLink (folder.getChildFile ("linked"), true));
    const auto archive = temp.child ("archive.zip");
    const auto bytes = zipOf ({ { "linked/file.txt", "through the link" } });
    archive.replaceWithData (bytes.data(), bytes.size());

    EXPECT_FALSE (UnpackZipArchive (archive, folder).isEmpty());
    EXPECT_FALSE (elsewhere.getChildFile ("file.txt").exists());
}
} // namespace
} // namespace strumvex
