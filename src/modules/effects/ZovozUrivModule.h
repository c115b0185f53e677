#pragma once
// The "ZovozUriv" module: the guitar conditioner of ZovozUriv::GainProcessor in a patch slot. Its seven
// parameters ("gain", "noisegate", "low", "midamount", "mid", "high", "drive") drive processor
// parameters 0 to 6 through their normalised values; the face shows the tone knobs over a response
// curve of the tone controls and a row of level knobs.
//
// Threads: the processor is made with the module and re-initialised for the rate in Prepare (audio
// thread, no allocation). Process runs its sample routine on the bus made stereo. The face sets the
// processor's parameters (JUCE atomics) when a knob turns; the curve belongs to drawing.
#include "modules/effects/ZovozUrivGainProcessor.h"
#include "modules/framework/hosting/OstinelModule.h"

#include <array>
#include <memory>

namespace strumvex::ZovozUriv
{
class ZovozUrivModule : public OstinelModule
{
public:
    static constexpr int kNumParameters = 7;
    static constexpr int kCurvePoints = 128;

    ZovozUrivModule (ModuleAPI& api, const LoadData& state);
    ~ZovozUrivModule() override;

    void RenderFace (const std::string& title) override;
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    bool LoadBinary (const void* data, size_t size) override;
    void Prepare (bool mode, int sampleRate, int blockSize) override;
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;
    Apperance GetApperance() override;

    // The knob's value text: the processor parameter's text for the module value, as "10dB" or "330Hz".
    std::string ValueText (int index) const;
    GainProcessor& Processor() { return *processor; }
    const std::array<float, kCurvePoints>& Curve() const { return curve; }
    void ComputeCurve();

private:
    float moduleValue (int index) const;
    // The parameter's note as its processor text gives it.
    double noteOf (int index) const;

    std::unique_ptr<GainProcessor> processor;
    int32_t sampleRate = 0;
    Texture* markerTexture = nullptr;
    std::array<float, kCurvePoints> curve {};
    float lowCutX = 0.0f, highCutX = 1.0f, midX = 0.5f, midLevelY = 0.0f;
    bool curveNeeded = true;
    std::array<PointF, 120> curveLine {};
};
} // namespace strumvex::ZovozUriv
