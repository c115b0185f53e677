#pragma once
// "Soundstage": a preview of a stage-placement face. Three pucks sit on a stage; dragging the first
// records a trail that then plays back, swinging from its first point to its last and back, one
// point per engine block. The module processes neither audio nor voice frames (both pass through),
// saves nothing, and the recorded trail reaches only its own local descriptors. Its face is captioned
// "INCOMPLETE/PREVIEW". It reads the engine's block counter and host slot 0 through the module API.
// Drawing side only; nothing here runs on the audio thread.
#include "modules/framework/hosting/ModuleDrawing.h"
#include "modules/framework/hosting/OstinelModule.h"

#include <array>

namespace strumvex
{
namespace Soundstage
{
class SoundstageModule : public OstinelModule
{
public:
    static constexpr int kPucks = 3;
    static constexpr int kLocalDescriptors = 100;

    SoundstageModule (ModuleAPI& api, const LoadData& data);
    ~SoundstageModule() override;

    void RenderFace (const std::string& title) override;
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    void Prepare (bool mode, int sampleRate, int blockSize) override { preparedRate = sampleRate; }
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;
    Apperance GetApperance() override;

    // Where a trail of count points plays at block counter t: 2n - 1 blocks from the first point to
    // the last and back (the last shown twice); (0.5, 0.5) without points.
    static PointF PlaybackPosition (const XYPadControl& puck, int64_t t);
    // What a parameter's knob shows: the largest of the three values for kinds 20, 25 and 26, 1 for
    // kind 27, else the plain value.
    static double MeterValue (const ModulationDesc& d);

    XYPadControl& GetPuck (int k) { return pucks[(size_t) k]; }
    const ModulationDesc& GetLocalDescriptor (int i) const { return local[(size_t) i]; }
    int GetSelectedPuck() const { return selected; }

private:
    bool stageHasPlayer() const;

    int preparedRate = 0;
    Texture* panelTexture = nullptr;
    Texture* captionTexture = nullptr;
    std::array<ModulationDesc, kLocalDescriptors> local;
    std::array<XYPadControl, kPucks> pucks;
    std::array<PointF, XYPadControl::kMaxTrail> drawnTrail[kPucks] {};
    int32_t selected = -1;
};
} // namespace Soundstage
} // namespace strumvex
