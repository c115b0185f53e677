#pragma once
// The name under which a plug-in of the engine's lists is shown and looked up everywhere: module
// lists, searches by name, host processors and the plug-in selector.
#include "modules/framework/api/ModuleAPIRecords.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace strumvex
{
// "VST", "VST3", "AudioUnit": the name. "SFZ": the name and " (SFZ)". "Built-in" with an identifier
// of only digits and '_': the name and the identifier in parentheses. Anything else: the name.
juce::String GetPluginDisplayName (const juce::PluginDescription& description);

PluginListEntry MakePluginListEntry (const juce::PluginDescription& description);
} // namespace strumvex
