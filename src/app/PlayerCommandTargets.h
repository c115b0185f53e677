#pragma once
// The command targets of a running interface: patch work goes to the patch service, player work
// (moving plug-ins, plug-in windows, files for modules) to player 0 and its plug-in managers.
// Threads: as CommandTargets.h says; MovePlugin and the windows on the message thread.
#include "app/CommandTargets.h"

namespace strumvex
{
class OstinelPlayer;
class PatchService;

class PlayerCommandTargets : public PatchOperations, public PlayerOperations
{
public:
    // Both must outlive the targets.
    PlayerCommandTargets (PatchService& patches, OstinelPlayer& player);

    bool LoadPatch (const std::string& name, juce::String& error, PatchNameSource source) override;
    bool LoadDAWPatch (const ByteBuffer& chunk, juce::String& error) override;
    bool SavePatchToFile (const juce::File& file) override;
    bool SavePatchToBuffer (const std::string& nameOrPath, ByteBuffer& out) override;
    void LoadPluginIntoHost (juce::String& message, int host, const std::string& nameOrSpec, const LoadData& data,
                             bool reset) override;

    void MovePlugin (int targetHostId, PatchGraphNode* node) override;
    void ShowPluginWindow (int host) override;
    // The module receives the path as a NUL-terminated UTF-8 text.
    std::string LoadResource (int host, const std::string& path) override;

private:
    PatchService& patches;
    OstinelPlayer& player;
};
} // namespace strumvex
