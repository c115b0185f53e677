#pragma once
// The data folder that holds every file the system keeps for itself (preferences, device files,
// patches, bookmarks, skins, module resources), and the loaders and writers of its files.
// Operations that can fail for a reason the user must see return a message text, empty on success.
//
// Paths given to these operations are relative to the data folder root, with "/" between folders.
// A relative path may not climb out of the folder with ".." segments; the writers and the folder
// lookups also refuse absolute paths. The loaders accept an absolute path: callers hand them files
// the user chose elsewhere.
//
// Not for the audio thread: everything here touches the file system.
#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <string>

namespace strumvex
{
class ByteBuffer;
class TextTreeNode;

// The compression of a loaded file.
enum CompressionKind : int
{
    compressionNone = 0,
    compressionZstd = 1,
    compressionXz = 2
};

// Largest file that is loaded, and the largest content decompressed unless a caller asks for less:
// resources and patches are far smaller, and a damaged or hostile header must not make us reserve
// gigabytes.
constexpr int64_t kMaxLoadedFileSize = int64_t (1) << 30;
constexpr uint64_t kMaxZstdDeclaredSize = uint64_t (1) << 30;

// The maker's folder inside the user's application-data folder, unless overridden.
constexpr const char* kMakerFolderName = "Velmora";

// Makes `folder` the data folder root from now on (tests, and a folder the user chooses). It is
// created when missing. An invalid file object returns to the default location.
void SetAppDataFolderRoot (const juce::File& folder);

// The product name (without its version) and the plug-in wrapper type's description that name the
// patches and bookmarks folders. The interface object sets them once at start-up; until then they
// are "Strumvex" and "Standalone".
void SetProductIdentity (const std::string& productName, const std::string& wrapperTypeDescription);
std::string GetProductNameForFolders();
std::string GetWrapperTypeDescriptionForFolders();

// True for a relative path that stays inside the folder it is joined to: not absolute (no leading
// "/", "\", "~" or drive letter) and without ".." segments.
bool IsContainedRelativePath (const std::string& path);

// The file that a name from outside input (a state chunk, a command, a module) stands for inside
// folder: a contained relative path, or an absolute path below the folder; in both cases not
// through a linked folder below it. An invalid file for any other name. Files the user picks
// are not held to this.
juce::File ResolveInsideFolder (const juce::String& name, const juce::File& folder);

// The data folder root (empty subPath) or a folder below it, created with missing parents when it
// does not exist; the full path in UTF-8. An unsafe subPath gives the empty text.
std::string GetAppDataFolder (const std::string& subPath = {});
std::string GetAppDataPath (const std::string& subPath);
juce::File GetAppDataFolderFile (const std::string& subPath);

// For an absolute path inside GetAppDataFolder (subPath), compared ignoring case: the path
// relative to that folder (empty for the folder itself) and true. Otherwise false, and
// relativePath is left alone.
bool MakeAppDataRelativePath (const std::string& subPath, const std::string& absolutePath, std::string& relativePath);

// "Patches/<product>" and "Bookmarks/<product>/<wrapper type>[/subPath]", created when missing.
std::string GetPatchesFolder();
std::string GetBookmarksFolder (const std::string& subPath);

// Loads a whole file into the buffer (replacing its content), undoing zstd or xz compression.
// Compressed content longer than maxContent bytes is refused ("Not enough memory!") before it is
// allocated, whatever size its headers declare.
std::string ReadFileToBuffer (const juce::File& file, ByteBuffer& buffer, CompressionKind& kind,
                              int64_t maxContent = (int64_t) kMaxZstdDeclaredSize);
// Puts the bytes, decompressed as kind says, at the start of the buffer. A zstd frame is decoded in
// bounded pieces, so the buffer grows with what the frame really holds, never past the size its
// header states or maxContent; an xz stream's chunk sizes are added up before anything is allocated.
std::string DecompressToBuffer (const uint8_t* bytes, int64_t size, CompressionKind kind, ByteBuffer& buffer,
                                int64_t maxContent = (int64_t) kMaxZstdDeclaredSize);
// ReadFileToBuffer of a file below the data folder (or of an absolute path).
std::string LoadAppDataFile (const std::string& relativePath, ByteBuffer& buffer,
                             int64_t maxContent = (int64_t) kMaxZstdDeclaredSize);
// Loads and parses a settings-text file; the root node, or null when it cannot be read or holds
// no node.
std::unique_ptr<TextTreeNode> ParseAppDataTextFile (const std::string& relativePath);

// Writes a file below the data folder through a temporary file that then replaces the target, so
// a crash leaves either the old file or the new one. The text is stored as UTF-8 with CR LF.
std::string WriteAppDataTextFile (const std::string& relativePath, const std::string& text, bool overwrite);
std::string WriteAppDataFile (const std::string& relativePath, const void* bytes, size_t size, bool overwrite);

// Writes bytes to `file` through a temporary file beside it; false when anything failed, and then
// the target is unchanged.
bool ReplaceFileSafely (const juce::File& file, const void* bytes, size_t size);
} // namespace strumvex
