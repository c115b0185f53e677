/*
 * Lets patch loading work on the player's slots: a slot's text becomes a plug-in description, the
 * slot's manager loads it, and the slot record is filled to match. LoadIntoHost packs the patch
 * data for LoadPluginIntoHost, which does the whole load, while LoadHostState restores state into
 * what a slot already holds. Modulation edits change the render table and reach the audio thread
 * through PublishModulations. The patch graph is copied in and out under the player lock.
 */
#include "engine/PlayerPatchHost.h"

#include "engine/OstinelEngine.h"
#include "engine/OstinelPlayer.h"
#include "engine/PluginManager.h"
#include "modules/framework/hosting/BuiltInProcessors.h"
#include "modules/framework/api/MotherModuleAPI.h"
#include "modules/framework/hosting/UnavailableModuleProcessor.h"
#include "settings/ResourceSpec.h"
#include "settings/TextConversion.h"

#include <atomic>

namespace strumvex
{
namespace
{
// Every successful load takes the next instance id (its low 32 bits).
std::atomic<int64_t> nextInstanceId { 3333 };

bool startsWith (const std::string& text, const char* prefix)
{
    return text.rfind (prefix, 0) == 0;
}

// The preference naming the user's folder for the files of a form, for the path checks.
const char* resourceFolderOf (ResourceForm form)
{
    switch (form)
    {
        case ResourceForm::sampleBank: return "samplebanks";
        case ResourceForm::backingTrack: return "backingtracks";
        case ResourceForm::reverb: return "reverbs";
        case ResourceForm::cabinet: return "cabinets";
        case ResourceForm::tuning: return "tunings";
        default: return "";
    }
}

// Whether a description names an external plug-in: one from the plug-in lists, or an identifier that
// no built-in module and no file-based resource answers to.
bool isExternalPlugin (const juce::PluginDescription& description)
{
    const auto& format = description.pluginFormatName;
    if (format == "VST3" || format == "VST" || format == "AudioUnit")
        return true;
    const auto& id = description.fileOrIdentifier;
    // The identifier decides only when the format name is empty. The .caf and .sfz tests ignore
    // case and match anywhere in it, so Kit.SFZ counts as a file.
    if (format.isNotEmpty() || id.isEmpty() || id.startsWith ("Nam:") || id.containsIgnoreCase (".caf")
        || id.containsIgnoreCase (".sfz"))
        return false;
    const auto idText = id.toStdString();
    return FindBuiltInRow (GetBuiltInRows(), idText) == nullptr && FindBuiltInRow (GetLateBuiltInRows(), idText) == nullptr;
}

// Turns PatchHostData into LoadData for one call. load.state points at the sibling member bytes,
// so the object must outlive the load and must not be copied: the copy's pointer would still lead
// to the first object.
struct HostLoadData
{
    explicit HostLoadData (const PatchHostData& data)
    {
        load.settings = data.settings;
        load.resources = data.resources;
        load.defaultPatch = data.defaultPatch ? 1 : 0;
        if (data.stateBegin != nullptr)
        {
            bytes.begin = data.stateBegin;
            bytes.end = data.stateEnd;
            load.state = &bytes;
        }
    }
    LoadData::Bytes bytes;
    LoadData load;
};
} // namespace

PlayerPatchHost::PlayerPatchHost (OstinelPlayer& p, CurrentPatchRecord& r, LogFunction l, std::string product)
    : player (p), record (r), log (std::move (l)), productName (std::move (product))
{
}

PluginManager* PlayerPatchHost::GetPluginManager (int slot)
{
    return player.GetPluginManager (slot);
}

// The counted reference keeps the processor alive for the caller even if the slot is given another
// one meanwhile. Null for an empty slot or a number outside 0 to 99.
std::shared_ptr<VSTHostProcessor> PlayerPatchHost::processorOf (int slot)
{
    auto* manager = player.GetPluginManager (slot);
    return manager != nullptr ? manager->GetProcessor() : nullptr;
}

std::string PlayerPatchHost::LoadPluginIntoHost (int slot, const std::string& text, const LoadData& data, bool reset,
                                                 ResourceOrigin origin, const std::string* savedState)
{
    if (slot < 0 || slot >= OstinelPlayer::numHosts)
        return "No host";
    // This name returns before anything is touched, so the slot keeps its processor and record.
    if (text == "MPE Guitar")
        return {};

    auto& slotRecord = player.GetSlotRecord (slot);
    slotRecord.Reset();

    const auto spec = ParseResourceSpec (text);
    // An empty text empties the slot even without reset, but then its modulations stay. Any other
    // text without reset leaves the old processor in place until the load below.
    if (reset || spec.form == ResourceForm::empty)
        player.ClearSlot (slot, reset);
    if (spec.form == ResourceForm::empty)
        return {};

    auto* engine = player.GetEngine();
    auto& api = player.GetModuleAPI();
    juce::PluginDescription description;
    const auto file = ToJuceString (spec.file);
    bool catalogue = false, inMods = false, inInstr = false, inFx = false, inMidi = false;
    bool describedBySpec = true;

    // The first match wins. Sample banks and stereo forms skip the lists; the others ask list 4,
    // then list 2, and a hit counts only with the format Mod or Skin. The description is emptied
    // in between, as a hit of another format may have filled it.
    if (spec.form == ResourceForm::sampleBank || spec.form == ResourceForm::stereo)
    {
        slotRecord.loading.store (1);
    }
    else if (engine != nullptr && engine->FindPlugin (4, file, description) && description.pluginFormatName == "Mod")
    {
        describedBySpec = false;
    }
    else if (engine != nullptr && (description = {}, engine->FindPlugin (2, file, description))
             && description.pluginFormatName == "Skin")
    {
        describedBySpec = false;
    }
    else if (spec.form == ResourceForm::catalogue)
    {
        description = {};
        describedBySpec = false;
        catalogue = true;
        if (text != "Tessaline" && engine != nullptr)
        {
            const auto name = ToJuceString (text);
            inMods = engine->FindPlugin (4, name, description);
            if (! inMods)
                inInstr = engine->FindPlugin (1, name, description);
            // A hit in list 1 alone ends the search. After a hit in list 4, list 2 is still asked,
            // so inMods and inFx can both be true: kind is then addOnModule, while audio can still
            // become 1.
            if (inMods || ! inInstr)
            {
                inFx = engine->FindPlugin (2, name, description);
                if (! inMods && ! inFx)
                    inMidi = engine->FindPlugin (0, name, description);
            }
        }
        if (! (inMods || inInstr || inFx || inMidi))
        {
            // Not in the lists: the text itself names the module or the plug-in file.
            if (LooksLikePath (text) && ! IsAllowedResourcePath (api, text, {}, origin))
                return RefusedPathMessage (text);
            description.fileOrIdentifier = ToJuceString (text);
        }
        // Raised only after the path check, whose early return would otherwise leave the slot
        // marked as loading.
        slotRecord.loading.store (1);
    }
    if (spec.form == ResourceForm::numbered && describedBySpec)
        slotRecord.loading.store (1);

    if (describedBySpec)
    {
        if (! spec.failure.empty())
        {
            // The sample bank, stereo and numbered forms have raised the flag, so an early return
            // must lower it.
            slotRecord.loading.store (0);
            return spec.failure;
        }
        if (! spec.path.empty() && spec.form != ResourceForm::script
            && ! IsAllowedResourcePath (api, spec.path, resourceFolderOf (spec.form), origin))
        {
            slotRecord.loading.store (0);
            return RefusedPathMessage (spec.path);
        }
        description = {};
        description.name = ToJuceString (spec.name);
        description.pluginFormatName = ToJuceString (spec.formatName);
        description.fileOrIdentifier = ToJuceString (spec.fileOrIdentifier);
        description.isInstrument = spec.isInstrument;
    }

    // The caller's data is const, so the spec's own settings go into a copy. They belong to spec,
    // which must stay alive until the load is done.
    LoadData loadData = data;
    if (describedBySpec && spec.settings != nullptr)
        loadData.settings = spec.settings.get();

    auto& manager = *player.GetPluginManager (slot); // the slot is in range here
    std::string message;
    if (engine == nullptr)
        message = "No engine";
    else
        message = manager.LoadPlugin (api, *engine, description, loadData, slot, origin).toStdString();
    if (! message.empty())
    {
        slotRecord.loading.store (0);
        // A built-in module of another version, or a patch's plug-in that this machine lacks or cannot
        // load: a stand-in keeps the patch's entry (and the plug-in's state file) for the next save.
        // The load still fails with its message.
        const bool notAvailable = message == NotAvailableText (description.fileOrIdentifier.toStdString());
        const bool missingPlugin = engine != nullptr && origin == ResourceOrigin::patchText && savedState != nullptr
                                   && isExternalPlugin (description);
        if (! notAvailable && ! missingPlugin)
            return message;
        auto standIn = std::make_shared<UnavailableModuleProcessor> (text, savedState != nullptr ? *savedState : std::string());
        if (missingPlugin)
            standIn->KeepStateFile (slot, loadData.settings, loadData.resources);
        manager.SetProcessor (std::move (standIn));
    }

    if (catalogue && message.empty())
    {
        // clang-format off
        slotRecord.kind = inMods ? PluginSlotRecord::addOnModule
                          // clang-format on
                          : inInstr ? PluginSlotRecord::instrument
                          : inFx    ? PluginSlotRecord::audioEffect
                                    : PluginSlotRecord::other;
        if (text == "MIDI Output")
            slotRecord.kind = PluginSlotRecord::instrument;
        const auto format = description.pluginFormatName;
        slotRecord.external = (format == "AudioUnit" || format == "VST" || format == "VST3") ? 1 : 0;
        // Only a hit in list 1 or 2 can count as audio, less the names given here: Mixer found in
        // list 2 gets 0.
        slotRecord.audio = ((inInstr || inFx) && text != "MIDI Output" && text != "Mixer" && text != "Reverb"
                            && ! startsWith (text, "MDA ") && ! startsWith (text, "JX10") && ! startsWith (text, "DX10"))
                               ? 1
                               : 0;
    }
    if (describedBySpec)
        slotRecord.loadedName = spec.recordName;

    auto processor = manager.GetProcessor();
    if (processor == nullptr)
    {
        slotRecord.Reset();
        return message;
    }
    // The first load gets 3333, the next 3334. Reloading a slot takes a new number, so an id kept
    // from before no longer matches its record.
    slotRecord.instanceId.exchange ((int32_t) (nextInstanceId.fetch_add (1) & 0xffffffff));
    slotRecord.hostNumber.exchange (slot);
    const auto look = processor->GetApperance (slot, 4);
    slotRecord.appearance.width = look.width;
    slotRecord.appearance.value = look.value;
    slotRecord.appearance.colour = look.colour;
    slotRecord.appearance.mode = look.mode;
    if (slotRecord.loadedName.empty())
        slotRecord.loadedName = processor->GetName();
    slotRecord.loading.store (0);
    if (text == "Test Synth" || text == "MIDI Output" || startsWith (text, "JX10") || startsWith (text, "DX10")
        || startsWith (text, "MDA E-Piano") || startsWith (text, "MDA Piano"))
        slotRecord.kind = PluginSlotRecord::instrument;
    return message;
}

int32_t PlayerPatchHost::GetInstanceId (int slot)
{
    return slot >= 0 && slot < OstinelPlayer::numHosts ? player.GetSlotRecord (slot).instanceId.load() : 0;
}

std::string PlayerPatchHost::GetLoadedName (int slot)
{
    return slot >= 0 && slot < OstinelPlayer::numHosts ? player.GetSlotRecord (slot).loadedName : std::string();
}

bool PlayerPatchHost::HasProcessor (int slot)
{
    return slot >= 0 && slot < OstinelPlayer::numHosts && processorOf (slot) != nullptr;
}

std::string PlayerPatchHost::GetProcessorName (int slot)
{
    auto processor = processorOf (slot);
    return processor != nullptr ? processor->GetName() : std::string ("None");
}

bool PlayerPatchHost::SaveHost (int slot, ByteBuffer& text, FileTree* folder)
{
    return player.SaveHostSettings (slot, text, folder);
}

std::string PlayerPatchHost::LoadIntoHost (int slot, const std::string& name, const PatchHostData& data, bool reset,
                                           LoadOrigin origin)
{
    // The state pointer inside load leads into this local object, which lives until the call
    // returns.
    const HostLoadData load (data);
    return LoadPluginIntoHost (slot, name, load.load, reset,
                               origin == LoadOrigin::patch ? ResourceOrigin::patchText : ResourceOrigin::userChoice,
                               data.savedState);
}

std::string PlayerPatchHost::LoadHostState (int slot, const PatchHostData& data)
{
    auto processor = processorOf (slot);
    if (auto* standIn = dynamic_cast<UnavailableModuleProcessor*> (processor.get()))
    {
        standIn->SetSavedState (data.savedState != nullptr ? *data.savedState : std::string());
        return {};
    }
    auto* manager = player.GetPluginManager (slot);
    if (manager == nullptr)
        return "No host";
    const HostLoadData load (data);
    return manager->LoadPluginState (load.load).toStdString();
}

juce::CriticalSection& PlayerPatchHost::GetPatchLock() { return player.GetLock(); }
void PlayerPatchHost::SetLoadingFlag (bool loading) { player.SetLoading (loading); }
void PlayerPatchHost::PublishModulations() { player.PublishModulations(); }
int32_t PlayerPatchHost::GetDrawingBlockCounter() { return player.GetBlockCounter(); }
int32_t PlayerPatchHost::GetProcessingBlockCounter() { return player.GetTakenOverBlock(); }
void PlayerPatchHost::ClearSlot (int slot, bool reset) { player.ClearSlot (slot, reset); }

PatchGraphNode PlayerPatchHost::GetPatchGraph()
{
    // The copy is complete before the lock is released. To read, edit and set the graph as one
    // step, hold GetPatchLock around both calls; the lock is re-entrant, so the inner locks do not
    // block.
    const juce::ScopedLock lock (player.GetLock());
    return player.GetPatchGraphRoot();
}

void PlayerPatchHost::SetPatchGraph (const PatchGraphNode& graph)
{
    const juce::ScopedLock lock (player.GetLock());
    player.GetPatchGraphRoot() = graph;
}

void PlayerPatchHost::SetParameter (int slot, int index, double value)
{
    if (auto processor = processorOf (slot))
        processor->SetParameter (index, value);
}

void PlayerPatchHost::SetModulationValue (int slot, int parameter, float value)
{
    // Changes a copy, so that the store goes through SetModulation and its cycle check. The row is
    // read before that check, so slot and parameter must already be in range.
    auto desc = player.GetRenderModulations (slot)[parameter];
    desc.SetValue (value);
    player.SetModulation (slot, parameter, desc);
}

void PlayerPatchHost::LogMessage (const std::string& text, bool keep)
{
    if (log)
        log (text, keep);
}

void PlayerPatchHost::LogVerbose (const std::string& text)
{
    // The module API's log ring takes it only in verbose mode.
    player.GetModuleAPI().Log (text, false);
}

int PlayerPatchHost::GetInstrumentKind() { return player.GetModuleAPI().GetInstrumentKind(); }

std::string PlayerPatchHost::GetDefaultPatchName()
{
    return MotherModuleAPI::DefaultPatchName (GetInstrumentKind(), productName);
}

std::string PlayerPatchHost::GetCurrentPatchName() { return record.name; }

// Takes a new serial number even when the name is unchanged; SetCurrentPatchName changes the name
// alone and keeps the number.
void PlayerPatchHost::ResetCurrentPatch (const std::string& name)
{
    record.name = name;
    record.serialNumber = NextPatchSerialNumber();
    record.state = CurrentPatchRecord::newOrFilePatch;
    record.builtIn = false;
}

void PlayerPatchHost::SetCurrentPatchName (const std::string& name) { record.name = name; }

void PlayerPatchHost::SetCurrentPatchKind (int state, bool builtIn)
{
    record.state = state;
    record.builtIn = builtIn;
}
} // namespace strumvex
