/*
 * Unpacks the ZIP archive linked into the program into the patches folder, entry by entry, and
 * counts the files it really wrote.
 */
#include "screens/FactoryPatches.h"

#include "settings/AppDataFolder.h"

namespace strumvex
{
namespace embedded
{
extern const unsigned char factory_patches_zip[];
extern const std::size_t factory_patches_zipSize;
} // namespace embedded

const void* GetFactoryPatchArchive()
{
    return embedded::factory_patches_zip;
}

size_t GetFactoryPatchArchiveSize()
{
    return embedded::factory_patches_zipSize;
}

int UnpackFactoryPatches (const juce::File& patchesFolder)
{
    // createDirectory also succeeds when the folder is already there, so only an empty path or a
    // real failure ends here.
    if (patchesFolder == juce::File() || ! patchesFolder.createDirectory())
        return 0;
    // The stream reads the embedded bytes without copying them (false), and the ZipFile owns and
    // deletes the stream (true).
    juce::ZipFile zip (new juce::MemoryInputStream (GetFactoryPatchArchive(), GetFactoryPatchArchiveSize(), false), true);
    int written = 0;
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);
        // getChildFile follows ".." and absolute paths, so the name is tested before a target is
        // built from it.
        if (entry == nullptr || ! IsContainedRelativePath (entry->filename.toStdString()))
            continue;
        const auto target = patchesFolder.getChildFile (entry->filename);
        // Folder entries are created but not counted.
        if (entry->filename.endsWithChar ('/'))
        {
            target.createDirectory();
            continue;
        }
        // Only missing files: a factory name the user saved over keeps the user's patch.
        if (target.exists())
            continue;
        if (zip.uncompressEntry (i, patchesFolder, false).wasOk() && target.existsAsFile())
            ++written;
    }
    return written;
}
} // namespace strumvex
