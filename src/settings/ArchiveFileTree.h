#pragma once
// A FileTree held in memory, stored as the archive container: one zstd frame whose content is
//   int32 704 (magic), int32 514 (version), then the root node;
// a node is
//   int32 entry count, then per entry in ascending byte-wise name order:
//   int32 1111 (marker), the name and a NUL, int32 data length, the data, the entry's own node.
// All integers are little-endian. The root's own data is not stored.
//
// Every entry is at once a file (its data) and a folder (its entries). Entries belong to the tree:
// the pointers that OpenFolder and GetFolder return must not be deleted.
#include "settings/ByteBuffer.h"
#include "settings/FileTree.h"

#include <cstdint>
#include <algorithm>
#include <map>
#include <memory>

namespace juce
{
class File;
}

namespace strumvex
{
class ArchiveFileTree : public FileTree
{
public:
    static constexpr int32_t magic = 704;
    static constexpr int32_t version = 514;
    static constexpr int32_t entryMarker = 1111;
    // Deepest nesting of entries read or written. Patches nest two or three levels; the cap keeps
    // hostile images from exhausting the stack.
    static constexpr int maxDepth = 64;
    // Largest image read back: a patch with its plug-in states is far smaller, and a frame that
    // declares or holds more is refused before it is decompressed.
    static constexpr int64_t maxImageSize = int64_t (256) << 20;
    // zstd treats any level above its strongest as its strongest.
    static constexpr int compressionLevel = 100;

    ArchiveFileTree();
    ~ArchiveFileTree() override;

    std::string SaveToFile (const std::string& path) override;
    std::string SaveToBuffer (ByteBuffer& buffer) override;
    std::string GetRelativePath() const override;
    std::string GetFullPath() const override;
    bool Exists (const std::string& name) override;
    // False for an empty name; else whether the entry exists and has entries of its own.
    bool IsFolder (const std::string& name) override;
    // Appends the names of the entries that end with pattern (ignoring case), in name order;
    // recursive is ignored.
    int List (std::vector<std::string>& names, bool recursive, const std::string& pattern) override;
    // The entry, created empty when missing.
    FileTree* OpenFolder (const std::string& name, bool create) override;
    // The entry, or null.
    FileTree* GetFolder (const std::string& name) override;
    bool IsFolder() override;
    using FileTree::WriteFile;
    // The entry (created when missing) takes the bytes only while its data is empty; true unless
    // the bytes are too many for a buffer.
    bool WriteFile (const std::string& name, const void* bytes, size_t size) override;
    // Appends the entry's data when it exists; the empty text in every case.
    std::string ReadFile (const std::string& name, ByteBuffer& buffer) override;
    ByteBuffer* GetData() override { return &data; }

    // The uncompressed image of this tree (magic, version, nodes); empty text on success.
    std::string WriteImage (ByteBuffer& image) const;
    // Appends this node (entry count, entries) to the buffer; false when it nests deeper than
    // maxDepth or a name holds a NUL byte.
    bool WriteNode (ByteBuffer& buffer) const { return writeNode (buffer, 0); }

    class Cursor;
    // Reads one node from the cursor into this tree, merging entries of the same name; false when
    // the image ends inside the node, a length is negative or the nesting passes maxDepth.
    bool ReadNode (Cursor& cursor) { return readNode (cursor, 0); }

    using Entries = std::map<std::string, std::unique_ptr<ArchiveFileTree>>; // byte-wise order
    const Entries& entries() const { return children; }

private:
    bool writeNode (ByteBuffer& buffer, int depth) const;
    bool readNode (Cursor& cursor, int depth);

    Entries children;
    ByteBuffer data;
};

// A read position in an archive image that never moves past its end.
class ArchiveFileTree::Cursor
{
public:
    Cursor (const uint8_t* bytes, size_t size, size_t start) : begin (bytes), end (size), pos (std::min (start, size)) {}

    bool ReadInt32 (int32_t& value);
    bool Skip (size_t count);
    // The bytes up to the next NUL (consumed) or up to the end; the empty name at the end.
    std::string ReadName();
    bool ReadBytes (size_t count, ByteBuffer& into);
    bool AtEnd() const { return pos >= end; }

private:
    const uint8_t* begin;
    size_t end;
    size_t pos;
};

std::unique_ptr<ArchiveFileTree> CreateArchive();
// Reads an uncompressed image; null when it is not an archive or is damaged.
std::unique_ptr<ArchiveFileTree> OpenArchiveFromMemory (const uint8_t* bytes, size_t size);
// Decompresses one zstd frame (of declared size, at most maxImageSize) and reads the image; null on
// any error.
std::unique_ptr<ArchiveFileTree> OpenArchiveFromZstdMemory (const uint8_t* bytes, size_t size);
// Loads a zstd-compressed archive file; an uncompressed or xz-compressed file, or one whose content
// passes maxImageSize, is refused.
std::unique_ptr<ArchiveFileTree> OpenArchiveFile (const juce::File& file);
} // namespace strumvex
