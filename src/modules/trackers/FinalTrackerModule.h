#pragma once
// The final note-decision stage of a tracker-code-20 BaseTrackerModule: once per 256-sample block,
// after the owner's DFTModule, it chooses at most one sounding note from chains of harmonic peaks and
// keeps a frame of at most two voices from that decision (flags 2). Only its owner creates, prepares,
// drives and draws it; the owner's gate knob sets its gate and shows its indicator.
//
// Threads. Worker: Prepare and Process (the whole block under `lock`). Face: RenderFace, Draw (takes
// and drops the lock, so it returns only between blocks), GetIndicator and SetGate (relaxed atomics).
// The range arrives as the owner's two atomics, read at every block.
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/trackers/engines/FinalTrackerDecisions.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace strumvex
{
class DFTModule;

class FinalTrackerModule : public OstinelModule
{
public:
    // Reads the instrument code the owner stored in the module API just before.
    FinalTrackerModule (ModuleAPI& api, DFTModule* dft, const std::atomic<int32_t>* lowestNote,
                        const std::atomic<int32_t>* highestNote);
    ~FinalTrackerModule() override;

    void RenderFace (const std::string& title) override;
    void Draw (const Sprite&, MouseState&, RenderComponentInterface*) override;
    void Prepare (bool mode, int sampleRate, int blockSize) override;
    OstinelFrame* ProcessFrame (OstinelFrame* in) override { return in; }
    // One block on the DFTModule's spectra; both arguments are ignored. Returns the stage's own frame.
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;

    // The last block's strongest row's chain score, chosen or not (any thread).
    float GetIndicator() const { return indicator.load (std::memory_order_relaxed); }
    // Chain scores below the gate fill no row (any thread).
    void SetGate (float value) { gate.store (value, std::memory_order_relaxed); }

    double GetSampleRate() const { return sampleRate; }
    int GetInstrumentCode() const { return instrumentCode; }
    Texture* GetOwnFaceTexture() const { return ownFaceTexture; }
    // Worker thread (or while nothing processes).
    const FinalTrackerState& GetState() const { return *state; }

private:
    const std::atomic<int32_t>* lowestNote;
    const std::atomic<int32_t>* highestNote;
    DFTModule* dft;
    juce::CriticalSection lock;
    std::unique_ptr<FinalTrackerState> state;
    double sampleRate = 0.0;
    OstinelFrame result;
    std::atomic<float> gate { 0.0f };
    std::atomic<float> indicator { 0.0f };
    Texture* ownFaceTexture = nullptr;
    int32_t instrumentCode = 0;
};
} // namespace strumvex
