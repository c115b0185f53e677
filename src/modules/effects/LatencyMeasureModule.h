#pragma once
// The "Latency Measure" module: a display of the instrument input's level next to the level of the
// tracked voices, one point per block over the last 128 blocks. A new voice lets the plot run on for
// 79 blocks and then freezes it, so the gap between the attack in the audio and the rise of the voice
// stays on screen; a click toggles the freeze, and a 25 ms ruler follows the pointer to measure the gap.
// No parameters, no saved state; audio and frames pass unchanged.
//
// Audio thread: Process allocates nothing and takes no lock. The histories belong to it; the display
// buffer, the countdown and the frozen flag are atomics it writes and drawing reads (the click writes
// the flag too).
#include "modules/framework/hosting/ModuleDrawing.h"
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/drawing/drawlist/DrawList.h"

#include <array>
#include <atomic>

namespace strumvex
{
class LatencyMeasureModule : public OstinelModule
{
public:
    static constexpr int kPoints = 128;
    static constexpr int kHoldBlocks = 80;

    LatencyMeasureModule (ModuleAPI& api, const LoadData& state);

    void RenderFace (const std::string& title) override;
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    void Prepare (bool mode, int sampleRate, int blockSize) override;
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;
    Apperance GetApperance() override;

    // The ruler's width as a share of the module: 25 ms of the 128 displayed blocks of 128 samples.
    float RulerWidth() const;
    bool IsFrozen() const { return frozen.load(); }
    // The displayed levels: the input's (0..127) and the voices' (128..255), oldest first.
    float Displayed (int index) const { return display[(size_t) index].load (std::memory_order_relaxed); }

private:
    int32_t sampleRate = 0;
    std::array<std::atomic<float>, 2 * kPoints> display {}; // audio thread -> drawing
    std::array<float, kPoints> inputHistory {};             // audio thread only
    std::array<float, kPoints> voiceHistory {};             // audio thread only
    std::atomic<int32_t> countdown { 0 };                   // audio thread
    std::atomic<bool> frozen { false };                     // audio thread and a click on the face
    MonoBlock input;                                        // audio thread scratch
    std::array<PointF, kPoints> points {};                  // drawing: the lines of one frame
    std::array<PointF, kPoints> inputPoints {};
    Texture* markerTexture = nullptr;
    Texture* rulerTexture = nullptr;
};
} // namespace strumvex
