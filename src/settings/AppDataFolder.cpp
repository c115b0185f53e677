/*
 * Resolves paths below one root folder, and loads, decompresses and replaces files there. The root
 * is worked out on first use and remembered, with the product names, in one state behind a mutex.
 * Relative paths are checked by IsContainedRelativePath before they are joined to the root. Loads
 * run through ReadFileToBuffer into DecompressToBuffer, and writes end in ReplaceFileSafely.
 * SetAppDataFolderRoot empties the remembered root, so the next lookup chooses it again.
 */
#include "settings/AppDataFolder.h"

#include "settings/ByteBuffer.h"
#include "settings/TextConversion.h"
#include "settings/TextTreeParser.h"
#include "settings/XzDecoder.h"
#include "settings/ZipUnpacking.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <vector>
#include <zstd.h>

namespace strumvex
{
namespace
{
const std::string outsideText = "Path leaves the data folder: ";

// The mutex guards all the other fields. It is not recursive, so code that holds it must not call
// GetAppDataFolder or the name getters, which take it themselves.
struct FolderState
{
    std::mutex lock;
    std::string root;        // remembered full path of the data folder root; empty until first use
    juce::File overrideRoot; // set by SetAppDataFolderRoot
    std::string productName = "Strumvex";
    std::string wrapperType = "Standalone";
};

FolderState& state()
{
    static FolderState s;
    return s;
}

juce::File rootFolder()
{
    return juce::File (ToJuceString (GetAppDataFolder()));
}

std::string fullPathOf (const juce::File& file) { return file.getFullPathName().toStdString(); }

bool endsWithIgnoringCase (const juce::String& name, const char* suffix) { return name.endsWithIgnoreCase (suffix); }

// Adds a CR before each LF that lacks one, so text already in CR LF form passes unchanged:
// "a\nb\r\n" becomes "a\r\nb\r\n".
std::string toCrLf (const std::string& text)
{
    std::string out;
    out.reserve (text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out.push_back ('\r');
        out.push_back (text[i]);
    }
    return out;
}

// The frame's content is produced a piece at a time and appended; a frame that holds more than it
// declared stops at the first piece past it, so the buffer never outgrows the declaration, and one
// that holds less costs only what it holds.
std::string decompressZstdInPieces (const uint8_t* bytes, size_t size, int64_t declared, ByteBuffer& buffer)
{
    constexpr size_t pieceSize = 128 * 1024;
    const auto failed = "Impossible decompression condition";
    // The deleter frees the context on every return below.
    std::unique_ptr<ZSTD_DCtx, size_t (*) (ZSTD_DCtx*)> context (ZSTD_createDCtx(), ZSTD_freeDCtx);
    // The window zstd keeps is never larger than the content, which the caller has bounded.
    if (context == nullptr || ZSTD_isError (ZSTD_DCtx_setParameter (context.get(), ZSTD_d_windowLogMax, 31)))
        return "Not enough memory!";
    std::vector<uint8_t> piece (pieceSize);
    buffer.Clear();
    ZSTD_inBuffer in { bytes, size, 0 };
    // zstd answers 0 once a frame is fully decoded and flushed. Starting at 1 makes the loop run
    // at least once and lets empty input fail the check at the end. While input remains the loop
    // goes on, so a following frame counts against the same declared size.
    size_t pending = 1;
    while (in.pos < in.size || pending != 0)
    {
        ZSTD_outBuffer out { piece.data(), piece.size(), 0 };
        const auto before = in.pos;
        pending = ZSTD_decompressStream (context.get(), &out, &in);
        // The error test comes first because pending then holds an error code, not a hint. The
        // size test runs before the piece is stored: with 200000 bytes declared and 131072 stored,
        // a piece of more than 68928 bytes fails.
        if (ZSTD_isError (pending) || (int64_t) out.pos > declared - buffer.size)
            return failed;
        if (out.pos == 0 && in.pos == before)
            break; // no progress: the input ends inside a frame
        // Doubling, but never past the declared size (and the spare byte the buffer keeps).
        const int64_t needed = (int64_t) buffer.size + (int64_t) out.pos + 1;
        // With 1000000 bytes declared, a capacity of 131073 and 262145 needed, the target is min
        // (1000001, 262146) = 262146. The cast to int holds because the caller keeps declared
        // below ByteBuffer::maxCapacity.
        if (needed > buffer.capacity
            && ! buffer.Reserve ((int) (std::min (declared + 1, std::max (needed, (int64_t) buffer.capacity * 2)) - buffer.capacity)))
            return "Not enough memory!";
        buffer.WriteBytes (piece.data(), (int) out.pos);
    }
    // A non-zero pending means the input was cut short; a differing size means the frame held less
    // than it declared.
    if (pending != 0 || buffer.size != declared)
        return failed;
    return {};
}

std::string writeBelowDataFolder (const std::string& relativePath, const void* bytes, size_t size, bool overwrite)
{
    // An empty path passes this check but names the root folder itself, which the test for an
    // existing folder below then refuses.
    if (! IsContainedRelativePath (relativePath))
        return outsideText + relativePath;
    const auto file = rootFolder().getChildFile (ToJuceString (relativePath));
    // An existing file is replaced by the rename at the end rather than deleted first, so that it
    // survives a failed write; anything else at the path (a folder) blocks the write.
    const bool replacing = overwrite && file.existsAsFile();
    if (! replacing && file.exists())
        return "File: " + fullPathOf (file) + " already exists!";
    if (! ReplaceFileSafely (file, bytes, size))
        return "Could not write file: " + fullPathOf (file);
    return {};
}
} // namespace

// Paths handed out earlier still name the old root; only later lookups see the new one.
void SetAppDataFolderRoot (const juce::File& folder)
{
    auto& s = state();
    std::lock_guard<std::mutex> guard (s.lock);
    s.overrideRoot = folder;
    s.root.clear();
}

void SetProductIdentity (const std::string& productName, const std::string& wrapperTypeDescription)
{
    auto& s = state();
    std::lock_guard<std::mutex> guard (s.lock);
    s.productName = productName;
    s.wrapperType = wrapperTypeDescription;
}

// The returned copy is made while the guard still holds the lock, so a concurrent
// SetProductIdentity cannot change the text halfway.
std::string GetProductNameForFolders()
{
    auto& s = state();
    std::lock_guard<std::mutex> guard (s.lock);
    return s.productName;
}

std::string GetWrapperTypeDescriptionForFolders()
{
    auto& s = state();
    std::lock_guard<std::mutex> guard (s.lock);
    return s.wrapperType;
}

// Splits at both kinds of slash on every platform and refuses a segment that is exactly "..":
// "a/../b" fails, while "a..b/c" passes. The empty path passes and stands for the folder itself.
bool IsContainedRelativePath (const std::string& path)
{
    if (! path.empty() && (path[0] == '/' || path[0] == '\\' || path[0] == '~'))
        return false;
    // "C:x" is refused as well as "C:\x", since a drive letter leads away from the folder even
    // without a slash.
    if (path.size() >= 2 && path[1] == ':' && std::isalpha ((unsigned char) path[0]))
        return false;
    size_t start = 0;
    // For "ab" the only segment ends at 2 and start becomes 3, which ends the loop. With "ab/"
    // start reaches 3, equal to the size, and one more round looks at the empty last segment.
    while (start <= path.size())
    {
        size_t end = path.find_first_of ("/\\", start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare (start, end - start, "..") == 0 && end - start == 2)
            return false;
        start = end + 1;
    }
    return true;
}

juce::File ResolveInsideFolder (const juce::String& name, const juce::File& folder)
{
    // A leading "~" asks JUCE to expand a user's home folder; an unknown user leaves a path that is
    // neither absolute nor relative, whose parent walk never ends. Names from outside never need it.
    if (name.isEmpty() || folder == juce::File() || name.startsWithChar ('~'))
        return {};
    juce::File file;
    if (juce::File::isAbsolutePath (name))
        file = juce::File (name); // ".." parts are resolved here, so the check below sees where it leads
    else if (IsContainedRelativePath (ToUtf8 (name)))
        file = folder.getChildFile (name);
    else
        return {};
    // Both kinds of name meet here, so an absolute path gets the same test as a joined one.
    // isAChildOf is false for the folder itself, so a name that resolves to it gives an invalid
    // file.
    if (! file.isAChildOf (folder) || LeadsThroughLink (folder, file))
        return {};
    return file;
}

// The root is settled under the lock and the subfolder is created after it is released. A failed
// creation of the subfolder is only printed, and the path is still returned, so a non-empty answer
// does not prove that the folder exists.
std::string GetAppDataFolder (const std::string& subPath)
{
    juce::File root;
    {
        auto& s = state();
        std::lock_guard<std::mutex> guard (s.lock);
        // The root is created only when it is being remembered. If it is deleted later, asking for
        // a subfolder brings it back, since createDirectory makes missing parents.
        if (s.root.empty())
        {
            auto folder = s.overrideRoot != juce::File()
                              ? s.overrideRoot
                              : juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile (kMakerFolderName);
            if (! folder.exists())
                folder.createDirectory();
            s.root = fullPathOf (folder);
        }
        root = juce::File (ToJuceString (s.root));
    }
    if (subPath.empty())
        return fullPathOf (root);
    if (! IsContainedRelativePath (subPath))
        return {};
    const auto folder = root.getChildFile (ToJuceString (subPath));
    if (! folder.exists() && folder.createDirectory().failed())
        std::cout << "error creating dir " << std::endl;
    return fullPathOf (folder);
}

std::string GetAppDataPath (const std::string& subPath) { return GetAppDataFolder (subPath); }

juce::File GetAppDataFolderFile (const std::string& subPath)
{
    const auto path = GetAppDataFolder (subPath);
    return path.empty() ? juce::File() : juce::File (ToJuceString (path));
}

// Asking also creates the subPath folder when it is missing, because the lookup goes through
// GetAppDataFolder.
bool MakeAppDataRelativePath (const std::string& subPath, const std::string& absolutePath, std::string& relativePath)
{
    const auto given = ToJuceString (absolutePath);
    if (! juce::File::isAbsolutePath (given))
        return false;
    const auto folderText = GetAppDataFolder (subPath);
    if (folderText.empty())
        return false;
    const auto folder = juce::File (ToJuceString (folderText)).getFullPathName();
    const auto path = juce::File (given).getFullPathName();
    // The folder itself needs its own case, as it lacks the trailing separator that the prefix
    // test below requires.
    if (path.equalsIgnoreCase (folder))
    {
        relativePath.clear();
        return true;
    }
    // The separator keeps "/data/Foobar/x" from counting as inside "/data/Foo". A root such as "/"
    // already ends with one and must not get a second.
    const auto prefix = folder.endsWithChar (juce::File::getSeparatorChar()) ? folder : folder + juce::File::getSeparatorString();
    if (! path.startsWithIgnoreCase (prefix))
        return false;
    relativePath = path.substring (prefix.length()).toStdString();
    return true;
}

std::string GetPatchesFolder() { return GetAppDataFolder ("Patches/" + GetProductNameForFolders()); }

// The product name and wrapper type become part of the checked path, so a ".." segment in either
// gives the empty text, just as one in subPath does.
std::string GetBookmarksFolder (const std::string& subPath)
{
    auto path = "Bookmarks/" + GetProductNameForFolders() + "/" + GetWrapperTypeDescriptionForFolders();
    if (! subPath.empty())
        path += "/" + subPath;
    return GetAppDataFolder (path);
}

std::string ReadFileToBuffer (const juce::File& file, ByteBuffer& buffer, CompressionKind& kind, int64_t maxContent)
{
    // Set first, so that the caller has a defined kind on the early error returns too.
    kind = compressionNone;
    if (! file.existsAsFile())
        return "File does not exist: " + fullPathOf (file);

    auto couldNotLoad = "Could not load file: " + fullPathOf (file);
    juce::FileInputStream in (file);
    const auto size = in.openedOk() ? in.getTotalLength() : -1;
    if (size < 0 || size > kMaxLoadedFileSize)
        return couldNotLoad;
    // The extra byte keeps the allocation non-empty for an empty file. The casts to int below hold
    // because kMaxLoadedFileSize is 2^30.
    juce::HeapBlock<uint8_t> bytes ((size_t) size + 1);
    if (in.read (bytes.get(), (int) size) != (int) size)
        return couldNotLoad;

    const auto name = file.getFileName();
    if (endsWithIgnoringCase (name, ".zst"))
        kind = compressionZstd;
    else if (endsWithIgnoringCase (name, ".xz"))
        kind = compressionXz;
    else
    {
        // Without a telling suffix the content decides. Bytes that do not start a zstd frame, or a
        // frame that does not state its size, stay compressionNone and are loaded as they are;
        // under a ".zst" name the same frame is reported as an error.
        const auto declared = ZSTD_getFrameContentSize (bytes.get(), (size_t) size);
        if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != ZSTD_CONTENTSIZE_ERROR)
            kind = compressionZstd;
    }
    return DecompressToBuffer (bytes.get(), size, kind, buffer, maxContent);
}

std::string DecompressToBuffer (const uint8_t* bytes, int64_t size, CompressionKind kind, ByteBuffer& buffer,
                                int64_t maxContent)
{
    if (size < 0)
        size = 0;
    // A negative maxContent counts as 0. Stopping one below maxCapacity leaves room for the spare
    // byte that the zstd path reserves.
    const auto limit = (uint64_t) std::clamp<int64_t> (maxContent, 0, ByteBuffer::maxCapacity - 1);
    if (kind == compressionZstd)
    {
        const auto declared = ZSTD_getFrameContentSize (bytes, (size_t) size);
        // Both special answers are huge unsigned numbers, so they must be sorted out before the
        // size comparisons, which would otherwise report them as lack of memory.
        if (declared == ZSTD_CONTENTSIZE_UNKNOWN)
            return "Decompression size unknown.";
        if (declared == ZSTD_CONTENTSIZE_ERROR)
            return "Unknown compression format";
        if (declared > kMaxZstdDeclaredSize || declared > limit)
            return "Not enough memory!";
        // Every block takes at least 4 bytes (its header and one more) and yields at most 128 KiB:
        // a frame that declares more than its bytes could hold would only make zstd size its
        // window for content that is not there.
        constexpr uint64_t largestBlock = 128 * 1024;
        // For 100 input bytes the ceiling is (25 + 1) * 131072 = 3407872 bytes. The 1 covers the
        // remainder lost in the division.
        if (declared > ((uint64_t) size / 4 + 1) * largestBlock)
            return "Impossible decompression condition";
        return decompressZstdInPieces (bytes, (size_t) size, (int64_t) declared, buffer);
    }

    if (kind == compressionXz)
    {
        const auto failedAfter = [] (uint32_t count) { return "Decoding failed after " + std::to_string (count) + "bytes"; };
        if (size > (int64_t) UINT32_MAX)
            return failedAfter (0);
        uint32_t needed = 0;
        // The first pass has no output buffer and only finds the needed size, so the limit is
        // applied before anything is reserved. The second pass then decodes into the buffer.
        if (! decodeXz (bytes, (uint32_t) size, nullptr, needed))
            return failedAfter (needed);
        if (needed > limit || ! buffer.Reserve ((int) needed))
            return "Not enough memory!";
        uint32_t length = needed;
        if (! decodeXz (bytes, (uint32_t) size, buffer.data, length))
            return failedAfter (length);
        // The size is set only after decoding has succeeded, as decodeXz writes to the raw data
        // and does not touch it.
        buffer.size = (int32_t) length;
        return {};
    }

    // maxContent is not applied to uncompressed bytes; only the buffer's own capacity bounds them.
    if (size > ByteBuffer::maxCapacity || ! buffer.Reserve ((int) size))
        return "Not enough memory to load data";
    // With no bytes either pointer may be null, which memcpy does not allow even for a count of 0.
    if (size > 0)
        std::memcpy (buffer.data, bytes, (size_t) size);
    buffer.size = (int32_t) size;
    return {};
}

std::string LoadAppDataFile (const std::string& relativePath, ByteBuffer& buffer, int64_t maxContent)
{
    const auto given = ToJuceString (relativePath);
    juce::File file;
    if (juce::File::isAbsolutePath (given))
        file = juce::File (given);
    else if (IsContainedRelativePath (relativePath))
        file = rootFolder().getChildFile (given);
    else
        return outsideText + relativePath;
    CompressionKind kind;
    return ReadFileToBuffer (file, buffer, kind, maxContent);
}

std::unique_ptr<TextTreeNode> ParseAppDataTextFile (const std::string& relativePath)
{
    ByteBuffer buffer;
    if (! LoadAppDataFile (relativePath, buffer).empty())
        return nullptr;
    TextTreeParser parser (reinterpret_cast<const char*> (buffer.data), buffer.size);
    return parser.ParseNode();
}

// The stored file can be longer than the text, by one byte for each LF that had no CR.
std::string WriteAppDataTextFile (const std::string& relativePath, const std::string& text, bool overwrite)
{
    const auto converted = toCrLf (text);
    return writeBelowDataFolder (relativePath, converted.data(), converted.size(), overwrite);
}

std::string WriteAppDataFile (const std::string& relativePath, const void* bytes, size_t size, bool overwrite)
{
    return writeBelowDataFolder (relativePath, bytes, size, overwrite);
}

bool ReplaceFileSafely (const juce::File& file, const void* bytes, size_t size)
{
    // The temporary file lies beside the target, so the final step can be a rename within one
    // folder. Its destructor deletes what is left of it on the early returns.
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    {
        // The block closes the stream before the replacement, since Windows does not let an open
        // file be moved in the usual case.
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk())
            return false;
        if (size > 0 && ! out.write (bytes, size))
            return false;
        // Writes are buffered, so a full disk may show up only here; the status is read after the
        // flush for that reason.
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    // rename() over the target: readers see the old file or the new one, never a part.
    return temporary.getFile().replaceFileIn (file);
}
} // namespace strumvex
