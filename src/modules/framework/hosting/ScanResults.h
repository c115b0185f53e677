#pragma once
// The plug-in scan results as the catalogue reads them: one small file per plug-in in the Plugins
// folder of the maker's data folder, holding the plug-in's XML description, or nothing when the
// plug-in could not be opened. The standalone program's scanner writes them (app/PluginScanner.h).
//
// Not for the audio thread: everything here touches the file system.
#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace strumvex
{
// The folder of the scan files ("Plugins" in the data folder), created when missing.
juce::File GetPluginsFolder();

// True when the text names one of the maker's own tracker products: those are never scanned and
// never listed as external plug-ins (an instance would host itself).
bool IsOwnProductPlugin (const juce::String& text);

// The description a result file holds, or nothing for a failed (empty, short or unreadable) result.
std::optional<juce::PluginDescription> ReadScanResultFile (const juce::File& resultFile);

// Every validated plug-in of the Plugins folder and its sub-folders (linked folders are not
// entered): VST3 results first, then VST results, each group in file-name order; failed results
// and the maker's own products are left out.
std::vector<juce::PluginDescription> ReadScanResults (const juce::File& pluginsFolder);
} // namespace strumvex
