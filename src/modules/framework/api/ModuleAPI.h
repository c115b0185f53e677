#pragma once
// The one interface through which modules, views and user code modules reach the host.
//
// This is a binary interface: user code modules are shared libraries compiled on their own against
// this header, and they call the host through the table of virtual operations below. The slot of
// each operation is fixed and given in the comment beside it; the destructor is slot 0 and slots 14
// and 38 are reserved places. Never reorder, insert or remove an operation, never change an
// argument or result type, and add new operations only after slot 127. The header names only the
// records of ModuleAPIRecords.h and the framework's plain records (sprites, colours, textures,
// modulation descriptors, transport, audio blocks); everything else of the host is an opaque,
// forward-declared type here.
//
// A user code module exports, with C linkage:
//   QuillmarModule* CreateQuillmarModule (ModuleAPI* api, const LoadData* load);
//   void DestroyQuillmarModule (QuillmarModule* module);
//
// In operations that take a host, 0 stands for the caller's own host where the operation says so.
// Hosts are 0..99, parameters 0..99 and strings 0..5: an index outside its range is refused (a
// null, zero or empty result, no change).
//
// Threads. Drawing and texture operations (2 to 6, 73 to 95, 110, 111) run on the thread that draws
// the interface. Safe on the audio thread (no allocation, no lock another thread holds for long):
// Log and IsVerbose, StartCpuTimer, StopCpuTimer, GetHost, GetCpuCounter, GetBlockCounter,
// GetTransport, PostTransportCommand, SetTempo, RequestPatchStep, GetRenderModulations, GetProcessModulations,
// GetParameterType, the instrument settings (112 to 125), SetInputChannel, GetInputBlock and IsNonRealtime.
// Everything else may allocate or lock and belongs to other threads.
#include "modules/framework/drawing/Canvas2Style.h"
#include "modules/framework/modulation/ModulationCables.h"
#include "modules/framework/modulation/ModulationDesc.h"
#include "modules/framework/api/ModuleAPIRecords.h"
#include "modules/framework/modulation/PluginHostID.h"
#include "modules/framework/drawing/Sprite.h"
#include "modules/framework/drawing/Texture.h"
#include "modules/framework/modulation/TransportInfo.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/framework/drawing/drawlist/CanvasColor.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace juce
{
class CriticalSection;
}

namespace strumvex
{
class ByteBuffer;
class FileTree;
class OstinelQueue;
class QuillmarModule;
class WindowsResourceLocation;
struct LoadData;
struct PatchGraphNode;

class ModuleAPI
{
public:
    virtual ~ModuleAPI() = default; // 0

    virtual int32_t RegisterShader (const ShaderEntry& entry) = 0;                                    // 1
    virtual Texture* CreateTexture (int32_t kind) = 0;                                                // 2
    virtual Texture* LoadImageTexture (std::string path, int32_t frame, int32_t frameCount) = 0;      // 3
    virtual Texture* CreateButtonTexture (const char* text) = 0;                                      // 4
    virtual Texture* CreateTextTexture (const char* text) = 0;                                        // 5
    virtual void DrawTexture (const Sprite& sprite, Texture* texture, float aspect, float meter) = 0; // 6
    // A new per-module side for host 0; the caller owns it.
    virtual ModuleAPI* CreateModuleAPI() = 0; // 7
    virtual void Assert (bool condition) = 0; // 8
    // Hands a one-time text to the patch rack.
    virtual void SetPatchName (std::string name) = 0; // 9
    virtual std::string GetPatchName() = 0;           // 10
    virtual std::string GetProductName() = 0;         // 11
    virtual bool IsSandboxed() = 0;                   // 12
    virtual bool IsStandalone() = 0;                  // 13
    virtual void Reserved14() = 0;                    // 14

    virtual std::string GetPreference (std::string key) = 0;             // 15
    virtual void SetPreference (std::string key, std::string value) = 0; // 16
    virtual void SetVerbose (bool verbose) = 0;                          // 17
    virtual bool IsVerbose() = 0;                                        // 18
    // The text and a newline go into the log ring when forced or verbose.
    virtual void Log (const std::string& text, bool force) = 0; // 19
    virtual void Log (const char* text, bool force) = 0;        // 20
    // Takes one character of the log ring into out[0]; false when the ring is empty.
    virtual bool ReadLog (char* out) = 0; // 21

    virtual void StartCpuTimer() = 0;                // 22
    virtual void StopCpuTimer() = 0;                 // 23
    virtual float GetCpuTime() = 0;                  // 24
    virtual float* GetCpuCounter (int32_t host) = 0; // 25
    virtual float GetCpuLoad() = 0;                  // 26

    // The patches folder; the caller owns it.
    virtual FileTree* GetPatchFolder() = 0;                           // 27
    virtual bool IsImportableFile (std::string name) = 0;             // 28
    virtual std::string GetBookmarksFolder (std::string subPath) = 0; // 29
    // The caller owns the result.
    virtual WindowsResourceLocation* CreateResourceLocation (std::string name) = 0; // 30
    virtual PluginHostID GetHost() = 0;                                             // 31
    virtual const HostInfo* GetHostInfo() = 0;                                      // 32
    // True while the engine is prepared for processing.
    virtual bool GetAudioSettings (int32_t& sampleRate, int32_t& blockSize) = 0;        // 33
    virtual void GetHostBlockInfo (int32_t& blockSize, int32_t& bufferingEstimate) = 0; // 34
    virtual int32_t IsPatchStepperEnabled() = 0;                                        // 35
    virtual const CurrentPatchRecord* GetCurrentPatchRecord() = 0;                      // 36
    virtual void SetPatchState (int32_t state) = 0;                                     // 37
    virtual void Reserved38() = 0;                                                      // 38

    virtual PluginSlotRecord* GetPluginSlot (int32_t host) = 0; // 39
    // Among hosts 0 to 35; null for 0 or when no slot holds the id.
    virtual PluginSlotRecord* FindPluginSlot (int32_t instanceId) = 0;                   // 40
    virtual void GetPluginSlotIds (std::map<int32_t, PluginSlotRecord*>& out) = 0;       // 41
    virtual bool SaveHostSettings (int32_t host, ByteBuffer& text, FileTree* files) = 0; // 42
    virtual void RefreshPluginLists() = 0;                                               // 43
    virtual bool GetPluginScanProgress (std::string& name, int32_t& known) = 0;          // 44
    virtual bool AbortPluginScan() = 0;                                                  // 45
    virtual std::vector<PluginListEntry> GetPluginList (int32_t category) = 0;           // 46
    virtual bool FindPlugin (std::string name, PluginListEntry& out) = 0;                // 47
    virtual std::vector<WidgetRecord>& GetWidgetRecords() = 0;                           // 48
    virtual bool IsTessalineAvailable() = 0;                                             // 49

    virtual int32_t GetBlockCounter() = 0;              // 50
    virtual void SetBlockCounter (int32_t counter) = 0; // 51
    virtual TransportInfo GetTransport() = 0;           // 52
    // 1 start, 2 and 3 stop, at the engine's next block.
    virtual void PostTransportCommand (int32_t command) = 0; // 53
    virtual void SetTempo (double bpm, bool apply) = 0;      // 54
    virtual juce::CriticalSection* GetPlayerLock() = 0;      // 55
    virtual bool IsPluginWindowShown() = 0;                  // 56
    // Only http and https addresses are opened.
    virtual void OpenURL (std::string url) = 0;                                        // 57
    virtual void DownloadFile (std::string url, std::string target, int32_t flag) = 0; // 58

    // Command types (ModuleCommandType): slot 59 takes 0 to 5 and 8, slot 60 only 6, slot 61 only 7;
    // any other type queues nothing.
    virtual void QueuePatchCommand (int32_t host, int32_t type, std::string argument) = 0;      // 59
    virtual void LoadPluginResource (PatchGraphNode* node, int32_t type, std::string spec) = 0; // 60
    // Moves the module of this instance id (not a host number) to the node, or out of the patch
    // without one.
    virtual void MovePlugin (int32_t targetHost, PatchGraphNode* node, int32_t type) = 0; // 61

    virtual void SetFocusParameter (int32_t parameter) = 0;                                       // 62
    virtual void SetFocusParameter (PluginHostID host, int32_t parameter) = 0;                    // 63
    virtual bool GetFocusParameter (int32_t& host, int32_t& parameter) = 0;                       // 64
    virtual const std::string& GetModuleLabel() = 0;                                              // 65
    virtual void SetModuleLabel (int32_t module, int32_t parameter, const std::string& text) = 0; // 66
    virtual void SetInfoText (std::string text, bool show) = 0;                                   // 67
    virtual Canvas2::Style& GetStyle() = 0;                                                       // 68
    virtual const Canvas2::Style& GetStyle() const = 0;                                           // 69
    virtual CanvasSize GetCanvasSize() = 0;                                                       // 70
    virtual float GetWindowPPI() = 0;                                                             // 71
    virtual int32_t GetWindowFPS() = 0;                                                           // 72

    virtual void ClearDrawRecords() = 0;                                                                            // 73
    virtual std::vector<Sprite>& GetDrawRecords() = 0;                                                              // 74
    virtual Sprite GetWindowSprite() = 0;                                                                           // 75
    virtual Sprite MakeSprite (const Sprite& parent, Bounds bounds, float aspect) = 0;                              // 76
    virtual void AddDrawRecord (const Sprite& sprite) = 0;                                                          // 77
    virtual void DrawSprite (const Sprite& sprite, Texture* texture, float aspect, float meter) = 0;                // 78
    virtual void DrawSprite (const Sprite& parent, Texture* texture, Bounds bounds, float aspect, float meter) = 0; // 79
    virtual void DrawSprite (const Sprite& parent, Texture* texture, Bounds bounds, float aspect) = 0;              // 80
    virtual void AddTintedRecord (const Sprite& sprite) = 0;                                                        // 81
    // The points stay the caller's and must stay valid until the frame has been drawn.
    virtual void DrawPointLine (const Sprite& sprite, const PointF* points, int32_t count, float thickness,
                                float low, float high) = 0; // 82
    virtual void DrawLine (const Sprite& sprite, const PointF* points, int32_t count, float thickness,
                           float low, float high, bool flag) = 0;                                                 // 83
    virtual void SignalOutputStage (int64_t a, int64_t b, int64_t c) = 0;                                         // 84
    virtual CanvasColor GetColor() = 0;                                                                           // 85
    virtual void SetColor (uint32_t argb) = 0;                                                                    // 86
    virtual void SetColor (CanvasColor colour) = 0;                                                               // 87
    virtual void AddShapeRecord (float a, float b, float c, float d) = 0;                                         // 88
    virtual Texture* LoadImageTextureFromMemory (const ByteBuffer& bytes, int32_t frame, int32_t frameCount) = 0; // 89
    // Empty text (data unchanged) for an index out of range.
    virtual std::string GetShader (int32_t index, void*& data) = 0;                                         // 90
    virtual Texture* CreateIconButtonTexture (const char* svgPath, float x, float y, float w, float h) = 0; // 91
    virtual Texture* CreateButtonTextureDark (const char* text) = 0;                                        // 92
    virtual Texture* CreateButtonTextureLight (const char* text) = 0;                                       // 93
    virtual Texture* CreatePanelTexture (const char* text, const Canvas2::Style& style, bool flag) = 0;     // 94
    virtual void InvalidateTextures() = 0;                                                                  // 95

    virtual void SetDraggedModule (int32_t instanceId, const Sprite& sprite) = 0; // 96
    virtual bool GetDraggedModule (int32_t& instanceId, Sprite& sprite) = 0;      // 97
    virtual void SetSlotColor (int32_t host, int32_t colour) = 0;                 // 98
    // A new queue for at least one channel; the caller owns it.
    virtual OstinelQueue* CreateQueue (int32_t channels) = 0; // 99
    virtual PatchGraphNode* GetPatchGraph() = 0;              // 100
    // The host's row of 100 descriptors in the player's drawing and processing tables.
    virtual ModulationDesc* GetRenderModulations (PluginHostID host) = 0;              // 101
    virtual ModulationDesc* GetProcessModulations (PluginHostID host) = 0;             // 102
    virtual int32_t GetParameterType (int32_t host, int32_t parameter) = 0;            // 103
    virtual void SetParameterType (int32_t host, int32_t parameter, int32_t type) = 0; // 104

    // Modulation cables.
    virtual ModulationSourcePosition FindModulationSource (const ModulationDesc& desc) = 0; // 105
    virtual bool IsModulationSource (const ModulationDesc* desc) = 0;                       // 106
    virtual void Disconnect (PluginHostID host, int32_t parameter, int32_t kind) = 0;       // 107
    virtual bool Connect (int32_t a, int32_t b, int32_t c, int32_t d) = 0;                  // 108
    virtual bool IsModulationAcyclic() = 0;                                                 // 109

    virtual void RegisterWidget (PluginHostID host, int32_t parameter, const Sprite& sprite) = 0; // 110
    virtual void AddWidgetRecord (const WidgetRecord& record) = 0;                                // 111

    // Instrument settings.
    virtual void SetInstrumentKind (int32_t kind) = 0;                   // 112
    virtual int32_t GetInstrumentKind() = 0;                             // 113
    virtual void SetInputGain (float dB) = 0;                            // 114
    virtual float GetInputGain() = 0;                                    // 115
    virtual void SetGate (float gate) = 0;                               // 116
    virtual float GetGate() = 0;                                         // 117
    virtual void SetDynamics (float dynamics) = 0;                       // 118
    virtual float GetDynamics() = 0;                                     // 119
    virtual void SetTrackingRange (int32_t lowest, int32_t highest) = 0; // 120
    virtual TrackingRange GetTrackingRange() = 0;                        // 121
    virtual void SetStringChannel (int32_t string, int32_t channel) = 0; // 122
    virtual int32_t GetStringChannel (int32_t string) = 0;               // 123
    // Open-string notes, clamped to 23..88.
    virtual void SetStringTuning (int32_t string, int32_t note) = 0; // 124
    virtual int32_t GetStringTuning (int32_t string) = 0;            // 125
    virtual void SetInputChannel (int32_t channel) = 0;              // 126
    // The samples of the player's last input block (256, zeros after the block); count is left alone.
    virtual void GetInputBlock (MonoBlock& out) = 0; // 127
    // Starts a plug-in scan unless one runs.
    virtual void StartPluginScan() = 0; // 128
    // The engine's shuttle speed (the horizontal wheel over the modules screen); apply sets it at once.
    virtual void SetShuttleSpeed (float speed, bool apply) = 0; // 129
    // Stores the rows choice of the current patch record unchanged.
    virtual void SetRows (int32_t rows) = 0; // 130
    // A text for the user; the rack takes it once (an empty result when none is pending).
    virtual void PostAlert (std::string text) = 0; // 131
    virtual std::string TakeAlert() = 0;           // 132
    // A failure the user must see: logged, kept as the module's pending message and shown as the info
    // text. Not for the audio thread.
    virtual void PostMessage (std::string text) = 0; // 133
    // The pending message, which is cleared (an empty result when none is pending).
    virtual std::string TakePostedMessage() = 0; // 134
    // Asks for the previous (step -1) or next (step +1) patch; any other step is ignored. Safe on the
    // audio thread: the request is only counted, and the interface's timer queues the loads.
    virtual void RequestPatchStep (int32_t step) = 0; // 135
    // Whether the host renders the current block faster or slower than real time (an export, a freeze):
    // threaded modules then wait for their workers instead of handing on late results. Audio thread.
    virtual bool IsNonRealtime() = 0; // 136
    // Engine samples processed since the host prepared processing, before the current block: analysis
    // that cuts the stream into blocks keeps its phase to it, whenever the module went live. Audio thread.
    virtual int64_t GetStreamPosition() = 0; // 137
    // Whether the running patch changed since it was loaded, made new or saved (true when that cannot
    // be told): the save questions are asked only then. Not for the audio thread.
    virtual bool IsPatchEdited() = 0; // 138

    // Parameter controls of module faces (not part of the table above; interface frame thread).
    // Each reads the frame's mouse over its sprite, edits the descriptor and answers whether the
    // value changed; a muted mouse makes them do nothing. Holding the button on a cable-fed control
    // for max(2, frames per second) frames replaces the cable by its current plain value.
    // Dragging a knob moves its value by 1 / knobInertia per centimetre, right and up.
    bool Knob (const Sprite& sprite, int parameterIndex, ModulationDesc& d, MouseState& mouse);
    // A knob of numSteps positions on a plain float: a click steps on and wraps to 0 past the top.
    bool Knob (const Sprite& sprite, int numSteps, float& value, bool darkBackground, MouseState& mouse);
    bool Slider (const Sprite& slide, const Sprite& handle, int parameterIndex, ModulationDesc& d, MouseState& mouse);
    // True on the frame a press starts; a click or the end of a drag toggles the value.
    bool Switch (const Sprite& sprite, int parameterIndex, ModulationDesc& d, MouseState& mouse);
};

// The two exports of a user code module library.
using CreateQuillmarModuleFunction = QuillmarModule* (*) (ModuleAPI* api, const LoadData* load);
using DestroyQuillmarModuleFunction = void (*) (QuillmarModule* module);
} // namespace strumvex
