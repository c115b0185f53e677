#pragma once
// "WOOG Filter": a resonant four-pole low-pass on the Werner-Moog state-space ladder, run at twice
// the engine rate with tanh saturation. Parameters: 0 cutoff (20 Hz to 20 kHz, 20 * 1000^p), 2
// resonance k (1 is the edge of self-oscillation), 4 damping r (0.25 to 1.25), 6 drive (0.1 to 10,
// 0.1 * 100^(l^0.33), with the make-up gain max(drive^0.75, 1)). The face has knobs for drive, cutoff
// and damping. A stereo block is filtered from its left channel onto both; a mono block in place;
// other layouts pass. No state text of its own.
//
// Audio thread: Prepare and Process allocate nothing and take no lock.
#include "modules/effects/dsp/WernerMoogFilter.h"
#include "modules/framework/hosting/OstinelModule.h"

namespace strumvex
{
struct LoadData;

class WernerMoogModule : public OstinelModule
{
public:
    static constexpr int kCutoff = 0;
    static constexpr int kResonance = 2;
    static constexpr int kDamping = 4;
    static constexpr int kDrive = 6;

    WernerMoogModule (ModuleAPI& api, const LoadData& loadData);

    void RenderFace (const std::string& title) override {}
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    void Prepare (bool mode, int sampleRate, int blockSize) override;
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;

    // Reads the four parameters and rebuilds the discrete system (start of every block).
    void UpdateFilter();
    const WernerMoogFilter& Filter() const { return filter; }

private:
    float parameter (int index) const;

    double sampleRate = 44100.0;
    WernerMoogFilter filter;
};
} // namespace strumvex
