#pragma once
// What the patch and plug-in commands and the processor's state chunk hand on to patch loading
// (PatchOperations) and to player 0 (PlayerOperations), beyond the module API's player services.
// The patch loader and the player implement these and are installed on the interface; until they
// are, the interface hands out null and the commands report that the work is not available.
//
// Threads: the loads run on the commands' own threads ("loadpatchthread", "clearpatchthread",
// "loadpluginthread", "browseresource"), saving on the message thread or a host's thread.
#include "modules/framework/api/LoadData.h"
#include "settings/PatchLoader.h"

#include <juce_core/juce_core.h>
#include <string>

namespace strumvex
{
class ByteBuffer;
struct PatchGraphNode;

class PatchOperations
{
public:
    virtual ~PatchOperations() = default;

    // A patch by name or path ("" gives a new empty patch); false with a message on failure. Only a
    // file the user picked may lie outside the patches folder.
    virtual bool LoadPatch (const std::string& name, juce::String& error, PatchNameSource source) = 0;
    // The patch archive a host stored in its project.
    virtual bool LoadDAWPatch (const ByteBuffer& chunk, juce::String& error) = 0;
    virtual bool SavePatchToFile (const juce::File& file) = 0;
    // Appends the running patch as one compressed archive.
    virtual bool SavePatchToBuffer (const std::string& nameOrPath, ByteBuffer& out) = 0;
    // Loads a plug-in, built-in module or resource spec ("Cabinet:/path") into a host slot.
    virtual void LoadPluginIntoHost (juce::String& message, int host, const std::string& nameOrSpec, const LoadData& data,
                                     bool reset) = 0;
};

class PlayerOperations
{
public:
    virtual ~PlayerOperations() = default;

    // Moves the plug-in that node stands for to another host id.
    virtual void MovePlugin (int targetHostId, PatchGraphNode* node) = 0;
    // Shows the editor window of the plug-in in a host slot.
    virtual void ShowPluginWindow (int host) = 0;
    // Hands a file to the processor of a host slot; its message, "Loading resource to noone" without one.
    virtual std::string LoadResource (int host, const std::string& path) = 0;
};
} // namespace strumvex
