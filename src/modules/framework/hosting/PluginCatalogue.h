#pragma once
// The catalogue of everything a slot can hold, kept in the engine's seven plug-in lists: built-in
// modules with fixed descriptions, skins of the "Skins" folder, the external plug-ins that the
// scanner's result files describe, the sample instruments of the "Instruments" folder and the
// trackers. The descriptions written here are the ones the processor factory later receives.
//
// Categories: 0 MIDI-effect plug-ins, 1 instruments, 2 audio effects and skins, 3 MIDI and note
// modules, 4 the add-on product's modules, 5 nothing, 6 trackers.
//
// Message thread only (the interface's timer and its scan command); touches the file system.
// Folder searches never enter linked folders and stop after a bounded number of entries, so a
// link loop or a huge folder cannot stall the message thread.
#include <juce_audio_processors/juce_audio_processors.h>

#include <string>

namespace strumvex
{
class ModuleAPI;

// Largest number of sample instruments listed, and of scan results read per file pattern.
constexpr int kMaxListedSampleBanks = 1000;
constexpr int kMaxScanResultFiles = 10000;
constexpr int kMaxListedSkins = 10000;
// A folder search gives up after looking at this many entries.
constexpr int kMaxSearchedEntries = 200000;

// Rebuilds the lists (passed in the order of categories 0, 1, 2, 4, 3, 5, 6). Category 0 is not
// cleared: its entries are added or replaced, so plug-ins that left the scan results stay there.
void BuildPluginList (ModuleAPI& api, juce::KnownPluginList& midiEffects, juce::KnownPluginList& instruments,
                      juce::KnownPluginList& effects, juce::KnownPluginList& addOnModules, juce::KnownPluginList& noteModules,
                      juce::KnownPluginList& unused, juce::KnownPluginList& trackers);

// The part of BuildPluginList that depends on no file: every built-in module and tracker, added
// to the (already cleared) lists. The built-in processors are checked against exactly these.
void AddBuiltInCatalogueEntries (ModuleAPI& api, juce::KnownPluginList& instruments, juce::KnownPluginList& effects,
                                 juce::KnownPluginList& addOnModules, juce::KnownPluginList& noteModules,
                                 juce::KnownPluginList& trackers);

// A built-in module's description with the given maker and descriptive text.
void AddBuiltInPluginDescription (juce::KnownPluginList& list, const std::string& name, const std::string& maker,
                                  const std::string& text);
// A built-in effect's description (maker "VELMORA").
juce::PluginDescription MakeBuiltInDescription (const std::string& name, const std::string& text);

// Adds the scan results of the data folder's "Plugins" folder whose file names match the pattern.
void LoadScannedPluginList (juce::KnownPluginList& list, const juce::String& pattern);
// Adds the sample instruments (".sfz") of the data folder's "Instruments" folder.
void DiscoverSampleBanks (juce::KnownPluginList& list, ModuleAPI& api);

// Files below folder whose names match the wildcard, in the order the search meets them: linked
// folders are not entered, at most maxFiles are returned and the search stops after maxSearched
// entries.
juce::Array<juce::File> FindFilesWithoutLinks (const juce::File& folder, const juce::String& wildcard, int maxFiles,
                                               int maxSearched = kMaxSearchedEntries);
} // namespace strumvex
