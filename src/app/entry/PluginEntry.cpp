// The plug-in factory that JUCE's client wrappers call. The standalone program always gets a
// mono input; the plug-ins read the preferences to choose between mono and eight channels.
#include "app/Sv2AudioProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    const bool standalone = juce::PluginHostType::jucePlugInClientCurrentWrapperType
                            == juce::AudioProcessor::wrapperType_Standalone;
    return strumvex::createPluginFilter (standalone);
}
