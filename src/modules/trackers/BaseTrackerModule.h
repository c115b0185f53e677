#pragma once
// A single-input tracker that chains the DFTModule spectral front end with one final note-decision
// stage: FinalTrackerModule for instrument type 20, FinalTracker3Module for every other type. The audio
// side applies the input gain and measures the input level; the worker runs both stages in 256-sample
// blocks. The face holds input gain (2), gate (6) and noise floor (8) knobs, the note prism and, for
// bowed strings, the lowest-note wheel.
//
// Threads and hand-overs.
// - Audio thread: Process and PrepareWorker. Process scales the bus by parameter 2 of the processing
//   row, stores the input level (atomic) and sends parameters 8 and 6 of the processing row beside the
//   samples, so the worker takes the noise floor (`floorValue`) and the stage's gate at the block they
//   belong to (host automation and the face's edits both arrive in that row); PrepareWorker only
//   records the wanted rate (atomic), so nothing is allocated there.
// - Worker thread: ProcessBlock256. It prepares the DFTModule and the stage when the wanted rate
//   differs from the prepared one, runs them, and publishes what the face shows (SeqlockRecord
//   `display`) and the front end's peak level (atomic).
// - Interface thread: the face and the lowest-note wheel. The wheel writes the tracking range, two
//   relaxed atomics the stage reads at every block; the gate knob writes the render row and the
//   instrument's gate setting.
#include "modules/framework/hosting/ThreadedOstinelModule.h"
#include "modules/framework/modulation/SeqlockRecord.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace strumvex
{
class DFTModule;
class FinalTrackerModule;
class FinalTracker3Module;

class BaseTrackerModule : public ThreadedOstinelModule
{
public:
    static constexpr int kInputGain = 2;
    static constexpr int kGate = 6;
    static constexpr int kNoiseFloor = 8;
    static constexpr int kBass = 20, kBowed = 30;

    // What the face shows of the newest analysis block.
    struct Display
    {
        int32_t count = 0;
        int32_t ages[6] {}; // stay 0
        float pitches[6] {};
        float levels[6] {};
    };

    BaseTrackerModule (ModuleAPI& api, int instrumentType, int lowestNote, int highestNote, bool threaded);
    ~BaseTrackerModule() override;

    void RenderFace (const std::string& title) override;
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    void RenderParameterTexture (int index, Texture* texture, bool dark) override;
    Apperance GetApperance() override;
    void PrepareWorker (int sampleRate) override;
    OstinelFrame* ProcessBlock256 (AudioBus& block) override;
    bool MirrorBlockParameters (BlockParameters& values) override;
    void ApplyBlockParameters (const BlockParameters& values) override;

    class LowestNoteSelector : public OstinelModule::SlotMachineSelector
    {
    public:
        explicit LowestNoteSelector (BaseTrackerModule& m) : module (m) {}
        int GetNumItems() override { return 4; }
        std::string GetItemName (int i) override;
        void DoAction (int index) override;
        int SelectedIndex() override;

    private:
        BaseTrackerModule& module;
    };

    // Any thread.
    int GetLowestNote() const { return lowestNote.load (std::memory_order_relaxed); }
    int GetHighestNote() const { return highestNote.load (std::memory_order_relaxed); }
    int GetInstrumentType() const { return instrumentType; }
    float GetInputLevel() const { return inputLevel.load (std::memory_order_relaxed); }
    Display GetDisplay() const { return display.Load(); }
    // The stage's gate-knob meter (0 without a stage).
    float GetMeterLevel() const;
    void SetGate (float value);

    LowestNoteSelector& GetLowestNoteSelector() { return selector; }
    Texture* GetOverlayTexture() const { return overlayTexture; }
    // Exactly one of these is set, by the instrument type.
    FinalTrackerModule* GetFinalStage() const { return finalStage.get(); }
    FinalTracker3Module* GetFinalStage3() const { return finalStage3.get(); }
    // Worker thread, or while nothing analyses.
    const DFTModule& GetSpectralFrontEnd() const { return *dft; }

private:
    void drawOverlay (int mode);

    // Interface thread -> worker (and the stage): the tracking range.
    std::atomic<int32_t> lowestNote;
    std::atomic<int32_t> highestNote;
    const int32_t instrumentType;
    // Audio thread -> worker.
    std::atomic<int32_t> wantedRate { 0 };
    std::atomic<float> floorValue { 0.5f };
    // Worker only.
    int32_t sampleRate = 0;
    std::unique_ptr<DFTModule> dft;
    std::shared_ptr<FinalTrackerModule> finalStage;
    std::shared_ptr<FinalTracker3Module> finalStage3;
    OstinelFrame scratchFrame;
    // Audio thread -> face.
    std::atomic<float> inputLevel { 0.0f };
    // Worker -> face.
    std::atomic<float> peakLevel { -90.0f };
    SeqlockRecord<Display> display;

    // Interface thread only.
    float beams[6][8] {};
    float beams2[6][4] {};
    LowestNoteSelector selector { *this };
    Texture* overlayTexture = nullptr;
    int32_t hoveredControlMode = -1;
};
} // namespace strumvex
