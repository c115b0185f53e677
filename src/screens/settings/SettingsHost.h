#pragma once
// What the settings screens need of the interface object above them: its preferences, its audio
// devices and dedicated input, the devices file, the plug-in scan and the command queue. The
// application layer implements it; the screens never see that layer.
//
// Threads: the screens call from the render thread; the operations marked "message thread" must be
// called there (the screens post them with RunOnMessageThread).
#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <string>

namespace strumvex
{
class AudioSystemManager;

class SettingsHost
{
public:
    virtual ~SettingsHost() = default;

    virtual std::string GetPreference (const std::string& key) = 0;
    virtual void SetPreference (const std::string& key, const std::string& value) = 0;

    // The standalone program's audio device system; null in the plug-ins and before the window has
    // handed its device manager over. Message thread for everything but the pointer itself.
    virtual AudioSystemManager* GetAudioSystem() = 0;
    // The dedicated input device of the engine.
    virtual juce::String GetDedicatedInputDeviceName() = 0;
    virtual juce::BigInteger GetDedicatedInputChannels() = 0;
    virtual bool MountDedicatedInputDevice (const juce::String& name, const juce::BigInteger& channels) = 0; // message thread
    virtual void UnMountDedicatedInputDevice() = 0;                                                          // message thread
    // Writes "Preferences/devices.txt" with the dedicated input device and its channels.
    virtual void SaveDevicesFile() = 0; // message thread

    // Posts the work to the message thread; it runs there later, or at once when already there and
    // the host prefers to.
    virtual void RunOnMessageThread (std::function<void()> work) = 0;

    // The plug-in scan and the command queue.
    virtual bool IsScanningPlugins() = 0;
    virtual bool IsCommandQueueIdle() = 0;
    // Queues the scan command: with a folder key it first asks for a folder and stores it under the key.
    virtual void QueuePluginScan (bool clean, bool scan, const std::string& folderKey) = 0;
    // Queues the command that asks for a resource folder and stores it under the key.
    virtual void QueueFolderChoice (const std::string& key) = 0;
    // Takes and clears the flag that saving a resource folder sets.
    virtual bool TakeResourceLocationsChanged() = 0;

    // Shows the folder in the system's file browser.
    virtual void ShowInFileBrowser (const juce::File& folder) = 0;

    // The process-wide resource discovery (the one worker that lists the resource folders): asks for
    // a run over the folders as they are now and answers its ticket; IsResourceDiscoveryDone answers
    // true once a run begun after that request has ended. Never waits.
    virtual int64_t RequestResourceDiscovery() = 0;
    virtual bool IsResourceDiscoveryDone (int64_t ticket) = 0;
};
} // namespace strumvex
