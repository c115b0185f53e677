/*
 * Gathers the ALSA and then the JACK device type into an owning list, leaving out those JUCE
 * returns as null.
 */
#include "engine/platform/DedicatedDeviceTypes.h"

namespace strumvex
{
DeviceTypeList CreateSystemDeviceTypes()
{
    DeviceTypeList types;
    for (auto* type : { juce::AudioIODeviceType::createAudioIODeviceType_ALSA(),
                        juce::AudioIODeviceType::createAudioIODeviceType_JACK() })
        if (type != nullptr)
            types.emplace_back (type);
    return types;
}
} // namespace strumvex
