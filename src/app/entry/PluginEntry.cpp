// The plug-in factory that JUCE's client wrappers call.
#include "app/Sv2AudioProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new strumvex::Sv2AudioProcessor (1);
}
