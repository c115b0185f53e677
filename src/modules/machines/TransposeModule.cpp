/*
 * Applies one common shift to the voices and to the sound. Shift sums the three knobs into
 * semitones, and processingShift feeds that sum to the voice methods and to ProcessAudio, so notes
 * and audio move together. The base class calls for a new voice's note and for updates of running
 * ones; an update that returns false rejects the old voice. ProcessAudio only records the shift in
 * the strings block or the deep buffer.
 */
#include "modules/machines/TransposeModule.h"

#include "modules/framework/drawing/Texture.h"
#include "modules/framework/modulation/DeepBuffer.h"
#include "modules/framework/voice/AudioBus.h"
#include "settings/ByteBuffer.h"
#include "settings/TextTreeNode.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace strumvex
{
namespace
{
// Indexed by parameter number, as Save and Load rely on: the order must follow kEnable,
// kSemitones, kCents, kOctaves.
const char* const kKeys[4] = { "enable", "semitones", "cents", "octaves" };
} // namespace

TransposeModule::TransposeModule (ModuleAPI& moduleApi, const LoadData& data) : VoiceTransformerModule (moduleApi, kindOther)
{
    setDefault (kSemitones, 0.5f);
    setDefault (kCents, 0.5f);
    setDefault (kOctaves, 0.25f);
    setDefault (kEnable, 0.0f);
    if (! (data.settings != nullptr && Load (data)) && data.state != nullptr)
        LoadBinary (data.state->begin, (size_t) (data.state->end - data.state->begin));
    api->SetParameterType (0, kEnable, 4);
}

int TransposeModule::Semitones (double v) { return (int) std::floor (v * 24.0 - 12.0 + 0.5); }
int TransposeModule::Cents (double v) { return (int) std::floor (v * 100.0 - 50.0 + 0.5); }
int TransposeModule::Octaves (double v) { return (int) std::floor (v * 4.0 - 2.0 + 0.5); }

float TransposeModule::Shift (double semitones, double cents, double octaves)
{
    // Each knob is rounded to its own steps before the sum: all three at 0.75 give 0.25 + (1 * 12
    // + 6) = 18.25.
    return (float) Cents (cents) / 100.0f + (float) (Octaves (octaves) * 12 + Semitones (semitones));
}

float TransposeModule::processingShift() const
{
    return Shift (processingValue (kSemitones), processingValue (kCents), processingValue (kOctaves));
}

void TransposeModule::TransformNewVoice (bool on, const Voice&, Voice& copy)
{
    if (on)
        copy.note += (int) std::floor (processingShift() + 0.5f);
}

bool TransposeModule::UpdateTransformedVoice (bool on, const Voice& r, Voice& o, float)
{
    const float t = on ? processingShift() : 0.0f;
    // Must round exactly as TransformNewVoice does, or the comparison below would reject voices
    // whose shift has not changed. Input note 60 with shift 2 runs as 62; at shift 3 the sum is 63
    // and the voice is rejected. From 2.25 to 2.4 both round to 2, so the voice goes on and only
    // its pitch moves.
    const int n = on ? (int) std::floor (t + 0.5f) : 0;
    if (r.note + n != o.note)
        return false;
    o.Update (r.sourcePitch, r.GetPitch() + t, std::max (r.GetNewestLevel(), 1.0f), r.GetNewestBrightness());
    o.SetPartials (r.partials);
    return true;
}

OstinelFrame* TransposeModule::ProcessAudio (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus)
{
    if (processingValue (kEnable) <= 0.5)
        return frame;
    const float shift = processingShift();
    // The strings take the shift alone; returning here keeps the deep buffer from being given it
    // as well.
    if (bus.layout == AudioBus::kStrings && bus.strings != nullptr)
    {
        bus.strings->globalShift += shift;
        bus.strings->shiftPending = 1;
        return frame;
    }
    // The deep buffer is asked for only with a chain status and a block of 128 samples; otherwise
    // the sound stays unshifted.
    if (chainStatus == nullptr || bus.sampleCount != 128)
        return frame;
    if (DeepBuffer* deep = bus.MakeDeep (chainStatus))
    {
        deep->pitchShiftRequested = true;
        // Summed, so that a second transposer adds to the shift and does not replace it.
        deep->pitchShift += shift;
    }
    return frame;
}

bool TransposeModule::Save (ByteBuffer& text, FileTree*)
{
    for (int p = 0; p < 4; ++p)
        SaveParameter (text, kKeys[p], p);
    return true;
}

bool TransposeModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return false;
    // Unknown keys are passed over, and a parameter without a key keeps the value it had.
    for (const auto& child : data.settings->children)
        for (int p = 0; p < 4; ++p)
            if (child->key == kKeys[p])
                LoadParameter (*child, p, ModulationDesc());
    return true;
}

void TransposeModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (sprite, mouse, render);
    if (modulations == nullptr)
        return;
    const Sprite area = sprite.SliceY (0.12f, 0.55f);
    for (int p = kSemitones; p <= kOctaves; ++p)
    {
        // Parameters 1 to 3 go to columns 0 to 2; the switch, parameter 0, is drawn separately
        // below.
        const Sprite knob = area.Column (p - 1, 3).FitAspect (1.0f);
        api->Knob (knob, p, modulations[p], mouse);
        if (Texture* t = GetParameterTexture (p))
            api->DrawSprite (knob, t, 0.0f, 1.0f);
    }
    DrawMainSwitch (sprite, mouse, false);
}

void TransposeModule::RenderParameterTexture (int index, Texture* texture, bool focused)
{
    if (texture == nullptr || modulations == nullptr || index < kEnable || index > kOctaves)
        return;
    if (index == kEnable)
    {
        OstinelModule::RenderParameterTexture (index, texture, focused);
        return;
    }
    const double v = modulations[index].Value();
    const float shown = std::clamp ((float) v, 0.0f, 1.0f);
    switch (index)
    {
        case kSemitones: texture->DrawKnob (shown, focused, Style(), "SEMITONES", SignedAmountText (Semitones (v)).c_str(), 25); break;
        case kCents: texture->DrawKnob (shown, focused, Style(), "CENTS", SignedAmountText (Cents (v)).c_str(), 101); break;
        // Only octaves can get here, since the checks above have returned for the switch and for
        // indices outside 0..3.
        default: texture->DrawKnob (shown, focused, Style(), "OCTAVES", SignedAmountText (Octaves (v)).c_str(), 5); break;
    }
}
} // namespace strumvex
