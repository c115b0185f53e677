#pragma once
// The "Dynamics" module that opens the first chain of every factory patch: it scales the strike of new
// notes and the running level of held ones, attenuates low or high notes like a guitar's tone knob,
// compresses the level range, holds the level up against fast drops and tilts each voice's partials.
// It keeps copies of the input voices under their own ids and always outputs them.
//
// Threads: ProcessFrame and ObserveFrame on the audio thread (no allocation, no lock); the face, Save and
// Load on the interface and loading threads. Processing reads the host's processing row only.
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/voice/OstinelFrame.h"

namespace strumvex
{
class DynamicsModule : public OstinelModule
{
public:
    enum Parameter : int
    {
        kStrike = 0,
        kPressure = 1,
        kBrightness = 2,
        kCompress = 3,
        kHold = 4,
        kTone = 5,
        kSwitchA = 7
    };

    DynamicsModule (ModuleAPI& api, const LoadData& data);

    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    void ObserveFrame (OstinelFrame* processed) override;
    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    OstinelFrame* ProcessFrame (OstinelFrame* in) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;
    Apperance GetApperance() override;

    // The shaped level of x for note n at gain G: the tone attenuation, then the compression around 100.
    static double ShapeLevel (double x, int note, double gain, double compress, double tone);
    // Multiplies both amplitudes of partial k (1..11) by (1 / (k f0)) to the power 0.5 - brightness.
    static void TiltPartials (OstinelFrame::Voice& voice, float brightness);

    const OstinelFrame& GetHeldFrame() const { return heldFrame; }

private:
    void stepVoice (OstinelFrame::Voice& held, const OstinelFrame::Voice& in, double hold, float duration);

    OstinelFrame heldFrame;
    OstinelFrame::Voice observedVoice; // written by ObserveFrame under the drawing lock, read by Draw
    bool observedAny = false;
};
} // namespace strumvex
