#pragma once
// The settings screens' host for tests: the preferences are the module API's (the same map), the
// audio system is the real one over a device manager whose only device type needs no sound card,
// the dedicated input is the real engine's over the same kind of devices, and work posted to the
// message thread waits until the test runs it (RunPosted), the way a busy message thread would.
#include "engine/JuceAudioSystem.h"
#include "engine/OstinelEngine.h"
#include "engine/platform/FakeAudioDeviceType.h"
#include "screens/MainComponent.h"
#include "screens/settings/SettingsHost.h"
#include "ui/View.h"

#include "modules/common/ModuleHostFakes.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace strumvex::test
{
// Every byte of the file.
inline std::string fileBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return std::string ((const char*) block.getData(), block.getSize());
}

// Whether the view is on the main component's stack.
inline bool isOnStack (MainComponent& main, const View* view)
{
    for (int i = 0; i < (int) main.GetViewCount(); ++i)
        if (main.GetView (i) == view)
            return true;
    return false;
}

inline FakeDeviceSpec fakeDevice (const juce::String& name, juce::Array<double> rates = { 44100.0, 48000.0 }, int inputs = 8, int outputs = 8)
{
    FakeDeviceSpec spec;
    spec.name = name;
    spec.rates = rates;
    spec.inputs = inputs;
    spec.outputs = outputs;
    return spec;
}

class FakeSettingsHost : public SettingsHost
{
public:
    FakeSettingsHost (FakeInterface& services, OstinelEngine& engine) : services (services), engine (engine) {}
    ~FakeSettingsHost() override
    {
        engine.UnMountDedicatedInputDevice();
        audio.reset();
        if (manager != nullptr)
            manager->closeAudioDevice();
    }

    // A device manager over fake devices, with the first one open; the dedicated input sees the same devices.
    void UseDevices (std::vector<FakeDeviceSpec> specs, const juce::String& open = {}, juce::uint32 inputs = 1,
                     juce::uint32 outputs = 3, int rate = 44100, int block = 128)
    {
        manager = std::make_unique<juce::AudioDeviceManager>();
        manager->addAudioDeviceType (std::make_unique<FakeAudioDeviceType> (specs, registry, true));
        manager->setCurrentAudioDeviceType ("Fake", true);
        audio = std::make_unique<JuceAudioSystem> (*manager, &logger);
        if (open.isNotEmpty())
            audio->SetupDevice (open, inputs, open, outputs, rate, block);
        engine.SetDedicatedInputDeviceTypes ([this, specs] {
            DeviceTypeList types;
            types.push_back (std::make_unique<FakeAudioDeviceType> (specs, registry));
            return types;
        });
    }

    std::string GetPreference (const std::string& key) override { return services.preferences[key]; }
    void SetPreference (const std::string& key, const std::string& value) override { services.preferences[key] = value; }
    AudioSystemManager* GetAudioSystem() override { return audio.get(); }
    juce::String GetDedicatedInputDeviceName() override { return engine.GetDedicatedInputDeviceName(); }
    juce::BigInteger GetDedicatedInputChannels() override { return engine.GetDedicatedInputChannels(); }
    bool MountDedicatedInputDevice (const juce::String& name, const juce::BigInteger& channels) override
    {
        return engine.MountDedicatedInputDevice (name, channels);
    }
    void UnMountDedicatedInputDevice() override
    {
        ++unmounts;
        engine.UnMountDedicatedInputDevice();
    }
    void SaveDevicesFile() override { ++devicesFilesSaved; }
    void RunOnMessageThread (std::function<void()> work) override { posted.push_back (std::move (work)); }
    bool IsScanningPlugins() override { return scanning; }
    bool IsCommandQueueIdle() override { return idle; }
    void QueuePluginScan (bool clean, bool scan, const std::string& folderKey) override
    {
        scans.push_back (std::string (clean ? "clean " : "") + (scan ? "scan " : "") + folderKey);
    }
    void QueueFolderChoice (const std::string& key) override { folderChoices.push_back (key); }
    bool TakeResourceLocationsChanged() override { return std::exchange (locationsChanged, false); }
    void ShowInFileBrowser (const juce::File& folder) override { shownFolders.push_back (folder); }
    int64_t RequestResourceDiscovery() override { return ++discoveryRequests; }
    bool IsResourceDiscoveryDone (int64_t ticket) override { return ticket <= discoveryRunsEnded; }

    // Runs what was posted, in order; the number run.
    int RunPosted()
    {
        int n = 0;
        while (! posted.empty())
        {
            auto work = std::move (posted.front());
            posted.pop_front();
            work();
            ++n;
        }
        return n;
    }

    FakeInterface& services;
    OstinelEngine& engine;
    std::shared_ptr<FakeDeviceRegistry> registry = std::make_shared<FakeDeviceRegistry>();
    QuietLogger logger;
    std::unique_ptr<juce::AudioDeviceManager> manager;
    std::unique_ptr<JuceAudioSystem> audio;
    std::deque<std::function<void()>> posted;
    int devicesFilesSaved = 0;
    int unmounts = 0;
    bool scanning = false;
    bool idle = true;
    bool locationsChanged = false;
    std::vector<std::string> scans;
    std::vector<std::string> folderChoices;
    std::vector<juce::File> shownFolders;
    int64_t discoveryRequests = 0;
    int64_t discoveryRunsEnded = 0; // the test ends runs by raising it
};
} // namespace strumvex::test
