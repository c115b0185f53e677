#pragma once
// The settings screens' view of the interface object: its preferences, the standalone program's audio
// devices, the engine's dedicated input, the devices file, the plug-in scan and the command queue.
// Owned by the editor's root component, alongside the main component whose screens use it.
//
// Threads: the screens call from the render thread; the device work they post runs on the message
// thread (RunOnMessageThread), and is dropped when this object has gone before it ran.
#include "screens/settings/SettingsHost.h"

#include <functional>
#include <memory>

namespace strumvex
{
class StrumvexInterface;

class InterfaceSettingsHost : public SettingsHost
{
public:
    explicit InterfaceSettingsHost (StrumvexInterface& iface);

    std::string GetPreference (const std::string& key) override;
    void SetPreference (const std::string& key, const std::string& value) override;
    AudioSystemManager* GetAudioSystem() override;
    juce::String GetDedicatedInputDeviceName() override;
    juce::BigInteger GetDedicatedInputChannels() override;
    bool MountDedicatedInputDevice (const juce::String& name, const juce::BigInteger& channels) override;
    void UnMountDedicatedInputDevice() override;
    void SaveDevicesFile() override;
    void RunOnMessageThread (std::function<void()> work) override;
    bool IsScanningPlugins() override;
    bool IsCommandQueueIdle() override;
    void QueuePluginScan (bool clean, bool scan, const std::string& folderKey) override;
    void QueueFolderChoice (const std::string& key) override;
    bool TakeResourceLocationsChanged() override;
    void ShowInFileBrowser (const juce::File& folder) override;
    int64_t RequestResourceDiscovery() override;
    bool IsResourceDiscoveryDone (int64_t ticket) override;

    // The process-wide resource discovery worker, set by whoever owns it. Until then a request counts
    // as ended at once.
    std::function<int64_t()> requestDiscovery;
    std::function<bool (int64_t)> discoveryDone;

private:
    StrumvexInterface& iface;
    // Posted work holds a weak copy and runs only while this object lives.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
} // namespace strumvex
