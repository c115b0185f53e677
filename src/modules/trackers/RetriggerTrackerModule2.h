#pragma once
// The retrigger stage that the highway tracker holds and prepares. It takes no part in tracking: its
// owner hands it neither frames nor audio, only the sample rate, and renders its face (a panel that
// is never placed on screen) whenever it renders its own.
//
// Threads: Prepare runs where the owner prepares; RenderFace on the interface's frame thread.
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/voice/OstinelFrame.h"

namespace strumvex
{
class DFTModule;

class RetriggerTrackerModule2 : public OstinelModule
{
public:
    // dft is the owner's spectral front end; not owned.
    RetriggerTrackerModule2 (ModuleAPI& api, DFTModule* dft);
    ~RetriggerTrackerModule2() override;

    void RenderFace (const std::string& title) override;
    void Draw (const Sprite&, MouseState&, RenderComponentInterface*) override {}
    // Stores the sample rate; the other arguments are ignored.
    void Prepare (bool mode, int sampleRate, int blockSize) override;

    double GetSampleRate() const { return sampleRate; }
    const DFTModule* GetSpectrumSource() const { return spectrumSource; }
    Texture* GetPanelTexture() const { return panelTexture; }

private:
    OstinelFrame ownFrame;
    double sampleRate = 0.0;
    DFTModule* spectrumSource;
    Texture* panelTexture;
};
} // namespace strumvex
