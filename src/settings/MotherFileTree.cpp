/*
 * Maps the tree interface onto a folder on disk, with each object holding one path. Names that
 * reach the file system through childOf or OpenFolder must first pass IsContainedRelativePath.
 * Contents are read from disk on demand, and only GetData keeps a copy.
 */
#include "settings/MotherFileTree.h"

#include "settings/AppDataFolder.h"
#include "settings/ByteBuffer.h"
#include "settings/TextConversion.h"

#include <algorithm>

namespace strumvex
{
MotherFileTree::MotherFileTree() : folder (GetAppDataFolderFile ({})) {}

MotherFileTree::MotherFileTree (const juce::File& path) : folder (path) {}

// Does not check the name itself; OpenFolder does so before calling.
MotherFileTree::MotherFileTree (const juce::File& parentPath, const std::string& name, bool create)
    : folder (parentPath.getChildFile (ToJuceString (name)))
{
    if (create && ! folder.exists())
        folder.createDirectory();
}

MotherFileTree::~MotherFileTree() = default;

// Leaves child untouched and returns false when the name is refused, so callers must test the
// result before using it.
bool MotherFileTree::childOf (const std::string& name, juce::File& child) const
{
    if (! IsContainedRelativePath (name))
        return false;
    child = folder.getChildFile (ToJuceString (name));
    return true;
}

std::string MotherFileTree::SaveToFile (const std::string&) { return {}; }

std::string MotherFileTree::SaveToBuffer (ByteBuffer&) { return {}; }

std::string MotherFileTree::GetRelativePath() const
{
    return folder.getRelativePathFrom (GetAppDataFolderFile ({})).toStdString();
}

std::string MotherFileTree::GetFullPath() const { return folder.getFullPathName().toStdString(); }

bool MotherFileTree::Exists (const std::string& name)
{
    juce::File child;
    return childOf (name, child) && child.exists();
}

bool MotherFileTree::IsFolder (const std::string& name)
{
    juce::File child;
    return ! name.empty() && childOf (name, child) && child.isDirectory();
}

int MotherFileTree::List (std::vector<std::string>& names, bool recursive, const std::string& pattern)
{
    auto found = folder.findChildFiles (juce::File::findFilesAndDirectories, recursive,
                                        ToJuceString (pattern), juce::File::FollowSymlinks::noCycles);
    // Entries whose own name starts with a dot are left out.
    found.removeIf ([] (const juce::File& f) { return f.getFileName().startsWithChar ('.'); });
    // Sorting by full path, ignoring case, gives an order that does not depend on how the file
    // system lists entries.
    std::sort (found.begin(), found.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0;
    });
    for (const auto& f : found)
        names.push_back (f.getRelativePathFrom (folder).toStdString());
    return (int) names.size();
}

FileTree* MotherFileTree::OpenFolder (const std::string& name, bool create)
{
    if (! IsContainedRelativePath (name))
        return nullptr;
    // The result is non-null for an accepted name even when no such folder exists, so callers that
    // need a real folder must ask its IsFolder.
    return new MotherFileTree (folder, name, create);
}

FileTree* MotherFileTree::GetFolder (const std::string& name) { return OpenFolder (name, false); }

bool MotherFileTree::IsFolder() { return folder.isDirectory(); }

bool MotherFileTree::WriteFile (const std::string& name, const void* bytes, size_t size)
{
    juce::File child;
    // Folders are refused up front, because deleteFile below would also remove an empty folder.
    if (! childOf (name, child) || child.isDirectory())
        return false;
    // Writing no bytes means deleting the file, and a file that is already absent counts as
    // success.
    if (size == 0)
        return ! child.exists() || child.deleteFile();
    return ReplaceFileSafely (child, bytes, size);
}

std::string MotherFileTree::ReadFile (const std::string& name, ByteBuffer& buffer)
{
    juce::File child;
    if (! childOf (name, child))
        return "Path leaves the data folder: " + name;
    CompressionKind kind;
    return ReadFileToBuffer (child, buffer, kind);
}

// Reads the object's own path as a file. Only a successful, non-empty read is cached: after a
// failure the result is null and the next call tries again, while after a success later changes on
// disk are not seen. The tree owns the returned buffer.
ByteBuffer* MotherFileTree::GetData()
{
    if (cachedData == nullptr)
    {
        auto data = std::make_unique<ByteBuffer>();
        CompressionKind kind;
        if (ReadFileToBuffer (folder, *data, kind).empty() && data->size > 0)
            cachedData = std::move (data);
    }
    return cachedData.get();
}
} // namespace strumvex
