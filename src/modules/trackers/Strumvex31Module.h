#pragma once
// The "Strumvex 3.1" tracker: a guitar on one mono input, analysed in 128-sample blocks by two banks of
// 256 complex resonators (ResonatorBankAnalysis) with note decisions on harmonic salience and on how far
// a fast bank rises above a slow one (ResonatorNoteDecisions). It reads no parameters, keeps no state in
// the patch and draws the default face, with the underrun flame.
//
// Threads. Audio thread: Prepare, PrepareWorker and Process; PrepareWorker only notes the wanted rate.
// Analysis thread (the worker, or the dedicated input device's callback): ProcessBlock128, which designs
// the banks for a new rate before the block and alone touches the analysis, the slots and the frame.
#include "modules/framework/hosting/DirectInputThreadedOstinelModule.h"
#include "modules/trackers/engines/ResonatorBankAnalysis.h"
#include "modules/trackers/engines/ResonatorNoteDecisions.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace strumvex
{
class Strumvex31Module : public DirectInputThreadedOstinelModule
{
public:
    Strumvex31Module (ModuleAPI& api, DedicatedInputSource& engine);
    ~Strumvex31Module() override;

    void ObserveFrame (OstinelFrame*) override {}
    void RenderFace (const std::string& title) override;
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    int GetWorkerBlockSize() override { return 128; }
    void PrepareWorker (int sampleRate) override;
    OstinelFrame* ProcessBlock128 (AudioBus& block) override;

    // Analysis thread, or while nothing analyses (tests).
    ResonatorBankAnalysis& GetAnalysis() { return analysis; }
    ResonatorNoteDecisions& GetDecisions() { return decisions; }
    OstinelFrame& GetOutputFrame() { return frame; }

private:
    std::atomic<int32_t> wantedRate { 0 };

    // Analysis thread only.
    int32_t builtRate = 0;
    double sampleRate = 0.0;
    ResonatorBankAnalysis analysis;
    ResonatorNoteDecisions decisions;
    OstinelFrame frame;
};
} // namespace strumvex
