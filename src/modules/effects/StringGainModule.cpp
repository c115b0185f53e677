/*
 * Scales each string by its own knob, in the analysed frame and in the audio. ProcessFrame moves
 * the smoothed gains towards the knob values and applies them to a copy of the frame; Process
 * multiplies the string channels by the same gains and then measures the result for the meters
 * that Draw shows. The gains move only in ProcessFrame, so without a frame Process keeps using the
 * last ones.
 */
#include "modules/effects/StringGainModule.h"

#include "modules/effects/GainModule.h"

#include "modules/framework/hosting/ModuleDrawing.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/framework/voice/StringTuning.h"
#include "settings/TextTreeNode.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace strumvex
{
namespace
{
const char* const kGainKeys[StringGainModule::kNumStrings] = { "gain0", "gain1", "gain2", "gain3", "gain4", "gain5" };
} // namespace

StringGainModule::StringGainModule (ModuleAPI& moduleApi, const LoadData& state) : OstinelModule (moduleApi, kindOther)
{
    // Reserved here so that copying a frame into output on the audio thread finds room for up to
    // 128 controllers.
    output.controllers.reserve (128);
    for (auto& m : meters)
        m.store (0.0f);
    api->SetParameterType (0, kEnable, 3);
    // Defaults go in before loading, so a key that the settings lack keeps its default.
    if (modulations != nullptr)
    {
        modulations[kEnable].SetValue (1.0f);
        for (int k = 0; k < kNumStrings; ++k)
            modulations[kFirstGain + k].SetValue (kDefaultGain);
    }
    // Text settings win; the binary state is read only when there are none.
    if (state.settings != nullptr && Load (state))
        return;
    if (state.state != nullptr)
        LoadBinary (state.state->begin, (size_t) (state.state->end - state.state->begin));
}

float StringGainModule::parameterValue (int index, float fallback) const
{
    return processing != nullptr ? (float) processing[index].Value() : fallback;
}

bool StringGainModule::Save (ByteBuffer& text, FileTree*)
{
    SaveParameter (text, "enable", kEnable);
    for (int k = 0; k < kNumStrings; ++k)
        SaveParameter (text, kGainKeys[k], kFirstGain + k);
    return true;
}

bool StringGainModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return false;
    for (const auto& child : data.settings->children)
    {
        if (child->key == "enable")
            LoadParameter (*child, kEnable, ModulationDesc());
        for (int k = 0; k < kNumStrings; ++k)
            if (child->key == kGainKeys[k])
                LoadParameter (*child, kFirstGain + k, ModulationDesc());
    }
    return true;
}

OstinelFrame* StringGainModule::ProcessFrame (OstinelFrame* in)
{
    if (in == nullptr)
        return nullptr;
    const bool enabled = parameterValue (kEnable, 1.0f) > 0.5f;
    for (int k = 0; k < kNumStrings; ++k)
    {
        const float v = std::clamp (parameterValue (kFirstGain + k, kDefaultGain), 0.0f, 1.0f);
        // Knob 0 means -40 dB (0.01), 0.8 means 0 dB (1.0) and 1 means +10 dB (about 3.16).
        // Switched off, the target is unity, so the audio glides there instead of jumping.
        const float target = enabled ? DBToGain (50.0f * v - 40.0f, -100.0f) : 1.0f;
        // Each frame covers 2% of the remaining distance, so about 34 frames halve it.
        smoothed[(size_t) k] = 0.98f * smoothed[(size_t) k] + 0.02f * target;
    }

    // The incoming frame stays unchanged; the returned pointer refers to this member, which the
    // next call overwrites.
    output = *in;
    if (enabled)
    {
        for (int i = 0; i < output.numVoices; ++i)
        {
            auto& voice = output.voices[i];
            const int s = voice.stringIndex;
            // A voice without a valid string index passes at unity instead of reading outside the
            // array.
            const float c = s >= 0 && s < kNumStrings ? smoothed[(size_t) s] : 1.0f;
            const float root = std::sqrt (c);
            voice.startLevel = in->voices[i].startLevel * root;
            // Levels take the square root of the gain while partial amplitudes take the gain
            // itself. The newest level counts as at least 1 before scaling.
            voice.SetLevel (std::max (voice.GetNewestLevel(), 1.0f) * root);
            for (auto& partial : voice.partials)
            {
                partial.smoothedAmplitude *= c;
                partial.amplitude *= c;
            }
        }
    }
    return &output;
}

OstinelFrame* StringGainModule::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t*)
{
    if (bus.layout != AudioBus::kStrings || bus.strings == nullptr)
        return frame;
    HexAudioBlock& hex = *bus.strings;
    for (int c = 0; c < HexAudioBlock::kNumChannels; ++c)
    {
        // Two neighbouring channels share one count, hence c / 2. Entries 6 and 7 of smoothed are
        // not touched by ProcessFrame and stay at 1.
        const int n = std::clamp ((int) hex.channels[c / 2].count, 0, kMaxBlockSamples);
        float* samples = hex.Channel (c);
        for (int i = 0; i < n; ++i)
            samples[i] *= smoothed[(size_t) c];
    }
    for (int j = 0; j < kNumStrings; ++j)
    {
        const float* samples = hex.Channel (j);
        float power = 0.0f;
        // Steps of 8 over 128 samples give 16 values, which is the divisor below.
        for (int i = 0; i < 128; i += 8)
            power += samples[i] * samples[i];
        power /= 16.0f;
        const float level = GainToDB (std::sqrt (power), -100.0f);
        auto& m = meters[(size_t) j];
        // Maps -90 dB to 0 and 0 dB to 1, so -45 dB shows as 0.5. The meter rises at once and
        // falls by at most 10% per block; the decaying old value also keeps it from going
        // negative. Only the audio thread updates it here, so the separate load and exchange lose
        // nothing.
        m.exchange (std::max ((level + 90.0f) / 90.0f, 0.9f * m.load()));
    }
    return frame;
}

void StringGainModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (sprite, mouse, render);
    if (modulations == nullptr)
        return;
    const Sprite area = sprite.SliceY (0.11f, 0.6f);
    for (int k = 0; k < kNumStrings; ++k)
    {
        // Two knobs per row in three rows: strings 0 and 1 share the first.
        const Sprite knob = area.Row ((float) (k / 2), 3.0f).Column (k % 2, 2).FitAspect (1.0f);
        const int p = kFirstGain + k;
        api->Knob (knob, p, modulations[p], mouse);
        if (Texture* t = GetParameterTexture (p))
            api->DrawSprite (knob, t, 0.0f, meters[(size_t) k].load());
    }
    DrawMainSwitch (sprite, mouse, false);
}

void StringGainModule::RenderParameterTexture (int index, Texture* texture, bool focused)
{
    if (texture == nullptr || modulations == nullptr)
        return;
    if (index == kEnable)
    {
        OstinelModule::RenderParameterTexture (index, texture, focused);
        return;
    }
    if (index < kFirstGain || index >= kFirstGain + kNumStrings)
        return;
    const float v = std::clamp ((float) modulations[index].Value(), 0.0f, 1.0f);
    // The caption names the open note of a default-constructed tuning, so it does not follow any
    // other tuning in use.
    const StringTuning standard;
    const std::string caption = MidiNoteName (standard.OpenNote (index - kFirstGain), false);
    texture->DrawKnob (v, focused, Style(), caption.c_str(), LevelKnobText (v).c_str(), 51);
}
} // namespace strumvex
