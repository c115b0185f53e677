#pragma once
// The factory patches built into the program: a ZIP archive of patch files in three category folders
// below "Factory/" (made by resources/patches/make_factory_patches.py), unpacked into the patches
// folder when the terms screen is chosen. Not for the audio thread: touches the file system.
#include <juce_core/juce_core.h>

namespace strumvex
{
// The archive's bytes, read in place.
const void* GetFactoryPatchArchive();
size_t GetFactoryPatchArchiveSize();

// Writes every entry of the archive below patchesFolder that is not there yet: a patch the user
// edited under a factory name stays as it is. Answers the number of files written; failures are
// skipped.
int UnpackFactoryPatches (const juce::File& patchesFolder);
} // namespace strumvex
