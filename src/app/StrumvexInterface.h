#pragma once
// The central object of every deliverable: owns the engine with its external audio path, the host
// side of the module API (which keeps the log ring, the style and the instrument settings), the log
// file, the preference map, the two command queues and the plug-in scan, and runs the queued
// commands from its 200 ms timer on the message thread. It serves the module API's host side
// (ModuleHostServices); the engine serves the engine part, player 0 the player part.
// Constructed and destroyed on the message thread by the audio processor, which owns it.
// The audio thread only reaches GetEngine(); nothing here is called from it.
#include "app/CommandFifo.h"
#include "app/CommandTargets.h"
#include "app/StrumvexCommand.h"
#include "engine/AudioEngine.h"
#include "engine/AudioSystemManager.h"
#include "engine/OstinelEngineObserver.h"
#include "engine/Platform.h"
#include "modules/framework/api/ModuleAPIRecords.h"
#include "modules/framework/api/MotherModuleAPI.h"
#include "modules/framework/drawing/DisplayInfo.h"
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace strumvex
{
class OstinelPlayer;
class PatchService;
class PlayerCommandTargets;
class PluginScanner;

class StrumvexInterface : public OstinelEngineObserver,
                          public PlatformObserver,
                          public ModuleHostServices,
                          private juce::Timer
{
public:
    using Command = StrumvexCommand;

    enum NotificationKind
    {
        plain = 0,
        warning = 1,
        error = 2,
        notification = 3,
        comment = 4
    };
    struct Notification
    {
        int kind = 0;
        juce::String text;
    };
    struct KeptMessage
    {
        int time = 0;
        juce::String text;
    };

    StrumvexInterface (const juce::String& productName, const juce::String& version, int wrapperType,
                       const juce::String& ignored, int instanceNumber, const juce::String& buildNote);
    ~StrumvexInterface() override;

    // Logging, from any thread except the audio thread.
    void LogMessage (const juce::String& text, bool keep);
    void OnMessage (int kind, const juce::String& text) override;
    static void CrashFilter (void*);
    // Shows a text to the user: it goes into the log ring and becomes the information text.
    void ShowInformation (const juce::String& text);
    juce::String GetInformation() const;
    // The ring the console and modules read the log back from (the module API's).
    CharFifo& GetLogRing() { return moduleAPI.GetLogRing(); }
    std::vector<Notification> GetNotifications() const;
    std::vector<KeptMessage> GetKeptMessages() const;
    juce::File GetLogFile() const;

    AudioEngine& GetEngine() { return *audioEngine; }
    // The engine's player 0, created with the engine; it holds the patch.
    OstinelPlayer* GetPlayer();
    // Loading and saving patches and loading into host slots, over player 0 (see PatchService).
    PatchService& GetPatchService() { return *patchService; }
    // The host side of the module API; it lives as long as the interface.
    MotherModuleAPI& GetModuleAPI() { return moduleAPI; }
    ExternalAudioSystem& GetExternalAudioSystem() { return audioEngine->GetExternalAudioSystem(); }
    void StopAudioServices();
    // The standalone program's device manager, handed over by the standalone shell once its window exists.
    void SetAudioDeviceManager (juce::AudioDeviceManager* manager) { deviceManager = manager; }
    // The audio device system over that manager, made on first use (message thread); null in the plug-ins
    // and before the shell handed its manager over.
    AudioSystemManager* GetAudioSystem();
    void SetOutputProcessingEnabled (bool enabled);
    void CloseAllPluginWindows();
    // The engine's plug-in list of a category (0 to 6; others give category 1), and a copy of its types.
    juce::KnownPluginList& GetPluginList (int category);
    juce::Array<juce::PluginDescription> GetPluginTypes (int category);

    // Preferences: keys are never removed; a lookup of a missing key inserts it empty.
    std::string GetPreference (const std::string& key) override;
    void SetPreference (const std::string& key, const std::string& value) override;

    // The preference, style and devices files of the "Preferences" folder. A failed write is logged.
    void SavePreferences();
    void SaveDevicesFile();

    // Commands: the caller gives up ownership; pushes never wait on the message thread.
    void QueueCommand (Command* command);
    void QueueDownload (Command* command);
    // The same for what modules ask through the module API.
    void QueueCommand (const ModuleCommandRequest& request) override;
    void QueueDownload (const std::string& url, const std::string& target, int32_t flag) override;
    bool IsCommandQueueIdle();
    // Commands pushed and not yet taken by the tick.
    int GetWaitingCommandCount() const { return commandQueue.GetNumWaiting(); }
    // The 200 ms tick; public so that a host without a running message loop can drive it.
    void timerCallback() override;

    // Called by the audio processor's prepare and release steps.
    void PrepareToPlay (double sampleRate, int blockSize);
    void ReleaseResources();
    // Mounts the dedicated input device named in "devices.txt"; standalone build only.
    bool SetupDedicatedInput();

    // Plug-in scanning (standalone build; the plug-ins read what the standalone program found).
    // With scan, starts a scan of the default folders (folder empty) or of the ";"-separated
    // folders given, which validates the plug-ins without a result yet; the tick collects it.
    // Without scan, rebuilds the plug-in lists at once, after deleting all results when clean.
    // Ignored while a scan exists. The plug-ins only rebuild their lists and show why.
    void ScanForPlugins (bool clean, bool scan, std::string folder);
    bool IsScanningPlugins() const;
    // Asks a running scan to end; true when no scan runs any more.
    bool AbortPluginScan() override;
    juce::String PopScanLogLine();
    // Fills the engine's plug-in lists (the catalogue) and counts the instruments.
    void RebuildPluginLists();

    // ModuleHostServices
    ModuleEngineServices* GetEngineServices() override { return audioEngine.get(); }
    // Player 0 serves the player part (set when the interface creates it; tests may put another there).
    ModulePlayerServices* GetPlayerServices() override { return playerServices.load(); }
    void SetPlayerServices (ModulePlayerServices* player) { playerServices = player; }

    // Where the commands hand patch work and player work on; null until installed (message thread,
    // before commands run). The installer keeps them alive as long as the interface.
    PatchOperations* GetPatchOperations() { return patchOperations.load(); }
    void SetPatchOperations (PatchOperations* operations) { patchOperations.store (operations); }
    PlayerOperations* GetPlayerOperations() { return playerOperations.load(); }
    void SetPlayerOperations (PlayerOperations* operations) { playerOperations.store (operations); }
    // The patches folder "Patches/<product name>" of the data folder, created when missing.
    juce::File GetPatchesFolder() const;
    void GetFocus (int32_t& host, int32_t& parameter) override;
    void SetFocus (int32_t host, int32_t parameter) override;
    // The drawing surface as the OpenGL server last published it (any thread).
    CanvasSize GetCanvasSize() override { return { displayInfo.width.load(), displayInfo.height.load() }; }
    float GetWindowPPI() override { return displayInfo.ppi.load(); }
    int32_t GetWindowFPS() override { return displayInfo.fps.load(); }
    CurrentPatchRecord& GetCurrentPatchRecord() override { return currentPatch; }
    bool IsPatchEdited() override;
    // Modules ask from their own threads: the lists are rebuilt, and scans started, on the message
    // thread (at once when already there, else through the general queue).
    void RefreshPluginLists() override;
    void StartPluginScan() override;
    bool GetPluginScanProgress (std::string& name) override;
    int32_t GetKnownPluginCount() override { return knownPluginCount.load(); }
    // The program a scan starts to validate plug-ins; the running program's own executable unless set.
    void SetScannerProgram (const juce::File& program) { scannerProgram = program; }

    static juce::String GetProductName();
    static juce::String GetProductVersion();
    juce::String GetInstanceName() const;
    int GetWrapperType() const { return wrapperType; }
    int GetInstanceNumber() const { return instanceNumber; }
    juce::int64 GetStartTime() const { return startTime; }

    // Written by the OpenGL server; what the module API reports. Until a first frame: 1000 x 700,
    // 200 pixels per inch, 10 frames per second.
    DisplayInfo displayInfo;
    // Message thread: opens the audio device settings; set only by the standalone program.
    std::function<void()> audioSettingsOpener;
    // The editor window's remembered size (message thread).
    int windowWidth = 0, windowHeight = 0;
    // Instruments in list 1 after the last rebuild; modules read it from any thread.
    std::atomic<int> knownPluginCount { 0 };
    // The current patch's identity: written by patch loading and saving, read by the state chunk,
    // the commands and modules.
    CurrentPatchRecord currentPatch;

private:
    void runDownloadQueue();
    void runCommandQueue();
    // Runs a queue's commands in order until one is still working, which is kept as the pending one;
    // a command's start text is shown (showStart) or only logged.
    void runQueue (CommandFifo& queue, std::vector<Command*>& pending, bool showStart);
    void cancelCommands();
    void readPreferenceFiles();
    bool isStandalone() const;

    // Built first: everything below may log through its ring.
    MotherModuleAPI moduleAPI;
    std::unique_ptr<AudioEngine> audioEngine;
    std::atomic<ModulePlayerServices*> playerServices { nullptr };
    std::atomic<PatchOperations*> patchOperations { nullptr };
    std::atomic<PlayerOperations*> playerOperations { nullptr };
    // The focused (host, parameter) pair, host in the high half: read and written whole from any thread.
    std::atomic<uint64_t> focus { 0 };
    // Works on player 0: goes before the engine does.
    std::unique_ptr<PatchService> patchService;
    std::unique_ptr<PlayerCommandTargets> commandTargets;
    std::unique_ptr<juce::FileLogger> logger;
    juce::AudioDeviceManager* deviceManager = nullptr;
    std::unique_ptr<AudioSystemManager> audioSystem;
    juce::int64 startTime;
    CommandFifo commandQueue, downloadQueue;
    std::vector<Command*> pendingCommands, pendingDownloads;
    const int instanceNumber;
    const int wrapperType;
    // Shared with the scan thread; dropped by the tick once the scan is done.
    std::shared_ptr<PluginScanner> scanner;
    juce::File scannerProgram;

    // Guards notifications, keptMessages and the information text.
    mutable std::mutex messageLock;
    std::vector<Notification> notifications;
    std::vector<KeptMessage> keptMessages;
    juce::String information;

    std::mutex preferenceLock;
    std::map<std::string, std::string> preferences;

    // Held by the tick while it works on the general queue and by IsCommandQueueIdle.
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE (StrumvexInterface)
};
} // namespace strumvex
