// The archive container's uncompressed image: reads it, walks every entry as the patch loader does,
// and checks that what is read is written back stably (writing, reading and writing again gives the
// same image).
#include "FuzzCheck.h"
#include "settings/ArchiveFileTree.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
void walk (strumvex::ArchiveFileTree& tree)
{
    std::vector<std::string> names;
    tree.List (names, false, ".patch");
    for (const auto& [name, entry] : tree.entries())
    {
        strumvex::ByteBuffer bytes;
        (void) tree.ReadFile (name, bytes);
        (void) tree.IsFolder (name);
        walk (*entry);
    }
}

std::string imageOf (const strumvex::ArchiveFileTree& tree)
{
    strumvex::ByteBuffer image;
    if (! tree.WriteImage (image).empty())
        return {};
    return std::string (reinterpret_cast<const char*> (image.data), (size_t) image.size);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto tree = strumvex::OpenArchiveFromMemory (data, size);
    if (tree == nullptr)
        return 0;
    walk (*tree);
    const auto first = imageOf (*tree);
    if (first.empty())
        return 0;
    auto again = strumvex::OpenArchiveFromMemory (reinterpret_cast<const uint8_t*> (first.data()), first.size());
    FUZZ_CHECK (again != nullptr);
    FUZZ_CHECK (imageOf (*again) == first);
    return 0;
}
