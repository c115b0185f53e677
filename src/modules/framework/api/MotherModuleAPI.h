#pragma once
// The host side of the module API: one per interface object. It keeps what all modules and views
// share (the log ring, the style, the pending patch name, tooltips and info text, the instrument
// settings, the import kinds, the shader list, the dragged module) and reaches the interface, the
// engine and player 0 through ModuleHostServices for everything else. Texture and drawing
// operations do nothing here: modules draw through their own per-module side.
//
// Every host, parameter, string and list index that a caller passes is checked; out-of-range
// values are refused (null, zero or empty results, no change).
//
// Audio thread: the operations listed in ModuleAPI.h as safe there neither allocate nor lock here
// (the log ring is lock-free; the instrument settings are atomics).
#include "modules/framework/api/CharFifo.h"
#include "modules/framework/api/ModuleAPI.h"
#include "modules/framework/api/ModuleHostServices.h"

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace juce
{
class URL;
}

namespace strumvex
{
class MotherModuleAPI : public ModuleAPI
{
public:
    static constexpr int32_t numHosts = 100;
    static constexpr int32_t numParameters = 100;
    static constexpr int32_t numStrings = 6;
    static constexpr int32_t numPluginLists = 7;
    static constexpr int32_t lowestOpenString = 23, highestOpenString = 88;
    static constexpr const char* version = "3.0.68";

    // services may be null (views and tests without an interface); wrapperType is the plug-in
    // wrapper type the deliverable runs as.
    MotherModuleAPI (ModuleHostServices* services, std::string productName, int32_t wrapperType);
    ~MotherModuleAPI() override;
    MotherModuleAPI (const MotherModuleAPI&) = delete;
    MotherModuleAPI& operator= (const MotherModuleAPI&) = delete;

    // Outside the slot order.
    // Stores a resource folder the user chose as the preference of that name.
    bool SaveResourceLocation (const std::string& name, const juce::URL& location);
    // Takes and clears the flag that SaveResourceLocation sets.
    bool TakeResourceLocationsChanged() { return resourceLocationsChanged.exchange (false); }
    // Set by the show-plug-in-window command, cleared when all plug-in windows are closed.
    void SetPluginWindowShown (bool shown) { pluginWindowShown.store (shown); }
    // The interface's own log lines go into the same ring.
    CharFifo& GetLogRing() { return logRing; }
    const std::vector<std::string>& GetImportKinds() const { return importKinds; }
    // The factory start patch for the running tracker, by instrument kind and product.
    std::string GetDefaultPatchName();
    static std::string DefaultPatchName (int32_t instrumentKind, const std::string& productName);
    // Whether an address may go to the browser (OpenURL, the download warnings): http and https
    // addresses of letters, digits and - . _ ~ : / ? # @ & = + , % only.
    static bool IsOpenableURL (const std::string& url);
    // Logged when an address is refused.
    static constexpr const char* kNotOpenedText = "Not opened: only http and https addresses of plain characters can be opened";

    // ModuleAPI
    int32_t RegisterShader (const ShaderEntry& entry) override;
    Texture* CreateTexture (int32_t) override { return nullptr; }
    Texture* LoadImageTexture (std::string, int32_t, int32_t) override { return nullptr; }
    Texture* CreateButtonTexture (const char*) override { return nullptr; }
    Texture* CreateTextTexture (const char*) override { return nullptr; }
    void DrawTexture (const Sprite&, Texture*, float, float) override {}
    ModuleAPI* CreateModuleAPI() override;
    void Assert (bool) override {}
    void SetPatchName (std::string name) override;
    std::string GetPatchName() override;
    std::string GetProductName() override { return hostInfo.productName; }
    bool IsSandboxed() override { return false; }
    bool IsStandalone() override { return hostInfo.pluginKind == pluginKindStandalone; }
    void Reserved14() override {}

    std::string GetPreference (std::string key) override;
    void SetPreference (std::string key, std::string value) override;
    void SetVerbose (bool v) override { verbose.store (v); }
    bool IsVerbose() override { return verbose.load(); }
    void Log (const std::string& text, bool force) override { Log (text.c_str(), force); }
    void Log (const char* text, bool force) override;
    bool ReadLog (char* out) override;

    void StartCpuTimer() override {}
    void StopCpuTimer() override {}
    float GetCpuTime() override { return 0.0f; }
    float* GetCpuCounter (int32_t host) override;
    float GetCpuLoad() override;

    FileTree* GetPatchFolder() override;
    bool IsImportableFile (std::string name) override;
    std::string GetBookmarksFolder (std::string subPath) override;
    WindowsResourceLocation* CreateResourceLocation (std::string name) override;
    PluginHostID GetHost() override { return 0; }
    const HostInfo* GetHostInfo() override { return &hostInfo; }
    bool GetAudioSettings (int32_t& sampleRate, int32_t& blockSize) override;
    void GetHostBlockInfo (int32_t& blockSize, int32_t& bufferingEstimate) override;
    int32_t IsPatchStepperEnabled() override;
    const CurrentPatchRecord* GetCurrentPatchRecord() override;
    void SetPatchState (int32_t state) override;
    void Reserved38() override {}

    PluginSlotRecord* GetPluginSlot (int32_t host) override;
    PluginSlotRecord* FindPluginSlot (int32_t instanceId) override;
    void GetPluginSlotIds (std::map<int32_t, PluginSlotRecord*>& out) override;
    bool SaveHostSettings (int32_t host, ByteBuffer& text, FileTree* files) override;
    void RefreshPluginLists() override;
    bool GetPluginScanProgress (std::string& name, int32_t& known) override;
    bool AbortPluginScan() override;
    std::vector<PluginListEntry> GetPluginList (int32_t category) override;
    bool FindPlugin (std::string name, PluginListEntry& out) override;
    std::vector<WidgetRecord>& GetWidgetRecords() override;
    bool IsTessalineAvailable() override;

    int32_t GetBlockCounter() override;
    void SetBlockCounter (int32_t counter) override;
    TransportInfo GetTransport() override;
    void PostTransportCommand (int32_t command) override;
    void SetTempo (double bpm, bool apply) override;
    juce::CriticalSection* GetPlayerLock() override;
    bool IsPluginWindowShown() override { return pluginWindowShown.load(); }
    void OpenURL (std::string url) override;
    void DownloadFile (std::string url, std::string target, int32_t flag) override;

    void QueuePatchCommand (int32_t host, int32_t type, std::string argument) override;
    void LoadPluginResource (PatchGraphNode* node, int32_t type, std::string spec) override;
    void MovePlugin (int32_t targetHost, PatchGraphNode* node, int32_t type) override;

    void SetFocusParameter (int32_t parameter) override { SetFocusParameter (0, parameter); }
    void SetFocusParameter (PluginHostID host, int32_t parameter) override;
    bool GetFocusParameter (int32_t& host, int32_t& parameter) override;
    const std::string& GetModuleLabel() override;
    void SetModuleLabel (int32_t module, int32_t parameter, const std::string& text) override;
    void SetInfoText (std::string text, bool show) override;
    Canvas2::Style& GetStyle() override { return style; }
    const Canvas2::Style& GetStyle() const override { return style; }
    CanvasSize GetCanvasSize() override;
    float GetWindowPPI() override;
    int32_t GetWindowFPS() override;

    void ClearDrawRecords() override {}
    std::vector<Sprite>& GetDrawRecords() override;
    Sprite GetWindowSprite() override;
    Sprite MakeSprite (const Sprite& parent, Bounds bounds, float aspect) override;
    void AddDrawRecord (const Sprite&) override {}
    void DrawSprite (const Sprite&, Texture*, float, float) override {}
    void DrawSprite (const Sprite&, Texture*, Bounds, float, float) override {}
    void DrawSprite (const Sprite&, Texture*, Bounds, float) override {}
    void AddTintedRecord (const Sprite&) override {}
    void DrawPointLine (const Sprite&, const PointF*, int32_t, float, float, float) override {}
    void DrawLine (const Sprite&, const PointF*, int32_t, float, float, float, bool) override {}
    void SignalOutputStage (int64_t a, int64_t b, int64_t c) override;
    CanvasColor GetColor() override { return ColorGrey (1.0f); }
    void SetColor (uint32_t) override {}
    void SetColor (CanvasColor) override {}
    void AddShapeRecord (float, float, float, float) override {}
    Texture* LoadImageTextureFromMemory (const ByteBuffer&, int32_t, int32_t) override { return nullptr; }
    std::string GetShader (int32_t index, void*& data) override;
    Texture* CreateIconButtonTexture (const char*, float, float, float, float) override { return nullptr; }
    Texture* CreateButtonTextureDark (const char*) override { return nullptr; }
    Texture* CreateButtonTextureLight (const char*) override { return nullptr; }
    Texture* CreatePanelTexture (const char*, const Canvas2::Style&, bool) override { return nullptr; }
    void InvalidateTextures() override {}

    void SetDraggedModule (int32_t instanceId, const Sprite& sprite) override;
    bool GetDraggedModule (int32_t& instanceId, Sprite& sprite) override;
    void SetSlotColor (int32_t host, int32_t colour) override;
    OstinelQueue* CreateQueue (int32_t channels) override;
    PatchGraphNode* GetPatchGraph() override;
    ModulationDesc* GetRenderModulations (PluginHostID host) override;
    ModulationDesc* GetProcessModulations (PluginHostID host) override;
    int32_t GetParameterType (int32_t host, int32_t parameter) override;
    void SetParameterType (int32_t host, int32_t parameter, int32_t type) override;

    ModulationSourcePosition FindModulationSource (const ModulationDesc& desc) override;
    bool IsModulationSource (const ModulationDesc* desc) override;
    void Disconnect (PluginHostID host, int32_t parameter, int32_t kind) override;
    bool Connect (int32_t a, int32_t b, int32_t c, int32_t d) override;
    bool IsModulationAcyclic() override;

    void RegisterWidget (PluginHostID, int32_t, const Sprite&) override {}
    void AddWidgetRecord (const WidgetRecord&) override {}

    void SetInstrumentKind (int32_t kind) override { instrumentKind.store (kind); }
    int32_t GetInstrumentKind() override { return instrumentKind.load(); }
    void SetInputGain (float dB) override { inputGain.store (dB); }
    float GetInputGain() override { return inputGain.load(); }
    void SetGate (float g) override { gate.store (g); }
    float GetGate() override { return gate.load(); }
    void SetDynamics (float d) override { dynamics.store (d); }
    float GetDynamics() override { return dynamics.load(); }
    void SetTrackingRange (int32_t lowest, int32_t highest) override;
    TrackingRange GetTrackingRange() override;
    void SetStringChannel (int32_t string, int32_t channel) override;
    int32_t GetStringChannel (int32_t string) override;
    void SetStringTuning (int32_t string, int32_t note) override;
    int32_t GetStringTuning (int32_t string) override;
    void SetInputChannel (int32_t channel) override;
    void GetInputBlock (MonoBlock& out) override;
    void StartPluginScan() override;
    void SetShuttleSpeed (float speed, bool apply) override;
    void SetRows (int32_t rows) override;
    void PostAlert (std::string text) override;
    std::string TakeAlert() override;
    void PostMessage (std::string text) override;
    std::string TakePostedMessage() override;
    void RequestPatchStep (int32_t step) override;
    bool IsNonRealtime() override;
    int64_t GetStreamPosition() override;
    bool IsPatchEdited() override;
    // Interface timer: queues one patch load ("-1" or "+1") per step requested since the last call.
    void QueueRequestedPatchSteps();
    // The shuttle speed last set (any thread).
    float GetShuttleSpeed() const { return shuttleSpeed.load(); }

protected:
    // Opens an address that IsOpenableURL accepted in the default browser.
    virtual void launchURL (const std::string& url);

private:
    ModuleEngineServices* engine();
    ModulePlayerServices* player();
    void readImportKinds();

    ModuleHostServices* hostServices;
    Canvas2::Style style;
    // Instrument settings: written by settings files, screens and modules, read by module threads.
    std::atomic<int32_t> instrumentKind { 0 };
    std::atomic<int32_t> trackingLowest { 40 }, trackingHighest { 103 };
    std::atomic<float> inputGain { 0.0f };
    std::atomic<float> gate { 0.14f };
    std::atomic<float> dynamics { 0.33f };
    std::array<std::atomic<int32_t>, numStrings> stringChannels { 7, 6, 5, 4, 3, 2 };
    std::atomic<bool> verbose { false };
    CharFifo logRing;
    Sprite draggedModuleSprite { 1, 1 };
    int32_t draggedModuleId = 0;
    int64_t lastLoadTime = 0;
    HostInfo hostInfo;
    std::vector<std::string> importKinds;
    std::atomic<bool> pluginWindowShown { false };
    std::array<std::array<std::string, 20>, 36> tooltips;
    std::string infoText;
    bool showInfoText = false;
    std::vector<ShaderEntry> shaders;
    std::string pendingPatchName;
    std::atomic<bool> resourceLocationsChanged { false };

    // Guards the pending patch name, the info text and the shader list, which modules on any thread
    // and the rack screen share. Never taken on the audio thread.
    std::mutex textLock;
    std::atomic<float> shuttleSpeed { 0.0f };
    std::mutex alertLock; // any thread posts, the rack takes
    std::string pendingAlert;
    std::string pendingMessage; // guarded by alertLock
    // Patch steps requested from any thread (the audio thread included) and not yet queued.
    std::atomic<int32_t> stepsBack { 0 }, stepsForward { 0 };
};
} // namespace strumvex
