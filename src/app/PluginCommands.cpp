/*
 * Carries out plug-in scans, slot loads, moves, window changes and file choices for modules.
 * Invoke may open a file chooser whose callback completes the job later, and such a command is
 * done only once its callback, scan or thread has ended. A plug-in load picks a slot, turns a
 * resource prefix plus a chosen file into a name where needed, then loads it and ties the graph
 * node to the new instance. Scan and folder commands keep a done flag, while loading and browsing
 * report through Finish.
 */
#include "app/PluginCommands.h"

#include "app/StrumvexInterface.h"
#include "settings/AppDataFolder.h"
#include "settings/PatchGraphNode.h"
#include "settings/TextConversion.h"

namespace strumvex
{
namespace
{
const juce::String noSpace = "No space for modules";

juce::File homeFolder() { return juce::File::getSpecialLocation (juce::File::userHomeDirectory); }

// A folder text from the preferences; empty means the user's home folder.
juce::File folderOrHome (const juce::String& path)
{
    // A relative path also falls back to the home folder, because a File must be given an absolute
    // one.
    return path.isEmpty() || ! juce::File::isAbsolutePath (path) ? homeFolder() : juce::File (path);
}

juce::String preferenceText (StrumvexInterface& iface, const char* key)
{
    return ToJuceString (iface.GetPreference (key));
}

constexpr int openOneFile = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
} // namespace

//==============================================================================
ScanForPluginsCommand::ScanForPluginsCommand (bool cleanFlag, bool scanFlag, std::string key)
    : clean (cleanFlag), scan (scanFlag), preferenceKey (std::move (key))
{
}

juce::String ScanForPluginsCommand::Invoke()
{
    // Without a key there is no folder to ask for, so the scan starts at once with an empty path.
    if (preferenceKey.empty())
    {
        interface->ScanForPlugins (clean, scan, {});
        done.exchange (true);
        return {};
    }
    const ChooserRequest request { "Select a folder", homeFolder(), "*",
                                   juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories
                                       | juce::FileBrowserComponent::useTreeView };
    LaunchFileChooser (chooser, request, [this] (const juce::File& folder) {
        if (folder != juce::File())
        {
            const auto path = folder.getFullPathName().toStdString();
            interface->SetPreference (preferenceKey, path);
            interface->ScanForPlugins (clean, scan, path);
        }
        // Also reached after a cancelled dialog; otherwise IsDone would stay false for ever.
        done.exchange (true);
    });
    return {};
}

bool ScanForPluginsCommand::IsDone (juce::String&)
{
    // Both tests are needed: while the dialog is open no scan has started yet, and once a folder
    // is chosen the scan may outlast the callback.
    return done.load() && ! interface->IsScanningPlugins();
}

//==============================================================================
SelectFolderCommand::SelectFolderCommand (std::string preferenceKey) : key (std::move (preferenceKey)) {}

juce::String SelectFolderCommand::Invoke()
{
    const ChooserRequest request { "Select a folder", homeFolder(), "*",
                                   juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories
                                       | juce::FileBrowserComponent::useTreeView };
    LaunchFileChooser (chooser, request, [this] (const juce::File& folder) {
        if (folder != juce::File())
        {
            // Invoke has already returned, so the refusal is kept in a member for IsDone to hand
            // over, and no location is saved.
            if (folder.getFullPathName().containsChar ('"'))
                refusal = "A folder whose name holds a double quote cannot be used: " + folder.getFullPathName();
            else
                interface->GetModuleAPI().SaveResourceLocation (key, juce::URL (folder));
        }
        // Set after refusal, so that IsDone finds the finished text once it sees the flag.
        done.store (true);
    });
    return {};
}

bool SelectFolderCommand::IsDone (juce::String& message)
{
    if (! done.load())
        return false;
    message = refusal;
    return true;
}

//==============================================================================
LoadPluginCommand::LoadPluginCommand (PatchGraphNode* chainNode, juce::String name, bool runThreaded)
    : ThreadedCommand ("loadpluginthread"), node (chainNode), pluginName (std::move (name)), threaded (runThreaded)
{
}

// pluginName stays empty, which is what sends Invoke on to the file browsers.
LoadPluginCommand::LoadPluginCommand (PatchGraphNode* chainNode, juce::String spec)
    : ThreadedCommand ("loadpluginthread"), node (chainNode), threaded (true), resourceSpec (std::move (spec))
{
}

LoadPluginCommand::~LoadPluginCommand() { Cancel(); }

juce::String LoadPluginCommand::Invoke()
{
    if (node == nullptr)
    {
        // No thread will run, so Finish is called here to mark the command as ended.
        Finish (noSpace);
        return noSpace;
    }
    interface->CloseAllPluginWindows();

    // The slot that holds the node's module now, else the first free slot of a chain.
    auto* player = interface->GetPlayerServices();
    // 0 stands for "none found", so slot 0 itself cannot be a target.
    slot = 0;
    if (player != nullptr)
    {
        // A node that already has a module reuses that module's slot, so a replacement does not
        // take up a second one.
        if (node->hostId != 0)
            for (int i = 0; i < searchedSlots; ++i)
                if (auto* record = player->GetPluginSlot (i); record != nullptr && record->instanceId.load() == node->hostId)
                    slot = i;
        // Runs only while nothing was found and stops at the first slot whose instance id is 0,
        // which marks it free; both bounds are included.
        for (int i = firstFreeSlot; slot == 0 && i <= lastFreeSlot; ++i)
            if (auto* record = player->GetPluginSlot (i); record != nullptr && record->instanceId.load() == 0)
                slot = i;
    }
    if (slot == 0)
    {
        Finish (noSpace);
        return noSpace;
    }

    // These two names need a file from the user, so each becomes a resource prefix, and the name
    // is cleared to reach the browsers below.
    if (pluginName == "Neural Amp" || pluginName == "Backing Track")
    {
        resourceSpec = pluginName == "Neural Amp" ? "Nam:" : "Backing:";
        pluginName.clear();
    }

    if (pluginName.isEmpty())
    {
        struct Browser
        {
            const char* spec;
            const char* title;
            const char* folderKey; // null: the data folder's "Lua" folder
            const char* ext1;
            const char* ext2;
            const char* ext3;
        };
        static const Browser browsers[] = {
            { "Nam:", "Select .nam file", "neuralampmodels", ".nam", "", "" },
            { "Backing:", "Select .wav or .mp3 file", "backingtracks", ".wav", ".opus", "" },
            { "Cabinet:", "Select .wav file", "cabinets", ".wav", "", "" },
            { "Reverb:", "Select .wav file", "reverbs", ".wav", "", "" },
            { "Tuning:", "Select .scl/.kbm tuning file", "tunings", ".scl", ".kbm", "" },
            { "Lua:", "Select .lua or .zip file", nullptr, ".lua", ".cpp", ".zip" },
        };
        // The match is exact: "Cabinet:" opens the browser for cabinets, while an unlisted text
        // falls through to the load below.
        for (const auto& b : browsers)
            if (resourceSpec == b.spec)
            {
                const juce::String folder = b.folderKey != nullptr ? preferenceText (*interface, b.folderKey)
                                                                   : ToJuceString (GetAppDataFolder ("Lua"));
                InvokeFileBrowserToSetPluginName (b.title, folder, b.ext1, b.ext2, b.ext3);
                return {};
            }
    }

    if (threaded)
    {
        startThread();
        return {};
    }
    auto message = load();
    Finish (message);
    return message;
}

void LoadPluginCommand::InvokeFileBrowserToSetPluginName (const juce::String& title, const juce::String& initialFolder, const juce::String& ext1,
                                                          const juce::String& ext2, const juce::String& ext3)
{
    // The chosen path is appended to the spec, so the spec has to be a prefix ending in a colon.
    if (! resourceSpec.endsWithChar (':'))
    {
        Finish ({});
        return;
    }
    const ChooserRequest request { title, folderOrHome (initialFolder), "*", openOneFile | juce::FileBrowserComponent::useTreeView };
    LaunchFileChooser (chooser, request, [this, ext1, ext2, ext3] (const juce::File& file) {
        bool accepted = false;
        if (file != juce::File())
        {
            const auto text = juce::URL (file).toString (false);
            // Empty table entries must be skipped: every text ends with an empty string, so any
            // file would pass. Case does not matter, so "AMP.NAM" is accepted for ".nam".
            for (const auto& ext : { ext1, ext2, ext3 })
                accepted = accepted || (ext.length() > 1 && text.endsWithIgnoreCase (ext));
        }
        if (! accepted)
        {
            Finish ({});
            return;
        }
        // For example "Nam:" and "/amps/clean.nam" give "Nam:/amps/clean.nam". It is written
        // before the thread starts, since load() reads it there.
        pluginName = resourceSpec + file.getFullPathName();
        startThread();
    });
}

void LoadPluginCommand::run() { Finish (load()); }

juce::String LoadPluginCommand::load()
{
    auto* operations = interface->GetPatchOperations();
    // Checked before the node is touched, so without patch operations its old link stays as it
    // was.
    if (operations == nullptr)
        return "Plugin could not be loaded";
    // The graph never points at a slot that is being replaced.
    node->hostId = 0;
    juce::String message;
    operations->LoadPluginIntoHost (message, slot, pluginName.toStdString(), LoadData(), true);
    auto* player = interface->GetPlayerServices();
    auto* record = player != nullptr ? player->GetPluginSlot (slot) : nullptr;
    // The slot is looked up again because the load may have given it a new instance id; with no
    // record or an empty slot the node stays unlinked at 0.
    node->hostId = record != nullptr ? record->instanceId.load() : 0;
    return message;
}

//==============================================================================
MovePluginCommand::MovePluginCommand (int target, PatchGraphNode* chainNode) : targetHostId (target), node (chainNode) {}

juce::String MovePluginCommand::Invoke()
{
    interface->CloseAllPluginWindows();
    if (auto* player = interface->GetPlayerOperations())
        player->MovePlugin (targetHostId, node);
    return {};
}

juce::String CloseAllExternalVSTWindowsCommand::Invoke()
{
    interface->CloseAllPluginWindows();
    return {};
}

ShowExternalPluginWindowCommand::ShowExternalPluginWindowCommand (int hostSlot) : host (hostSlot) {}

juce::String ShowExternalPluginWindowCommand::Invoke()
{
    interface->GetModuleAPI().SetPluginWindowShown (true);
    if (auto* player = interface->GetPlayerOperations())
        player->ShowPluginWindow (host);
    return {};
}

//==============================================================================
BrowseResourceCommand::BrowseResourceCommand (int hostSlot, std::string wildcards)
    : ThreadedCommand ("browseresource"), host (hostSlot), patterns (std::move (wildcards))
{
}

BrowseResourceCommand::~BrowseResourceCommand() { Cancel(); }

juce::String BrowseResourceCommand::Invoke()
{
    const ChooserRequest request { "Select a file", homeFolder(), ToJuceString (patterns), openOneFile };
    LaunchFileChooser (chooser, request, [this] (const juce::File& file) {
        if (file == juce::File())
        {
            Finish ({});
            return;
        }
        // Kept in a member because the callback's reference ends with the callback, while run()
        // reads the file later on another thread.
        chosenFile = file;
        startThread();
    });
    return {};
}

void BrowseResourceCommand::run()
{
    auto* player = interface->GetPlayerOperations();
    // LoadResource runs on this command's thread, so a slow file does not hold up the message
    // thread; the text it returns becomes the command's message.
    const std::string message = player != nullptr ? player->LoadResource (host, chosenFile.getFullPathName().toStdString())
                                                  : "Loading resource to noone";
    Finish (ToJuceString (message));
}
} // namespace strumvex
