#include "settings/ZipUnpacking.h"

#include <memory>

namespace strumvex
{
bool LeadsThroughLink (const juce::File& root, const juce::File& file)
{
    for (auto folder = file.getParentDirectory(); folder != root && folder.isAChildOf (root); folder = folder.getParentDirectory())
        if (folder.isSymbolicLink())
            return true;
    return false;
}

juce::String UnpackZipArchive (const juce::File& archive, const juce::File& folder, int64_t maxBytes, int maxEntries)
{
    juce::ZipFile zip (archive);
    if (zip.getNumEntries() > maxEntries)
        return "Too many entries in " + archive.getFileName();
    int64_t total = 0;
    juce::HeapBlock<char> buffer (65536);
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);
        const auto entryPath = entry->filename.replaceCharacter ('\\', '/');
        if (entryPath.isEmpty())
            continue;
        const auto file = folder.getChildFile (entryPath);
        if (! file.isAChildOf (folder))
            return "Entry " + entryPath + " is outside the target directory";
        if (entry->isSymbolicLink)
            return "Entry " + entryPath + " is a link";
        if (LeadsThroughLink (folder, file))
            return "Entry " + entryPath + " leads through a link";
        if (entryPath.endsWithChar ('/'))
        {
            if (file.createDirectory().failed())
                return "Failed to create folder " + entryPath;
            continue;
        }
        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));
        if (in == nullptr)
            return "Failed to read " + entryPath;
        // A stream appends to an existing file and writes through a link: start from nothing.
        if ((file.exists() || file.isSymbolicLink()) && ! file.deleteFile())
            return "Failed to replace " + entryPath;
        if (file.getParentDirectory().createDirectory().failed())
            return "Failed to create folder for " + entryPath;
        bool tooLarge = false;
        {
            juce::FileOutputStream out (file);
            if (! out.openedOk())
                return "Failed to write " + entryPath;
            for (;;)
            {
                const auto got = in->read (buffer.get(), 65536);
                if (got <= 0)
                    break;
                total += got;
                if (total > maxBytes)
                {
                    tooLarge = true;
                    break;
                }
                if (! out.write (buffer.get(), (size_t) got))
                    return "Failed to write " + entryPath;
            }
        }
        if (tooLarge)
        {
            file.deleteFile();
            return "Archive unpacks to more than " + juce::String (maxBytes) + " bytes";
        }
    }
    return {};
}
} // namespace strumvex
