#include "app/StrumvexInterface.h"
#include "app/PreferencesFiles.h"
#include "settings/AppDataFolder.h"
#include "settings/TextTreeNode.h"
#include <algorithm>

namespace strumvex
{
namespace
{
// What the crash handler and the patches folder read: the most recently built interface's.
struct ProcessRecord
{
    juce::String productName, version;
    int wrapperType = 0;
};
ProcessRecord& processRecord()
{
    static ProcessRecord record;
    return record;
}
std::atomic<StrumvexInterface*> currentInterface { nullptr };
std::mutex processRecordLock;
std::atomic<int> patchSerialNumbers { 0 };

juce::File dataFolder() { return GetAppDataFolderFile ({}); }
} // namespace

StrumvexInterface::StrumvexInterface (const juce::String& productName, const juce::String& version, int wrapper,
                                      const juce::String&, int instance, const juce::String& buildNote)
    : startTime (juce::Time::getCurrentTime().toMilliseconds()), instanceNumber (instance), wrapperType (wrapper)
{
    currentPatch.serialNumber = ++patchSerialNumbers;
    const juce::String wrapperName = juce::AudioProcessor::getWrapperTypeDescription ((juce::AudioProcessor::WrapperType) wrapper);
    SetProductIdentity (productName.toStdString(), wrapperName.toStdString());
    const auto patchesFolder = juce::String::fromUTF8 (GetPatchesFolder().c_str());
    GetAppDataFolder ("Skins");

    {
        std::lock_guard<std::mutex> guard (processRecordLock);
        processRecord() = { productName, version, wrapper };
    }
    currentInterface.store (this);
    juce::SystemStats::setApplicationCrashHandler (&StrumvexInterface::CrashFilter);

    const auto logFile = dataFolder().getChildFile (productName + " Log " + wrapperName + ".txt");
    logger = std::make_unique<juce::FileLogger> (logFile, productName + " " + version + " - " + buildNote + " 64-bit",
                                                 128 * 1024);

    LogMessage ("Log file: " + logFile.getFullPathName(), false);
    LogMessage ("Patch dir: " + patchesFolder, false);
    LogMessage (productName + " " + version, false);

    engine = CreateAudioEngine (logger.get());
    LogMessage ("User Directory: " + dataFolder().getFullPathName(), false);
    LogMessage ("Setup Ostinel Engine", false);
    engine->AddObserver (this);

    readPreferenceFiles();
    startTimer (200);
}

void StrumvexInterface::readPreferenceFiles()
{
    const auto folder = GetAppDataFolder (PreferencesFiles::folder);
    if (folder.empty() || ! juce::File (juce::String::fromUTF8 (folder.c_str())).isDirectory())
    {
        LogMessage ("Error! No Preferences Folder", false);
        return;
    }
    if (auto root = ParseAppDataTextFile (PreferencesFiles::preferencesFile))
        PreferencesFiles::ReadPreferences (*root, *this);
    if (auto root = ParseAppDataTextFile (PreferencesFiles::directoriesFile))
        PreferencesFiles::ReadDirectories (*root, *this);
    if (auto root = ParseAppDataTextFile (PreferencesFiles::styleFile))
        PreferencesFiles::ReadStyle (*root, *this);
}

void StrumvexInterface::SavePreferences()
{
    const auto error = WriteAppDataTextFile (PreferencesFiles::preferencesFile, PreferencesFiles::PreferencesText (*this), true);
    if (! error.empty())
        LogMessage ("Preferences not saved: " + juce::String::fromUTF8 (error.c_str()), false);
}

void StrumvexInterface::SaveDevicesFile()
{
    const auto error = WriteAppDataTextFile (PreferencesFiles::devicesFile, PreferencesFiles::DevicesText (*this), true);
    if (! error.empty())
        LogMessage ("Device settings not saved: " + juce::String::fromUTF8 (error.c_str()), false);
}

bool StrumvexInterface::SetupDedicatedInput()
{
    if (wrapperType != juce::AudioProcessor::wrapperType_Standalone)
    {
        LogMessage ("Can not open dedicated audio interfaces in plugins.", false);
        return false;
    }
    if (GetAppDataFolder (PreferencesFiles::folder).empty())
        return false;
    const auto root = ParseAppDataTextFile (PreferencesFiles::devicesFile);
    if (root == nullptr)
        return false;
    const auto input = PreferencesFiles::ReadDevices (*root);
    if (input.channels <= 0 || input.deviceName.empty())
        return false;
    juce::BigInteger channels;
    channels.setBitRangeAsInt (0, 32, (juce::uint32) input.channels);
    return engine->MountDedicatedInputDevice (juce::String::fromUTF8 (input.deviceName.c_str()), channels);
}

StrumvexInterface::~StrumvexInterface()
{
    stopTimer();
    // Commands still queued or in flight would outlive what they work on: stop and free them.
    cancelCommands();

    SavePreferences();
    LogMessage ("Stopping Ostinel Engine", false);
    engine->RemoveObserver (this);
    LogMessage ("Destroying Ostinel Engine", false);
    // The external audio path belongs to the engine object here, so it goes with it.
    engine.reset();
    LogMessage ("Destroying audio system", false);
    LogMessage ("Destroying interface", false);
    StrumvexInterface* self = this;
    currentInterface.compare_exchange_strong (self, nullptr);
}

void StrumvexInterface::cancelCommands()
{
    for (auto* list : { &pendingDownloads, &pendingCommands })
    {
        for (auto* command : *list)
        {
            command->Cancel();
            delete command;
        }
        list->clear();
    }
    downloadQueue.Clear();
    commandQueue.Clear();
}

void StrumvexInterface::LogMessage (const juce::String& text, bool keep)
{
    logRing.PushLine (text);
    if (keep)
    {
        std::lock_guard<std::mutex> guard (messageLock);
        keptMessages.push_back ({ 0, text });
    }
    if (logger != nullptr)
        logger->logMessage (text);
}

void StrumvexInterface::OnMessage (int kind, const juce::String& text)
{
    static const char* const prefixes[] = { "", "Warning: ", "Error: ", "Notification: ", "Comment: " };
    const bool known = kind >= 1 && kind <= 4;
    const juce::String line = juce::String (known ? prefixes[kind] : "") + text;
    logRing.PushLine (line);
    if (logger != nullptr)
        logger->logMessage (line);
    std::lock_guard<std::mutex> guard (messageLock);
    notifications.push_back ({ known ? kind : 0, text });
}

void StrumvexInterface::CrashFilter (void*)
{
    if (auto* self = currentInterface.load())
    {
        const auto trace = juce::SystemStats::getStackBacktrace();
        for (const auto& text : { juce::String ("Crash:"), trace })
        {
            self->logRing.PushLineUnlocked (text);
            if (self->logger != nullptr)
                self->logger->logMessage (text);
        }
    }
}

void StrumvexInterface::ShowInformation (const juce::String& text)
{
    logRing.PushLine (text);
    std::lock_guard<std::mutex> guard (messageLock);
    information = text;
}

juce::String StrumvexInterface::GetInformation() const
{
    std::lock_guard<std::mutex> guard (messageLock);
    return information;
}

std::vector<StrumvexInterface::Notification> StrumvexInterface::GetNotifications() const
{
    std::lock_guard<std::mutex> guard (messageLock);
    return notifications;
}

std::vector<StrumvexInterface::KeptMessage> StrumvexInterface::GetKeptMessages() const
{
    std::lock_guard<std::mutex> guard (messageLock);
    return keptMessages;
}

juce::File StrumvexInterface::GetLogFile() const { return logger != nullptr ? logger->getLogFile() : juce::File(); }

void StrumvexInterface::StopAudioServices()
{
    engine->CloseAllPluginWindows();
    engine->StopLiveTrack();
    engine->UnMountDedicatedInputDevice();
}

void StrumvexInterface::SetOutputProcessingEnabled (bool enabled) { engine->EnableOutputProcessing (enabled); }

void StrumvexInterface::CloseAllPluginWindows() { engine->CloseAllPluginWindows(); }

std::string StrumvexInterface::GetPreference (std::string key)
{
    std::lock_guard<std::mutex> guard (preferenceLock);
    return preferences[key];
}

void StrumvexInterface::SetPreference (std::string key, std::string value)
{
    std::lock_guard<std::mutex> guard (preferenceLock);
    preferences[std::move (key)] = std::move (value);
}

void StrumvexInterface::QueueCommand (Command* command)
{
    if (command != nullptr)
        command->interface = this;
    pushCommand (commandQueue, command);
}

void StrumvexInterface::QueueDownload (Command* command)
{
    if (command != nullptr)
        command->interface = this;
    pushCommand (downloadQueue, command);
}

bool StrumvexInterface::IsCommandQueueIdle()
{
    const juce::ScopedLock guard (lock);
    return pendingCommands.empty() && commandQueue.GetNumWaiting() == 0;
}

void StrumvexInterface::timerCallback()
{
    engine->Update();
    runDownloadQueue();
    runCommandQueue();
}

void StrumvexInterface::runDownloadQueue()
{
    if (! pendingDownloads.empty())
    {
        auto* command = pendingDownloads.front();
        juce::String message;
        if (! command->IsDone (message))
            return;
        if (message.isNotEmpty())
            ShowInformation (message);
        delete command;
        pendingDownloads.clear();
    }
    while (auto* command = downloadQueue.Pop())
    {
        auto message = command->Invoke();
        // Download progress goes to the log ring only; it is not shown.
        if (message.isNotEmpty())
            logRing.PushLine (message);
        if (! command->IsDone (message))
        {
            pendingDownloads.push_back (command);
            return;
        }
        delete command;
    }
}

void StrumvexInterface::runCommandQueue()
{
    const juce::ScopedLock guard (lock);
    if (! pendingCommands.empty())
    {
        auto* command = pendingCommands.front();
        juce::String message;
        if (! command->IsDone (message))
            return;
        if (message.isNotEmpty())
            ShowInformation (message);
        delete command;
        pendingCommands.clear();
    }
    while (auto* command = commandQueue.Pop())
    {
        auto message = command->Invoke();
        if (message.isNotEmpty())
            ShowInformation (message);
        if (! command->IsDone (message))
        {
            pendingCommands.push_back (command);
            return;
        }
        delete command;
    }
}

void StrumvexInterface::PrepareToPlay (double sampleRate, int blockSize)
{
    LogMessage ("Preparing to play: " + juce::String (sampleRate) + "/" + juce::String (blockSize), false);
    engine->PrepareExternalAudio ((int) std::floor (sampleRate + 0.5));
    engine->EnableOutputProcessing (true);
}

void StrumvexInterface::ReleaseResources()
{
    LogMessage ("Releasing resources", false);
    engine->ReleaseExternalAudio();
}

juce::String StrumvexInterface::GetProductName()
{
    std::lock_guard<std::mutex> guard (processRecordLock);
    return processRecord().productName;
}

juce::String StrumvexInterface::GetProductVersion()
{
    std::lock_guard<std::mutex> guard (processRecordLock);
    return processRecord().version;
}

juce::String StrumvexInterface::GetInstanceName() const
{
    return GetProductName() + " #" + juce::String (instanceNumber);
}
} // namespace strumvex
