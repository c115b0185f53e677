/*
 * Builds the text a plug-in is shown under from its JUCE description, and fills a list entry with
 * that text beside the description's unaltered fields.
 */
#include "modules/framework/api/PluginDisplayName.h"

namespace strumvex
{
juce::String GetPluginDisplayName (const juce::PluginDescription& d)
{
    const juce::String& format = d.pluginFormatName;
    if (format == "VST" || format == "VST3" || format == "AudioUnit")
        return d.name;
    if (format == "SFZ")
        return d.name + " (SFZ)";
    // Numbered built-ins share names, so the number tells them apart.
    if (format == "Built-in" && d.fileOrIdentifier.containsOnly ("0123456789_"))
        return d.name + " (" + d.fileOrIdentifier + ")";
    return d.name;
}

// The display name can carry a suffix while the identifier is copied unchanged: a "Built-in" named
// Gain with identifier 12_3 gives displayName "Gain (12_3)" and fileOrIdentifier "12_3".
PluginListEntry MakePluginListEntry (const juce::PluginDescription& d)
{
    PluginListEntry entry;
    entry.displayName = GetPluginDisplayName (d).toStdString();
    entry.fileOrIdentifier = d.fileOrIdentifier.toStdString();
    entry.manufacturer = d.manufacturerName.toStdString();
    entry.category = d.category.toStdString();
    return entry;
}
} // namespace strumvex
