#pragma once
// One interface over a tree of named entries: a folder on disk below the data folder
// (MotherFileTree) or an archive held in memory (ArchiveFileTree). Patches, host state chunks and
// the resources of modules are all reached through it.
//
// Ownership differs between the two kinds, as their users expect: the trees that a MotherFileTree
// returns from OpenFolder and GetFolder are new objects owned by the caller, while those of an
// ArchiveFileTree are its own entries and must not be deleted. A tree is used by one thread at a
// time. Not for the audio thread: everything here allocates or touches the file system.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace strumvex
{
class ByteBuffer;
class TextTreeNode;

class FileTree
{
public:
    virtual ~FileTree() = default;

    // Stores an archive as its compressed container: replaces the file at an absolute path, or
    // appends to the buffer. Empty text on success (and for a folder on disk, which has nothing to
    // store), else what went wrong.
    virtual std::string SaveToFile (const std::string& path) = 0;
    virtual std::string SaveToBuffer (ByteBuffer& buffer) = 0;

    // For a folder on disk: its path relative to the data folder root, and its full path.
    // Empty for an archive.
    virtual std::string GetRelativePath() const = 0;
    virtual std::string GetFullPath() const = 0;

    virtual bool Exists (const std::string& name) = 0;
    // False for an empty name; else whether the entry exists and is a folder.
    virtual bool IsFolder (const std::string& name) = 0;
    // Appends the matching names (see the two implementations) and returns the vector's new size.
    virtual int List (std::vector<std::string>& names, bool recursive, const std::string& pattern) = 0;
    // The entry as a tree, created when missing (a disk folder only when create is set).
    virtual FileTree* OpenFolder (const std::string& name, bool create) = 0;
    // The entry as a tree without creating it.
    virtual FileTree* GetFolder (const std::string& name) = 0;
    virtual bool IsFolder() = 0;

    bool WriteFile (const std::string& name, const ByteBuffer& bytes);
    virtual bool WriteFile (const std::string& name, const void* bytes, size_t size) = 0;
    // Reads the entry with ReadFile and parses it as settings text; null when it cannot be read or
    // holds no node.
    std::unique_ptr<TextTreeNode> ParseTextFile (const std::string& name);
    // Puts the entry's bytes into the buffer; empty text on success.
    virtual std::string ReadFile (const std::string& name, ByteBuffer& buffer) = 0;
    // This tree's own bytes, owned by the tree (see the implementations for when it is null).
    virtual ByteBuffer* GetData() = 0;
};

class ArchiveFileTree;

// A null name gives the data folder root. With archive set, name is the path of an archive file
// (null when it is not a readable archive). Otherwise name is a folder below the data folder (or
// an absolute folder path), created with missing parents when create is set; null when the name
// would leave the data folder.
std::unique_ptr<FileTree> OpenFileTree (const char* name, bool archive, bool create);
} // namespace strumvex
