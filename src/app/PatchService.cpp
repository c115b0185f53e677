#include "app/PatchService.h"

#include "app/StrumvexInterface.h"
#include "engine/OstinelPlayer.h"
#include "settings/AppDataFolder.h"

namespace strumvex
{
PatchService::PatchService (StrumvexInterface& owner, OstinelPlayer& player)
    : patchHost (
          player, owner.currentPatch,
          [&owner] (const std::string& text, bool keep) { owner.LogMessage (juce::String::fromUTF8 (text.c_str()), keep); },
          GetProductNameForFolders()),
      loader (patchHost)
{
}

void PatchService::LoadPluginIntoHost (juce::String& message, int host, const std::string& nameOrSpec, const LoadData& data,
                                       bool reset, ResourceOrigin origin)
{
    message = juce::String::fromUTF8 (patchHost.LoadPluginIntoHost (host, nameOrSpec, data, reset, origin).c_str());
}
} // namespace strumvex
