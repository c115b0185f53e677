#include "modules/framework/hosting/ScanResults.h"

#include "settings/AppDataFolder.h"

namespace strumvex
{
juce::File GetPluginsFolder() { return GetAppDataFolderFile ("Plugins"); }

bool IsOwnProductPlugin (const juce::String& text)
{
    for (auto* word : { "Strumvex", "Lowvane", "Arcvane", "Bowvane", "Farvane" })
        if (text.contains (word))
            return true;
    return false;
}

std::optional<juce::PluginDescription> ReadScanResultFile (const juce::File& resultFile)
{
    // A result shorter than this cannot be a description: it marks a plug-in that failed.
    constexpr int minimumLength = 5;
    auto text = resultFile.loadFileAsString();
    if (text.length() < minimumLength)
        return std::nullopt;
    // Only a complete document counts: a cut-off file must not yield half a description (the XML
    // parser accepts an element that is never closed).
    if (! text.trimEnd().endsWithChar ('>'))
        return std::nullopt;
    juce::XmlDocument document (text);
    auto xml = document.getDocumentElement();
    if (xml == nullptr || document.getLastParseError().isNotEmpty())
        return std::nullopt;
    juce::PluginDescription description;
    if (! description.loadFromXml (*xml))
        return std::nullopt;
    return description;
}

std::vector<juce::PluginDescription> ReadScanResults (const juce::File& pluginsFolder)
{
    std::vector<juce::PluginDescription> found;
    if (! pluginsFolder.isDirectory())
        return found;
    for (auto* pattern : { "VST3_*.txt", "VST_*.txt" })
    {
        auto files = pluginsFolder.findChildFiles (juce::File::findFiles, true, pattern, juce::File::FollowSymlinks::no);
        files.sort();
        for (const auto& file : files)
            if (auto description = ReadScanResultFile (file))
                if (! IsOwnProductPlugin (description->fileOrIdentifier) && ! IsOwnProductPlugin (description->name))
                    found.push_back (std::move (*description));
    }
    return found;
}
} // namespace strumvex
