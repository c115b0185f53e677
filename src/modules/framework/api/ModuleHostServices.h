#pragma once
// What the host side of the module API (MotherModuleAPI) needs of the layers above the framework:
// the interface object (ModuleHostServices), the engine (ModuleEngineServices) and player 0
// (ModulePlayerServices). Those layers implement these interfaces; the host side checks every
// index a module passes before it calls them, so implementations receive hosts 0..99,
// parameters 0..99 and strings 0..5 only.
//
// Threads: the operations marked "audio thread" may be called there and must neither allocate nor
// wait on a lock; the others run on the message, render, command or worker threads.
#include "modules/framework/modulation/ModulationCables.h"
#include "modules/framework/api/ModuleAPIRecords.h"
#include "modules/framework/modulation/TransportInfo.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <string>

namespace strumvex
{
class ByteBuffer;
class FileTree;
class ModuleAPI;
class OstinelQueue;
class WindowsResourceLocation;
struct PatchGraphNode;

// A command that a module asks the interface to queue; the interface builds the command of that
// type and pushes it onto its general queue.
struct ModuleCommandRequest
{
    int32_t type = 0;               // ModuleCommandType
    int32_t host = 0;               // show plug-in window, browse resource
    std::string argument;           // patch name or path, plug-in name or resource spec
    PatchGraphNode* node = nullptr; // load plug-in or resource, move plug-in
    int32_t targetHost = 0;         // move plug-in
    bool askForFile = false;        // load: the argument is a bare resource kind such as "Nam:"
};

class ModuleEngineServices
{
public:
    virtual ~ModuleEngineServices() = default;

    virtual int32_t GetSampleRate() = 0; // audio thread
    // The processed-block counter is not negative.
    virtual bool IsPrepared() = 0; // audio thread
    virtual void GetHostBlockInfo (int32_t& blockSize, int32_t& bufferingEstimate) = 0;
    virtual int32_t GetPatchStepperValue() = 0;
    virtual int32_t GetBlockCounter() = 0; // audio thread
    virtual bool IsNonRealtime() = 0;      // audio thread
    // Engine samples processed since processing was prepared, before the current block.
    virtual int64_t GetStreamPosition() = 0; // audio thread
    virtual void SetBlockCounter (int32_t counter) = 0;
    virtual TransportInfo GetTransport() = 0;                // audio thread
    virtual void PostTransportCommand (int32_t command) = 0; // audio thread
    virtual void SetTempo (double bpm) = 0;                  // audio thread
    // A copy of the descriptions of one of the lists 0 to 6.
    virtual juce::Array<juce::PluginDescription> GetPluginTypes (int32_t category) = 0;
    virtual OstinelQueue* CreateQueue (int32_t channels) = 0;
    virtual WindowsResourceLocation* CreateResourceLocation (const std::string& name, ModuleAPI& hostSide) = 0;
};

class ModulePlayerServices
{
public:
    virtual ~ModulePlayerServices() = default;

    // Stable addresses for the player's life.
    virtual float* GetCpuCounter (int32_t host) = 0; // audio thread
    virtual PluginSlotRecord* GetPluginSlot (int32_t host) = 0;
    virtual int32_t GetParameterType (int32_t host, int32_t parameter) = 0; // audio thread
    virtual void SetParameterType (int32_t host, int32_t parameter, int32_t type) = 0;
    virtual ModulationDesc* GetRenderModulations (int32_t host) = 0;  // audio thread
    virtual ModulationDesc* GetProcessModulations (int32_t host) = 0; // audio thread
    virtual ModulationCables& GetCables() = 0;
    virtual PatchGraphNode* GetPatchGraph() = 0;
    virtual juce::CriticalSection* GetPlayerLock() = 0;
    // The host's processor writes its settings; false without a processor.
    virtual bool SaveHostSettings (int32_t host, ByteBuffer& text, FileTree* files) = 0;
    virtual void SetOpenStringNote (int32_t string, int32_t note) = 0; // audio thread
    virtual int32_t GetOpenStringNote (int32_t string) = 0;            // audio thread
    virtual void SetInputChannel (int32_t channel) = 0;                // audio thread
    // 256 samples: the last input block followed by zeros.
    virtual void GetLastInputBlock (float* samples) = 0; // audio thread
    // Nothing when the player has no output stage.
    virtual void SignalOutputStage (int64_t a, int64_t b, int64_t c) = 0;
};

class ModuleHostServices
{
public:
    virtual ~ModuleHostServices() = default;

    // Null until the interface has created the engine and its player 0.
    virtual ModuleEngineServices* GetEngineServices() = 0;
    virtual ModulePlayerServices* GetPlayerServices() = 0;

    // The preference map: a lookup of a missing key inserts it empty.
    virtual std::string GetPreference (const std::string& key) = 0;
    virtual void SetPreference (const std::string& key, const std::string& value) = 0;

    virtual void GetFocus (int32_t& host, int32_t& parameter) = 0;
    virtual void SetFocus (int32_t host, int32_t parameter) = 0;
    virtual CanvasSize GetCanvasSize() = 0;
    virtual float GetWindowPPI() = 0;
    virtual int32_t GetWindowFPS() = 0;
    virtual CurrentPatchRecord& GetCurrentPatchRecord() = 0;

    virtual void QueueCommand (const ModuleCommandRequest& request) = 0;
    virtual void QueueDownload (const std::string& url, const std::string& target, int32_t flag) = 0;

    // Rebuilds the plug-in lists from the stored scan results (nothing while a scan exists).
    virtual void RefreshPluginLists() = 0;
    // The plug-in being scanned; false when no scan runs.
    virtual bool GetPluginScanProgress (std::string& name) = 0;
    virtual int32_t GetKnownPluginCount() = 0;
    virtual bool AbortPluginScan() = 0;
    // Starts the "Scan for plugins" command. The interface object that serves the module API
    // replaces this; without one there is nothing to scan with.
    virtual void StartPluginScan() {}
    // Whether the running patch changed since it was loaded or saved. Without a patch loader that
    // can tell, every patch counts as changed (so the save questions are asked).
    virtual bool IsPatchEdited() { return true; }
};
} // namespace strumvex
