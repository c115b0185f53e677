/*
 * Keeps a tree of named entries in memory and turns it into a binary image and back, with the
 * image stored zstd-compressed. An entry can hold data and children at once, so a folder is simply
 * an entry that has children. Saving writes the magic, the version and the nodes recursively, then
 * compresses the result for a file or a buffer. Opening decompresses, checks the magic and
 * rebuilds the entries through OpenFolder. Cursor keeps each read within the given bytes.
 */
#include "settings/ArchiveFileTree.h"

#include "settings/AppDataFolder.h"
#include "settings/TextConversion.h"

#include <juce_core/juce_core.h>

#include <cstring>
#include <new>
#include <vector>
#include <zstd.h>

namespace strumvex
{
ArchiveFileTree::ArchiveFileTree() = default;
ArchiveFileTree::~ArchiveFileTree() = default;

// ---- writing -----------------------------------------------------------------------------------

bool ArchiveFileTree::writeNode (ByteBuffer& buffer, int depth) const
{
    // readNode applies the same limit, which also bounds the recursion on both sides.
    if (depth > maxDepth)
        return false;
    // A node is its child count, then for each child a marker, the name, the data length, the data
    // and the child's own node. A leaf therefore ends with a count of 0. A root with one leaf "ab"
    // of 3 bytes takes 4 + 4 + 3 + 4 + 3 + 4 = 22 bytes, the name counted with its closing NUL.
    buffer.WriteInt32 ((int32_t) children.size());
    for (const auto& [name, entry] : children)
    {
        // The reader ends a name at the first NUL, so one inside the name would shift everything
        // that follows.
        if (name.find ('\0') != std::string::npos)
            return false;
        buffer.WriteInt32 (entryMarker);
        buffer.WriteString (name);
        buffer.WriteInt32 (entry->data.size);
        buffer.WriteBytes (entry->data.data, entry->data.size);
        if (! entry->writeNode (buffer, depth + 1))
            return false;
    }
    return true;
}

// Appends to the image without clearing it. After an error the image can hold a partial tree and
// must not be used.
std::string ArchiveFileTree::WriteImage (ByteBuffer& image) const
{
    try
    {
        image.WriteInt32 (magic);
        image.WriteInt32 (version);
        if (! WriteNode (image))
            return "Archive cannot be stored: entries nested too deeply or a name holds a NUL byte";
    }
    catch (const std::bad_alloc&)
    {
        return "Not enough memory!";
    }
    return {};
}

namespace
{
// The compressed container of a tree, or an error text.
std::string compressTree (const ArchiveFileTree& tree, std::vector<uint8_t>& packed, size_t& packedSize)
{
    ByteBuffer image;
    if (auto error = tree.WriteImage (image); ! error.empty())
        return error;
    const auto bound = ZSTD_compressBound ((size_t) image.size);
    try
    {
        packed.resize (bound);
    }
    catch (const std::bad_alloc&)
    {
        return "Not enough memory!";
    }
    // The vector keeps its worst-case length, so callers must take packedSize, not packed.size(),
    // as the length of the content.
    packedSize = ZSTD_compress (packed.data(), bound, image.data, (size_t) image.size, ArchiveFileTree::compressionLevel);
    if (ZSTD_isError (packedSize))
        return std::string ("Could not compress archive: ") + ZSTD_getErrorName (packedSize);
    return {};
}
} // namespace

std::string ArchiveFileTree::SaveToFile (const std::string& path)
{
    const auto target = ToJuceString (path);
    if (! juce::File::isAbsolutePath (target))
        return "Could not write file: " + path;
    std::vector<uint8_t> packed;
    size_t packedSize = 0;
    if (auto error = compressTree (*this, packed, packedSize); ! error.empty())
        return error;
    const juce::File file (target);
    // A folder at the target is refused, while an existing file is replaced without asking.
    if (file.isDirectory() || ! ReplaceFileSafely (file, packed.data(), packedSize))
        return "Could not write file: " + file.getFullPathName().toStdString();
    return {};
}

std::string ArchiveFileTree::SaveToBuffer (ByteBuffer& buffer)
{
    std::vector<uint8_t> packed;
    size_t packedSize = 0;
    if (auto error = compressTree (*this, packed, packedSize); ! error.empty())
        return error;
    // The sum is taken in 64 bits so that it cannot overflow, and passing the test also makes the
    // cast to int below hold. The packed bytes go after what the buffer already contains.
    if ((int64_t) buffer.size + (int64_t) packedSize >= ByteBuffer::maxCapacity)
        return "Not enough memory!";
    try
    {
        buffer.WriteBytes (packed.data(), (int) packedSize);
    }
    catch (const std::bad_alloc&)
    {
        return "Not enough memory!";
    }
    return {};
}

// ---- the tree ----------------------------------------------------------------------------------

std::string ArchiveFileTree::GetRelativePath() const { return {}; }
// A tree in memory has no place on disk, so both paths are empty.
std::string ArchiveFileTree::GetFullPath() const { return {}; }

bool ArchiveFileTree::Exists (const std::string& name) { return children.count (name) > 0; }

// An entry without children is not a folder, even one just made by OpenFolder.
bool ArchiveFileTree::IsFolder (const std::string& name)
{
    if (name.empty())
        return false;
    const auto found = children.find (name);
    return found != children.end() && ! found->second->children.empty();
}

// The pattern is a plain suffix, not a wildcard: ".png" finds "A.PNG", and an empty pattern finds
// every name. The result counts all names in the vector, including those it held before the call.
int ArchiveFileTree::List (std::vector<std::string>& names, bool, const std::string& pattern)
{
    const auto suffix = ToJuceString (pattern);
    for (const auto& [name, entry] : children)
        if (ToJuceString (name).endsWithIgnoreCase (suffix))
            names.push_back (name);
    return (int) names.size();
}

// Creates the entry when it is missing. The tree keeps ownership, so the pointer is valid only as
// long as the tree.
FileTree* ArchiveFileTree::OpenFolder (const std::string& name, bool)
{
    auto& entry = children[name];
    if (entry == nullptr)
        entry = std::make_unique<ArchiveFileTree>();
    return entry.get();
}

// Unlike OpenFolder this adds nothing and gives null for an unknown name. An entry with only data
// is returned too.
FileTree* ArchiveFileTree::GetFolder (const std::string& name)
{
    const auto found = children.find (name);
    return found != children.end() ? found->second.get() : nullptr;
}

bool ArchiveFileTree::IsFolder() { return ! children.empty(); }

bool ArchiveFileTree::WriteFile (const std::string& name, const void* bytes, size_t size)
{
    if (size >= (size_t) ByteBuffer::maxCapacity)
        return false; // cannot be held, let alone stored
    auto* entry = static_cast<ArchiveFileTree*> (OpenFolder (name, true));
    // Data is stored only in an entry that has none yet, so the first content written under a name
    // stays. A write of 0 bytes still creates the entry.
    if (entry->data.size == 0 && size > 0)
        entry->data.WriteBytes (bytes, (int) size);
    return true;
}

// An unknown name leaves the buffer alone and also returns the empty text, so callers that must
// tell the difference ask Exists first.
std::string ArchiveFileTree::ReadFile (const std::string& name, ByteBuffer& buffer)
{
    if (const auto found = children.find (name); found != children.end())
        buffer.Append (found->second->data);
    return {};
}

// ---- reading -----------------------------------------------------------------------------------

bool ArchiveFileTree::Cursor::ReadInt32 (int32_t& value)
{
    // Comparing the remainder avoids pos + 4, which could wrap. It relies on pos never passing
    // end.
    if (end - pos < 4)
        return false;
    const uint8_t* p = begin + pos;
    // Built byte by byte as little-endian, so neither alignment nor the machine's byte order
    // matters: 01 02 00 00 gives 513.
    value = (int32_t) ((uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24));
    pos += 4;
    return true;
}

bool ArchiveFileTree::Cursor::Skip (size_t count)
{
    if (end - pos < count)
        return false;
    pos += count;
    return true;
}

std::string ArchiveFileTree::Cursor::ReadName()
{
    if (pos >= end)
        return {};
    const auto* start = begin + pos;
    const auto* nul = static_cast<const uint8_t*> (std::memchr (start, 0, end - pos));
    // Without a NUL the name takes all remaining bytes, and the next ReadInt32 then fails.
    const size_t length = nul != nullptr ? (size_t) (nul - start) : end - pos;
    pos += length + (nul != nullptr ? 1 : 0);
    return std::string (reinterpret_cast<const char*> (start), length);
}

bool ArchiveFileTree::Cursor::ReadBytes (size_t count, ByteBuffer& into)
{
    if (end - pos < count)
        return false;
    into.WriteBytes (begin + pos, (int) count);
    pos += count;
    return true;
}

bool ArchiveFileTree::readNode (Cursor& cursor, int depth)
{
    if (depth > maxDepth)
        return false;
    int32_t count = 0;
    // A huge count reserves nothing in advance; the loop stops at the first read that runs out of
    // bytes.
    if (! cursor.ReadInt32 (count) || count < 0)
        return false;
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t length = 0;
        if (! cursor.Skip (4)) // the entry marker, not checked
            return false;
        // A name that occurs twice gives the same entry again, so its data is appended and its
        // children are merged. That is why the size test below adds the data already there.
        auto* entry = static_cast<ArchiveFileTree*> (OpenFolder (cursor.ReadName(), true));
        if (! cursor.ReadInt32 (length) || length < 0)
            return false;
        if ((int64_t) entry->data.size + length >= ByteBuffer::maxCapacity)
            return false;
        if (length > 0 && ! cursor.ReadBytes ((size_t) length, entry->data))
            return false;
        if (! entry->readNode (cursor, depth + 1))
            return false;
    }
    return true;
}

std::unique_ptr<ArchiveFileTree> CreateArchive() { return std::make_unique<ArchiveFileTree>(); }

std::unique_ptr<ArchiveFileTree> OpenArchiveFromMemory (const uint8_t* bytes, size_t size)
{
    ArchiveFileTree::Cursor header (bytes, size, 0);
    int32_t magic = 0;
    // The size must be tested before a cursor starts at 8: with pos beyond end the unsigned
    // remainder would wrap and let reads run past the bytes.
    if (size < 8 || ! header.ReadInt32 (magic) || magic != ArchiveFileTree::magic)
        return nullptr;
    auto tree = CreateArchive();
    // Starts behind the magic and the version, 4 bytes each.
    ArchiveFileTree::Cursor cursor (bytes, size, 8);
    try
    {
        if (! tree->ReadNode (cursor))
            return nullptr;
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
    return tree;
}

std::unique_ptr<ArchiveFileTree> OpenArchiveFromZstdMemory (const uint8_t* bytes, size_t size)
{
    ByteBuffer image;
    if (! DecompressToBuffer (bytes, (int64_t) size, compressionZstd, image, ArchiveFileTree::maxImageSize).empty())
        return nullptr;
    return OpenArchiveFromMemory (image.data, (size_t) image.size);
}

std::unique_ptr<ArchiveFileTree> OpenArchiveFile (const juce::File& file)
{
    ByteBuffer image;
    CompressionKind kind = compressionNone;
    // An uncompressed image is refused here even if its content is valid. The file needs no ".zst"
    // suffix, since ReadFileToBuffer also recognises a zstd frame by its content.
    if (! ReadFileToBuffer (file, image, kind, ArchiveFileTree::maxImageSize).empty() || kind != compressionZstd)
        return nullptr;
    return OpenArchiveFromMemory (image.data, (size_t) image.size);
}
} // namespace strumvex
