#pragma once
// The audio device system of the standalone program over the standalone holder's AudioDeviceManager.
// Queries answer 0, false, empty texts or empty sets when no device is open; every change goes through
// AudioDeviceManager::setAudioDeviceSetup (the devices count as chosen by the user) and returns its
// error text. Message thread only: the manager stops and restarts the audio callback itself.
#include "engine/AudioSystemManager.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace strumvex
{
class JuceAudioSystem : public AudioSystemManager
{
public:
    // Keeps the manager and the device type current at this moment (not refreshed later). Logs to
    // logger when given, else to JUCE's current logger.
    JuceAudioSystem (juce::AudioDeviceManager& manager, juce::Logger* logger);
    ~JuceAudioSystem() override;

    void Restart() override;
    juce::String GetDeviceTypeName() override;
    void GetDeviceNames (bool inputs, juce::StringArray& out) override;
    void ScanForDevices() override;
    juce::String GetCurrentDeviceName (bool input) override;
    juce::BigInteger GetActiveInputChannels() override;
    juce::BigInteger GetActiveOutputChannels() override;
    juce::StringArray GetInputChannelNames() override;
    juce::StringArray GetOutputChannelNames() override;
    int GetSampleRate() override;
    int GetBufferSize() override;
    juce::String SetDevices (const juce::String& inputName, const juce::String& outputName) override;
    juce::String UseInputChannel (int channel) override;
    juce::String UseOutputPair (int channel) override;
    juce::String SetRateAndBlockSize (int rate, int blockSize) override;
    juce::String SetBlockSize (int blockSize) override;
    // Rates below 40001 ask for 48000; when the manager refuses the setup it is tried once more at 48000.
    juce::String SetupDevice (const juce::String& inputName, juce::uint32 inputBits, const juce::String& outputName,
                              juce::uint32 outputBits, int rate, int blockSize) override;
    bool HasControlPanel() override;
    // Shows the driver's own panel while the program's windows take no input.
    juce::String ShowControlPanel() override;

private:
    juce::AudioDeviceManager::AudioDeviceSetup currentSetup() const;
    juce::String apply (const juce::AudioDeviceManager::AudioDeviceSetup& setup);

    juce::AudioDeviceManager& manager;
    juce::Logger* logger;
    juce::AudioIODeviceType* type;
};
} // namespace strumvex
