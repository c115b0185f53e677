/*
 * Builds the list of audio device types, either from the platform or from a replaceable factory
 * that is consulted anew on each request.
 */
#include "modules/framework/platform/DeviceTypeFactory.h"

namespace strumvex
{
namespace
{
DeviceTypeFactory& moduleFactory()
{
    // Constructed on first use, so it is ready even for a call made during static initialisation.
    static DeviceTypeFactory factory;
    return factory;
}
} // namespace

DeviceTypeList CreateSystemDeviceTypes()
{
    DeviceTypeList types;
    for (auto* type : { juce::AudioIODeviceType::createAudioIODeviceType_ALSA(),
                        juce::AudioIODeviceType::createAudioIODeviceType_JACK() })
        if (type != nullptr)
            types.emplace_back (type);
    return types;
}

void SetModuleDeviceTypes (DeviceTypeFactory factory)
{
    moduleFactory() = std::move (factory);
}

DeviceTypeList CreateModuleDeviceTypes()
{
    const auto& factory = moduleFactory();
    return factory ? factory() : CreateSystemDeviceTypes();
}
} // namespace strumvex
