/*
 * Stores the sample rate that Prepare is given and paints a plain panel, without processing a
 * frame or any audio.
 */
#include "modules/trackers/RetriggerTrackerModule2.h"

#include "modules/framework/drawing/Texture.h"

namespace strumvex
{
RetriggerTrackerModule2::RetriggerTrackerModule2 (ModuleAPI& moduleApi, DFTModule* dft)
    : OstinelModule (moduleApi, kindThreadedTracker), spectrumSource (dft), panelTexture (moduleApi.CreateTexture (1))
{
}

RetriggerTrackerModule2::~RetriggerTrackerModule2() = default;

void RetriggerTrackerModule2::RenderFace (const std::string&)
{
    // The constructor keeps whatever CreateTexture returned, so a null texture is accepted and
    // simply leaves the panel undrawn.
    if (panelTexture == nullptr)
        return;
    panelTexture->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.0f, 0.0f, 0.5f);
    panelTexture->DrawLightRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.01f);
}

void RetriggerTrackerModule2::Prepare (bool, int rate, int)
{
    sampleRate = (double) rate;
}
} // namespace strumvex
