#pragma once
// The shared shape of the note filters ("String Filter", "Mute Open Strings", "Pitch Filter",
// "Scale Filter", "Strike Filter"): each sorts the voices into a passed and a rejected frame by its
// rule, deciding a voice's group once, in the block in which the voice is new; the passed frame goes
// on down the chain. Parameter 0 is the switch ("enabled"); parameters 8 and 9 publish the rejected and
// the passed frame as frame outputs.
//
// Threads: ProcessFrame and Process on the audio thread (no allocation, no lock); faces, Save and
// Load on the interface and loading threads. The counts for the face are atomics.
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/voice/OstinelFrame.h"

#include <atomic>

namespace strumvex
{
class NoteFilterModule : public OstinelModule
{
public:
    static constexpr int kSwitch = 0;
    static constexpr int kRejectedOutput = 8;
    static constexpr int kPassedOutput = 9;
    // The descriptor kind that carries a frame to other hosts; its data points at the frame.
    static constexpr int32_t kFrameOutputKind = 112;

    explicit NoteFilterModule (ModuleAPI& api);
    ~NoteFilterModule() override;

    OstinelFrame* ProcessFrame (OstinelFrame* in) override;
    // Only the switch (or its cable) has a texture.
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;

    const OstinelFrame& GetPassedFrame() const { return passed; }
    const OstinelFrame& GetRejectedFrame() const { return rejected; }
    int GetPassedCount() const { return passedCount.load (std::memory_order_relaxed); }
    int GetRejectedCount() const { return rejectedCount.load (std::memory_order_relaxed); }
    // The frame a frame-output descriptor points at, or null.
    static const OstinelFrame* FrameOfOutput (const ModulationDesc& d);

protected:
    // Whether the module processes this block at all (the string filters need the hexaphonic tracker).
    virtual bool Gate() { return true; }
    // Called once per block before the voices are sorted.
    virtual void BeginBlock (const OstinelFrame&) {}
    // The rule: true sends the voice to the passed frame.
    virtual bool Passes (const OstinelFrame::Voice& v, bool on) = 0;

    bool IsOn() const;
    // Steps 2 and 3 of every block: controllers, duration and the held voices of both frames.
    void FollowInput (const OstinelFrame& in);
    void StoreCounts();
    // The switch's state line ("enabled"), written and read.
    void SaveSwitch (ByteBuffer& text) { SaveParameter (text, "enabled", kSwitch); }
    bool LoadSwitch (const TextTreeNode& node);

    OstinelFrame rejected, passed;
    std::atomic<int32_t> rejectedCount { 0 }, passedCount { 0 };
};
} // namespace strumvex
