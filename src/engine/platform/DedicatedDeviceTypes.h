#pragma once
// Where the dedicated input device comes from: a list of JUCE device types, searched in order for the
// device the user named. The program uses the device types this platform offers (ALSA, then JACK on
// Linux); tests put a device type of their own in its place.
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
} // namespace strumvex
