/*
 * Lets the user pick what to load into one slot of a chain, through three columns that narrow from
 * category to entry to folder content or sample group. Opening the view adds the target node at
 * once; a click then either fills a column to the right or sends a spec string to that node. A row
 * carries a shown text and a spec, and OnItemClicked decides by the form of the spec: absolute
 * path, prefixed resource, browse word or plug-in identifier. The fill methods build the rows from
 * the catalogue lists and the discovered files, and typing replaces column 1 with search hits.
 */
#include "screens/selector/PluginSelectorView.h"

#include "screens/PatchGraphEdits.h"

#include "modules/framework/drawing/Texture.h"
#include "modules/synths/sampler/readers/ExsInstrumentReader.h"
#include "modules/synths/sampler/readers/SfzReader.h"
#include "settings/AppDataFolder.h"
#include "settings/ByteBuffer.h"
#include "settings/PatchGraphNode.h"
#include "settings/TextConversion.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <unordered_set>

namespace strumvex
{
namespace
{
using Lists = DiscoveredResourceLists;

// The categories that open a column when their row is reached with the keys.
const char* const keyboardCategories[] = { "Essentials", "Hexaphonic", "Instruments", "MIDI FX", "Sampler", "Tessaline",
                                           "Pitch", "Sequencers", "Note Filters", "Audio FX", "Neural Amp Models",
                                           "Cabinet IR", "Reverb IR", "Backing Tracks", "Tunings", "Tools",
                                           "Lua Scripts", "Trackers" };

// Specs in this table go into a new node under the graph's root instead of the view's target node.
const char* const trackerSpecs[] = { "Strumvex 3", "Strumvex 3 HEX", "Lowvane 3", "Arcvane 3" };

// A spec that starts with one of these is loaded as it stands, prefix included.
const char* const resourcePrefixes[] = { "Cabinet:", "Reverb:", "Backing:", "Tuning:", "Nam:" };

// Browse words and the bare resource kind each one loads (the command then asks for the file).
// clang-format off
const std::pair<const char*, const char*> browseWords[] = { { "Browse Nam", "Nam:" },         { "Browse Backing", "Backing:" },
                                                            { "Browse Cabinet", "Cabinet:" }, { "Browse Reverb", "Reverb:" },
                                                            { "Browse Tuning", "Tuning:" },   { "Browse Lua", "Lua:" } };
// clang-format on

struct ResourceCategory
{
    const char* text;
    // Builds both kinds of spec: "Cabinet" gives "Browse Cabinet" for the browse row and
    // "Cabinet:" plus the path for a file. Both results must match an entry, in browseWords and in
    // resourcePrefixes, or the click will not load.
    const char* kind;
    Lists::List list;
};
const ResourceCategory resourceCategories[] = { { "Neural Amp Models", "Nam", Lists::NeuralAmpModelFiles },
                                                { "Cabinet IR", "Cabinet", Lists::CabinetImpulseFiles },
                                                { "Reverb IR", "Reverb", Lists::ReverbImpulseFiles },
                                                { "Backing Tracks", "Backing", Lists::BackingTrackFiles },
                                                { "Tunings", "Tuning", Lists::TuningFiles } };

// Hides these built-in modules from the typed search while the experimental preference is off. The
// category columns do not use it; fillBuiltIns has its own conditions.
const char* const experimentalModules[] = { "Vibrato", "Retuning", "Audio Device", "MIDI Device", "Looper",
                                            "Sequencer", "Arpeggiator", "Shredder", "Auto Bassist", "Auto Melody",
                                            "Pitch Filter", "Strike Filter", "Scale Filter" };

// Sample-instrument libraries of another desktop system; absent folders list nothing.
const char* const samplerLibraries[] = { "/Library/Application Support/GarageBand/Instrument Library/Sampler/Sampler Instruments",
                                         "/Library/Application Support/Logic/Sampler Instruments" };

bool startsWith (const std::string& text, const std::string& start)
{
    return text.size() >= start.size() && text.compare (0, start.size(), start) == 0;
}

bool endsWithIgnoringCase (const std::string& text, const std::string& end)
{
    if (text.size() < end.size())
        return false;
    // The length test above keeps the start of this range inside the text.
    return std::equal (end.begin(), end.end(), text.end() - (std::ptrdiff_t) end.size(),
                       [] (char a, char b) { return std::tolower ((unsigned char) a) == std::tolower ((unsigned char) b); });
}

bool equalIgnoringCase (char a, char b)
{
    // std::tolower is defined for unsigned char values and EOF only, so without the casts the
    // bytes of UTF-8 names could reach it as negative numbers.
    return std::tolower ((unsigned char) a) == std::tolower ((unsigned char) b);
}

bool containsIgnoringCase (const std::string& text, const std::string& part)
{
    // An empty part is found in any text that is not empty itself, so an empty search lists all
    // named entries.
    return std::search (text.begin(), text.end(), part.begin(), part.end(), equalIgnoringCase) != text.end();
}

bool startsWithIgnoringCase (const std::string& text, const std::string& start)
{
    return text.size() >= start.size() && std::equal (start.begin(), start.end(), text.begin(), equalIgnoringCase);
}

// The file name of an absolute path, with its extension.
std::string fileNameOf (const std::string& path)
{
    // A path that ends in a slash gives an empty name.
    const auto slash = path.find_last_of ('/');
    return slash == std::string::npos ? path : path.substr (slash + 1);
}

// The file name without its last extension (a name whose only dot leads keeps it).
std::string baseNameOf (const std::string& path)
{
    const std::string name = fileNameOf (path);
    const auto dot = name.find_last_of ('.');
    // "/a/Big Cab.v2.wav" becomes "Big Cab.v2", while ".hidden" stays whole because cutting at its
    // dot would leave nothing.
    return dot == std::string::npos || dot == 0 ? name : name.substr (0, dot);
}

// A prefixed spec such as "Cabinet:/a/b.wav" does not count as absolute, so OnItemClicked never
// looks for a folder there.
bool isAbsolutePath (const std::string& spec)
{
    return ! spec.empty() && spec[0] == '/';
}

template <typename Table>
bool contains (const Table& table, const std::string& text)
{
    // Compares contents, not pointers, and needs the whole text in the same case.
    return std::any_of (std::begin (table), std::end (table), [&] (const char* entry) { return text == entry; });
}

} // namespace

PluginSelectorView::PluginSelectorView (ModuleAPI* api, PatchGraphNode* parent, int position_, DiscoverResourcesThread& worker)
    : ListView (api, 3, false), moduleApi (GetAPI()), discovery (worker), parentNode (parent), position (position_)
{
    // The two preferences fail in opposite directions: audio effects disappear only inside a host
    // and only on the exact word "disabled", while experimental entries need the exact word
    // "enabled". An unset preference therefore shows the effects and hides the experiments.
    if (! moduleApi->IsStandalone() && moduleApi->GetPreference ("show audio effects") == "disabled")
        showAudioEffects = false;
    experimental = moduleApi->GetPreference ("show experimental") == "enabled";
    tessaline = moduleApi->IsTessalineAvailable();
    // The node exists before anything is chosen, and later loads and the removal all name it
    // explicitly.
    targetNode = ChildAddedUnderPlayerLock (*moduleApi, parentNode, position);
    // Until a scan has run in this process the catalogue is empty: it is read from the scan results
    // already on disk, so that the built-in modules and the plug-ins found earlier can be chosen.
    if (moduleApi->GetPluginList (3).empty())
        moduleApi->RefreshPluginLists();
    // The worker grants this once, so in views opened later discoveryRun stays 0.
    if (discovery.TakeFirstRun())
        discoveryRun = discovery.Start (*moduleApi);
}

PluginSelectorView::~PluginSelectorView() = default;

bool PluginSelectorView::IsScanning() const
{
    // Follows only a run that this view asked for. With 0 there is none, and the resource columns
    // show whatever the lists hold at that moment.
    return discoveryRun != 0 && ! discovery.IsRunFinished (discoveryRun);
}

int PluginSelectorView::GetNumItems (int column)
{
    return (int) GetRows (column).size();
}

void PluginSelectorView::DrawItem (Texture* texture, int item, int column, CanvasColor)
{
    const std::vector<Row>& rows = GetRows (column);
    // An index outside the column is drawn as an empty heading, so a stale request from the list
    // cannot read past the rows.
    Row row = item >= 0 && item < (int) rows.size() ? rows[(size_t) item] : Heading ("");
    // Leading exclamation marks exist to steer the sorting and are not drawn: "!![ Browse ]"
    // appears as "[ Browse ]" and "!-" as "-". A text of nothing but such marks is drawn empty.
    const auto shown = row.text.find_first_not_of ('!');
    const std::string text = shown == std::string::npos ? std::string() : row.text.substr (shown);
    DrawList& layer = texture->GetLayer (0);
    layer.SetColor (ColorGrey (0.8f));
    layer.Text (text.c_str(), 0.0f, 0.0f, 1.0f, 1.0f, row.justification, row.font);
}

bool PluginSelectorView::CompareRowText (const Row& a, const Row& b)
{
    // std::string compares its characters as unsigned bytes and puts a leading part first.
    return a.text < b.text;
}

bool PluginSelectorView::IsExperimentalModule (const std::string& displayName)
{
    return contains (experimentalModules, displayName);
}

std::vector<std::string> PluginSelectorView::ReadLoopFolders()
{
    ByteBuffer buffer;
    if (! LoadAppDataFile ("Plugins/loops.txt", buffer).empty() || buffer.data == nullptr || buffer.size <= 0)
        return {};
    const auto* bytes = reinterpret_cast<const char*> (buffer.data);
    const std::string text (bytes, bytes + buffer.size);

    std::set<std::string> folders;
    size_t begin = 0;
    while (begin < text.size())
    {
        auto end = text.find ('\n', begin);
        // The last line may lack a newline; begin then moves one past the end and the loop stops.
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr (begin, end - begin);
        begin = end + 1;
        // Without this a file with Windows line ends would carry the carriage return into any line
        // that is kept.
        if (! line.empty() && line.back() == '\r')
            line.pop_back();
        const auto slash = line.find_last_of ('/');
        // Only absolute paths name a folder; the root itself has no parent to list.
        if (! isAbsolutePath (line) || slash == 0 || slash == std::string::npos)
            continue;
        folders.insert (line.substr (0, slash));
    }

    std::vector<std::string> kept;
    for (const auto& folder : folders)
    {
        const auto slash = folder.find_last_of ('/');
        // A folder directly under the root has no parent that could be in the set.
        if (slash == 0 || folders.count (folder.substr (0, slash)) == 0)
            kept.push_back (folder);
    }
    return kept;
}

// For column 2 there is nothing to clear. The fill methods that leave column 2 alone rely on
// OnItemClicked having called this first.
void PluginSelectorView::clearRightOf (int column)
{
    for (int c = column + 1; c < 3; ++c)
        columns[c].clear();
}

void PluginSelectorView::load (PatchGraphNode* node, const std::string& spec)
{
    // Without a node the view's API would pick the place from its own host slot: never let it.
    if (node != nullptr)
        moduleApi->LoadPluginResource (node, loadCommand, spec);
}

// The names act as a filter on catalogue list 3: rows come in catalogue order, not in the order
// written here, and a name the catalogue lacks gets no row.
void PluginSelectorView::fillBuiltIns (const std::string& category)
{
    const bool hex = moduleApi->GetInstrumentKind() == hexaphonicTracker;
    std::vector<std::string> names;
    if (category == "Essentials")
    {
        names = { "Gain", "MIDI Output", "Legato", "Dynamics", "Sustainer", "Modulators", "Poly Tuner" };
        if (experimental)
            names.insert (names.end(), { "MIDI Device", "Audio Device" });
    }
    else if (category == "Hexaphonic")
        names = { "String Gain", "Chord Shifter", "String Filter", "String Retuning", "Mute Open Strings" };
    else if (category == "Pitch")
    {
        names = { "Whammy", "Chromatic", "Transposer" };
        if (experimental)
            names.insert (names.end(), { "Vibrato", "Retuning" });
        // The hexaphonic tracker gets the per-string modules here as well as under their own
        // category.
        if (hex)
            names.insert (names.end(), { "String Retuning", "Chord Shifter" });
    }
    else if (category == "Note Filters")
    {
        names = { "Auto Melody", "Auto Bassist", "Pitch Filter", "Scale Filter", "Strike Filter" };
        if (hex)
            names.emplace_back ("String Filter");
    }
    else if (category == "Sequencers")
        names = { "Looper", "Shredder", "Sequencer", "Arpeggiator" };
    else if (category == "Tools")
        names = { "Farvane", "Poly Tuner" };

    columns[1].clear();
    // Remembers which catalogue list column 1 came from, because openCatalogueFolder reads that
    // list again for a heading.
    openList = 3;
    for (const auto& entry : moduleApi->GetPluginList (3))
        if (std::find (names.begin(), names.end(), entry.displayName) != names.end())
            columns[1].push_back (Item (entry.displayName, entry.fileOrIdentifier));
}

// Groups a list by the part of the category before the first slash: "Delay/Tape" adds one heading
// "Delay", however many entries share it. Entries whose category has no slash follow the headings
// directly.
void PluginSelectorView::fillCatalogueFolders (uint32_t list)
{
    columns[1].clear();
    openList = list;
    const auto entries = moduleApi->GetPluginList ((int32_t) list);
    std::set<std::string> folders;
    for (const auto& entry : entries)
    {
        const auto slash = entry.category.find ('/');
        if (slash != std::string::npos)
            folders.insert (entry.category.substr (0, slash));
    }
    for (const auto& folder : folders)
        columns[1].push_back (Heading (folder, folder));
    for (const auto& entry : entries)
        if (entry.category.find ('/') == std::string::npos)
            columns[1].push_back (Item (entry.displayName, entry.fileOrIdentifier));
}

// Fills both right-hand columns in one go, so it has to run after the click has cleared them.
void PluginSelectorView::fillTessaline()
{
    openList = 4;
    columns[1] = { Heading ("Tessaline"), Heading ("") };
    columns[2] = { Heading ("Mod FX"), Heading ("") };
    for (const auto& entry : moduleApi->GetPluginList (4))
    {
        // Identifiers that end in " MOD", in capitals and with the space, go to column 1 and the
        // rest to column 2. The length test keeps the subtraction from wrapping around on short
        // identifiers.
        const bool instrument = entry.fileOrIdentifier.size() >= 4
                                && entry.fileOrIdentifier.compare (entry.fileOrIdentifier.size() - 4, 4, " MOD") == 0;
        columns[instrument ? 1 : 2].push_back (Item (entry.displayName, entry.fileOrIdentifier));
    }
}

void PluginSelectorView::fillTrackers()
{
    columns[1].clear();
    openList = 6;
    for (const auto& entry : moduleApi->GetPluginList (6))
        columns[1].push_back (Item (entry.displayName, entry.fileOrIdentifier));
    columns[1].push_back (Heading (""));
}

void PluginSelectorView::FillResourceList (const std::string& kind, DiscoveredResourceLists::List list)
{
    columns[1].clear();
    columns[2].clear();
    // While this view's run is under way both columns stay empty, the browse row included.
    if (IsScanning())
        return;
    columns[1].push_back (Heading ("!![ Browse ]", "Browse " + kind));
    columns[1].push_back (Heading ("!-"));
    // Files whose name starts with a dot are left out. The row shows the bare name, while the spec
    // keeps the full path behind its prefix.
    for (const auto& path : *Lists::Shared().Get (list))
        if (! startsWith (fileNameOf (path), "."))
            columns[1].push_back (Item (baseNameOf (path), std::string (kind).append (":").append (path)));
    // The marks keep the fixed rows in front of ordinary names: '!' is 0x21, below digits and
    // letters, and "!!" comes before "!-" because '-' is 0x2D. Letters sort by byte, so capitals
    // come before small ones.
    std::sort (columns[1].begin(), columns[1].end(), CompareRowText);
}

void PluginSelectorView::fillScripts()
{
    // This column is not sorted, so its fixed rows need no marks to stay on top, and browsing is
    // offered even during a scan.
    columns[1] = { Heading ("[ Browse ]", "Browse Lua"), Heading ("") };
    columns[2].clear();
    if (IsScanning())
        return;
    // Scripts carry their plain path as spec, with no prefix, and are loaded through the
    // absolute-path case of OnItemClicked.
    for (const auto& path : *Lists::Shared().Get (Lists::LuaScriptFiles))
        if (! startsWith (fileNameOf (path), "."))
            columns[1].push_back (Item (baseNameOf (path), path));
}

// Joins two sources: the discovered instrument files, held back while the scan runs, and the
// library folders, read directly on each call if .exs files can be imported.
void PluginSelectorView::fillSampler()
{
    columns[1].clear();
    columns[2].clear();
    if (! IsScanning())
        for (const auto list : { Lists::OpenSamplerInstrumentFiles, Lists::SfzInstrumentFiles })
            for (const auto& path : *Lists::Shared().Get (list))
                if (! startsWith (fileNameOf (path), "."))
                    columns[1].push_back (Item (baseNameOf (path), path));
    if (moduleApi->IsImportableFile (".exs"))
        for (const char* library : samplerLibraries)
        {
            const juce::File folder (library);
            if (! folder.isDirectory())
                continue;
            // The search does not descend. A subfolder becomes a row of its own, and a click on it
            // goes through openFolder.
            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            {
                const std::string name = entry.getFile().getFileName().toStdString();
                const std::string upper = juce::String (name).toUpperCase().toStdString();
                // Leaves out drum sets by name: "Rock Kit.exs" contains " KIT." in capitals and a
                // folder "Rock Kit" ends in " KIT", while "Kitchen.exs" matches neither and stays.
                if (upper.find ("DRUMS") != std::string::npos || upper.find (" KIT.") != std::string::npos
                    || endsWithIgnoringCase (name, " KIT") || startsWith (name, "."))
                    continue;
                columns[1].push_back (Item (name, entry.getFile().getFullPathName().toStdString()));
            }
        }
    // The note appears only when both sources gave nothing, so library rows found during a scan
    // are shown without it.
    if (columns[1].empty())
        columns[1].push_back (Heading (IsScanning() ? stillScanningNote : noSampleBanksNote));
    std::sort (columns[1].begin(), columns[1].end(), CompareRowText);
}

void PluginSelectorView::fillLoops()
{
    columns[1] = { Heading ("!!SCAN FOR LOOPS:", "SCAN"), Heading ("!-") };
    columns[2].clear();
    for (const auto& folder : ReadLoopFolders())
        columns[1].push_back (Item (fileNameOf (folder), folder));
    std::sort (columns[1].begin(), columns[1].end(), CompareRowText);
    // Two rows are the fixed ones, so a count of 2 means no folder was found. The note is added
    // after the sort and therefore stays below them.
    if (columns[1].size() <= 2)
        columns[1].push_back (Heading (IsScanning() ? stillScanningNote : noLoopsNote));
}

// Returns false for a text that is no category, such as the blank row, so that OnItemClicked goes
// on to look at the spec. The texts must match the rows of column 0 exactly.
bool PluginSelectorView::openCategory (const std::string& text)
{
    if (text == "Essentials" || text == "Hexaphonic" || text == "Pitch" || text == "Note Filters" || text == "Sequencers"
        || text == "Tools")
        fillBuiltIns (text);
    else if (text == "Trackers")
        fillTrackers();
    else if (text == "Lua Scripts")
        fillScripts();
    else if (text == "Tessaline")
        fillTessaline();
    else if (text == "Sampler")
        fillSampler();
    else if (text == "Loops")
        fillLoops();
    else if (text == "Instruments")
        fillCatalogueFolders (1);
    else if (text == "MIDI FX")
        fillCatalogueFolders (0);
    else if (text == "Audio FX")
        fillCatalogueFolders (2);
    else
    {
        const auto* category = std::find_if (std::begin (resourceCategories), std::end (resourceCategories),
                                             [&] (const ResourceCategory& c) { return text == c.text; });
        if (category == std::end (resourceCategories))
            return false;
        FillResourceList (category->kind, category->list);
    }
    // None of the fill methods resets the item cache, so this one call covers them all.
    ResetItemCache();
    return true;
}

// Puts the content in column 2 whichever column was clicked. A folder from column 1 is listed one
// level deep. A folder from column 2 has no column to its right, so its whole tree is listed flat,
// without following link cycles.
bool PluginSelectorView::openFolder (const std::string& spec, int column)
{
    const juce::File folder (ToJuceString (spec));
    columns[2].clear();
    const int kinds = juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, column == 2, "*", kinds, juce::File::FollowSymlinks::noCycles))
    {
        const juce::File file = entry.getFile();
        const std::string name = file.getFileName().toStdString();
        // Folders are listed whatever they hold; files need an importable name.
        if (entry.isDirectory() || moduleApi->IsImportableFile (name))
            columns[2].push_back (Item (name, file.getFullPathName().toStdString()));
    }
    ResetItemCache();
    return true;
}

// Lists the sample groups of one instrument. A group "Soft" in /s/Piano.sfz gets the spec
// "/s/Piano.sfz/Soft", which no longer ends in .sfz and so does not lead back here when clicked.
// If the file cannot be read, column 2 stays empty.
bool PluginSelectorView::openInstrument (const std::string& spec)
{
    columns[2].clear();
    SampleGroupList groups;
    const bool read = endsWithIgnoringCase (spec, ".exs") ? ImportExsInstrument (spec, groups) : ImportSfzInstrument (spec, groups);
    if (read)
        for (const auto& group : groups)
            columns[2].push_back (Item (group.name, spec + "/" + group.name));
    ResetItemCache();
    return true;
}

void PluginSelectorView::openCatalogueFolder (const std::string& heading)
{
    columns[2].clear();
    // The slash keeps "Delay" from also matching a category like "Delayed/Tape". Deeper levels
    // below the heading are included.
    const std::string start = heading + "/";
    for (const auto& entry : moduleApi->GetPluginList ((int32_t) openList))
        if (startsWith (entry.category, start) && entry.displayName != "Tessaline")
            columns[2].push_back (Item (entry.displayName, entry.fileOrIdentifier));
    ResetItemCache();
}

// Works through the meanings of a row in a fixed order, from folder, category and fixed words to
// instrument, tracker, plug-in, resource and catalogue heading; the first match wins. The result
// is true while there is more to browse or the row does not exist, and false after a load or when
// the row leads nowhere.
bool PluginSelectorView::OnItemClicked (int item, int column, float)
{
    column = std::clamp (column, 0, 2);
    // A row that is not there (Enter past the end of a column) changes nothing.
    if (item < 0 || item >= (int) columns[column].size())
        return true;
    clearRightOf (column);
    // A copy, because the calls below clear and refill the columns while text and spec are still
    // in use. The clearing before it touches only the columns to the right, so the clicked row is
    // still there.
    const Row row = columns[column][(size_t) item];
    const std::string& text = row.text;
    const std::string& spec = row.spec;

    if (column >= 1 && isAbsolutePath (spec))
    {
        const juce::File folder (ToJuceString (spec));
        // A VST3 plug-in can be a folder on disk, so a .vst3 name is passed on as a plug-in and
        // not browsed.
        if (folder.isDirectory() && ! folder.hasFileExtension (".vst3"))
            return openFolder (spec, column);
    }

    // Category names are the rows of column 0; elsewhere a row acts through its spec, so a file
    // that happens to be called like a category still loads.
    if (column == 0)
    {
        if (text == "Remove module")
        {
            // An empty spec stands for no module in the target node.
            load (targetNode, "");
            return false;
        }
        if (openCategory (text))
            return true;
    }
    if (spec == "SCAN")
        return false;
    for (const auto& [word, kind] : browseWords)
        if (spec == word)
        {
            load (targetNode, kind);
            return false;
        }

    // Has to come before the absolute-path case below, which would load the file whole instead of
    // showing its groups.
    if (endsWithIgnoringCase (spec, ".exs") || endsWithIgnoringCase (spec, ".sfz"))
        return openInstrument (spec);
    if (spec.empty())
        return false;

    if (contains (trackerSpecs, spec))
    {
        // Added at position 0 under the root of the graph; the view's own target node is not used.
        PatchGraphNode* tracker = ChildAddedUnderPlayerLock (*moduleApi, moduleApi->GetPatchGraph(), 0);
        if (tracker != nullptr)
            load (tracker, spec);
        return false;
    }

    PluginListEntry found;
    // Looks up the shown text, not the spec, and loads the identifier that was found.
    if (moduleApi->FindPlugin (text, found))
    {
        for (const char* firstOnly : { "Duru Varozadov", "Vazu Rediroza VI" })
            if (found.fileOrIdentifier == firstOnly && position != 1)
            {
                moduleApi->PostMessage (std::string (firstOnly) + " can only be loaded in the first slot of a chain");
                return false;
            }
        load (targetNode, found.fileOrIdentifier);
        return false;
    }

    if (isAbsolutePath (spec) || startsWith (spec, "Mods/")
        || std::any_of (std::begin (resourcePrefixes), std::end (resourcePrefixes), [&] (const char* p) { return startsWith (spec, p); }))
    {
        load (targetNode, spec);
        return false;
    }
    // What is left is a heading from fillCatalogueFolders, whose text names the folder within
    // openList.
    openCatalogueFolder (text);
    return true;
}

// Moving with the keys opens categories but must not set off actions, so in column 0 a row has to
// be in keyboardCategories to act as a click. "Remove module" is not in that table and merely
// clears the columns to its right. In column 1 only rows with font 1 act; moving over the others
// loads nothing.
bool PluginSelectorView::OnSelectionChanged (int item, int column)
{
    if (column == 0)
    {
        clearRightOf (0);
        ResetItemCache();
        if (item >= 0 && item < (int) columns[0].size() && contains (keyboardCategories, columns[0][(size_t) item].text))
            OnItemClicked (item, 0, 0.0f);
    }
    else if (column == 1 && item >= 0 && item < (int) columns[1].size() && columns[1][(size_t) item].font == 1)
        OnItemClicked (item, 1, 0.0f);
    return true;
}

// Rebuilds column 1 from whatever contains the typed text, ignoring case. It sets the selection
// itself and returns -1 whether or not something was found.
int PluginSelectorView::FindItemByText (int, int, const std::string& typed)
{
    std::vector<Row>& found = columns[1];
    found.clear();
    auto addEntries = [&] (int32_t list) {
        for (const auto& entry : moduleApi->GetPluginList (list))
            if (containsIgnoringCase (entry.displayName, typed))
                found.push_back (Item (entry.displayName, entry.fileOrIdentifier));
    };
    auto addFiles = [&] (Lists::List list, const std::string& prefix) {
        for (const auto& path : *Lists::Shared().Get (list))
        {
            const auto slash = path.find_last_of ('/');
            // The view avoids copying a name for each path; a string is made for the hits alone.
            // Unlike the category columns, these rows keep the file extension.
            const std::string_view name = slash == std::string::npos ? std::string_view (path) : std::string_view (path).substr (slash + 1);
            if (std::search (name.begin(), name.end(), typed.begin(), typed.end(), equalIgnoringCase) != name.end())
                found.push_back (Item (std::string (name), prefix + path));
        }
    };

    if (tessaline)
        addEntries (4);
    addEntries (1);
    addEntries (0);
    // Collected after lists 4, 1 and 0 and before list 3, so a built-in module is left out when an
    // entry of the same name is already there. The effects and files added later are not checked
    // against it.
    std::unordered_set<std::string> shown;
    for (const auto& row : found)
        shown.insert (row.text);
    for (const auto& entry : moduleApi->GetPluginList (3))
        if (containsIgnoringCase (entry.displayName, typed) && shown.count (entry.displayName) == 0
            && (experimental || ! IsExperimentalModule (entry.displayName)))
            found.push_back (Item (entry.displayName, entry.fileOrIdentifier));
    addEntries (2);
    if (experimental)
        addFiles (Lists::SfzInstrumentFiles, "");
    addFiles (Lists::NeuralAmpModelFiles, "Nam:");
    addFiles (Lists::BackingTrackFiles, "Backing:");
    addFiles (Lists::CabinetImpulseFiles, "Cabinet:");
    addFiles (Lists::ReverbImpulseFiles, "Reverb:");

    if (! found.empty())
    {
        selectedColumn = 1;
        // An index, so after the partition below it rests on the best match. With no hits the old
        // selection is left alone.
        selectedItem = 0;
    }
    // Moves names that begin with the typed text to the front and keeps the order within both
    // parts: for "re", the rows Big Reverb, Retuning, Reverb X become Retuning, Reverb X, Big
    // Reverb.
    std::stable_partition (found.begin(), found.end(), [&] (const Row& row) { return startsWithIgnoringCase (row.text, typed); });
    ResetItemCache();
    return -1;
}

// Fills column 0 once, from flags the base constructor has already read, so a preference changed
// later shows up in the next view.
HeaderPluginSelectorView::HeaderPluginSelectorView (ModuleAPI* api, PatchGraphNode* parent, int position, DiscoverResourcesThread& worker)
    : PluginSelectorView (api, parent, position, worker)
{
    const bool hex = GetAPI()->GetInstrumentKind() == hexaphonicTracker;
    const bool audio = ShowsAudioEffects(), exp = IsExperimental();
    // The texts are the keys that openCategory compares, so both places have to change together.
    // For a non-hexaphonic instrument with audio effects on, and without experiments or Tessaline,
    // 11 of these rows remain, the blank one included.
    const std::pair<const char*, bool> categories[] = {
        { "Remove module", true },
        { "", true },
        { "Essentials", true },
        { "Hexaphonic", hex },
        { "Instruments", audio },
        { "MIDI FX", true },
        { "Sampler", audio && exp },
        { "Tessaline", HasTessaline() },
        { "Pitch", true },
        { "Sequencers", exp },
        { "Note Filters", exp },
        { "Audio FX", audio },
        { "Neural Amp Models", audio },
        { "Cabinet IR", audio },
        { "Reverb IR", audio },
        { "Backing Tracks", audio },
        { "Tunings", exp },
        { "Tools", exp },
        { "Lua Scripts", exp },
    };
    for (const auto& [text, shown] : categories)
        if (shown)
            columns[0].push_back (Heading (text));
}
} // namespace strumvex
