/*
 * Implements PatchHost on plain arrays and maps, so that loading and saving can be checked without
 * audio or real modules. A successful load replaces a whole Slot and gives it a new instance id;
 * the graph refers to hosts by those ids, and GraphBySlot turns them back into slot numbers for
 * comparison. SaveHost writes the kept state back. Tests read and change the public members
 * directly, for example to make a load fail or to set plug-in data.
 */
#pragma once
// A player of 100 slots held in memory for the patch tests: every load installs a processor that
// keeps the name it was loaded under and its saved state, and writes and reads a "plugin N.bin"
// file for names that stand for hosted plug-ins (ending in ".vst3"). Instance ids count from 3333.
#include "settings/ByteBuffer.h"
#include "settings/FileTree.h"
#include "settings/PatchLoader.h"
#include "settings/TextTreeNode.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace strumvex::test
{
class PatchTestHost : public PatchHost
{
public:
    // A default Slot is an empty one, with id 0, and ClearSlot relies on that.
    struct Slot
    {
        bool filled = false;
        int32_t id = 0;
        std::string name;       // the processor's name
        std::string loadedName; // the record's name
        std::string state;      // saved state, written back as read
        std::string pluginData; // the hosted plug-in's own file
        std::vector<uint8_t> legacyState;
        std::map<int, double> parameters;
        bool defaultPatch = false;
    };

    Slot slots[PatchSlot::count];
    PatchGraphNode graph;
    // Lies outside Slot, so clearing a slot without reset leaves its modulations in place.
    std::map<std::pair<int, int>, float> modulations;
    std::set<std::string> unknownNames; // loads of these fail
    std::vector<std::string> log, loads;
    int instrumentKind = 0;
    std::string defaultPatchName = "STRUMVEX MINI";
    std::string currentName;
    int currentState = 2, serial = 0;
    bool currentBuiltIn = false;
    bool loadingFlag = false;
    int loadingFlagRaised = 0;
    int32_t nextId = 3333;
    // Handed out by GetPatchLock; the methods here do not take it themselves.
    juce::CriticalSection lock;

    int32_t GetInstanceId (int slot) override { return inRange (slot) ? slots[slot].id : 0; }
    std::string GetLoadedName (int slot) override { return inRange (slot) ? slots[slot].loadedName : std::string(); }
    bool HasProcessor (int slot) override { return inRange (slot) && slots[slot].filled; }
    std::string GetProcessorName (int slot) override { return slots[slot].name; }
    bool SaveHost (int slot, ByteBuffer& text, FileTree* folder) override
    {
        const auto& s = slots[slot];
        // The plug-in file is written only when there is data and a folder to hold it; the state
        // text is written either way.
        if (! s.pluginData.empty() && folder != nullptr)
            folder->WriteFile ("plugin " + std::to_string (slot) + ".bin", s.pluginData.data(), s.pluginData.size());
        return WriteSavedState (text, s.state);
    }

    std::string LoadIntoHost (int slot, const std::string& name, const PatchHostData& data, bool reset, LoadOrigin) override
    {
        loads.push_back (std::to_string (slot) + " " + name);
        if (slot < 0 || slot >= PatchSlot::count)
            return "No host";
        // Clearing comes before the name check, so a failed load with reset leaves the slot empty,
        // and one without reset leaves the earlier host.
        if (reset)
            ClearSlot (slot, true);
        if (unknownNames.count (name) != 0)
            return "The " + name + " module isn't available in this version.";
        Slot s;
        s.filled = true;
        // Each successful load takes a fresh id: loading one slot twice gives 3333, then 3334, and
        // a graph that still holds 3333 then shows -1.
        s.id = nextId++;
        s.name = s.loadedName = name;
        // The state is copied, since data only points at a string the caller holds.
        if (data.savedState != nullptr)
            s.state = *data.savedState;
        if (data.stateBegin != nullptr)
            s.legacyState.assign (data.stateBegin, data.stateEnd);
        s.defaultPatch = data.defaultPatch;
        // The size is tested first because size() - 5 would wrap on a shorter name and make substr
        // throw. A bare ".vst3" of five characters does not count as a plug-in.
        if (name.size() > 5 && name.substr (name.size() - 5) == ".vst3" && data.resources != nullptr)
        {
            ByteBuffer bytes;
            data.resources->ReadFile ("plugin " + std::to_string (slot) + ".bin", bytes);
            s.pluginData = bytes.ToStdString();
        }
        slots[slot] = s;
        return {};
    }
    // Changes only the state: id, name and graph place stay as they are. Data without a saved
    // state empties it.
    std::string LoadHostState (int slot, const PatchHostData& data) override
    {
        if (! slots[slot].filled)
            return "No plugin for loading state";
        slots[slot].state = data.savedState != nullptr ? *data.savedState : std::string();
        return {};
    }

    juce::CriticalSection& GetPatchLock() override { return lock; }
    void SetLoadingFlag (bool loading) override
    {
        loadingFlag = loading;
        loadingFlagRaised += loading ? 1 : 0;
    }
    void PublishModulations() override {}
    // This counter and the next stand still, as nothing is drawn or processed here.
    int32_t GetDrawingBlockCounter() override { return 0; }
    int32_t GetProcessingBlockCounter() override { return 2; }
    void ClearSlot (int slot, bool reset) override
    {
        slots[slot] = Slot();
        if (reset)
            for (int p = 0; p < 100; ++p)
                modulations.erase ({ slot, p });
    }
    PatchGraphNode GetPatchGraph() override { return graph; }
    void SetPatchGraph (const PatchGraphNode& g) override { graph = g; }
    void SetParameter (int slot, int index, double value) override { slots[slot].parameters[index] = value; }
    void SetModulationValue (int slot, int parameter, float value) override { modulations[{ slot, parameter }] = value; }
    void LogMessage (const std::string& text, bool) override { log.push_back (text); }
    void LogVerbose (const std::string& text) override { log.push_back (text); }
    int GetInstrumentKind() override { return instrumentKind; }
    std::string GetDefaultPatchName() override { return defaultPatchName; }
    std::string GetCurrentPatchName() override { return currentName; }
    void ResetCurrentPatch (const std::string& name) override
    {
        currentName = name;
        ++serial;
        currentState = 2;
        currentBuiltIn = false;
    }
    void SetCurrentPatchName (const std::string& name) override { currentName = name; }
    void SetCurrentPatchKind (int state, bool builtIn) override
    {
        currentState = state;
        currentBuiltIn = builtIn;
    }

    // A pair that was not set reads as 0 and is added to the map by the lookup, so this cannot be
    // const.
    float modulation (int slot, int parameter) { return modulations[{ slot, parameter }]; }

    // The graph with slot numbers instead of instance ids (-1 for an id no slot holds, 0 for 0).
    std::string GraphBySlot() const { return describe (graph); }

private:
    static bool inRange (int slot) { return slot >= 0 && slot < PatchSlot::count; }
    // Empty slots have id 0, so asking for 0 would find the first of them; describe handles 0
    // before it calls this.
    int slotOfId (int32_t id) const
    {
        for (int s = 0; s < PatchSlot::count; ++s)
            if (slots[s].id == id)
                return s;
        return -1;
    }
    std::string describe (const PatchGraphNode& node) const
    {
        std::string out;
        for (size_t i = 0; i < node.children.size(); ++i)
        {
            const auto& child = node.children[i];
            if (i > 0)
                out += ", ";
            // A node with children is shown by them alone and its own id is left out. With slot 5
            // holding 3333, children 3333 and 0 give "[5, -]".
            if (! child.children.empty())
                out += "[" + describe (child) + "]";
            else
                out += child.hostId == 0 ? std::string ("-") : std::to_string (slotOfId (child.hostId));
        }
        return out;
    }
};
} // namespace strumvex::test
