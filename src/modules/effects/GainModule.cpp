#include "modules/effects/GainModule.h"

#include "modules/framework/voice/AudioBus.h"
#include "settings/TextTreeNode.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
GainModule::GainModule (ModuleAPI& moduleApi, const LoadData& state)
    : OstinelModule (moduleApi, kindOther)
{
    output.controllers.reserve (128);
    if (modulations != nullptr)
    {
        modulations[kEnable].SetValue (1.0f);
        modulations[kGain].SetValue (kDefaultGain);
    }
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
    const double target = enabled ? (double) DBToGain (50.0f * v - 40.0f, -100.0f) : 1.0;
    smoothedGain = 0.98 * smoothedGain + 0.02 * target;

    output = *in;
    if (enabled)
    {
        const auto g = (float) smoothedGain;
        const float root = std::sqrt (g);
        for (int i = 0; i < output.numVoices; ++i)
        {
            auto& voice = output.voices[i];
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

OstinelFrame* GainModule::ProcessAudio (AudioBus& bus, OstinelFrame* frame, const uint8_t*)
{
    const auto f = (float) smoothedGain;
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
            const double sum = (double) bus.stereo->left[i] + bus.stereo->right[i];
            power += sum * sum;
        }
    }
    else if (bus.layout == AudioBus::kStrings && bus.strings != nullptr)
    {
        bus.strings->ApplyGain (f);
        const int frames = std::clamp ((int) bus.strings->frames, 0, kMaxBlockSamples);
        for (int c = 0; c < HexAudioBlock::kNumChannels; ++c)
            for (int i = 0; i < frames; ++i)
                power += (double) bus.strings->Channel (c)[i] * bus.strings->Channel (c)[i];
        power /= HexAudioBlock::kNumChannels;
    }
    else
        return frame;
    if (n > 0)
        power /= n;
    const float level = GainToDB (std::sqrt ((float) power), -100.0f);
    meter.store (std::max ((level + 90.0f) / 90.0f, 0.9f * meter.load()));
    return frame;
}

QuillmarModule::Apperance GainModule::GetApperance()
{
    Apperance a;
    a.width = 1.5f;
    return a;
}
} // namespace strumvex
