#pragma once
// A FileTree over a folder (or file) on disk, normally below the data folder.
// Entry names are relative paths below this tree's folder: absolute names and ".." segments are
// refused, so a name taken from a patch cannot reach outside it.
#include "settings/FileTree.h"

#include <juce_core/juce_core.h>

namespace strumvex
{
class MotherFileTree : public FileTree
{
public:
    // The data folder root.
    MotherFileTree();
    // The folder (or file) at path, taken as it is.
    explicit MotherFileTree (const juce::File& path);
    // The child `name` of parentPath, created as a folder with missing parents when create is set
    // and nothing exists there.
    MotherFileTree (const juce::File& parentPath, const std::string& name, bool create);
    ~MotherFileTree() override;

    std::string SaveToFile (const std::string& path) override;
    std::string SaveToBuffer (ByteBuffer& buffer) override;
    std::string GetRelativePath() const override;
    std::string GetFullPath() const override;
    bool Exists (const std::string& name) override;
    bool IsFolder (const std::string& name) override;
    // Paths relative to this folder of the files and folders matching the wildcard pattern, into
    // sub-folders when recursive, sorted by full path ignoring case, without names starting ".".
    int List (std::vector<std::string>& names, bool recursive, const std::string& pattern) override;
    // A new tree owned by the caller; null for a refused name.
    FileTree* OpenFolder (const std::string& name, bool create) override;
    FileTree* GetFolder (const std::string& name) override;
    bool IsFolder() override;
    using FileTree::WriteFile;
    // Replaces the file (through a temporary file); false when a folder is in the way or the
    // write failed. Zero bytes remove the file and create none.
    bool WriteFile (const std::string& name, const void* bytes, size_t size) override;
    std::string ReadFile (const std::string& name, ByteBuffer& buffer) override;
    // The file at this tree's own path, read once and kept; null while it is empty or unreadable.
    ByteBuffer* GetData() override;

    const juce::File& path() const { return folder; }

private:
    // The child path of a name; false for a refused name.
    bool childOf (const std::string& name, juce::File& child) const;

    juce::File folder;
    std::unique_ptr<ByteBuffer> cachedData;
};
} // namespace strumvex
