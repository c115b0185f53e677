#pragma once
// Unpacking of ZIP archives that come from outside (downloads): nothing may land outside the
// target folder or pass through a link, and a small archive may not fill the disk.
//
// Not for the audio thread: touches the file system.
#include <juce_core/juce_core.h>
#include <cstdint>

namespace strumvex
{
// An archive may not unpack to more than this, nor hold more entries.
constexpr int64_t kMaxUnpackedBytes = int64_t (1) << 30;
constexpr int kMaxUnpackedEntries = 10000;

// Unpacks a ZIP archive into folder, overwriting files. Entries that would land outside the folder,
// symbolic-link entries and paths through links are refused; the unpacked bytes and the entries
// are capped. An empty text on success, else what went wrong (files written so far stay).
juce::String UnpackZipArchive (const juce::File& archive, const juce::File& folder, int64_t maxBytes = kMaxUnpackedBytes,
                               int maxEntries = kMaxUnpackedEntries);

// True when a folder between file and root (root itself excluded) is a symbolic link.
bool LeadsThroughLink (const juce::File& root, const juce::File& file);
} // namespace strumvex
