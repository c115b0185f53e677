/*
 * Fills the lists of plug-ins a host can offer, from fixed entries in code and from files in the
 * data folder. BuildPluginList drives it: hard-coded entries first, then skin files, then the
 * results of earlier plug-in scans, then SFZ sample banks. Every source is turned into
 * juce::PluginDescription records, and fileOrIdentifier is the text an entry is later known by.
 * The host's product name decides how much is offered, so the add-on product gets fewer note
 * modules and no scanned instruments. Folder searches share one bounded walk, which keeps a huge
 * or looping folder tree from stalling the build.
 */
#include "modules/framework/hosting/PluginCatalogue.h"

#include "modules/framework/api/ModuleAPI.h"
#include "modules/framework/hosting/ScanResults.h"
#include "settings/AppDataFolder.h"
#include "settings/FileTree.h"
#include "settings/TextConversion.h"

#include <algorithm>

namespace strumvex
{
namespace
{
// A scan result is one small XML element; anything far larger is not one of ours.
constexpr juce::int64 maxScanResultFileSize = 1 << 20;

// Missing host information counts as "not the add-on", so such a host gets the full set of
// entries.
bool isAddOnProduct (ModuleAPI& api)
{
    const auto* info = api.GetHostInfo();
    return info != nullptr && info->productName == "Tessaline";
}

// Makes an entry with no format, maker or category. A null description falls back to the name,
// while an empty one stays empty: "Vibrato" is described as "Vibrato", but "Gain", which passes
// "", has no description. The name is also the identifier, and addType replaces an entry that has
// the same identifier and unique id, so names must differ within one list.
void addPlain (juce::KnownPluginList& list, const char* name, const char* description = nullptr)
{
    juce::PluginDescription d;
    d.name = name;
    d.fileOrIdentifier = name;
    d.descriptiveName = description != nullptr ? description : name;
    list.addType (d);
}

// The program's own plug-ins would host themselves.
bool isOwnProductName (const juce::String& name)
{
    // Matching is by prefix and ignores case, so "Strumvex 3 HEX" and "LOWVANE" both count. Any
    // other maker's plug-in whose name begins with one of these words is left out as well.
    for (auto* word : { "Strumvex", "Lowvane", "Arcvane", "Bowvane", "Farvane" })
        if (name.startsWithIgnoreCase (word))
            return true;
    return false;
}

// The add-on product gets only the seven entries outside the addOn conditions. The texts here are
// separate from those in the add-on module list, where some of the same names appear with other
// descriptions.
void addNoteModules (ModuleAPI& api, juce::KnownPluginList& list)
{
    const bool addOn = isAddOnProduct (api);
    if (! addOn)
    {
        addPlain (list, "Dynamics", "Compress and/or Hold Pressure");
        addPlain (list, "Legato", "Make notes connect into legato transitions");
    }
    addPlain (list, "Chromatic", "Don't bend notes, for pianos/organs");
    addPlain (list, "Sustainer", "Infinite sustain, Piano-like sustain and freeze chords");
    addPlain (list, "Transposer", "Transpose notes in octaves, semitones and cents");
    addPlain (list, "Whammy", "Bend within a set range");
    addPlain (list, "Modulators", "General purpose modulations can be wired to almost anything");
    addPlain (list, "Gain", "");
    if (! addOn)
    {
        addPlain (list, "String Gain", "");
        addPlain (list, "Looper", "MIDI domain Looper");
        addPlain (list, "String Filter", "Process individual strings (requires STRUMVEX HEX)");
        addPlain (list, "Mute Open Strings", "Mute open strings (requires STRUMVEX HEX)");
        addPlain (list, "Auto Bassist", "Only pass through bass notes");
        addPlain (list, "Auto Melody", "Only pass through melody notes");
        addPlain (list, "Pitch Filter", "Only pass through notes within a pitch range");
        addPlain (list, "Scale Filter", "Only pass through notes within a scale");
        addPlain (list, "Strike Filter", "Only pass through notes with high strikes");
        addPlain (list, "Vibrato");
        addPlain (list, "Retuning");
        addPlain (list, "String Retuning", "Transpose notes for seperate strings (requires STRUMVEX HEX)");
        addPlain (list, "Chord Shifter", "Pitch shift among three chords (requires STRUMVEX HEX)");
        for (auto* name : { "Sequencer", "Arpeggiator", "Shredder", "MIDI Output", "MIDI Device", "Audio Device" })
            addPlain (list, name);
    }
    // Farvane depends on the preference being non-empty, not on its value, so any stored text
    // turns the entry on.
    addPlain (list, "Poly Tuner");
    if (! addOn && ! api.GetPreference ("networking").empty())
        addPlain (list, "Farvane");
}

void addTracker (juce::KnownPluginList& list, const char* name, const char* category)
{
    juce::PluginDescription d;
    d.name = name;
    d.fileOrIdentifier = name;
    d.pluginFormatName = "Built-in";
    d.manufacturerName = "VELMORA";
    d.category = category;
    list.addType (d);
}

// Adds one effect entry per skin file, including those in subfolders. When the file tree can't be
// opened, no skins are added and the rest of the build goes on.
void addSkins (ModuleAPI& api, juce::KnownPluginList& effects)
{
    api.Log ("Reading Skins", true);
    const auto tree = OpenFileTree ("Skins", false, true);
    if (tree == nullptr)
        return;
    const juce::File folder (ToJuceString (tree->GetFullPath()));
    auto files = FindFilesWithoutLinks (folder, "*.skin", kMaxListedSkins);
    files.removeIf ([] (const juce::File& f) { return f.getFileName().startsWithChar ('.'); });
    // The directory walk promises no order, so sorting by full path without regard to case makes
    // the order of adding repeatable.
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0;
    });
    const auto prefix = ToJuceString (tree->GetRelativePath()) + "/";
    for (const auto& file : files)
    {
        // Backslashes become slashes so that the identifier reads the same on every platform. With
        // the prefix "Skins/" and the file "Dark/Blue.skin", path is "Skins/Dark/Blue.skin", 20
        // characters long, and substring (6, 15) gives the name "Dark/Blue". The subfolder stays
        // in the name, which keeps skins with equal file names apart.
        const auto path = prefix + file.getRelativePathFrom (folder).replaceCharacter ('\\', '/');
        // The folder prefix and the ".skin" extension are not part of the name.
        const auto name = path.substring (prefix.length(), path.length() - 5);
        juce::PluginDescription d;
        d.name = name;
        d.descriptiveName = name;
        d.pluginFormatName = "Skin";
        d.fileOrIdentifier = path;
        effects.addType (d);
    }
}

void addScannedPlugins (ModuleAPI& api, juce::KnownPluginList& midiEffects, juce::KnownPluginList& instruments,
                        juce::KnownPluginList& effects)
{
    api.Log ("Reading plugins List", false);
    juce::KnownPluginList scanned;
    // VST3 results must load before VST ones: the second call skips names already in the list, so
    // a plug-in scanned in both formats is listed as VST3. The patterns don't overlap, because
    // "VST_" needs the underscore where "VST3_" has its 3.
    LoadScannedPluginList (scanned, "VST3_*.txt");
    LoadScannedPluginList (scanned, "VST_*.txt");
    scanned.sort (juce::KnownPluginList::sortAlphabetically, true);
    const bool addOn = isAddOnProduct (api);
    for (const auto& d : scanned.getTypes())
    {
        // The order of these tests matters. An identifier containing "MidiEffect", in exactly that
        // case, goes to the MIDI effects even if the plug-in is flagged as an instrument.
        // Instruments reach the last test, and in the add-on product they are dropped.
        if (d.fileOrIdentifier.contains ("MidiEffect"))
            midiEffects.addType (d);
        else if (! d.isInstrument)
            effects.addType (d);
        else if (! addOn)
            instruments.addType (d);
    }
}
} // namespace

// Returns matching files from the folder and its subfolders in no particular order, so callers
// that need one must sort. The result is empty for a missing folder or a limit of zero or less,
// and is simply cut short when either limit is reached.
juce::Array<juce::File> FindFilesWithoutLinks (const juce::File& folder, const juce::String& wildcard, int maxFiles, int maxSearched)
{
    juce::Array<juce::File> found;
    if (! folder.isDirectory() || maxFiles <= 0)
        return found;
    int searched = 0;
    const bool ignoreCase = ! juce::File::areFileNamesCaseSensitive();
    // The walk asks for every entry and applies the wildcard itself, so that folders and
    // non-matching files also count towards maxSearched. Given the wildcard, the iterator would
    // pass over them unseen and a large tree could take unbounded time. Not following links keeps
    // a link to a parent folder from causing a loop.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
    {
        if (++searched > maxSearched)
            break;
        if (entry.isDirectory() || ! entry.getFile().getFileName().matchesWildcard (wildcard, ignoreCase))
            continue;
        found.add (entry.getFile());
        if (found.size() >= maxFiles)
            break;
    }
    return found;
}

// The category begins with "VELMORA/" whoever the maker is, so the MDA engines differ only in
// manufacturerName. isInstrument is false even for entries put in the instruments list: the list,
// not the flag, tells them apart.
void AddBuiltInPluginDescription (juce::KnownPluginList& list, const std::string& name, const std::string& maker, const std::string& description)
{
    juce::PluginDescription d;
    d.name = ToJuceString (name);
    d.fileOrIdentifier = d.name;
    d.descriptiveName = ToJuceString (description);
    d.pluginFormatName = "Built-in";
    d.category = "VELMORA/" + d.name;
    d.manufacturerName = ToJuceString (maker);
    d.version = "1.0";
    // A constant time, so the same arguments give the same description on each run.
    d.lastFileModTime = juce::Time (2024, 1, 1, 1, 1, 0, 0, true);
    d.numInputChannels = 2;
    d.numOutputChannels = 2;
    d.isInstrument = false;
    list.addType (d);
}

juce::PluginDescription MakeBuiltInDescription (const std::string& name, const std::string& description)
{
    juce::KnownPluginList list;
    AddBuiltInPluginDescription (list, name, "VELMORA", description);
    // The list is new and holds just the entry added above, so index 0 is valid. Plain auto copies
    // the element before the temporary array from getTypes is destroyed; a reference would dangle.
    auto d = list.getTypes().getReference (0);
    d.lastFileModTime = juce::Time (2015, 1, 1, 1, 1, 0, 0, true);
    return d;
}

void AddBuiltInCatalogueEntries (ModuleAPI& api, juce::KnownPluginList& instruments, juce::KnownPluginList& effects,
                                 juce::KnownPluginList& addOnModules, juce::KnownPluginList& noteModules,
                                 juce::KnownPluginList& trackers)
{
    addNoteModules (api, noteModules);

    AddBuiltInPluginDescription (instruments, "Test Synth", "VELMORA", "");
    AddBuiltInPluginDescription (instruments, "MDA E-Piano", "MDA", "Electric piano engine from the MDA collection");
    AddBuiltInPluginDescription (instruments, "MDA Piano", "MDA", "Piano engine from the MDA collection");
    AddBuiltInPluginDescription (instruments, "JX10 AM Synth", "MDA", "Analog-style synth engine from the MDA collection");
    AddBuiltInPluginDescription (instruments, "DX10 FM Synth", "MDA", "FM synth engine from the MDA collection");

    effects.addType (MakeBuiltInDescription ("Neural Amp", "Plays neural amp model files (.nam)"));
    for (auto* name : { "Duru Varozadov", "ZovozUriv", "Cabinet" })
        effects.addType (MakeBuiltInDescription (name, name));

    for (auto* name : { "Synth MOD", "Sax MOD", "Trombone MOD", "Bassoon MOD", "Clarinet MOD", "Cello MOD", "Mellow MOD" })
        AddBuiltInPluginDescription (addOnModules, name, "Velmora", "");
    const std::pair<const char*, const char*> addOnEffects[] = {
        { "Unison", "Unison" },
        { "Sustainer", "Sustain" },
        { "Swell", "Attack" },
        { "Chromatic", "Chromatic" },
        { "Transposer", "Transposer" },
        { "Whammy", "Whammy" },
        { "Harmonics", "Direct harmonic access." },
        { "Modulators", "General purpose modulations can be wired to almost anything" },
    };
    for (const auto& [name, description] : addOnEffects)
        AddBuiltInPluginDescription (addOnModules, name, "Velmora", description);

    // Filled in by hand because its format name is "Reverb", where the shared helpers would set
    // "Built-in".
    juce::PluginDescription reverb;
    reverb.name = reverb.descriptiveName = reverb.fileOrIdentifier = "Reverb";
    reverb.pluginFormatName = "Reverb";
    reverb.category = "VELMORA/Reverb";
    reverb.manufacturerName = "VELMORA";
    reverb.version = "1.0";
    reverb.lastFileModTime = juce::Time (2016, 1, 1, 1, 1, 0, 0, true);
    reverb.numInputChannels = 2;
    reverb.numOutputChannels = 2;
    effects.addType (reverb);
    effects.addType (MakeBuiltInDescription ("Delay", "Digital Delay"));
    effects.addType (MakeBuiltInDescription ("Overdrive", "Overdrive"));
    effects.addType (MakeBuiltInDescription ("Backing Track", "Backing Track"));
    addPlain (effects, "...");

    addTracker (trackers, "Strumvex 3", "Strumvex");
    addTracker (trackers, "Strumvex 3 HEX", "Strumvex");
    addTracker (trackers, "Lowvane 3", "Lowvane");
    addTracker (trackers, "Arcvane 3", "Arcvane");
}

void BuildPluginList (ModuleAPI& api, juce::KnownPluginList& midiEffects, juce::KnownPluginList& instruments,
                      juce::KnownPluginList& effects, juce::KnownPluginList& addOnModules, juce::KnownPluginList& noteModules,
                      juce::KnownPluginList& unused, juce::KnownPluginList& trackers)
{
    // addType only adds or replaces, so without clearing, entries whose files have since gone
    // would survive a rebuild. Nothing is added to unused afterwards, so it ends up empty.
    for (auto* list : { &instruments, &effects, &noteModules, &addOnModules, &unused, &trackers })
        list->clear();
    // Built-in entries come first in every list; the files of the data folder follow.
    AddBuiltInCatalogueEntries (api, instruments, effects, addOnModules, noteModules, trackers);
    addSkins (api, effects);
    addScannedPlugins (api, midiEffects, instruments, effects);
    api.Log ("  - SFZ samplebanks", false);
    DiscoverSampleBanks (instruments, api);
}

// Adds the plug-ins described by the matching scan result files. A file that is too large, can't
// be read, repeats a known name or describes one of the program's own products is skipped without
// stopping the others.
void LoadScannedPluginList (juce::KnownPluginList& list, const juce::String& pattern)
{
    const auto folder = GetPluginsFolder();
    // Taken once before the loop, so the name check sees only what earlier calls added. Two files
    // of this same pattern that share a plug-in name both get through to addType.
    const auto snapshot = list.getTypes();
    for (const auto& file : FindFilesWithoutLinks (folder, pattern, kMaxScanResultFiles))
    {
        // Checked before reading, so an oversized file is never loaded; one of exactly 1,048,576
        // bytes is still accepted.
        if (file.getSize() > maxScanResultFileSize)
            continue;
        auto read = ReadScanResultFile (file);
        if (! read)
            continue;
        auto d = std::move (*read);
        std::string relative;
        const bool haveRelative = MakeAppDataRelativePath ("Plugins", file.getFullPathName().toStdString(), relative);
        const auto known = std::any_of (snapshot.begin(), snapshot.end(), [&] (const auto& s) { return s.name == d.name; });
        if (known)
            continue;
        const auto relativePath = ToJuceString (relative);
        // The category serves as a path. A relative path of "Acme/VST3_x.txt" is used as it
        // stands, while "VST3_x.txt" from the maker Acme becomes "ACME/VST3_x.txt". Without a
        // relative path, only the general kind is left to group by.
        if (! haveRelative)
            d.category = d.isInstrument ? "Synth" : "Effect";
        else if (relativePath.containsChar ('/'))
            d.category = relativePath;
        else if (d.manufacturerName.isNotEmpty())
            d.category = d.manufacturerName.toUpperCase() + "/" + relativePath;
        else
            d.category = relativePath;
        if (isOwnProductName (d.name))
            continue;
        // Replaces whatever description the scan result carried; an unknown maker leaves it empty.
        d.descriptiveName = d.manufacturerName.toUpperCase();
        list.addType (d);
    }
}

// A missing Instruments folder adds nothing. The identifier is the bare file name with its
// extension and without any subfolder, so the entry alone doesn't say where in the tree the bank
// lies.
void DiscoverSampleBanks (juce::KnownPluginList& list, ModuleAPI& api)
{
    const auto folder = GetAppDataFolderFile ({}).getChildFile ("Instruments");
    if (! folder.isDirectory())
        return;
    api.Log (("Loading SFZ samplebanks from: " + folder.getFullPathName()).toStdString(), true);
    for (const auto& file : FindFilesWithoutLinks (folder, "*.sfz", kMaxListedSampleBanks))
    {
        api.Log (("  - " + file.getFileNameWithoutExtension()).toStdString(), false);
        juce::PluginDescription d;
        d.name = d.descriptiveName = d.fileOrIdentifier = file.getFileName();
        list.addType (d);
    }
}
} // namespace strumvex
