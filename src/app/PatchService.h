#pragma once
// The interface's patch work over player 0: loading patches by name, step, file or host state,
// saving them to files and state chunks, the start-up modules and the slot loader that the plug-in
// commands use. It writes the interface's current patch record and logs through the interface.
//
// Threads: the load-patch, clear-patch and DAW-patch commands call the loaders on their worker
// threads; saving runs on the message thread or the host's thread; nothing here runs on the audio
// thread, which keeps running blocks through every load (fading out while the player's loading flag
// is up).
#include "engine/PlayerPatchHost.h"
#include "settings/PatchLoader.h"

#include <juce_core/juce_core.h>
#include <string>

namespace strumvex
{
class ByteBuffer;
class OstinelPlayer;
class PluginManager;
class StrumvexInterface;
struct LoadData;

class PatchService
{
public:
    // Both must outlive the service.
    PatchService (StrumvexInterface& owner, OstinelPlayer& player);

    // A patch by name, step ("+1", "-1", "3", "Recent"), file name or path ("" the default new patch,
    // a ".opatch" file is imported); only a file the user picked may lie outside the patches folder.
    // False (and the default new patch running) when it could not be loaded; error says why.
    bool LoadPatch (const std::string& name, juce::String& error, PatchNameSource source = PatchNameSource::named)
    {
        return loader.LoadPatch (name, error, source);
    }
    // The patch archive a host stored in its project.
    bool LoadDAWPatch (const ByteBuffer& chunk, juce::String& error) { return loader.LoadDAWPatch (chunk, error); }
    // Writes the running patch (extension ".patch"); false, with the reason logged, when it failed.
    bool SavePatchToFile (const juce::File& file, std::string* error = nullptr) { return loader.SavePatchToFile (file, error); }
    // Appends the running patch as one compressed archive (the state chunk).
    bool SavePatchToBuffer (const std::string& nameOrPath, ByteBuffer& out) { return loader.SavePatchToBuffer (nameOrPath, out); }
    // Once, from the audio processor's constructor: MIDI Control into host 32, Patch Settings into 34.
    void LoadSettingsAndMidiControl() { loader.LoadSettingsAndMidiControl(); }

    // The slot loader (plug-in names, module names and resource specs); message empty on success.
    // origin userChoice for what the user picked; patchText for anything read from a file.
    void LoadPluginIntoHost (juce::String& message, int host, const std::string& nameOrSpec, const LoadData& data, bool reset,
                             ResourceOrigin origin = ResourceOrigin::userChoice);
    // The player's manager of a host slot; null outside 0..99.
    PluginManager* GetPluginManager (int host) { return patchHost.GetPluginManager (host); }

    PatchLoader& GetLoader() { return loader; }

private:
    PlayerPatchHost patchHost;
    PatchLoader loader;
};
} // namespace strumvex
