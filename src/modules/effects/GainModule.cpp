/*
 * Applies one smoothed gain to both the note frames and the audio of a chain. ProcessFrame reads
 * the parameters, moves smoothedGain a step towards its target and scales the voices of a copied
 * frame. ProcessAudio multiplies the samples by that same value without advancing it, so the
 * smoothing runs at the pace of ProcessFrame. It also measures the result for the meter, which
 * Draw shows around the gain knob.
 */
#include "modules/effects/GainModule.h"

#include "modules/framework/modulation/DeepBuffer.h"
#include "modules/framework/voice/AudioBus.h"
#include "settings/TextTreeNode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace strumvex
{
std::string LevelKnobText (float v)
{
    char text[16];
    // The knob's 0 to 1 covers -40 to 10 dB, so 0.8 reads "0dB". Adding a half and taking the
    // floor rounds negative values properly: -14.8 gives -15, where a plain cast of -14.3 would
    // give -14.
    std::snprintf (text, sizeof (text), "%idB", (int) std::floor (50.0f * v - 40.0f + 0.5f));
    return text;
}

GainModule::GainModule (ModuleAPI& moduleApi, const LoadData& state)
    : OstinelModule (moduleApi, kindOther)
{
    output.controllers.reserve (128);
    api->SetParameterType (0, kEnable, 3);
    api->SetParameterType (0, kGain, 3);
    if (modulations != nullptr)
    {
        // The defaults go in before any loading, so a parameter missing from the settings keeps
        // its default.
        modulations[kEnable].SetValue (1.0f);
        modulations[kGain].SetValue (kDefaultGain);
    }
    // Load succeeds whenever settings are present, so the binary state is read just when there are
    // none.
    if (state.settings != nullptr && Load (state))
        return;
    if (state.state != nullptr)
        LoadBinary (state.state->begin, (size_t) (state.state->end - state.state->begin));
}

float GainModule::parameterValue (int index, float fallback) const
{
    return processing != nullptr ? (float) processing[index].Value() : fallback;
}

bool GainModule::Save (ByteBuffer& text, FileTree*)
{
    SaveParameter (text, "enable", kEnable);
    SaveParameter (text, "gain", kGain);
    return true;
}

bool GainModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return false;
    for (const auto& child : data.settings->children)
    {
        if (child->key == "gain")
            LoadParameter (*child, kGain, ModulationDesc());
        else if (child->key == "enable")
            LoadParameter (*child, kEnable, ModulationDesc());
    }
    return true;
}

OstinelFrame* GainModule::ProcessFrame (OstinelFrame* in)
{
    if (in == nullptr)
        return nullptr;
    const bool enabled = parameterValue (kEnable, 1.0f) > 0.5f;
    const float v = std::clamp (parameterValue (kGain, kDefaultGain), 0.0f, 1.0f);
    // Switched off means a gain of 1, not silence, so the audio glides to its unchanged level.
    const double target = enabled ? (double) DBToGain (50.0f * v - 40.0f, -100.0f) : 1.0;
    // Each frame covers 2 percent of the remaining distance. A jump from 1 towards 0 gives 0.98
    // after one frame and about 0.49 after 35, which avoids audible steps.
    smoothedGain = 0.98 * smoothedGain + 0.02 * target;

    // The changes are made on a copy, so the caller's frame stays as it was.
    output = *in;
    if (enabled)
    {
        const auto g = (float) smoothedGain;
        // Levels take the square root of the gain and amplitudes the full gain: at 0.25, levels
        // are halved and amplitudes quartered.
        const float root = std::sqrt (g);
        for (int i = 0; i < output.numVoices; ++i)
        {
            auto& voice = output.voices[i];
            voice.startLevel = in->voices[i].startLevel * root;
            // A newest level below 1 is lifted to 1 before scaling.
            voice.SetLevel (std::max (voice.GetNewestLevel(), 1.0f) * root);
            for (auto& partial : voice.partials)
            {
                partial.smoothedAmplitude *= g;
                partial.amplitude *= g;
            }
        }
    }
    return &output;
}

OstinelFrame* GainModule::ProcessAudio (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus)
{
    const auto f = (float) smoothedGain;
    // Keeps the loops within the block size whatever count the bus reports.
    const int n = std::clamp ((int) bus.sampleCount, 0, kMaxBlockSamples);
    double power = 0.0;
    if (bus.layout == AudioBus::kMono && bus.mono != nullptr)
    {
        for (int i = 0; i < n; ++i)
        {
            bus.mono->samples[i] *= f;
            power += (double) bus.mono->samples[i] * bus.mono->samples[i];
        }
    }
    else if (bus.layout == AudioBus::kStereo && bus.stereo != nullptr)
    {
        for (int i = 0; i < n; ++i)
        {
            bus.stereo->left[i] *= f;
            bus.stereo->right[i] *= f;
            // The meter follows the sum of the channels: 0.5 on both counts as 1, while opposite
            // signals cancel to 0.
            const double sum = (double) bus.stereo->left[i] + bus.stereo->right[i];
            power += sum * sum;
        }
    }
    else if (bus.layout == AudioBus::kStrings && bus.strings != nullptr)
    {
        bus.strings->ApplyGain (f);
        // Every eighth sample of the eight channels: the channels' mean squares, summed.
        int positions = 0;
        for (int i = 0; i < n; i += 8, ++positions)
            for (int c = 0; c < HexAudioBlock::kNumChannels; ++c)
                power += (double) bus.strings->Channel (c)[i] * bus.strings->Channel (c)[i];
        if (positions > 0)
            power /= positions;
    }
    else if (bus.layout == AudioBus::kDeep && chainStatus != nullptr && bus.sampleCount == 128)
    {
        DeepBuffer* deep = bus.MakeDeep (chainStatus);
        if (deep == nullptr)
            return frame;
        for (int i = 0; i < 128; ++i)
        {
            deep->block.samples[i] *= f;
            power += (double) deep->block.samples[i] * deep->block.samples[i];
        }
    }
    else
        return frame;
    // The strings branch has already divided by the number of positions it sampled.
    if (n > 0 && bus.layout != AudioBus::kStrings)
        power /= n;
    const float level = GainToDB (std::sqrt ((float) power), -100.0f);
    // Maps -90 dB to 0 and 0 dB to 1, so -45 dB shows as 0.5. A louder block raises the meter at
    // once; otherwise it falls by a tenth per block.
    meter.store (std::max ((level + 90.0f) / 90.0f, 0.9f * meter.load()));
    return frame;
}

void GainModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (sprite, mouse, render);
    DrawCenterKnob (sprite, mouse, kGain, false, true, meter.load());
    DrawMainSwitch (sprite, mouse, false);
}

void GainModule::RenderParameterTexture (int index, Texture* texture, bool focused)
{
    if (texture == nullptr || modulations == nullptr)
        return;
    if (index == kEnable)
    {
        OstinelModule::RenderParameterTexture (index, texture, focused);
        return;
    }
    if (index != kGain)
        return;
    // The same clamp as in ProcessFrame, so the label cannot show a value outside the range that
    // is applied.
    const float v = std::clamp ((float) modulations[kGain].Value(), 0.0f, 1.0f);
    texture->DrawKnob (v, focused, Style(), "GAIN", LevelKnobText (v).c_str(), 51);
}

QuillmarModule::Apperance GainModule::GetApperance()
{
    Apperance a;
    a.width = 1.5f;
    return a;
}
} // namespace strumvex
