/*
 * Builds the patch host around the interface's current patch record and log, sets the loader on
 * top of it and converts slot-load messages to JUCE text.
 */
#include "app/PatchService.h"

#include "app/StrumvexInterface.h"
#include "engine/OstinelPlayer.h"
#include "settings/AppDataFolder.h"
#include "settings/TextConversion.h"

namespace strumvex
{
// patchHost must stay declared before loader: members are built in declaration order, and loader
// is built from it.
PatchService::PatchService (StrumvexInterface& owner, OstinelPlayer& player)
    : patchHost (
        player, owner.currentPatch,
        [&owner] (const std::string& text, bool keep) { owner.LogMessage (ToJuceString (text), keep); },
        GetProductNameForFolders()),
      loader (patchHost)
{
}

void PatchService::LoadPluginIntoHost (juce::String& message, int host, const std::string& nameOrSpec, const LoadData& data,
                                       bool reset, ResourceOrigin origin)
{
    message = ToJuceString (patchHost.LoadPluginIntoHost (host, nameOrSpec, data, reset, origin));
}
} // namespace strumvex
