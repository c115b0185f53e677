/*
 * Drives a block into a tanh shaper and scales it back, with the drive gain gliding towards the
 * knob. Process picks the bank for the bus layout, moves the gain one step, collects pointers to
 * the bus's own channel buffers, and then applies gain, shaping and compensation in place. The
 * knob value reaches Process through the processing array, while the drawing methods read
 * modulations.
 */
#include "modules/effects/OverdriveModule.h"

#include "modules/framework/hosting/ModuleDrawing.h"
#include "modules/effects/EffectKnobs.h"
#include "modules/framework/voice/AudioBus.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
// Rounds to whole decibels: the default 0.1 gives "4dB", 0.33 gives 13.2 and so "13dB".
std::string DriveKnobText (float v)
{
    return std::to_string (std::lround (40.0f * v)) + "dB";
}

OverdriveModule::OverdriveModule (ModuleAPI& moduleApi, const LoadData&) : OstinelModule (moduleApi, kindAudioEffect)
{
    banks[0] = std::make_unique<ShaperBank> (1, kMaxBlockSamples);
    banks[1] = std::make_unique<ShaperBank> (2, kMaxBlockSamples);
    banks[2] = std::make_unique<ShaperBank> (8, kMaxBlockSamples);
    api->SetParameterType (0, kDrive, 3);
    if (modulations != nullptr)
    {
        modulations[kSwitch].SetValue (1.0f);
        modulations[kDrive].SetValue (kDefaultDrive);
    }
}

OverdriveModule::~OverdriveModule() = default;

void OverdriveModule::Prepare (bool, int rate, int)
{
    sampleRate = (double) rate;
}

float OverdriveModule::driveValue() const
{
    return processing != nullptr ? (float) processing[kDrive].Value() : kDefaultDrive;
}

OstinelFrame* OverdriveModule::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t*)
{
    ShaperBank* wanted = nullptr;
    switch (bus.layout)
    {
        case AudioBus::kMono: wanted = banks[0].get(); break;
        case AudioBus::kStereo: wanted = banks[1].get(); break;
        case AudioBus::kStrings: wanted = banks[2].get(); break;
        case AudioBus::kDeep: wanted = banks[0].get(); break;
        default: return frame;
    }
    const int n = std::clamp ((int) bus.sampleCount, 0, kMaxBlockSamples);
    // Mono and kDeep share banks[0], so a change between those two does not prepare the bank
    // again.
    if (wanted != bank)
    {
        bank = wanted;
        bank->Prepare (sampleRate, n);
    }

    const double target = DBToGain (40.0f * driveValue(), -100.0f);
    // One step per block, not per sample: the gap to the target halves in about 14 blocks, however
    // long they are. The step must come before the division below, because the initial gain of 0
    // would make tanh return 0.
    smoothedDrive = 0.95 * smoothedDrive + 0.05 * target;
    // At 4 dB the settled gain is 1.585 and this is about 0.632, a product near 1. At 40 dB the
    // gain is 100, tanh(5) is almost 1 and the factor levels off near 0.05.
    const double compensation = 0.05 / std::tanh (0.05 * smoothedDrive);
    const auto g = (float) smoothedDrive;
    const auto c = (float) compensation;

    // Sized for the string layout, the largest case; only the first numChannels entries are filled
    // and used.
    float* channels[HexAudioBlock::kNumChannels] {};
    int numChannels = 0;
    if (bus.layout == AudioBus::kMono)
    {
        if (bus.mono == nullptr)
        {
            bus.mono = std::make_unique<MonoBlock>();
            bus.mono->count = n;
        }
        channels[numChannels++] = bus.mono->samples;
    }
    else if (bus.layout == AudioBus::kStereo)
    {
        auto& stereo = bus.MakeStereo();
        channels[numChannels++] = stereo.left;
        channels[numChannels++] = stereo.right;
    }
    else if (bus.layout == AudioBus::kStrings && bus.strings != nullptr)
    {
        for (int ch = 0; ch < HexAudioBlock::kNumChannels; ++ch)
            channels[numChannels++] = bus.strings->Channel (ch);
    }
    else
        return frame;

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < n; ++i)
            channels[ch][i] *= g;
    bank->Process (channels, n);
    if (bus.layout == AudioBus::kStrings)
        bus.strings->ApplyGain (c);
    else if (bus.layout == AudioBus::kStereo || c != 1.0f)
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < n; ++i)
                channels[ch][i] *= c;
    return frame;
}

void OverdriveModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (sprite, mouse, render);
    const float v = modulations != nullptr ? (float) modulations[kDrive].Value() : kDefaultDrive;
    DrawKnob (sprite, mouse, kDrive, Bounds { 0.0f, 0.33f, 1.0f, 0.28f }, v);
}

void OverdriveModule::RenderParameterTexture (int index, Texture* texture, bool focused)
{
    if (texture == nullptr || modulations == nullptr)
        return;
    // Only the drive knob has its own caption and decibel text; the switch keeps the base class's
    // picture.
    if (index != kDrive)
    {
        OstinelModule::RenderParameterTexture (index, texture, focused);
        return;
    }
    const ModulationDesc& d = modulations[kDrive];
    DrawCaptionedKnob (*texture, d, focused, Style(), "DRIVE", DriveKnobText ((float) d.Value()), 0);
}

QuillmarModule::Apperance OverdriveModule::GetApperance()
{
    Apperance a;
    a.width = 1.5f;
    return a;
}
} // namespace strumvex
