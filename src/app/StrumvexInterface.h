#pragma once
// The central object of every deliverable: owns the engine with its external audio path, the log,
// the preference map, the two command queues and the plug-in scan, and runs the queued commands
// from its 200 ms timer on the message thread.
// Constructed and destroyed on the message thread by the audio processor, which owns it.
// The audio thread only reaches GetEngine(); nothing here is called from it.
#include "app/CommandFifo.h"
#include "app/InterfaceSettings.h"
#include "app/LogRing.h"
#include "app/StrumvexCommand.h"
#include "engine/AudioEngine.h"
#include "engine/OstinelEngineObserver.h"
#include "engine/Platform.h"
#include "modules/framework/ModuleAPIRecords.h"
#include "modules/framework/MotherModuleAPI.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace strumvex
{
class OstinelPlayer;
class PluginScanner;

class StrumvexInterface : public OstinelEngineObserver, public PlatformObserver, private juce::Timer
{
public:
    using Command = StrumvexCommand;

    enum NotificationKind { plain = 0, warning = 1, error = 2, notification = 3, comment = 4 };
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
    LogRing& GetLogRing() { return logRing; }
    std::vector<Notification> GetNotifications() const;
    std::vector<KeptMessage> GetKeptMessages() const;
    juce::File GetLogFile() const;

    AudioEngine& GetEngine() { return *audioEngine; }
    // The engine's player 0, created with the engine; it holds the patch.
    OstinelPlayer* GetPlayer();
    // The host side of the module API; it lives as long as the interface.
    MotherModuleAPI& GetModuleAPI() { return moduleAPI; }
    ExternalAudioSystem& GetExternalAudioSystem() { return audioEngine->GetExternalAudioSystem(); }
    void StopAudioServices();
    void SetOutputProcessingEnabled (bool enabled);
    void CloseAllPluginWindows();
    // The engine's plug-in list of a category (0 to 6; others give category 1), and a copy of its types.
    juce::KnownPluginList& GetPluginList (int category);
    juce::Array<juce::PluginDescription> GetPluginTypes (int category);

    // Preferences: keys are never removed; a lookup of a missing key inserts it empty.
    std::string GetPreference (std::string key);
    void SetPreference (std::string key, std::string value);

    // The preference, style and devices files of the "Preferences" folder. A failed write is logged.
    void SavePreferences();
    void SaveDevicesFile();
    InstrumentSettings& GetInstrumentSettings() { return instrument; }
    InterfaceStyle& GetStyle() { return style; }

    // Commands: the caller gives up ownership; pushes never wait on the message thread.
    void QueueCommand (Command* command);
    void QueueDownload (Command* command);
    bool IsCommandQueueIdle();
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
    bool AbortPluginScan();
    juce::String PopScanLogLine();
    // Fills the engine's plug-in lists from the scan results and counts the instruments.
    void RebuildPluginLists();
    // The program a scan starts to validate plug-ins; the running program's own executable unless set.
    void SetScannerProgram (const juce::File& program) { scannerProgram = program; }

    static juce::String GetProductName();
    static juce::String GetProductVersion();
    juce::String GetInstanceName() const;
    int GetWrapperType() const { return wrapperType; }
    int GetInstanceNumber() const { return instanceNumber; }
    juce::int64 GetStartTime() const { return startTime; }

    // Values the module API reports.
    int focusHost = 0, focusParameter = 0;
    int canvasWidth = 1000, canvasHeight = 700;
    float windowPpi = 200.0f;
    int windowFps = 10;
    int windowWidth = 0, windowHeight = 0;
    int knownPluginCount = 0;
    // The current patch's identity: written by patch loading and saving, read by the state chunk,
    // the commands and modules.
    CurrentPatchRecord currentPatch;

private:
    void runDownloadQueue();
    void runCommandQueue();
    void cancelCommands();
    void readPreferenceFiles();
    bool isStandalone() const;

    MotherModuleAPI moduleAPI;
    std::unique_ptr<AudioEngine> audioEngine;
    std::unique_ptr<juce::FileLogger> logger;
    juce::int64 startTime;
    LogRing logRing;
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

    InstrumentSettings instrument;
    InterfaceStyle style;

    std::mutex preferenceLock;
    std::map<std::string, std::string> preferences;

    // Held by the tick while it works on the general queue and by IsCommandQueueIdle.
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE (StrumvexInterface)
};
} // namespace strumvex
