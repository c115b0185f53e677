// The loop folders the selector reads from "Plugins/loops.txt" of the data folder: the parent folders
// of the listed files, without folders that lie directly in another listed one. Runs under the
// address and undefined-behaviour sanitizers.
#include "screens/selector/PluginSelectorView.h"

#include "modules/common/ModuleHostFakes.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
TEST (LoopFolders, ParentFoldersOfTheListedFilesWithoutNestedOnes)
{
    struct Case
    {
        const char* name;
        const char* text; // null: no file
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { "no file", nullptr, {} },
        { "empty file", "", {} },
        // clang-format off
        { "nested folder dropped, line ends of both kinds, no final line end", "/a/b/x.wav\n/a/b/c/y.wav\r\n/a/d/z.wav",
          { "/a/b", "/a/d" } },
        // clang-format on
        { "a grandchild folder stays", "/a/b/x.wav\n/a/b/c/d/y.wav\n", { "/a/b", "/a/b/c/d" } },
        { "relative lines, the root and blank lines ignored", "loops/x.wav\n/x.wav\n\n\r\n/l/y.wav\n", { "/l" } },
        { "a line of only a line end", "\n", {} },
    };
    for (const auto& c : cases)
    {
        test::DataFolderScope data;
        if (c.text != nullptr)
            data.folder.write ("Plugins/loops.txt", c.text);
        EXPECT_EQ (PluginSelectorView::ReadLoopFolders(), c.expected) << c.name;
    }
}

TEST (LoopFolders, BinaryBytesAndAHugeLineAreReadSafely)
{
    test::DataFolderScope data;
    const char raw[] = "\0/\xff\xfe/\x80/a.wav\n";
    std::string bytes (raw, sizeof raw - 1);
    bytes += "/" + std::string (100000, 'x') + "/y.wav";
    data.folder.write ("Plugins/loops.txt", bytes);
    const auto folders = PluginSelectorView::ReadLoopFolders();
    ASSERT_EQ (folders.size(), 1u);
    EXPECT_EQ (folders[0].size(), 100001u);
}
} // namespace
} // namespace strumvex
