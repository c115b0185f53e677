#pragma once
// The engine's one actor: holds the running patch. It owns the 100 host slots (a PluginManager each,
// index = host number) with one slot record per host, the patch graph, the three tables of module
// parameters (render: what the interface edits and draws; hand-over: what a publication leaves for
// the audio thread; process: what processing code reads), and the live frame into which the tracker's
// voices are merged every block. It runs the tracker in host 1 itself and hands the rest of the patch
// to its output stage, whose block leaves the player only as finite samples: one that is not a finite
// number (a module's NaN or infinity) becomes silence, and the log says so the first time.
//
// Threads:
// - Audio thread: ProcessBlock (with TakeOverModulations and the output-stage take-over). It allocates
//   nothing once constructed, never waits on a lock (the modulation lock is only tried) and reaches
//   processors through counted references, so a processor replaced meanwhile is destroyed later on
//   the message thread.
// - Interface threads (message thread, command workers, the frame thread): everything else.
//   PublishModulations waits for the modulation lock; patch loading and MovePlugin hold the player lock.
// - Every edit of the render table goes through ModulationTables, whose mutex also covers the copy of
//   a publication, so an edit on the drawing thread never races a publication on a loading thread.
// - Flags, the selected input channel, the processing-time entries, the block counters, the output
//   stages and the slot records' host number, instance id and loading field are atomics.
#include "engine/OstinelActor.h"
#include "engine/OstinelEngineObserver.h"
#include "modules/framework/hosting/AtomicSharedPtr.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/framework/modulation/ModulationTables.h"
#include "modules/framework/api/ModuleAPIRecords.h"
#include "modules/framework/api/ModuleHostServices.h"
#include "modules/framework/voice/OstinelFrame.h"
#include "settings/PatchGraphNode.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace strumvex
{
class MotherModuleAPI;
class OstinelEngine;
class OstinelPlayer;
class PluginManager;

// One record per output chain, held by the player. A pointer to it is the chainStatus argument of
// every module call in the chain's main run; a module takes a non-null chainStatus to mean that it
// runs inside an output chain.
struct ChainContext
{
    // Must stay first: modules read the record through a byte pointer. 1 when the chain's DeepBuffer
    // went through the resynthesis equaliser in the block, else 0.
    uint8_t status = 0;
    // Written by the resynthesis equaliser.
    float levels[2] {};

    const uint8_t* AsChainStatus() const { return &status; }
};

class OstinelPlayer : public OstinelActor, public OstinelEngineObserver, public ModulePlayerServices
{
public:
    static constexpr int numHosts = 100;
    static constexpr int numParameters = 100;
    static constexpr int numChains = 3;
    static constexpr int numStrings = 6;
    // Lookups by instance id, the module API's slot lists and the output stage see only these hosts.
    static constexpr int searchedHosts = 36;
    // Logged the first time the output block held a sample that was no finite number.
    static constexpr const char* kNonFiniteOutputLine = "Output: samples that were not finite numbers were replaced with silence";
    static constexpr int trackerHost = 1;
    static constexpr int eventQueueSize = 100;
    static constexpr int inputBlockSamples = 128;
    static constexpr int lowestRate = 44100, highestRate = 48000;

    // The player's output stage: runs everything of the patch after the tracker and fills the output
    // bus. Process, RunHostRange and the take-over Prepare run on the audio thread.
    class OutputProcessing
    {
    public:
        virtual ~OutputProcessing() = default;
        // When it is handed to the player (at the engine's rate, when known), from PrepareProcessing,
        // and on the audio thread only when the stage is taken over at another rate.
        virtual void Prepare (double sampleRate) = 0;
        // Runs hosts first..last on frames only; returns the last frame given back.
        virtual OstinelFrame* RunHostRange (int first, int last, OstinelPlayer& player, OstinelFrame* frame,
                                            int sampleCount, int blockIndex, int sampleRate)
        {
            return frame;
        }
        // One block: input is the player's input bus (never changed here), output a bus with no layout
        // whose sample count is the block's; frame is the player's live frame.
        virtual void Process (OstinelPlayer& player, AudioBus& input, AudioBus& output, OstinelFrame* frame,
                              int blockIndex, int sampleRate) = 0;
        // Passed through from the module API (SignalOutputStage); the player never calls it itself.
        virtual void Draw (int64_t target, int64_t api, int64_t extra) {}
    };

    // Message thread, inside the interface's construction. Registers itself as an engine observer.
    OstinelPlayer (MotherModuleAPI& api, OstinelEngine* engine);
    ~OstinelPlayer() override;

    // ---- Slots (interface threads) ----
    // The plug-in manager of a host; null for a host outside 0 to 99 (host numbers come from patch
    // text and commands).
    PluginManager* GetPluginManager (int host);
    // The record of a host, 0 to 99 (the caller keeps to that range).
    PluginSlotRecord& GetSlotRecord (int host) { return slots[(size_t) host]; }
    // The host among 0..35 whose record holds this instance id; -1 for none and for id 0.
    int FindHostByInstanceId (int32_t instanceId) const;
    // Empties a host: with resetModulations its row of the render table and every cable from it become
    // plain descriptors; the slot record is cleared and the processor retired to the engine.
    void ClearSlot (int host, bool resetModulations);
    // Gives the graph node the target instance id and clears the host it held before. Always true.
    bool MovePlugin (int32_t targetId, PatchGraphNode* node);
    void CloseAllPluginWindows();
    // The checked store into the render table: false (nothing stored) on a cycle or a bad index.
    bool SetModulation (int host, int parameter, const ModulationDesc& desc);
    ModulationTables& GetRenderTable() { return renderTable; }
    const ModulationDesc* GetProcessTable() const { return processTable.get(); }
    juce::CriticalSection& GetLock() { return playerLock; }

    // ---- Output stage ----
    void EnableOutputProcessing (bool enabled) { outputEnabled.store (enabled); }
    bool IsOutputProcessingEnabled() const { return outputEnabled.load(); }
    // Takes ownership; the audio thread takes the stage over at the start of the next block.
    void SetOutputProcessing (OutputProcessing* stage);
    std::shared_ptr<OutputProcessing> GetOutputProcessing() const { return activeStage.load(); }

    // ---- Parameter hand-over ----
    // Interface threads: copies the render table into the hand-over table (waits for the modulation lock).
    // The audio thread then copies only the host rows that changed into the process table.
    void PublishModulations();
    // Publishes, then waits (10 ms, then at most ten times 1 ms) until the audio thread has taken the
    // table over; true when it did. Without running blocks it gives up after about 20 ms.
    bool PublishModulationsAndWait();
    // Audio thread: takes a new publication into the process table when the lock is free at once.
    bool TakeOverModulations();
    int32_t GetBlockCounter() const { return blockCounter.load(); }
    int32_t GetTakenOverBlock() const { return takenOverBlock.load(); }

    // ---- Patch loading state ----
    void SetLoading (bool loading) { loadingFlag.exchange (loading ? 1 : 0); }
    bool IsLoading() const { return loadingFlag.load() != 0; }
    // Written by the output stage at the end of each block.
    void SetFadedOut (bool fadedOut) { fadedOutFlag.exchange (fadedOut ? 1 : 0); }
    bool IsFadedOut() const { return fadedOutFlag.load() != 0; }

    // ---- What the output stage reads (audio thread) ----
    OstinelFrame& GetLiveFrame() { return liveFrame; }
    const MonoBlock& GetInputChannelBlock() const { return inputChannelBlock; }
    ChainContext& GetChainContext (int chain) { return chainContexts[(size_t) chain]; }
    PatchGraphNode& GetPatchGraphRoot() { return patchGraph; }
    // Adds milliseconds to a host's processing-time entry (atomic exchange of the sum).
    void AddProcessingTime (int host, float milliseconds);
    int GetSelectedInputChannel() const { return selectedInputChannel.load(); }
    MotherModuleAPI& GetModuleAPI() { return moduleApi; }
    OstinelEngine* GetEngine() const { return ostinelEngine; }

    // The engine's tick empties the three event queues (nothing in the system writes into them).
    void DrainEventQueues();
    // Always 0: what the interface stamps kept messages with.
    int GetTime() const { return 0; }

    // ---- Processor2 ----
    std::string GetName() override { return "Ostinel Player"; }
    int GetNumPrograms() override { return 0; }
    std::string GetProgramName (int) override { return {}; }
    void SetCurrentProgram (int) override {}
    int GetNumParameters() override { return 0; }
    std::string GetParameterName (int) override { return {}; }
    double GetParameter (int) override { return 0.0; }
    void SetParameter (int, double) override {}
    void PrepareProcessing (int sampleRate) override;
    void SuspendProcessing() override;
    // One block (audio thread): 1 when processed, 0 when refused (rate outside 44100..48000, or input
    // or output above 256 samples). The input bus is the engine owner's own and may be cleared or faded.
    int ProcessBlock (const AudioBus& input, StereoBlock& output, int programChange, const ControllerChanges& controllers,
                      juce::AudioPlayHead* playHead, int blockIndex, int sampleRate, int64_t filePosition,
                      int64_t fileLength, int regionKey) override;

    // Merges a tracker's frame into the live frame: voices the tracker still reports take one step
    // from it, voices it no longer reports are removed (the others keep their order), and new ones are
    // admitted while the note (newest pitch rounded) lies in 2..127, the level in (.., 10000], the
    // string in -1..5 and fewer than 8 voices are held. An admitted voice ends the block at age 1.
    static void MergeTrackerFrame (OstinelFrame& live, const OstinelFrame& tracker);

    // ---- ModulePlayerServices (the module API's host side has checked every index) ----
    float* GetCpuCounter (int32_t host) override { return &processingTime[(size_t) host]; }
    PluginSlotRecord* GetPluginSlot (int32_t host) override { return &slots[(size_t) host]; }
    int32_t GetParameterType (int32_t host, int32_t parameter) override;
    void SetParameterType (int32_t host, int32_t parameter, int32_t type) override;
    ModulationDesc* GetRenderModulations (int32_t host) override { return renderTable.GetRow (host); }
    ModulationDesc* GetProcessModulations (int32_t host) override;
    ModulationCables& GetCables() override { return renderTable; }
    PatchGraphNode* GetPatchGraph() override { return &patchGraph; }
    juce::CriticalSection* GetPlayerLock() override { return &playerLock; }
    bool SaveHostSettings (int32_t host, ByteBuffer& text, FileTree* files) override;
    void SetOpenStringNote (int32_t string, int32_t note) override;
    int32_t GetOpenStringNote (int32_t string) override;
    void SetInputChannel (int32_t channel) override { selectedInputChannel.exchange (channel); }
    void GetLastInputBlock (float* samples) override;
    void SignalOutputStage (int64_t a, int64_t b, int64_t c) override;

private:
    void CopyInputChannel (const AudioBus& input);
    void FadeIn (AudioBus& input);
    void ResetOutputBus (int sampleCount);
    void TakeOverOutputStage (int sampleRate);

    // Patch loading and MovePlugin hold it; the module API hands it to modules.
    juce::CriticalSection playerLock;
    std::atomic<uint8_t> loadingFlag { 0 };
    std::atomic<uint8_t> fadedOutFlag { 0 };
    std::array<std::atomic<int32_t>, numStrings> openStrings { 40, 45, 50, 55, 59, 64 };
    MotherModuleAPI& moduleApi;
    std::array<ChainContext, numChains> chainContexts {};
    std::atomic<bool> outputEnabled { false };
    // Audio thread only: set once the output block first held a sample that was no finite number.
    bool nonFiniteOutputLogged = false;
    // Audio thread writes it every block; modules read it on the audio thread.
    MonoBlock inputChannelBlock;
    std::atomic<int32_t> selectedInputChannel { 0 };
    std::array<juce::AbstractFifo, 3> eventQueues { juce::AbstractFifo (eventQueueSize), juce::AbstractFifo (eventQueueSize),
                                                    juce::AbstractFifo (eventQueueSize) };
    // Output stage (audio thread) -> module API load query (any thread); read and written through atomic_ref.
    alignas (std::atomic_ref<float>::required_alignment) std::array<float, numHosts> processingTime {};
    OstinelEngine* ostinelEngine = nullptr;
    OstinelFrame liveFrame;
    OstinelFrame trackerInputFrame;
    // SetOutputProcessing (message thread) -> take-over (audio thread). A stage the audio thread replaced
    // waits in retiredStage so that it is destroyed on the message thread, not in a block.
    AtomicSharedPtr<OutputProcessing> activeStage;
    AtomicSharedPtr<OutputProcessing> pendingStage;
    // The rate the pending stage was prepared at (0: none). Written before pendingStage by
    // SetOutputProcessing and PrepareProcessing, read by the audio thread after taking the stage.
    std::atomic<int> pendingStageRate { 0 };
    AtomicSharedPtr<OutputProcessing> retiredStage;
    // Guards the hand-over table; the audio thread only tries it.
    juce::CriticalSection modulationLock;
    std::unique_ptr<PluginManager[]> pluginManagers;
    PatchGraphNode patchGraph;
    std::atomic<int32_t> blockCounter { 0 };
    std::atomic<int32_t> takenOverBlock { 0 };
    ModulationTables renderTable;
    std::unique_ptr<ModulationDesc[]> handOverTable;
    std::unique_ptr<ModulationDesc[]> processTable;
    // Publications made and taken over, both under the modulation lock: a block copies the hand-over
    // table only when there is a publication it has not taken yet, and of it only the host rows that
    // a publication changed since the last take-over (flags set by publications, cleared by the
    // take-over, under the lock).
    uint32_t publications = 0;
    uint32_t publicationsTaken = 0;
    std::array<bool, numHosts> handOverChanged {};
    std::array<PluginSlotRecord, numHosts> slots;
    std::unique_ptr<std::atomic<int32_t>[]> parameterTypes;
    // The bus handed to the output stage; its buffers are made once, so no block allocates.
    AudioBus outputBus;

    JUCE_DECLARE_NON_COPYABLE (OstinelPlayer)
};
} // namespace strumvex
