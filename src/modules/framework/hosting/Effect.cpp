/*
 * Describes a built-in effect in the same JUCE structure that loaded plug-ins use.
 */
#include "modules/framework/hosting/Effect.h"

#include "settings/TextConversion.h"

namespace strumvex
{
Effect::Effect (juce::String effectName, juce::String effectDescription)
    : name (std::move (effectName)), description (std::move (effectDescription))
{
}

void Effect::GetPluginDescription (juce::PluginDescription& out)
{
    out.name = ToJuceString (GetName());
    out.descriptiveName = description;
    out.pluginFormatName = "Built-in";
    out.category = "Effects";
    out.manufacturerName = "Velmora";
    out.version = "1.0";
    // The identifier is the stored name itself, while the shown name comes from the virtual
    // GetName, so an override changes the display but not the identity.
    out.fileOrIdentifier = name;
    // Months count from 0: 1 February 2015, 01:01 local time.
    out.lastFileModTime = juce::Time (2015, 1, 1, 1, 1, 0, 0, true);
    out.isInstrument = false;
    out.numInputChannels = 2;
    out.numOutputChannels = 2;
    out.hasSharedContainer = false;
}
} // namespace strumvex
