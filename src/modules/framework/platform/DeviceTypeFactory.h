#pragma once
// Where audio devices of our own come from (the engine's dedicated input, the "Audio Device" module's
// second input): a list of JUCE device types, searched in order for the device the user named. The
// program uses the device types this platform offers (ALSA, then JACK on Linux); tests put device
// types of their own in its place.
#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>
#include <vector>

namespace strumvex
{
using DeviceTypeList = std::vector<std::unique_ptr<juce::AudioIODeviceType>>;
using DeviceTypeFactory = std::function<DeviceTypeList()>;

// The platform's own device types; empty when the build has none.
DeviceTypeList CreateSystemDeviceTypes();

// The device types the modules list and open: the platform's own until a factory is set (an empty
// factory restores them). Message thread.
void SetModuleDeviceTypes (DeviceTypeFactory factory);
DeviceTypeList CreateModuleDeviceTypes();
} // namespace strumvex
