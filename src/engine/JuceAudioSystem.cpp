/*
 * Wraps a JUCE device manager to query, choose and restart the audio device. The queries ask the
 * manager for its current device on each call and fall back to an empty value or zero when none is
 * open. Most setters copy the manager's present setup, change a few fields and hand it to apply,
 * so whatever they leave alone is kept; SetupDevice starts from a blank setup instead. Setters
 * return the manager's error text, which is empty on success. The device type is fetched once, at
 * construction, and may be null.
 */
#include "engine/JuceAudioSystem.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace strumvex
{
namespace
{
// juce::Logger keeps logMessage protected; the system writes to the logger it was given.
struct LoggerAccess : juce::Logger
{
    // Naming the protected member through the derived struct satisfies the access check, yet the
    // pointer has the base class's type and so works on any logger. The call stays virtual and
    // reaches the override of the logger passed in.
    static void write (juce::Logger& logger, const juce::String& text) { (logger.*(&LoggerAccess::logMessage)) (text); }
};
} // namespace

JuceAudioSystem::JuceAudioSystem (juce::AudioDeviceManager& deviceManager, juce::Logger* systemLogger)
    : manager (deviceManager), logger (systemLogger), type (deviceManager.getCurrentDeviceTypeObject())
{
}

JuceAudioSystem::~JuceAudioSystem()
{
    if (logger != nullptr)
        LoggerAccess::write (*logger, "Destroy Audio System");
    else
        juce::Logger::writeToLog ("Destroy Audio System");
}

juce::AudioDeviceManager::AudioDeviceSetup JuceAudioSystem::currentSetup() const
{
    return manager.getAudioDeviceSetup();
}

juce::String JuceAudioSystem::apply (const juce::AudioDeviceManager::AudioDeviceSetup& setup)
{
    // The second argument tells JUCE to treat the setup as the user's explicit choice, which is
    // what the manager later saves as its state.
    return manager.setAudioDeviceSetup (setup, true);
}

void JuceAudioSystem::Restart()
{
    // JUCE reopens the last device only while none is open, so closing has to come first.
    manager.closeAudioDevice();
    manager.restartLastAudioDevice();
}

juce::String JuceAudioSystem::GetDeviceTypeName()
{
    return type != nullptr ? type->getTypeName() : juce::String();
}

void JuceAudioSystem::GetDeviceNames (bool inputs, juce::StringArray& out)
{
    out.clear();
    if (auto* current = manager.getCurrentDeviceTypeObject())
        out = current->getDeviceNames (inputs);
}

void JuceAudioSystem::ScanForDevices()
{
    for (auto* deviceType : manager.getAvailableDeviceTypes())
        deviceType->scanForDevices();
}

juce::String JuceAudioSystem::GetCurrentDeviceName (bool input)
{
    auto* device = manager.getCurrentAudioDevice();
    if (device == nullptr || type == nullptr)
        return {};
    const int index = type->getIndexOfDevice (device, input);
    const auto names = type->getDeviceNames (input);
    // The index is -1 when the type does not know the device, and the bounds check also covers a
    // name list shorter than expected.
    return index >= 0 && index < names.size() ? names[index] : juce::String();
}

juce::BigInteger JuceAudioSystem::GetActiveInputChannels()
{
    auto* device = manager.getCurrentAudioDevice();
    return device != nullptr ? device->getActiveInputChannels() : juce::BigInteger();
}

juce::BigInteger JuceAudioSystem::GetActiveOutputChannels()
{
    auto* device = manager.getCurrentAudioDevice();
    return device != nullptr ? device->getActiveOutputChannels() : juce::BigInteger();
}

juce::StringArray JuceAudioSystem::GetInputChannelNames()
{
    auto* device = manager.getCurrentAudioDevice();
    return device != nullptr ? device->getInputChannelNames() : juce::StringArray();
}

juce::StringArray JuceAudioSystem::GetOutputChannelNames()
{
    auto* device = manager.getCurrentAudioDevice();
    return device != nullptr ? device->getOutputChannelNames() : juce::StringArray();
}

int JuceAudioSystem::GetSampleRate()
{
    auto* device = manager.getCurrentAudioDevice();
    // Rounds to the nearest integer, as a plain cast would truncate: 44099.7 gives 44100, not
    // 44099.
    return device != nullptr ? (int) std::floor (device->getCurrentSampleRate() + 0.5) : 0;
}

int JuceAudioSystem::GetBufferSize()
{
    auto* device = manager.getCurrentAudioDevice();
    return device != nullptr ? device->getCurrentBufferSizeSamples() : 0;
}

juce::String JuceAudioSystem::SetDevices (const juce::String& inputName, const juce::String& outputName)
{
    auto setup = currentSetup();
    // With separate inputs and outputs, a name left empty follows the other one only if a device
    // of that name exists on its side. Given no input name and output "A", the input becomes "A"
    // when the inputs list it; otherwise the previous input stays. An unknown type is handled the
    // same way but with empty lists, so only the names given are changed.
    if (type == nullptr || type->hasSeparateInputsAndOutputs())
    {
        const auto inputs = type != nullptr ? type->getDeviceNames (true) : juce::StringArray();
        const auto outputs = type != nullptr ? type->getDeviceNames (false) : juce::StringArray();
        if (inputName.isNotEmpty())
            setup.inputDeviceName = inputName;
        else if (inputs.contains (outputName))
            setup.inputDeviceName = outputName;
        if (outputName.isNotEmpty())
            setup.outputDeviceName = outputName;
        else if (outputs.contains (inputName))
            setup.outputDeviceName = inputName;
    }
    else
    {
        // One device serves both directions here, so a single given name is used for both.
        setup.inputDeviceName = inputName.isNotEmpty() ? inputName : outputName;
        setup.outputDeviceName = outputName.isNotEmpty() ? outputName : inputName;
    }
    // A change of device starts from fixed values, 256 samples at 44100 Hz or about 5.8 ms a
    // block, and drops any channel selection made for the previous device.
    setup.bufferSize = 256;
    setup.sampleRate = 44100;
    setup.useDefaultInputChannels = true;
    setup.useDefaultOutputChannels = true;
    return apply (setup);
}

juce::String JuceAudioSystem::UseInputChannel (int channel)
{
    auto setup = currentSetup();
    // While the default flag is set, JUCE picks the channels itself and ignores the mask, so the
    // flag has to be cleared for the single bit to count.
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();
    setup.inputChannels.setBit (channel);
    return apply (setup);
}

juce::String JuceAudioSystem::UseOutputPair (int channel)
{
    auto setup = currentSetup();
    setup.useDefaultOutputChannels = false;
    setup.outputChannels.clear();
    // The pair starts at the given zero-based channel: 2 enables channels 2 and 3.
    setup.outputChannels.setBit (channel);
    setup.outputChannels.setBit (channel + 1);
    return apply (setup);
}

juce::String JuceAudioSystem::SetRateAndBlockSize (int rate, int blockSize)
{
    auto setup = currentSetup();
    setup.sampleRate = rate;
    // A block size of zero or less keeps the current one.
    if (blockSize > 0)
        setup.bufferSize = blockSize;
    return apply (setup);
}

juce::String JuceAudioSystem::SetBlockSize (int blockSize)
{
    auto setup = currentSetup();
    setup.bufferSize = blockSize;
    return apply (setup);
}

juce::String JuceAudioSystem::SetupDevice (const juce::String& inputName, juce::uint32 inputBits,
                                           const juce::String& outputName, juce::uint32 outputBits, int rate, int blockSize)
{
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = outputName;
    setup.inputDeviceName = inputName;
    // Rates up to 40000 are replaced by 48000, while 44100 passes unchanged.
    setup.sampleRate = rate < 40001 ? 48000 : rate;
    setup.bufferSize = blockSize;
    // Bit k of the mask enables channel k, so 5 selects channels 0 and 2; channels from 32 up
    // cannot be chosen this way.
    setup.inputChannels.setBitRangeAsInt (0, 32, inputBits);
    setup.useDefaultInputChannels = false;
    setup.outputChannels.setBitRangeAsInt (0, 32, outputBits);
    setup.useDefaultOutputChannels = false;
    auto error = apply (setup);
    if (error.isNotEmpty())
    {
        // The device may have refused the rate, so the same setup is tried once more at 48000. The
        // caller sees only the second result, and the first error is lost if this attempt
        // succeeds.
        setup.sampleRate = 48000;
        error = apply (setup);
    }
    return error;
}

bool JuceAudioSystem::HasControlPanel()
{
    auto* device = manager.getCurrentAudioDevice();
    return device != nullptr && device->hasControlPanel();
}

juce::String JuceAudioSystem::ShowControlPanel()
{
    auto* device = manager.getCurrentAudioDevice();
    if (device == nullptr)
        return "Control panel not avaiable for your audio driver";

    // An invisible modal component keeps the program's windows from taking input while the panel shows.
    juce::Component blocker;
    blocker.setOpaque (true);
    blocker.addToDesktop (0);
    // The last argument keeps JUCE from deleting the component when it is dismissed, which is
    // required as it lives on the stack. The modal state must end before any return below.
    blocker.enterModalState (true, nullptr, false);
    const bool changed = device->showControlPanel();
    blocker.exitModalState (0);
    if (! changed)
        return "Error opening the audio driver's control window";
    // The device is reopened so that settings changed in the panel, such as its buffer size, take
    // effect.
    manager.closeAudioDevice();
    manager.restartLastAudioDevice();
    return {};
}
} // namespace strumvex
