/*
 * Holds the parts of the tree interface that do not depend on the kind of tree, and picks the kind
 * to open. OpenFileTree chooses by null name, archive flag and absolute path, in that order.
 */
#include "settings/FileTree.h"

#include "settings/AppDataFolder.h"
#include "settings/ArchiveFileTree.h"
#include "settings/ByteBuffer.h"
#include "settings/MotherFileTree.h"
#include "settings/TextConversion.h"
#include "settings/TextTreeParser.h"

#include <cstring>

namespace strumvex
{
bool FileTree::WriteFile (const std::string& name, const ByteBuffer& bytes)
{
    return WriteFile (name, bytes.data, (size_t) bytes.size);
}

std::unique_ptr<TextTreeNode> FileTree::ParseTextFile (const std::string& name)
{
    ByteBuffer buffer;
    // A non-empty text is an error message, so nothing is parsed then.
    if (! ReadFile (name, buffer).empty())
        return nullptr;
    TextTreeParser parser (reinterpret_cast<const char*> (buffer.data), buffer.size);
    return parser.ParseNode();
}

std::unique_ptr<FileTree> OpenFileTree (const char* name, bool archive, bool create)
{
    if (name == nullptr)
        return std::make_unique<MotherFileTree>();
    const auto path = ToJuceString (name, std::strlen (name));
    // A relative archive path gives null, and create has no effect on archives.
    if (archive)
        return juce::File::isAbsolutePath (path) ? OpenArchiveFile (juce::File (path)) : nullptr;
    if (juce::File::isAbsolutePath (path))
    {
        // A folder the caller chose, such as the one beside a patch file.
        const juce::File folder (path);
        if (create && ! folder.exists())
            folder.createDirectory();
        return std::make_unique<MotherFileTree> (folder);
    }
    MotherFileTree root;
    // OpenFolder returns a new object that keeps its own path, so it can outlive root.
    return std::unique_ptr<FileTree> (root.OpenFolder (name, create));
}
} // namespace strumvex
