#pragma once
// Turns a slot's plug-in description into a host processor: a built-in module, a file-based
// instrument or effect, a user code module, a skin or an external plug-in, chosen by the
// description's identifier (fileOrIdentifier) and format (pluginFormatName).
//
// Threads: runs on the patch and plug-in loading threads or on the message thread. External plug-in
// instances are created on the message thread (the calling thread waits for it); everything else is
// built on the calling thread. The caller must hold no lock the message thread needs.
#include "modules/framework/api/LoadData.h"
#include "modules/framework/modulation/PluginHostID.h"
#include "modules/framework/hosting/VSTHostProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>

namespace strumvex
{
class ModuleAPI;
class OstinelEngine;

// Where a resource path in a description came from. Paths out of patch text may only name files
// inside the data folder or a resource folder the user chose; a file the user picked may lie anywhere.
enum class ResourceOrigin
{
    patchText,
    userChoice
};

// The new processor, owned by the caller, or null. error is read on entry (a text already set stops
// everything but the built-in names) and receives the reason of a failure; some failures leave it
// empty and the caller words its own message.
std::unique_ptr<VSTHostProcessor> CreateVST (ModuleAPI& api, OstinelEngine& engine, const juce::PluginDescription& description,
                                             const LoadData& loadData, PluginHostID host, juce::String& error,
                                             ResourceOrigin origin = ResourceOrigin::patchText);

// A new, prepared external instance (engine rate or 48000, 128-sample blocks), or null with error set.
// Message thread, but for the retry of formats that cannot be created while the message thread waits.
std::unique_ptr<juce::AudioPluginInstance> CreateExternalInstance (OstinelEngine& engine,
                                                                   const juce::PluginDescription& description,
                                                                   juce::String& error);

// Whether a resource path (absolute, or relative to the data folder) may be opened for a slot: always
// for a user's choice; from patch text only inside the data folder or the resource folder that the
// preference resourceFolderPreference names, and never through a ".." segment.
bool IsAllowedResourcePath (ModuleAPI& api, const std::string& path, const std::string& resourceFolderPreference,
                            ResourceOrigin origin);
} // namespace strumvex
