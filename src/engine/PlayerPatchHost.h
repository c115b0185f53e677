#pragma once
// Patch loading and saving over the engine's player: the player's slots, records, graph, lock and
// tables as the patch loader needs them, and the one road by which anything enters a host slot
// (LoadPluginIntoHost: plug-in and module names and resource specs).
//
// Threads: command worker threads and the message thread, never the audio thread. Loads and saves
// hold the player's lock (the patch lock); creating an external plug-in waits for the message
// thread inside the processor factory, so a load must not run on a thread the message thread waits for.
#include "engine/ProcessorFactory.h"
#include "modules/framework/api/LoadData.h"
#include "modules/framework/api/ModuleAPIRecords.h"
#include "settings/PatchLoader.h"

#include <functional>
#include <memory>
#include <string>

namespace strumvex
{
class OstinelPlayer;
class PluginManager;

class PlayerPatchHost : public PatchHost
{
public:
    using LogFunction = std::function<void (const std::string& text, bool keep)>;

    // The record and the log belong to the interface; productName chooses the start patch of a
    // plug-in build whose instrument kind is 0 ("Arcvane", "Lowvane", else the guitar product).
    PlayerPatchHost (OstinelPlayer& player, CurrentPatchRecord& record, LogFunction log, std::string productName = "Strumvex");

    // The slot loader. text is a catalogue name, a built-in module name or a resource spec; the
    // empty text clears the slot. The message is empty on success. A built-in module this build lacks
    // gets a stand-in that keeps savedState (and the not-available message is still returned).
    // Names from patch files (origin patchText) may name files only inside the data folder or the
    // user's resource folders.
    std::string LoadPluginIntoHost (int slot, const std::string& text, const LoadData& data, bool reset,
                                    ResourceOrigin origin = ResourceOrigin::userChoice, const std::string* savedState = nullptr);
    // The player's manager of a slot; null outside 0..99.
    PluginManager* GetPluginManager (int slot);
    OstinelPlayer& GetPlayer() { return player; }

    // PatchSlots
    int32_t GetInstanceId (int slot) override;
    std::string GetLoadedName (int slot) override;
    bool HasProcessor (int slot) override;
    std::string GetProcessorName (int slot) override;
    bool SaveHost (int slot, ByteBuffer& text, FileTree* folder) override;
    std::string LoadIntoHost (int slot, const std::string& name, const PatchHostData& data, bool reset, LoadOrigin origin) override;
    std::string LoadHostState (int slot, const PatchHostData& data) override;

    // PatchHost
    juce::CriticalSection& GetPatchLock() override;
    void SetLoadingFlag (bool loading) override;
    void PublishModulations() override;
    int32_t GetDrawingBlockCounter() override;
    int32_t GetProcessingBlockCounter() override;
    void ClearSlot (int slot, bool reset) override;
    PatchGraphNode GetPatchGraph() override;
    void SetPatchGraph (const PatchGraphNode& graph) override;
    void SetParameter (int slot, int index, double value) override;
    void SetModulationValue (int slot, int parameter, float value) override;
    void LogMessage (const std::string& text, bool keep) override;
    void LogVerbose (const std::string& text) override;
    int GetInstrumentKind() override;
    std::string GetDefaultPatchName() override;
    std::string GetCurrentPatchName() override;
    void ResetCurrentPatch (const std::string& name) override;
    void SetCurrentPatchName (const std::string& name) override;
    void SetCurrentPatchKind (int state, bool builtIn) override;

private:
    std::shared_ptr<VSTHostProcessor> processorOf (int slot);

    OstinelPlayer& player;
    CurrentPatchRecord& record;
    LogFunction log;
    std::string productName;
};
} // namespace strumvex
