/*
 * Passes command calls straight through to the patch service and the player and returns their
 * results and error texts unchanged. The calls for a plug-in window or a module file look up the
 * slot's manager each time and keep nothing between calls, so a slot without one does nothing or
 * yields a message.
 */
#include "app/PlayerCommandTargets.h"

#include "app/PatchService.h"
#include "engine/OstinelPlayer.h"
#include "engine/PluginManager.h"
#include "modules/framework/hosting/VSTHostProcessor.h"

namespace strumvex
{
PlayerCommandTargets::PlayerCommandTargets (PatchService& service, OstinelPlayer& playerZero)
    : patches (service), player (playerZero)
{
}

bool PlayerCommandTargets::LoadPatch (const std::string& name, juce::String& error, PatchNameSource source)
{
    return patches.LoadPatch (name, error, source);
}

bool PlayerCommandTargets::LoadDAWPatch (const ByteBuffer& chunk, juce::String& error) { return patches.LoadDAWPatch (chunk, error); }

bool PlayerCommandTargets::SavePatchToFile (const juce::File& file) { return patches.SavePatchToFile (file); }

bool PlayerCommandTargets::SavePatchToBuffer (const std::string& nameOrPath, ByteBuffer& out)
{
    return patches.SavePatchToBuffer (nameOrPath, out);
}

void PlayerCommandTargets::LoadPluginIntoHost (juce::String& message, int host, const std::string& nameOrSpec,
                                               const LoadData& data, bool reset)
{
    // No origin is passed, so the service's default, userChoice, applies to loads made through
    // here.
    patches.LoadPluginIntoHost (message, host, nameOrSpec, data, reset);
}

void PlayerCommandTargets::MovePlugin (int targetHostId, PatchGraphNode* node) { player.MovePlugin (targetHostId, node); }

void PlayerCommandTargets::ShowPluginWindow (int host)
{
    if (auto* manager = player.GetPluginManager (host))
        manager->ShowPluginWindow (0.0f, true, false);
}

std::string PlayerCommandTargets::LoadResource (int host, const std::string& path)
{
    auto* manager = player.GetPluginManager (host);
    // The counted reference keeps the processor alive while it reads the file.
    const auto processor = manager != nullptr ? manager->GetProcessor() : nullptr;
    // A missing manager and a manager without a processor end in the same message.
    if (processor == nullptr)
        return "Loading resource to noone";
    // path outlives the call, so the pointer stays valid while the module runs LoadResource.
    return processor->LoadResource (path.c_str());
}
} // namespace strumvex
