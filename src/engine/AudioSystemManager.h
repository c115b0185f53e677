#pragma once
// How the audio devices screen reads and changes the standalone program's audio device. Every setter
// returns the device manager's error text, empty on success. Message thread only.
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace strumvex
{
class AudioSystemManager
{
public:
    virtual ~AudioSystemManager() = default;
    virtual void Restart() = 0;
    virtual juce::String GetDeviceTypeName() = 0;
    virtual void GetDeviceNames (bool inputs, juce::StringArray& out) = 0;
    virtual juce::String GetCurrentDeviceName (bool input) = 0;
    virtual juce::BigInteger GetActiveInputChannels() = 0;
    virtual juce::BigInteger GetActiveOutputChannels() = 0;
    virtual juce::StringArray GetInputChannelNames() = 0;
    virtual juce::StringArray GetOutputChannelNames() = 0;
    virtual int GetSampleRate() = 0;
    virtual int GetBufferSize() = 0;
    virtual juce::String SetDevices (const juce::String& inputName, const juce::String& outputName) = 0;
    virtual juce::String UseInputChannel (int channel) = 0;
    // The channel and the next one.
    virtual juce::String UseOutputPair (int channel) = 0;
    // blockSize 0 or less keeps the buffer size.
    virtual juce::String SetRateAndBlockSize (int rate, int blockSize) = 0;
    virtual juce::String SetBlockSize (int blockSize) = 0;
    virtual juce::String SetupDevice (const juce::String& inputName, juce::uint32 inputBits, const juce::String& outputName,
                                      juce::uint32 outputBits, int rate, int blockSize) = 0;
    virtual int Reserved17() { return 0; }
    virtual void Reserved18() {}
    virtual bool HasControlPanel() = 0;
    virtual juce::String ShowControlPanel() = 0;
    // Asks every device type for its devices again, so that devices added or removed since are listed.
    virtual void ScanForDevices() {}
};
} // namespace strumvex
