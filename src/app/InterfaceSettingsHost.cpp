/*
 * Passes the settings screens' calls on to the interface object, its engine or its module API, and
 * keeps no settings of its own. Preference and device calls run at once on the calling thread,
 * plug-in scans and folder choices are queued as commands, and work for the message thread is
 * posted with a lifetime check. Resource discovery goes through two callbacks that may be unset.
 */
#include "app/InterfaceSettingsHost.h"

#include "app/PluginCommands.h"
#include "app/StrumvexInterface.h"

namespace strumvex
{
InterfaceSettingsHost::InterfaceSettingsHost (StrumvexInterface& ui) : iface (ui) {}

std::string InterfaceSettingsHost::GetPreference (const std::string& key)
{
    return iface.GetPreference (key);
}

void InterfaceSettingsHost::SetPreference (const std::string& key, const std::string& value)
{
    iface.SetPreference (key, value);
}

AudioSystemManager* InterfaceSettingsHost::GetAudioSystem()
{
    return iface.GetAudioSystem();
}

juce::String InterfaceSettingsHost::GetDedicatedInputDeviceName()
{
    return iface.GetEngine().GetDedicatedInputDeviceName();
}

juce::BigInteger InterfaceSettingsHost::GetDedicatedInputChannels()
{
    return iface.GetEngine().GetDedicatedInputChannels();
}

bool InterfaceSettingsHost::MountDedicatedInputDevice (const juce::String& name, const juce::BigInteger& channels)
{
    return iface.GetEngine().MountDedicatedInputDevice (name, channels);
}

void InterfaceSettingsHost::UnMountDedicatedInputDevice()
{
    iface.GetEngine().UnMountDedicatedInputDevice();
}

void InterfaceSettingsHost::SaveDevicesFile()
{
    iface.SaveDevicesFile();
}

void InterfaceSettingsHost::RunOnMessageThread (std::function<void()> work)
{
    // The lambda holds a weak token instead of this and tests it on the message thread just before
    // the work, so work that arrives after the host is destroyed is skipped.
    juce::MessageManager::callAsync ([token = std::weak_ptr<bool> (alive), work = std::move (work)] {
        if (token.lock() != nullptr)
            work();
    });
}

bool InterfaceSettingsHost::IsScanningPlugins()
{
    return iface.IsScanningPlugins();
}

bool InterfaceSettingsHost::IsCommandQueueIdle()
{
    return iface.IsCommandQueueIdle();
}

void InterfaceSettingsHost::QueuePluginScan (bool clean, bool scan, const std::string& folderKey)
{
    // A non-empty folderKey makes the command ask for a folder, store it under that key and scan
    // it.
    iface.QueueCommand (new ScanForPluginsCommand (clean, scan, folderKey));
}

void InterfaceSettingsHost::QueueFolderChoice (const std::string& key)
{
    iface.QueueCommand (new SelectFolderCommand (key));
}

bool InterfaceSettingsHost::TakeResourceLocationsChanged()
{
    return iface.GetModuleAPI().TakeResourceLocationsChanged();
}

void InterfaceSettingsHost::ShowInFileBrowser (const juce::File& folder)
{
    RunOnMessageThread ([folder] { folder.revealToUser(); });
}

int64_t InterfaceSettingsHost::RequestResourceDiscovery()
{
    // Ticket 0 pairs with the true that IsResourceDiscoveryDone gives without a callback, so a
    // waiting screen is released.
    return requestDiscovery ? requestDiscovery() : 0;
}

bool InterfaceSettingsHost::IsResourceDiscoveryDone (int64_t ticket)
{
    return discoveryDone ? discoveryDone (ticket) : true;
}
} // namespace strumvex
