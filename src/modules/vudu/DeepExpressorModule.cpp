/*
 * Connects the expressor effect to its face, its saved state and the audio chain. The effect holds
 * the authoritative values: knob, slider and load changes go through SetParameterValue into the
 * callback table, and plain descriptors are rewritten from what the effect kept. The table has to
 * be bound first, since values are read and written through its function pointers. On the audio
 * thread Process adopts the newest settings and then runs the block.
 */
#include "modules/vudu/DeepExpressorModule.h"

#include "modules/framework/drawing/Texture.h"
#include "modules/framework/drawing/drawlist/CanvasColor.h"
#include "modules/framework/modulation/ModulationDesc.h"
#include "settings/TextTreeNode.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>

namespace strumvex
{
namespace
{
// Exceeds the effect's 15 parameters, so modulations must hold at least 20 entries; for indices 15
// to 19 the effect reports 0, which plain descriptors then take.
constexpr int kDescriptorsDrawn = 20;
constexpr int kFirstSlider = DeepExpressorEffect::kFirstHarmonic;
constexpr int kLastSlider = kFirstSlider + 7;

struct KnobPlace
{
    int index;
    Bounds bounds;
};
constexpr KnobPlace kKnobs[7] = {
    { DeepExpressorEffect::kSustain, { 0.0f, 0.11f, 0.25f, 0.22f } },
    { DeepExpressorEffect::kAttack, { 0.0f, 0.33f, 0.25f, 0.22f } },
    { DeepExpressorEffect::kDynamics, { 0.0f, 0.55f, 0.25f, 0.22f } },
    { DeepExpressorEffect::kEdge, { 0.0f, 0.77f, 0.25f, 0.22f } },
    { DeepExpressorEffect::kPlucktone, { 0.25f, 0.77f, 0.25f, 0.22f } },
    { DeepExpressorEffect::kSubs, { 0.5f, 0.77f, 0.25f, 0.22f } },
    { DeepExpressorEffect::kNoisegate, { 0.75f, 0.77f, 0.25f, 0.22f } },
};
// Intervals of harmonics 1 to 8 above the fundamental, folded into one octave: harmonic 3 lies an
// octave and a fifth up, so it reads Fifth.
constexpr const char* kIntervals[8] = { "Root", "Oct", "Fifth", "Oct", "Third", "Fifth", "b7th", "Oct" };

std::string Capitals (std::string text)
{
    for (auto& c : text)
        c = (char) std::toupper ((unsigned char) c);
    return text;
}

// A descriptor the knobs own: a plain value without a modulation input. Others are fed by a cable or
// a modulation source.
bool IsPlain (const ModulationDesc& d)
{
    return d.kind == ModulationDesc::ZERO && (d.scaleInput == nullptr || d.scaleInput->kind == ModulationDesc::NONE);
}
} // namespace

// Order matters: the table is bound, the effect reset to defaults, the descriptors filled, and
// only then is saved state laid over them. Text settings win over a binary block when both are
// present, and an empty block leaves the defaults.
DeepExpressorModule::DeepExpressorModule (ModuleAPI& moduleApi, const LoadData& state)
    : OstinelModule (moduleApi, kindAudioEffect)
{
    sliderTrackTexture = api->CreateTexture (1);
    expressor.Bind (callbacks);
    FillParameterNames();
    if (callbacks.reset != nullptr)
        callbacks.reset (callbacks.context);
    for (int i = 0; i < GetNumParameters(); ++i)
        showInDescriptor (i, GetParameterValue (i));
    if (state.settings != nullptr)
        Load (state);
    else if (state.state != nullptr && state.state->begin != nullptr && state.state->end > state.state->begin)
        LoadBinary (state.state->begin, (size_t) (state.state->end - state.state->begin));
}

DeepExpressorModule::~DeepExpressorModule() = default;

double DeepExpressorModule::GetParameterValue (int index) const
{
    return callbacks.getParameterValue != nullptr ? callbacks.getParameterValue (callbacks.context, index) : 0.0;
}

// Reads the value back instead of showing the argument: the effect clamps 1.3 to 1 and ignores a
// NaN, so a plain descriptor shows what is in force.
void DeepExpressorModule::SetParameterValue (int index, double value)
{
    if (callbacks.setParameterValue != nullptr)
        callbacks.setParameterValue (callbacks.context, index, value);
    showInDescriptor (index, GetParameterValue (index));
}

void DeepExpressorModule::showInDescriptor (int index, double value)
{
    if (modulations != nullptr && index >= 0 && index < GetNumParameters() && IsPlain (modulations[index]))
        modulations[index].SetValue ((float) std::clamp (value, 0.0, 1.0));
}

bool DeepExpressorModule::Save (ByteBuffer& text, FileTree*)
{
    for (int i = 0; i < GetNumParameters(); ++i)
        SaveParameter (text, GetParameterName (i), i);
    return true;
}

// A parameter without a line, or whose line LoadParameter refuses, keeps its current value, so a
// partial text is accepted. Absent settings count as success too.
bool DeepExpressorModule::Load (const LoadData& data)
{
    if (data.settings == nullptr || modulations == nullptr)
        return true;
    for (int i = 0; i < GetNumParameters(); ++i)
    {
        const TextTreeNode* node = data.settings->FindChild (GetParameterName (i));
        if (node != nullptr && LoadParameter (*node, i, ModulationDesc()))
            SetParameterValue (i, modulations[i].Value());
    }
    return true;
}

// Takes whole floats only, and no more than there are parameters: 10 bytes set the first two
// values and the last 2 bytes are ignored. Assembling each word from single bytes keeps the result
// independent of the host's byte order and of the data's alignment.
bool DeepExpressorModule::LoadBinary (const void* data, size_t size)
{
    if (data == nullptr)
        return true;
    const auto* bytes = static_cast<const uint8_t*> (data);
    const int count = (int) std::min<size_t> ((size_t) GetNumParameters(), size / 4);
    for (int i = 0; i < count; ++i)
    {
        const uint8_t* at = bytes + 4 * i;
        const uint32_t bits = (uint32_t) at[0] | ((uint32_t) at[1] << 8) | ((uint32_t) at[2] << 16) | ((uint32_t) at[3] << 24);
        SetParameterValue (i, (double) std::bit_cast<float> (bits));
    }
    return true;
}

void DeepExpressorModule::Prepare (bool, int rate, int)
{
    ScriptedVODEffect::Prepare (rate);
}

// BeginBlock has no position in the callback table, so it is called directly, and ahead of
// ProcessBlock, to keep one set in force for the whole block.
OstinelFrame* DeepExpressorModule::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t*)
{
    // The effect hears only its knobs, sliders and state: cables and modulation sources on its
    // parameters do not reach it.
    expressor.BeginBlock (nullptr);
    return ProcessBlock (bus, frame);
}

void DeepExpressorModule::RenderFace (const std::string& title)
{
    OstinelModule::RenderFace (title);
    if (Texture* face = GetFaceTexture())
    {
        DrawList& layer = face->GetLayer (0);
        layer.SetColor (ColorGrey (Style().labelColor));
        for (int i = 0; i < 8; ++i)
        {
            const float x = 0.28f + (float) i * 0.67f * 0.125f;
            const std::string harmonic = "H" + std::to_string (i + 1);
            // Both rows between the sliders and the bottom row of knobs, which would cover them lower down.
            layer.Text (harmonic.c_str(), x, 0.56f, 0.08375f, 0.075f, 1, 1);
            const bool seventh = i == 6;
            layer.Text (kIntervals[i], x, 0.635f, 0.08375f, seventh ? 0.07f : 0.075f, 1, seventh ? 1 : 0);
        }
    }
    if (sliderTrackTexture != nullptr)
    {
        sliderTrackTexture->Clear();
        sliderTrackTexture->GetLayer (0).ColorRoundedRectangle (0.0f, 0.0f, 1.0f, 1.0f, 0.5f, 0.0f, ColorGrey (0.1f));
    }
}

// Plain descriptors are refreshed from the effect before the controls run, so a value changed
// elsewhere, such as by a load, is what the knobs and sliders start from. A move they report then
// goes back to the effect.
void DeepExpressorModule::Draw (const Sprite& s, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (s, mouse, render);
    if (modulations == nullptr)
        return;
    // The face shows the effect's values; descriptors fed by a cable or a source keep showing it.
    for (int i = 0; i < kDescriptorsDrawn; ++i)
        if (IsPlain (modulations[i]))
            modulations[i].SetValue ((float) std::clamp (GetParameterValue (i), 0.0, 1.0));

    for (const auto& knob : kKnobs)
    {
        ModulationDesc& d = modulations[knob.index];
        const Sprite sprite = api->MakeSprite (s, knob.bounds, 0.0f);
        if (api->Knob (sprite, knob.index, d, mouse))
            SetParameterValue (knob.index, d.Value());
        api->DrawSprite (sprite, GetParameterTexture (knob.index), 1.0f, (float) d.Value());
    }

    const Sprite area = s.At (0.25f, 0.27f, 0.75f, 0.39f).ScaleX (0.9f);
    for (int j = 0; j < 8; ++j)
    {
        const int index = kFirstSlider + j;
        ModulationDesc& d = modulations[index];
        const Sprite slice = area.SliceX ((float) j * 0.125f, 0.11111111f);
        api->DrawSprite (slice.ScaleX (0.33f), sliderTrackTexture, 0.0f, 1.0f);
        const auto value = (float) std::clamp (d.Value(), 0.0, 1.0);
        // Before FitAspect the handle is 0.4 high with its centre at 1 - value: it spans -0.2 to
        // 0.2 at value 1 and 0.8 to 1.2 at value 0, so half of it passes the end of the slice.
        const Sprite handle = slice.At (0.0f, (1.0f - value) - 0.2f, 1.0f, 0.4f).FitAspect (0.5f);
        if (api->Slider (slice, handle, index, d, mouse))
            SetParameterValue (index, d.Value());
        // handle and value were taken before Slider ran, so a drag shows on the next Draw; the
        // knobs above read d again after Knob.
        api->DrawSprite (handle, GetParameterTexture (index), 0.0f, value);
    }
}

// Indices 5 to 12 are slider handles, whose grey runs from 0.45 at value 0 to 0.75 at value 1; the
// rest are knobs. A SOURCED descriptor gets a knob face without value text.
void DeepExpressorModule::RenderParameterTexture (int index, Texture* texture, bool focused)
{
    if (texture == nullptr || modulations == nullptr || index < 0 || index >= GetNumParameters())
        return;
    const ModulationDesc& d = modulations[index];
    const auto value = (float) std::clamp (d.Value(), 0.0, 1.0);
    if (index >= kFirstSlider && index <= kLastSlider)
    {
        // The slider handle: a rounded block with a line at its middle, brighter with the value.
        texture->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.1f, 0.0f, 0.45f + 0.3f * value);
        texture->DrawLine (0.1f, 0.5f, 0.9f, 0.5f, 0.05f, 0.1f);
        return;
    }
    const std::string caption = Capitals (GetParameterName (index));
    if (d.kind == ModulationDesc::SOURCED)
    {
        texture->DrawKnobFace (focused, Style(), caption.c_str());
        return;
    }
    const std::string text = Capitals (GetParameterText (index));
    texture->DrawKnob (value, focused, Style(), caption.c_str(), text.c_str(), 0);
}

QuillmarModule::Apperance DeepExpressorModule::GetApperance()
{
    Apperance a;
    a.width = 4.0f;
    return a;
}
} // namespace strumvex
