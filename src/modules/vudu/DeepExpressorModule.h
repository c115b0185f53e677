#pragma once
// The "Duru Varozadov" module: an audio effect that carries a ScriptedVODEffect running the
// DeepExpressorEffect. Its face shows the effect's 15 parameters as seven knobs ("Sustain", "Attack",
// "Dynamics", "Edge", "Plucktone", "Subs", "Noisegate") and eight harmonic sliders ("1" to "8"); its
// state is one parameter line per parameter under those names, or a binary block of little-endian
// floats in parameter order.
//
// Threads. Draw and RenderParameterTexture run on the drawing side, Save and Load on loading threads,
// Prepare and Process on the audio thread. Knob, slider and state changes reach the effect's
// drawing-side set, which the audio thread adopts whole at the start of a block (see
// DeepExpressorEffect). Cables and modulation sources on the parameters do not reach the effect.
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/vudu/DeepExpressorEffect.h"
#include "modules/vudu/ScriptedVODEffect.h"

#include <array>
#include <string>

namespace strumvex
{
class DeepExpressorModule : public OstinelModule, public ScriptedVODEffect
{
public:
    static constexpr int kNumEffectParameters = DeepExpressorEffect::kNumParameters;

    DeepExpressorModule (ModuleAPI& api, const LoadData& state);
    ~DeepExpressorModule() override;

    void RenderFace (const std::string& title) override;
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    bool LoadBinary (const void* data, size_t size) override;
    void Prepare (bool mode, int sampleRate, int blockSize) override;
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;
    Apperance GetApperance() override;

    // Through the table's positions (drawing and loading side); setting also keeps the parameter's
    // plain descriptor in step.
    double GetParameterValue (int index) const;
    void SetParameterValue (int index, double value);

    DeepExpressorEffect& Expressor() { return expressor; }
    Texture* GetSliderTrackTexture() const { return sliderTrackTexture; }

private:
    void showInDescriptor (int index, double value);

    DeepExpressorEffect expressor;
    Texture* sliderTrackTexture = nullptr;
};
} // namespace strumvex
