/*
 * Gives one module its own drawing state on top of a shared host side. What belongs to the module
 * alone, namely its textures, current colour, frame records and pending message, is held in
 * members here, while questions about the patch, plugins, transport, tuning and window go straight
 * to hostApi. A face gets its textures from the Create and Load methods, then sets a colour and
 * draws, which fills the record lists that GetDrawRecords and GetWidgetRecords expose.
 * ClearDrawRecords belongs between frames, since the Add methods append. Drawing state has no lock
 * and relies on staying on one thread; only the pending message has a mutex.
 */
#pragma once
// The module API side that one module instance (or one view) owns: its host slot, its pool of
// 200 textures, its current colour and the draw and widget records of the current frame.
// Drawing operations run on the render thread while a frame is drawn.
#include "modules/framework/api/ModuleAPI.h"
#include "modules/framework/drawing/SecretTexture.h"
#include "modules/framework/drawing/Sprite.h"

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace juce
{
// A forward declaration is enough because textureFromImage takes the image by reference, so
// including this header does not pull in the JUCE graphics headers.
class Image;
}

namespace strumvex
{
// Implements ModuleAPI and also holds a ModuleAPI pointer, so module code sees one interface and
// cannot tell which calls are answered here and which are passed on. Moving an operation from one
// group to the other changes whether its state is per module or shared through the host side.
class SecretModuleAPI : public ModuleAPI
{
public:
    // Fixed at compile time because it is the length of the std::array behind textures. With the
    // first seven places held back, 200 - 7 = 193 textures can be handed out, from places 7 to
    // 199.
    static constexpr int32_t poolSize = 200;
    static constexpr int32_t firstTexture = 7; // places 0 to 6 are never handed out

    // hostApi is the host side every other operation is forwarded to; it outlives this object.
    SecretModuleAPI (ModuleAPI* hostApi, int32_t host);
    // Ends the life of the pool and the overflow texture, so Texture pointers that a module still
    // holds dangle from here on. The module has to stop drawing before this object goes. The host
    // side is not deleted, as hostApi is a plain pointer.
    ~SecretModuleAPI() override;
    SecretModuleAPI (const SecretModuleAPI&) = delete;
    SecretModuleAPI& operator= (const SecretModuleAPI&) = delete;

    // Identity and timing. The CPU timer runs on the thread that processes the module.
    PluginHostID GetHost() override { return host; }
    // Start and stop form a pair on the same thread. The only place for a start time is the single
    // member cpuStart, so there is room for one running measurement and pairs cannot be nested.
    void StartCpuTimer() override;
    void StopCpuTimer() override;
    // Answers a constant 0 without looking at the timer. Counter values are reached through the
    // pointer that GetCpuCounter returns.
    float GetCpuTime() override { return 0.0f; }

    // Host 0 stands for this module's own host.
    void SetFocusParameter (int32_t parameter) override { hostApi->SetFocusParameter (host, parameter); }
    void SetFocusParameter (PluginHostID, int32_t parameter) override { hostApi->SetFocusParameter (host, parameter); }
    void SetParameterType (int32_t h, int32_t parameter, int32_t type) override;
    void Disconnect (PluginHostID h, int32_t parameter, int32_t kind) override;
    // A null node stands for this module's own node in the patch graph.
    void LoadPluginResource (PatchGraphNode* node, int32_t type, std::string spec) override;

    // Textures stay owned by this object; the module keeps the pointers for its lifetime.
    Texture* CreateTexture (int32_t kind) override;
    Texture* LoadImageTexture (std::string path, int32_t frame, int32_t frameCount) override;
    Texture* LoadImageTextureFromMemory (const ByteBuffer& bytes, int32_t frame, int32_t frameCount) override;
    // Takes a plain pointer and length for bytes that are not held in a ByteBuffer. It is not
    // marked as an override, unlike the ByteBuffer form above.
    Texture* LoadImageTextureFromMemory (const void* bytes, size_t size, int32_t frame, int32_t frameCount);
    Texture* CreateButtonTexture (const char* text) override;
    Texture* CreateTextTexture (const char* text) override;
    Texture* CreateIconButtonTexture (const char* svgPath, float x, float y, float w, float h) override;
    Texture* CreateButtonTextureDark (const char* text) override;
    Texture* CreateButtonTextureLight (const char* text) override;
    Texture* CreatePanelTexture (const char* text, const Canvas2::Style& style, bool flag) override;
    void InvalidateTextures() override;

    // Draw records of the current frame.
    void ClearDrawRecords() override;
    // Returns the live list, not a copy. A later AddDrawRecord may make the vector reallocate, so
    // references and iterators into it must not be kept across calls that add records.
    std::vector<Sprite>& GetDrawRecords() override { return drawRecords; }
    std::vector<WidgetRecord>& GetWidgetRecords() override { return widgetRecords; }
    // Stores a copy at the end of the list, so the caller may reuse or change its sprite
    // afterwards, and the records keep the order in which they were added.
    void AddDrawRecord (const Sprite& sprite) override { drawRecords.push_back (sprite); }
    void AddWidgetRecord (const WidgetRecord& record) override { widgetRecords.push_back (record); }
    void AddTintedRecord (const Sprite& sprite) override;
    CanvasColor GetColor() override { return colour; }
    // Packed values go through Color before they are stored as a CanvasColor, so both overloads
    // end in the same member and GetColor returns whichever was set last.
    void SetColor (uint32_t argb) override { colour = Color (argb); }
    void SetColor (CanvasColor c) override { colour = c; }
    Sprite GetWindowSprite() override;
    Sprite MakeSprite (const Sprite& parent, Bounds bounds, float aspect) override;
    void DrawSprite (const Sprite& sprite, Texture* texture, float aspect, float meter) override;
    void DrawSprite (const Sprite& parent, Texture* texture, Bounds bounds, float aspect, float meter) override;
    void DrawSprite (const Sprite& parent, Texture* texture, Bounds bounds, float aspect) override;
    // A second name for the four-argument DrawSprite. The call is virtual, so a subclass that
    // overrides DrawSprite changes this one too.
    void DrawTexture (const Sprite& sprite, Texture* texture, float aspect, float meter) override { DrawSprite (sprite, texture, aspect, meter); }
    void DrawPointLine (const Sprite& sprite, const PointF* points, int32_t count, float thickness, float low, float high) override;
    void DrawLine (const Sprite& sprite, const PointF* points, int32_t count, float thickness, float low, float high, bool flag) override;
    void AddShapeRecord (float a, float b, float c, float d) override;
    void RegisterWidget (PluginHostID h, int32_t parameter, const Sprite& sprite) override;

    // Forwarded to the host side (strings are copied).
    int32_t RegisterShader (const ShaderEntry& entry) override { return hostApi->RegisterShader (entry); }
    // The new object comes from the host side. Nothing of this object's host slot, textures,
    // colour or records is passed along.
    ModuleAPI* CreateModuleAPI() override { return hostApi->CreateModuleAPI(); }
    void Assert (bool condition) override { hostApi->Assert (condition); }
    void SetPatchName (std::string name) override { hostApi->SetPatchName (name); }
    std::string GetPatchName() override { return hostApi->GetPatchName(); }
    std::string GetProductName() override { return hostApi->GetProductName(); }
    bool IsSandboxed() override { return hostApi->IsSandboxed(); }
    bool IsStandalone() override { return hostApi->IsStandalone(); }
    // Has an empty body and is not forwarded, so a call ends here and the host side never hears of
    // it. Reserved38 behaves the same way.
    void Reserved14() override {}
    std::string GetPreference (std::string key) override { return hostApi->GetPreference (key); }
    void SetPreference (std::string key, std::string value) override { hostApi->SetPreference (key, value); }
    void SetVerbose (bool verbose) override { hostApi->SetVerbose (verbose); }
    bool IsVerbose() override { return hostApi->IsVerbose(); }
    void Log (const std::string& text, bool force) override { hostApi->Log (text, force); }
    // Kept beside the std::string overload so that a string literal picks this one and no
    // temporary std::string is built for the call.
    void Log (const char* text, bool force) override { hostApi->Log (text, force); }
    bool ReadLog (char* out) override { return hostApi->ReadLog (out); }
    float* GetCpuCounter (int32_t h) override { return hostApi->GetCpuCounter (h); }
    float GetCpuLoad() override { return hostApi->GetCpuLoad(); }
    FileTree* GetPatchFolder() override { return hostApi->GetPatchFolder(); }
    bool IsImportableFile (std::string name) override { return hostApi->IsImportableFile (name); }
    std::string GetBookmarksFolder (std::string subPath) override { return hostApi->GetBookmarksFolder (subPath); }
    WindowsResourceLocation* CreateResourceLocation (std::string name) override { return hostApi->CreateResourceLocation (name); }
    const HostInfo* GetHostInfo() override { return hostApi->GetHostInfo(); }
    bool GetAudioSettings (int32_t& sampleRate, int32_t& blockSize) override { return hostApi->GetAudioSettings (sampleRate, blockSize); }
    void GetHostBlockInfo (int32_t& blockSize, int32_t& estimate) override { hostApi->GetHostBlockInfo (blockSize, estimate); }
    int32_t IsPatchStepperEnabled() override { return hostApi->IsPatchStepperEnabled(); }
    const CurrentPatchRecord* GetCurrentPatchRecord() override { return hostApi->GetCurrentPatchRecord(); }
    void SetPatchState (int32_t state) override { hostApi->SetPatchState (state); }
    void Reserved38() override {}
    // Looks a slot up by host number, while FindPluginSlot below takes an instance id. Both keys
    // are int32_t, so the compiler does not notice when they are mixed up.
    PluginSlotRecord* GetPluginSlot (int32_t h) override { return hostApi->GetPluginSlot (h); }
    PluginSlotRecord* FindPluginSlot (int32_t instanceId) override { return hostApi->FindPluginSlot (instanceId); }
    // The map holds pointers to slot records, not copies, so what is read through it is the record
    // itself and can change after the call.
    void GetPluginSlotIds (std::map<int32_t, PluginSlotRecord*>& out) override { hostApi->GetPluginSlotIds (out); }
    bool SaveHostSettings (int32_t h, ByteBuffer& text, FileTree* files) override { return hostApi->SaveHostSettings (h, text, files); }
    void RefreshPluginLists() override { hostApi->RefreshPluginLists(); }
    bool GetPluginScanProgress (std::string& name, int32_t& known) override { return hostApi->GetPluginScanProgress (name, known); }
    bool AbortPluginScan() override { return hostApi->AbortPluginScan(); }
    // Returned by value, so the caller owns its list and can walk it without regard to later
    // changes on the host side.
    std::vector<PluginListEntry> GetPluginList (int32_t category) override { return hostApi->GetPluginList (category); }
    bool FindPlugin (std::string name, PluginListEntry& out) override { return hostApi->FindPlugin (name, out); }
    bool IsTessalineAvailable() override { return hostApi->IsTessalineAvailable(); }
    int32_t GetBlockCounter() override { return hostApi->GetBlockCounter(); }
    void SetBlockCounter (int32_t counter) override { hostApi->SetBlockCounter (counter); }
    TransportInfo GetTransport() override { return hostApi->GetTransport(); }
    void PostTransportCommand (int32_t command) override { hostApi->PostTransportCommand (command); }
    void SetTempo (double bpm, bool apply) override { hostApi->SetTempo (bpm, apply); }
    // Hands out the lock object itself. Entering and leaving it is up to the caller, best through
    // a scoped lock so that an early return cannot leave it held.
    juce::CriticalSection* GetPlayerLock() override { return hostApi->GetPlayerLock(); }
    bool IsPluginWindowShown() override { return hostApi->IsPluginWindowShown(); }
    void OpenURL (std::string url) override { hostApi->OpenURL (url); }
    void DownloadFile (std::string url, std::string target, int32_t flag) override { hostApi->DownloadFile (url, target, flag); }
    void QueuePatchCommand (int32_t h, int32_t type, std::string argument) override { hostApi->QueuePatchCommand (h, type, argument); }
    void MovePlugin (int32_t targetHost, PatchGraphNode* node, int32_t type) override { hostApi->MovePlugin (targetHost, node, type); }
    bool GetFocusParameter (int32_t& h, int32_t& parameter) override { return hostApi->GetFocusParameter (h, parameter); }
    // Passes on a reference without copying. A caller that needs the text later should take its
    // own copy, because the string is not held by this object.
    const std::string& GetModuleLabel() override { return hostApi->GetModuleLabel(); }
    void SetModuleLabel (int32_t module, int32_t parameter, const std::string& text) override { hostApi->SetModuleLabel (module, parameter, text); }
    void SetInfoText (std::string text, bool show) override { hostApi->SetInfoText (text, show); }
    // The caller gets a reference it can write through, so a change made here is a change to the
    // object the host side returned and not to a private copy of the style.
    Canvas2::Style& GetStyle() override { return hostApi->GetStyle(); }
    // Constness stops at the pointer: inside a const method hostApi still points to a non-const
    // ModuleAPI, so this calls the host's non-const GetStyle and only the returned reference is
    // const.
    const Canvas2::Style& GetStyle() const override { return hostApi->GetStyle(); }
    CanvasSize GetCanvasSize() override { return hostApi->GetCanvasSize(); }
    float GetWindowPPI() override { return hostApi->GetWindowPPI(); }
    int32_t GetWindowFPS() override { return hostApi->GetWindowFPS(); }
    void SignalOutputStage (int64_t a, int64_t b, int64_t c) override { hostApi->SignalOutputStage (a, b, c); }
    std::string GetShader (int32_t index, void*& data) override { return hostApi->GetShader (index, data); }
    void SetDraggedModule (int32_t instanceId, const Sprite& sprite) override { hostApi->SetDraggedModule (instanceId, sprite); }
    bool GetDraggedModule (int32_t& instanceId, Sprite& sprite) override { return hostApi->GetDraggedModule (instanceId, sprite); }
    void SetSlotColor (int32_t h, int32_t c) override { hostApi->SetSlotColor (h, c); }
    OstinelQueue* CreateQueue (int32_t channels) override { return hostApi->CreateQueue (channels); }
    PatchGraphNode* GetPatchGraph() override { return hostApi->GetPatchGraph(); }
    ModulationDesc* GetRenderModulations (PluginHostID h) override { return hostApi->GetRenderModulations (h); }
    ModulationDesc* GetProcessModulations (PluginHostID h) override { return hostApi->GetProcessModulations (h); }
    int32_t GetParameterType (int32_t h, int32_t parameter) override { return hostApi->GetParameterType (h, parameter); }
    ModulationSourcePosition FindModulationSource (const ModulationDesc& desc) override { return hostApi->FindModulationSource (desc); }
    bool IsModulationSource (const ModulationDesc* desc) override { return hostApi->IsModulationSource (desc); }
    bool Connect (int32_t a, int32_t b, int32_t c, int32_t d) override { return hostApi->Connect (a, b, c, d); }
    bool IsModulationAcyclic() override { return hostApi->IsModulationAcyclic(); }
    void SetInstrumentKind (int32_t kind) override { hostApi->SetInstrumentKind (kind); }
    int32_t GetInstrumentKind() override { return hostApi->GetInstrumentKind(); }
    void SetInputGain (float dB) override { hostApi->SetInputGain (dB); }
    float GetInputGain() override { return hostApi->GetInputGain(); }
    void SetGate (float gate) override { hostApi->SetGate (gate); }
    float GetGate() override { return hostApi->GetGate(); }
    void SetDynamics (float dynamics) override { hostApi->SetDynamics (dynamics); }
    float GetDynamics() override { return hostApi->GetDynamics(); }
    void SetTrackingRange (int32_t lowest, int32_t highest) override { hostApi->SetTrackingRange (lowest, highest); }
    TrackingRange GetTrackingRange() override { return hostApi->GetTrackingRange(); }
    void SetStringChannel (int32_t string, int32_t channel) override { hostApi->SetStringChannel (string, channel); }
    int32_t GetStringChannel (int32_t string) override { return hostApi->GetStringChannel (string); }
    void SetStringTuning (int32_t string, int32_t note) override { hostApi->SetStringTuning (string, note); }
    int32_t GetStringTuning (int32_t string) override { return hostApi->GetStringTuning (string); }
    void SetInputChannel (int32_t channel) override { hostApi->SetInputChannel (channel); }
    void GetInputBlock (MonoBlock& out) override { hostApi->GetInputBlock (out); }
    void StartPluginScan() override { hostApi->StartPluginScan(); }
    void SetShuttleSpeed (float speed, bool apply) override { hostApi->SetShuttleSpeed (speed, apply); }
    void SetRows (int32_t rows) override { hostApi->SetRows (rows); }
    // The parameter is already this call's own copy, so it is moved on instead of being copied
    // again. Alerts go to the host side, in contrast to PostMessage, whose text stays with this
    // module.
    void PostAlert (std::string text) override { hostApi->PostAlert (std::move (text)); }
    std::string TakeAlert() override { return hostApi->TakeAlert(); }
    // Kept per module: each module has its own pending message.
    void PostMessage (std::string text) override;
    // Takes from the same pendingMessage that PostMessage fills, possibly on another thread, so
    // both have to hold messageLock while they touch it.
    std::string TakePostedMessage() override;
    void RequestPatchStep (int32_t step) override { hostApi->RequestPatchStep (step); }
    bool IsNonRealtime() override { return hostApi->IsNonRealtime(); }
    int64_t GetStreamPosition() override { return hostApi->GetStreamPosition(); }
    bool IsPatchEdited() override { return hostApi->IsPatchEdited(); }

    // The pool place a texture was handed out from, or -1 (for tests and diagnostics).
    int32_t PlaceOf (const Texture* texture) const;

private:
    // Hands out pool places with the help of nextTexture, and overflowTexture when none is left.
    // Code that receives the overflow texture shares it with other callers, so it cannot count on
    // its drawing staying unchanged.
    SecretTexture* takeTexture (int32_t kind);
    Texture* textureFromImage (const juce::Image& image, int32_t frame, int32_t frameCount);
    SecretTexture* raisedButton();
    void addCurve (const Sprite& sprite, uint8_t kind, const PointF* points, int32_t count, float thickness, float low, float high);

    // Not owned, and used by the forwards above without a null test, so the constructor must be
    // given a valid pointer.
    ModuleAPI* hostApi;
    // One heap block whose elements never move, which is what lets modules keep texture pointers.
    // A container that reallocates as it grows would break them. Constructing the array builds all
    // 200 textures at once, and each takes its own id from the shared atomic counter.
    std::unique_ptr<std::array<SecretTexture, poolSize>> textures;
    // Handed out, shared, once the pool is used up, so that module code never gets null.
    std::unique_ptr<SecretTexture> overflowTexture;
    bool overflowLogged = false;
    // Starts at firstTexture, so the first texture handed out comes from place 7. The valid places
    // end at poolSize - 1, which is 199.
    int32_t nextTexture = firstTexture;
    // Until SetColor is called, drawing uses the bytes 0, 0, 0, 255.
    CanvasColor colour = CanvasColor::FromBytes (0, 0, 0, 255);
    int32_t host;
    float* cpuCounter = nullptr; // the player's counter of this host; null outside 0..99
    int64_t cpuStart = 0;
    // Neither record list is guarded by a lock. Both are plain vectors meant for the render
    // thread, so adding or reading records from a loader thread would be a data race.
    std::vector<Sprite> drawRecords;
    std::vector<WidgetRecord> widgetRecords;
    std::mutex messageLock; // modules post from their loader or message thread, the face takes
    // Guarded by messageLock. It is a single string and not a queue.
    std::string pendingMessage;
};

// How module worker threads wait between blocks: n milliseconds, or 100 microseconds for n <= 0 so
// that a worker never spins.
void SleepMilliseconds (int n);
} // namespace strumvex
