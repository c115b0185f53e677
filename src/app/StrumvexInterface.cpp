/*
 * Builds and owns the parts behind the program's interface: the audio engine with player 0, the
 * patch service, the plug-in scanner, the logger and two command queues. A 200 ms timer drives
 * them: it waits out a running scan, updates the engine, then runs the downloads and the commands.
 * Other threads reach this state through atomics, short locks or a queued command. The raw
 * pointers published to the modules have to be cleared before their targets go, which fixes the
 * order of the destructor.
 */
#include "app/StrumvexInterface.h"
#include "app/DownloadCommand.h"
#include "app/ModuleCommands.h"
#include "app/PatchService.h"
#include "app/PlayerCommandTargets.h"
#include "app/PluginCommands.h"
#include "app/PluginScanner.h"
#include "app/PreferencesFiles.h"
#include "engine/DeepAmpWiring.h"
#include "engine/JuceAudioSystem.h"
#include "engine/OstinelEngine.h"
#include "modules/framework/hosting/PluginCatalogue.h"
#include "engine/OstinelPlayer.h"
#include "modules/effects/EffectProcessors.h"
#include "screens/rack/PatchSettingsModule.h"
#include "modules/midi/ExternalVSTModule.h"
#include "modules/midi/MidiProcessors.h"
#include "modules/machines/MachineProcessors.h"
#include "modules/looper/LooperProcessors.h"
#include "modules/synths/SynthProcessors.h"
#include "modules/vudu/VuduProcessors.h"
#include "modules/framework/hosting/ChainModule.h"
#include "modules/framework/hosting/ScanResults.h"
#include "modules/trackers/TrackerProcessors.h"
#include "settings/AppDataFolder.h"
#include "settings/PatchLoader.h"
#include "settings/TextConversion.h"
#include "settings/TextTreeNode.h"
#include <algorithm>
#include <cstring>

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
// Hold processRecordLock for as long as the returned reference is used, since another interface
// may be replacing the record.
ProcessRecord& processRecord()
{
    static ProcessRecord record;
    return record;
}
// Atomic because the crash handler reads it on whichever thread fails. It is set before the
// handler is installed.
std::atomic<StrumvexInterface*> currentInterface { nullptr };
std::mutex processRecordLock;

juce::File dataFolder() { return GetAppDataFolderFile ({}); }
} // namespace

// Builds in order of dependence: the process record and crash handler, the logger, the module
// registrations, the engine with its player, and then the services that refer to that player. The
// timer starts last, so no tick can meet a null engine.
StrumvexInterface::StrumvexInterface (const juce::String& productName, const juce::String& version, int wrapper,
                                      const juce::String&, int instance, const juce::String& buildNote)
    : moduleAPI (this, productName.toStdString(), wrapper),
      startTime (juce::Time::getCurrentTime().toMilliseconds()),
      instanceNumber (instance),
      wrapperType (wrapper)
{
    currentPatch.serialNumber = NextPatchSerialNumber();
    displayInfo.width = 1000;
    displayInfo.height = 700;
    displayInfo.ppi = 200.0f;
    displayInfo.fps = 10;
    const juce::String wrapperName = juce::AudioProcessor::getWrapperTypeDescription ((juce::AudioProcessor::WrapperType) wrapper);
    SetProductIdentity (productName.toStdString(), wrapperName.toStdString());
    const auto patchesFolder = ToJuceString (strumvex::GetPatchesFolder());
    GetAppDataFolder ("Skins");

    {
        std::lock_guard<std::mutex> guard (processRecordLock);
        processRecord() = { productName, version, wrapper };
    }
    currentInterface.store (this);
    juce::SystemStats::setApplicationCrashHandler (&StrumvexInterface::CrashFilter);

    // The wrapper's name is part of the file name, so the standalone program and each plug-in
    // format log to files of their own. A file already larger than 128 KB is trimmed when the
    // logger opens it.
    const auto logFile = dataFolder().getChildFile (productName + " Log " + wrapperName + ".txt");
    logger = std::make_unique<juce::FileLogger> (logFile, productName + " " + version + " - " + buildNote + " 64-bit",
                                                 128 * 1024);

    LogMessage ("Log file: " + logFile.getFullPathName(), false);
    LogMessage ("Patch dir: " + patchesFolder, false);
    LogMessage (productName + " " + version, false);

    // The built-in modules of the layers above the framework, before any slot can be filled.
    RegisterChainProcessor();
    RegisterEffectProcessors();
    RegisterExternalPluginModule();
    RegisterTrackerProcessors();
    RegisterMidiProcessors();
    RegisterMachineProcessors();
    RegisterLooperProcessors();
    RegisterSynthProcessors();
    RegisterVuduProcessors();
    RegisterPatchSettingsProcessor();
    // The engine comes with its external audio path, already registered with it.
    audioEngine = CreateAudioEngine (*logger);
    auto& ostinel = audioEngine->GetOstinelEngine();
    OstinelEngineObserver::engine = &ostinel;
    LogMessage ("User Directory: " + dataFolder().getFullPathName(), false);
    LogMessage ("Setup Ostinel Engine", false);
    ostinel.AddObserver (this);
    ostinel.GetPlatform().AddObserver (this);
    // Player 0 holds the patch; the engine owns it from here and releases it when it goes. Its output
    // stage, which runs the patch after the tracker, is handed over before any block runs and never
    // replaced.
    auto player = std::make_shared<OstinelPlayer> (moduleAPI, &ostinel);
    player->SetOutputProcessing (new DeepAmpWiring (moduleAPI));
    // A plain pointer to an object the engine owns. The destructor sets it to null before the
    // engine is released.
    playerServices.store (player.get());
    ostinel.AddActor (player);
    patchService = std::make_unique<PatchService> (*this, *player);
    // The commands hand their patch and player work on to the patch service and player 0.
    commandTargets = std::make_unique<PlayerCommandTargets> (*patchService, *player);
    // Both pointers lead to the same object, so they are set and cleared together.
    patchOperations.store (commandTargets.get());
    playerOperations.store (commandTargets.get());

    // Comes after the logger and the services have been made, because reading a file changes this
    // object and a missing folder is logged.
    readPreferenceFiles();
    startTimer (200);
}

OstinelPlayer* StrumvexInterface::GetPlayer() { return audioEngine->GetOstinelEngine().GetPlayer (0); }

// Each file is optional: one that yields no tree is skipped, and the settings it would have
// changed stay as they are. Without the folder none of the three is tried.
void StrumvexInterface::readPreferenceFiles()
{
    const auto folder = GetAppDataFolder (PreferencesFiles::folder);
    if (folder.empty() || ! juce::File (ToJuceString (folder)).isDirectory())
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
        LogMessage ("Preferences not saved: " + ToJuceString (error), false);
}

void StrumvexInterface::SaveDevicesFile()
{
    const auto error = WriteAppDataTextFile (PreferencesFiles::devicesFile, PreferencesFiles::DevicesText (*this), true);
    if (! error.empty())
        LogMessage ("Device settings not saved: " + ToJuceString (error), false);
}

// Made at the first request and kept until the destructor. Callers must expect null: a plug-in has
// no audio system here, nor has the standalone program before deviceManager is set.
AudioSystemManager* StrumvexInterface::GetAudioSystem()
{
    if (! isStandalone() || deviceManager == nullptr)
        return nullptr;
    if (audioSystem == nullptr)
        audioSystem = std::make_unique<JuceAudioSystem> (*deviceManager, logger.get());
    return audioSystem.get();
}

// Returns false, leaving the engine untouched, when this is a plug-in, when the folder or file is
// missing, or when the file names no device or channel. Only the plug-in case is logged here.
bool StrumvexInterface::SetupDedicatedInput()
{
    if (! isStandalone())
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
    // The number is a mask of channels and not a count: 5 is binary 101, which selects the first
    // and the third channel.
    channels.setBitRangeAsInt (0, 32, (juce::uint32) input.channels);
    return audioEngine->MountDedicatedInputDevice (ToJuceString (input.deviceName), channels);
}

// Takes things down against the order of their making. The timer stops first, so that no tick
// starts new work; commands end before the services they use; and each published pointer becomes
// null before its target is destroyed.
StrumvexInterface::~StrumvexInterface()
{
    stopTimer();
    // A scan in progress is let finish (its child process ends by itself or on its stall limit),
    // so that no result file is left half written.
    if (scanner != nullptr)
    {
        while (! scanner->isDone())
            juce::Thread::sleep (100);
        scanner.reset();
    }
    // Commands still queued or in flight would outlive what they work on: stop and free them.
    cancelCommands();

    // Saved after the commands have been stopped, so that whatever they changed while ending is
    // included.
    SavePreferences();
    LogMessage ("Stopping Ostinel Engine", false);
    // Only the platform's observer is removed here; the one on the engine stays for the messages
    // of its shutdown.
    audioEngine->GetOstinelEngine().GetPlatform().RemoveObserver (this);
    LogMessage ("Destroying Ostinel Engine", false);
    // Cleared ahead of commandTargets, to which both point. That object in turn refers to the
    // patch service and the player, so it goes before either of them.
    patchOperations.store (nullptr);
    playerOperations.store (nullptr);
    commandTargets.reset();
    patchService.reset();
    // The engine goes first (its shutdown messages still reach this observer), then the external
    // audio path that fed it. Modules see no player from here on.
    playerServices.store (nullptr);
    audioEngine.reset();
    OstinelEngineObserver::engine = nullptr;
    LogMessage ("Destroying audio system", false);
    audioSystem.reset();
    LogMessage ("Destroying interface", false);
    // The global pointer is cleared only if it still names this interface; when a newer one has
    // taken its place, that one stays. A failed exchange overwrites its first argument, hence the
    // local copy.
    StrumvexInterface* self = this;
    currentInterface.compare_exchange_strong (self, nullptr);
}

// The two lists hold commands that have been invoked and not yet finished; those still waiting are
// left to the queues' own Clear. Call it with the timer stopped, as runQueue uses the same lists
// and deletes from them.
void StrumvexInterface::cancelCommands()
{
    for (auto* list : { &pendingDownloads, &pendingCommands })
    {
        for (auto* command : *list)
        {
            // Has to come before the delete: a worker thread must be joined while the members of
            // its derived class still exist.
            command->Cancel();
            delete command;
        }
        list->clear();
    }
    downloadQueue.Clear();
    commandQueue.Clear();
}

namespace
{
// The byte pointer belongs to text, so it is valid only as long as that string lives unchanged.
void pushLine (CharFifo& ring, const juce::String& text)
{
    const char* bytes = text.toRawUTF8();
    ring.PushLine (bytes, std::strlen (bytes));
}
} // namespace

// Sends a line to the log ring and the log file, and with keep also to the list that
// GetKeptMessages copies. The ring takes lines even while there is no logger.
void StrumvexInterface::LogMessage (const juce::String& text, bool keep)
{
    pushLine (GetLogRing(), text);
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
    // Kinds 1 to 4 have a prefix. Any other, such as 7, is logged without one and stored as kind
    // 0, which also keeps the index inside the table.
    const bool known = kind >= 1 && kind <= 4;
    const juce::String line = juce::String (known ? prefixes[kind] : "") + text;
    pushLine (GetLogRing(), line);
    if (logger != nullptr)
        logger->logMessage (line);
    std::lock_guard<std::mutex> guard (messageLock);
    // The text is stored without its prefix, since the kind beside it already tells which one
    // applies.
    notifications.push_back ({ known ? kind : 0, text });
}

void StrumvexInterface::CrashFilter (void*)
{
    // With several interfaces in one process the trace goes to the one built last; with none
    // registered nothing is written.
    if (auto* self = currentInterface.load())
    {
        const auto trace = juce::SystemStats::getStackBacktrace();
        for (const auto& text : { juce::String ("Crash:"), trace })
        {
            pushLine (self->GetLogRing(), text); // lock-free, so safe while the process fails
            if (self->logger != nullptr)
                self->logger->logMessage (text);
        }
    }
}

// Keeps a single text: each call replaces the one before, and earlier ones remain only in the log
// ring.
void StrumvexInterface::ShowInformation (const juce::String& text)
{
    pushLine (GetLogRing(), text);
    std::lock_guard<std::mutex> guard (messageLock);
    information = text;
}

juce::String StrumvexInterface::GetInformation() const
{
    std::lock_guard<std::mutex> guard (messageLock);
    return information;
}

// Returns a copy, so the caller can walk the list without the lock while OnMessage goes on adding
// to it.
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
    audioEngine->CloseAllPluginWindows();
    audioEngine->StopLiveTrack();
    audioEngine->UnMountDedicatedInputDevice();
}

void StrumvexInterface::SetOutputProcessingEnabled (bool enabled) { audioEngine->EnableOutputProcessing (enabled); }

// Also tells the module API that no plug-in window is shown, which StopAudioServices does not do.
void StrumvexInterface::CloseAllPluginWindows()
{
    audioEngine->CloseAllPluginWindows();
    moduleAPI.SetPluginWindowShown (false);
}

juce::KnownPluginList& StrumvexInterface::GetPluginList (int category)
{
    return audioEngine->GetOstinelEngine().GetPluginList (category);
}

juce::Array<juce::PluginDescription> StrumvexInterface::GetPluginTypes (int category)
{
    return GetPluginList (category).getTypes();
}

std::string StrumvexInterface::GetPreference (const std::string& key)
{
    std::lock_guard<std::mutex> guard (preferenceLock);
    // Looking up an unknown key adds it with an empty value, so even this read changes the map and
    // needs the lock.
    return preferences[key];
}

void StrumvexInterface::SetPreference (const std::string& key, const std::string& value)
{
    std::lock_guard<std::mutex> guard (preferenceLock);
    preferences[key] = value;
}

void StrumvexInterface::GetFocus (int32_t& host, int32_t& parameter)
{
    // One atomic load fetches both halves, so a reader never gets the host of one focus with the
    // parameter of another.
    const uint64_t pair = focus.load();
    host = (int32_t) (uint32_t) (pair >> 32);
    parameter = (int32_t) (uint32_t) pair;
}

void StrumvexInterface::SetFocus (int32_t host, int32_t parameter)
{
    // Host 2 and parameter 7 are stored as 0x0000000200000007. The casts to uint32_t matter for
    // negative numbers: without them a parameter of -1 would be sign-extended and overwrite the
    // host's half.
    focus.store ((uint64_t) (uint32_t) host << 32 | (uint32_t) parameter);
}

bool StrumvexInterface::GetPluginScanProgress (std::string& name)
{
    // The scanner does not tell which plug-in it is opening; a running scan reports no name.
    name.clear();
    return IsScanningPlugins();
}

// Takes over the command: runQueue deletes it once it is done, and cancelCommands does so at
// teardown if it is in flight. The caller must not use the pointer after this.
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

void StrumvexInterface::QueueDownload (const std::string& url, const std::string& target, int32_t flag)
{
    QueueDownload (new DownloadCommand (url, target, flag != 0));
}

// A request that CreateModuleCommand does not turn into a command is only logged; the caller gets
// no result either way.
void StrumvexInterface::QueueCommand (const ModuleCommandRequest& request)
{
    if (auto* command = CreateModuleCommand (request))
        QueueCommand (command);
    else
        LogMessage ("Command not available: " + juce::String (request.type), false);
}

bool StrumvexInterface::IsPatchEdited()
{
    // Counts as edited when there is no patch service to ask.
    return patchService == nullptr || patchService->GetLoader().IsPatchEdited();
}

bool StrumvexInterface::IsCommandQueueIdle()
{
    // runCommandQueue holds this lock for its whole pass, so a command that has been popped but
    // not yet listed as pending cannot be missed. The caller may have to wait while a command's
    // Invoke runs. Downloads are not considered.
    const juce::ScopedLock guard (lock);
    return pendingCommands.empty() && commandQueue.GetNumWaiting() == 0;
}

// Runs every 200 ms on the message thread. The tick that finds a scan finished frees the scanner,
// rebuilds the lists and then goes on with the normal work, so commands that waited for the scan
// meet the new lists.
void StrumvexInterface::timerCallback()
{
    if (scanner != nullptr)
    {
        // Nothing else runs while a scan is in progress: commands may depend on its results.
        if (! scanner->isDone())
            return;
        scanner.reset();
        RebuildPluginLists();
    }
    audioEngine->Update();
    // Comes before the queues are run.
    moduleAPI.QueueRequestedPatchSteps();
    runDownloadQueue();
    runCommandQueue();
}

void StrumvexInterface::runDownloadQueue()
{
    // Download progress goes to the log ring only; it is not shown.
    runQueue (downloadQueue, pendingDownloads, false);
}

void StrumvexInterface::runCommandQueue()
{
    // Held through Invoke and IsDone as well. The lock is re-entrant, so a command may call
    // IsCommandQueueIdle from this thread.
    const juce::ScopedLock guard (lock);
    runQueue (commandQueue, pendingCommands, true);
}

// Runs a queue strictly in order with at most one command in flight. Say A works on a thread and B
// ends at once: the first tick invokes A and parks it in pending, later ticks only poll it, and
// the tick that finds A done deletes it and invokes B straight away.
void StrumvexInterface::runQueue (CommandFifo& queue, std::vector<Command*>& pending, bool showStart)
{
    if (! pending.empty())
    {
        auto* command = pending.front();
        juce::String message;
        if (! command->IsDone (message))
            return;
        if (message.isNotEmpty())
            ShowInformation (message);
        delete command;
        // Dropping the whole list is right because it never holds more than one command: the loop
        // below returns as soon as it has added one.
        pending.clear();
    }
    while (auto* command = queue.Pop())
    {
        const auto started = command->Invoke();
        if (started.isNotEmpty())
        {
            if (showStart)
                ShowInformation (started);
            else
                pushLine (GetLogRing(), started);
        }
        juce::String message;
        // Asked right after Invoke, so that a command without lasting work is finished in this
        // tick and the next in the queue can follow.
        if (! command->IsDone (message))
        {
            pending.push_back (command);
            return;
        }
        // A command whose thread ended at once still reports how it ended.
        if (message.isNotEmpty() && message != started)
            ShowInformation (message);
        delete command;
    }
}

void StrumvexInterface::PrepareToPlay (double sampleRate, int blockSize)
{
    LogMessage ("Preparing to play: " + juce::String (sampleRate) + "/" + juce::String (blockSize), false);
    // Rounds to the nearest whole rate: 44099.6 becomes 44100, where a plain cast would give
    // 44099.
    audioEngine->PrepareExternalAudio ((int) std::floor (sampleRate + 0.5));
    audioEngine->EnableOutputProcessing (true);
}

void StrumvexInterface::ReleaseResources()
{
    LogMessage ("Releasing resources", false);
    audioEngine->ReleaseExternalAudio();
}

bool StrumvexInterface::isStandalone() const { return wrapperType == juce::AudioProcessor::wrapperType_Standalone; }

// With scan it starts the scanner and passes clean on to it; with clean alone it deletes the
// plug-ins folder and rebuilds the lists; with neither it just rebuilds them. A call is ignored
// while a scanner exists, which includes the time between the end of a scan and the next tick.
void StrumvexInterface::ScanForPlugins (bool clean, bool scan, std::string folder)
{
    if (scanner != nullptr)
        return;
    LogMessage ("Scan for plugins", false);
    if (! isStandalone() && (clean || scan))
    {
        // Plug-ins never open other plug-ins to test them (a crash would take the host down):
        // they use what the standalone program found.
        ShowInformation ("Please use the STRUMVEX standalone application to scan for plugins. "
                         "The standalone settings will also apply in the plugin.");
        RebuildPluginLists();
        return;
    }
    if (scan)
    {
        scanner = std::make_shared<PluginScanner>();
        if (scannerProgram != juce::File())
            scanner->setChildProgram (scannerProgram);
        juce::String result;
        scanner->Start (result, clean, true, std::move (folder));
        // The lists are not rebuilt here, since the scan has only begun; timerCallback does it
        // when the scanner reports done.
        return;
    }
    if (clean)
        GetPluginsFolder().deleteRecursively();
    RebuildPluginLists();
}

void StrumvexInterface::RefreshPluginLists()
{
    // Rebuilding belongs to the message thread: a caller already there gets the new lists before
    // this returns, any other only after the queued command has run.
    if (juce::MessageManager::existsAndIsCurrentThread())
        ScanForPlugins (false, false, {});
    else
        QueueCommand (new ScanForPluginsCommand (false, false, {}));
}

void StrumvexInterface::StartPluginScan()
{
    // Queued on every thread, so the scan takes its turn behind the commands already waiting.
    QueueCommand (new ScanForPluginsCommand (false, true, {}));
}

bool StrumvexInterface::IsScanningPlugins() const { return scanner != nullptr && ! scanner->isDone(); }

// True means that no scan is running any more. False means that the request has been made but the
// scanner is still ending, so the caller has to ask again. The scanner itself is left for
// timerCallback to free.
bool StrumvexInterface::AbortPluginScan()
{
    if (scanner == nullptr)
        return true;
    LogMessage ("Abort plugin scanning", false);
    scanner->requestAbort();
    return scanner->isDone();
}

// An empty text means that there is no line now, or no scanner. The scanner goes with the tick
// after its end, so lines have to be fetched while it exists.
juce::String StrumvexInterface::PopScanLogLine()
{
    juce::String line;
    if (scanner != nullptr)
        scanner->popLogLine (line);
    return line;
}

void StrumvexInterface::RebuildPluginLists()
{
    auto& engine = audioEngine->GetOstinelEngine();
    // The catalogue takes the lists in the order 0, 1, 2, 4, 3, 5, 6.
    BuildPluginList (moduleAPI, engine.GetPluginList (0), engine.GetPluginList (1), engine.GetPluginList (2),
                     engine.GetPluginList (4), engine.GetPluginList (3), engine.GetPluginList (5), engine.GetPluginList (6));
    // Published as a number of its own, so that a reader of the count need not touch the list
    // while it is being rebuilt.
    knownPluginCount.store (engine.GetPluginList (1).getNumTypes());
}

juce::File StrumvexInterface::GetPatchesFolder() const
{
    return juce::File (ToJuceString (strumvex::GetPatchesFolder()));
}

// Gives the name from the interface built last in this process, and still does after that one has
// been destroyed. The copy is made under the lock.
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
    // Instance 2 of a product called Demo is named "Demo #2".
    return GetProductName() + " #" + juce::String (instanceNumber);
}
} // namespace strumvex
