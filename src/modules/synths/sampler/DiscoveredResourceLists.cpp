/*
 * Finds resource files by walking folders and publishes each result as an immutable list behind an
 * atomic shared pointer. RunPass walks the script folder first, then works through a table of
 * steps; each one gathers paths in a local vector and hands them to Replace, so readers calling
 * Get keep their snapshot. FoldersOf supplies the folders, and Shared holds the one instance for
 * the whole program.
 */
#include "modules/synths/sampler/DiscoveredResourceLists.h"

#include "media/ResourceLocation.h"
#include "modules/framework/api/ModuleAPI.h"
#include "settings/AppDataFolder.h"
#include "settings/TextConversion.h"

#include <juce_core/juce_core.h>

namespace strumvex
{
namespace
{
// Checked between walks and not inside them, so a walk that began in time runs to its end even
// past this limit.
constexpr double kPassSeconds = 2.0;

// One list to fill: the member pointer picks the folder out of the Folders passed to RunPass,
// which lets the table stay constant.
struct Step
{
    DiscoveredResourceLists::List list;
    std::string DiscoveredResourceLists::Folders::*folder;
    const char* first;
    const char* second; // appended after the first pattern's matches, or null
};

// The order is also the priority, since the later steps are the ones skipped when time runs out.
const Step kSteps[] = {
    { DiscoveredResourceLists::SfzInstrumentFiles, &DiscoveredResourceLists::Folders::samplebanks, "*.sfz", nullptr },
    { DiscoveredResourceLists::OpenSamplerInstrumentFiles, &DiscoveredResourceLists::Folders::samplebanks, "*.opensampler", nullptr },
    { DiscoveredResourceLists::NeuralAmpModelFiles, &DiscoveredResourceLists::Folders::neuralampmodels, "*.nam", nullptr },
    { DiscoveredResourceLists::CabinetImpulseFiles, &DiscoveredResourceLists::Folders::cabinets, "*.wav", nullptr },
    { DiscoveredResourceLists::ReverbImpulseFiles, &DiscoveredResourceLists::Folders::reverbs, "*.wav", nullptr },
    { DiscoveredResourceLists::BackingTrackFiles, &DiscoveredResourceLists::Folders::backingtracks, "*.mp3", "*.wav" },
    { DiscoveredResourceLists::TuningFiles, &DiscoveredResourceLists::Folders::tunings, "*.scl", "*.kbm" },
};

std::string locationPath (ModuleAPI& api, const char* name)
{
    // The returned object is owned and freed here. A null one gives an empty path, which Walk
    // treats as a folder without files.
    std::unique_ptr<WindowsResourceLocation> location (api.CreateResourceLocation (name));
    return location != nullptr ? location->GetPath() : std::string();
}
} // namespace

DiscoveredResourceLists::DiscoveredResourceLists()
{
    // Every slot gets an empty list at once, so Get has something to return before the first pass.
    for (auto& list : lists)
        list.store (std::make_shared<const Files>());
}

std::shared_ptr<const DiscoveredResourceLists::Files> DiscoveredResourceLists::Get (List list) const
{
    return lists[(size_t) list].load();
}

void DiscoveredResourceLists::Replace (List list, Files files)
{
    // The old content is freed here, on the writer's thread, unless a reader still holds it.
    lists[(size_t) list].exchange (std::make_shared<const Files> (std::move (files)));
}

DiscoveredResourceLists::Files DiscoveredResourceLists::Walk (const std::string& folder, const std::string& patterns)
{
    Files files;
    Walk (
        folder, patterns, [] { return false; }, files);
    return files;
}

bool DiscoveredResourceLists::Walk (const std::string& folder, const std::string& patterns,
                                    const std::function<bool()>& stopRequested, Files& files)
{
    // An unusable folder counts as a finished walk, not a stopped one. RunPass therefore replaces
    // the list with an empty one and drops stale paths.
    if (folder.empty() || ! juce::CharPointer_UTF8::isValidString (folder.data(), (int) folder.size()))
        return true;
    const auto name = ToJuceString (folder.data(), folder.size());
    if (! juce::File::isAbsolutePath (name) || ! juce::File (name).isDirectory())
        return true;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File (name), true, patterns, juce::File::findFiles,
                                                            juce::File::FollowSymlinks::noCycles))
    {
        if (stopRequested())
            return false;
        files.push_back (entry.getFile().getFullPathName().toStdString());
    }
    return true;
}

void DiscoveredResourceLists::RunPass (const Folders& folders, const std::function<double()>& clock,
                                       const std::function<bool()>& stopRequested)
{
    running.store (true);
    const double began = clock();
    auto mayGoOn = [&] { return ! stopRequested() && clock() - began <= kPassSeconds; };
    // A walk cut short by a stop request leaves its list as it was rather than half-filled.
    Files scripts;
    // Starts without asking mayGoOn, so the time limit cannot skip the scripts; a stop request can
    // still end the walk.
    if (Walk (folders.lua, "*.lua;*.cpp;*.zip", stopRequested, scripts))
        Replace (LuaScriptFiles, std::move (scripts));
    for (const auto& step : kSteps)
    {
        if (! mayGoOn())
            continue;
        const auto& folder = folders.*(step.folder);
        Files files;
        if (! Walk (folder, step.first, stopRequested, files))
            continue;
        // If the first walk uses up the time, the second is not begun and the list is still
        // replaced: after 3 seconds of "*.mp3", the backing tracks hold no "*.wav" until a later
        // pass.
        if (step.second != nullptr && mayGoOn() && ! Walk (folder, step.second, stopRequested, files))
            continue;
        Replace (step.list, std::move (files));
    }
    running.store (false);
}

DiscoveredResourceLists::Folders DiscoveredResourceLists::FoldersOf (ModuleAPI& api)
{
    Folders folders;
    folders.lua = GetAppDataPath ("Lua");
    folders.samplebanks = locationPath (api, "samplebanks");
    folders.neuralampmodels = locationPath (api, "neuralampmodels");
    folders.cabinets = locationPath (api, "cabinets");
    folders.reverbs = locationPath (api, "reverbs");
    folders.backingtracks = locationPath (api, "backingtracks");
    folders.tunings = locationPath (api, "tunings");
    return folders;
}

DiscoveredResourceLists& DiscoveredResourceLists::Shared()
{
    // Created on the first call; the language makes that initialisation happen once even if two
    // threads call together.
    static DiscoveredResourceLists lists;
    return lists;
}
} // namespace strumvex
