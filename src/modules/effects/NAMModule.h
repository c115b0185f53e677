#pragma once
// The "Neural Amp" module: plays the audio through a neural amp model file (".nam") with input drive,
// noise gate, output level and a tone stack chosen from thirteen entries. Per channel: gate analysis,
// the lane (NamLaneProcessor.h), then the channel's tone stack.
//
// Threads. Audio thread: Prepare and Process, which only exchange 128-sample blocks with the worker
// through the module's two-channel queue (so the output lags by exactly one block) and never wait,
// except when the host renders non-real-time: then Process waits for the worker's answer. The knob
// values of the processing row go to the worker with the blocks: when they change, Process queues them
// with the index of the block they begin at, and the worker takes them before that block. Worker
// thread of the threaded host: ProcessWorkerBlock runs every lane, model and tone stack, takes a new
// lane set from the pending slot and replaces the tone stacks when the choice changed. Drawing thread:
// Draw, SelectEntry, Save and Load; a lane set is built there completely (files read, models built
// and warmed up) and posted through the pending slot by an atomic exchange of the shared pointer; the
// worker takes it with another. Only the worker touches the tone stacks.
#include "dsp/nam/NamToneStacks.h"
#include "modules/effects/FileBasedOstinelModule.h"
#include "modules/effects/NamLaneProcessor.h"
#include "modules/framework/hosting/BlockValueChanges.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace strumvex
{
// One set of lanes, shared by the module and its worker; the last holder frees it.
class NAMPimpl
{
public:
    static constexpr int kLanes = 6;
    NAMPimpl (int channelCount, int sampleRate, const std::string& modelPath);

    std::array<Processor, kLanes> lanes;
    int channelCount = 0;
    std::array<std::unique_ptr<AbstractToneStack>, 2> toneStacks;
    bool loaded = false;    // every prepared lane loaded its model
    std::string problem;    // why a lane did not, when one did not
    std::string loadedPath; // the file the lanes read (a bookmark's copy in "Temp")
};

class NAMModule : public FileBasedOstinelModule
{
public:
    enum Parameter : int
    {
        kEnable = 0,
        kInput = 1,
        kNoiseGate = 2,
        kOutput = 3,
        kBass = 5,
        kMiddle = 6,
        kTreble = 7
    };
    static constexpr int kNumToneStacks = 13;
    static const char* const kToneStackLabels[kNumToneStacks];

    NAMModule (ModuleAPI& api, const LoadData& state) : NAMModule (api, std::string(), state) {}
    NAMModule (ModuleAPI& api, const std::string& modelPath, const LoadData& state);
    ~NAMModule() override;

    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    bool ProcessWorkerBlock (int channel, MonoBlock& block) override;
    void Prepare (bool mode, int sampleRate, int blockSize) override;
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;
    Apperance GetApperance() override;
    void SelectEntry (const std::string& path) override;

    // A tone stack for a selector choice (null for 0 and for choices outside 0..12).
    static std::unique_ptr<AbstractToneStack> MakeToneStack (int choice, double sampleRate);
    static std::string ValueText (int index, double value);

    const std::string& GetModelPath() const { return modelPath; }
    int GetToneStackChoice() const { return toneStackChoice.load(); }
    void SetToneStackChoice (int choice) { toneStackChoice.store (choice); }
    int GetAppliedToneStack() const { return appliedToneStack.load(); }
    std::shared_ptr<NAMPimpl> GetActiveSet() const { return std::atomic_load (&activeSet); }
    std::shared_ptr<NAMPimpl> GetPendingSet() const { return std::atomic_load (&pendingSet); }

private:
    class ToneStackSelector : public OstinelModule::DarkSlotMachineSelector
    {
    public:
        explicit ToneStackSelector (NAMModule& m) : owner (m) {}
        int GetNumItems() override { return kNumToneStacks; }
        std::string GetItemName (int i) override;
        void DoAction (int i) override { owner.toneStackChoice.store (i); }
        int SelectedIndex() override { return owner.toneStackChoice.load(); }
        // A click opens the full list.
        bool OnClicked() override
        {
            owner.toneListRequested = true;
            return true;
        }

    private:
        NAMModule& owner;
    };
    // The six knobs the worker reads (input, noise gate, output, bass, middle, treble), in kKnobs' order.
    using KnobChanges = BlockValueChanges<6>;

    // Audio thread, before a block is sent: queues the processing row's knobs when they changed.
    void sendKnobs();
    // Worker thread: a knob's value for the block being processed.
    float knob (int index) const;
    void postLaneSet (std::shared_ptr<NAMPimpl> set);

    std::string modelPath;
    std::atomic<double> sampleRate { 0.0 };
    std::shared_ptr<NAMPimpl> activeSet;  // atomic_load / atomic_store / atomic_exchange only
    std::shared_ptr<NAMPimpl> pendingSet; // likewise
    std::shared_ptr<NAMPimpl> workerSet;  // the worker's own reference to the set it runs
    float lastBlock[256] {};
    KnobChanges knobChanges;            // audio thread -> worker, by the index of the block they begin at
    KnobChanges::Values workerKnobs {}; // worker thread only, from the construction values until the first change
    int64_t workerBlocks = 0;           // worker thread only: blocks begun
    std::atomic<int> toneStackChoice { 1 };
    std::atomic<int> appliedToneStack { 0 };
    ToneStackSelector toneStackSelector { *this };
    Texture* toneStackTexture = nullptr;
    bool stringBusLogged = false;
    bool toneListRequested = false;
    std::shared_ptr<ModuleViewLink> toneViewLink = std::make_shared<ModuleViewLink>();
};
} // namespace strumvex
