/*
 * Mixes the bus down to mono and shifts its pitch by the knob's -12 to 12 through a stream built
 * for one sample rate. When Prepare meets another rate it asks for a build; buildStream leaves the
 * new stream in pendingStream, Process swaps it in and parks the old one in retiredStream, and the
 * next build or the destructor deletes that. So the swap itself neither creates nor frees a
 * stream.
 */
#include "modules/effects/BungeeModule.h"

#include "modules/effects/EffectKnobs.h"
#include "modules/framework/voice/AudioBus.h"
#include "settings/TextTreeNode.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
// 0 gives "-12", 0.5 gives "0" and 1 gives "12", without a plus sign.
std::string PitchKnobText (float v)
{
    return std::to_string ((int) std::lround (v * 24.0f - 12.0f));
}

BungeeModule::BungeeModule (ModuleAPI& moduleApi, const LoadData& state) : OstinelModule (moduleApi, kindAudioEffect)
{
    int32_t engineRate = 0, engineBlock = 0;
    api->GetAudioSettings (engineRate, engineBlock);
    stream = std::make_unique<RubberBandStream> (1, engineRate > 0 ? engineRate : kDefaultRate);
    builtRate.store (stream->GetSampleRate());
    // Set before loading, because Load leaves the pitch alone when the settings have no "pitch"
    // entry.
    if (modulations != nullptr)
        modulations[kPitch].SetValue (kDefaultPitch);
    api->SetParameterType (0, kPitch, 3);
    if (state.settings != nullptr && Load (state))
        return;
    if (state.state != nullptr)
        LoadBinary (state.state->begin, (size_t) (state.state->end - state.state->begin));
}

BungeeModule::~BungeeModule()
{
    // Must come first: it waits for a running build, which could otherwise fill pendingStream
    // after it was emptied here.
    prepareBuild.Stop();
    delete pendingStream.exchange (nullptr);
    delete retiredStream.exchange (nullptr);
}

void BungeeModule::buildStream()
{
    // Emptying this slot also lets Process take the next stream, which it refuses while a retired
    // one waits.
    delete retiredStream.exchange (nullptr);
    const int rate = sampleRate.load();
    if (rate <= 0 || rate == builtRate.load())
        return;
    builtRate.store (rate);
    // The exchange returns a stream that Process never took, which is deleted here.
    delete pendingStream.exchange (new RubberBandStream (1, rate));
}

bool BungeeModule::Save (ByteBuffer& text, FileTree*)
{
    SaveParameter (text, "pitch", kPitch);
    return true;
}

bool BungeeModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return false;
    for (const auto& child : data.settings->children)
        if (child->key == "pitch")
            LoadParameter (*child, kPitch, ModulationDesc());
    return true;
}

void BungeeModule::Prepare (bool, int rate, int)
{
    // Stored before the request, so the build reads the new rate.
    sampleRate.store (rate);
    if (stream->GetSampleRate() == rate)
        stream->Reset();
    else
        prepareBuild.Request();
}

OstinelFrame* BungeeModule::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t*)
{
    // The stream takes and gives 128 samples: longer blocks pass as they are.
    if (bus.sampleCount > RubberBandStream::kBlockLength)
        return frame;
    // Swaps only while the retired slot is empty, since storing over a waiting pointer would leak
    // that stream.
    if (pendingStream.load() != nullptr && retiredStream.load() == nullptr)
        if (auto* next = pendingStream.exchange (nullptr))
        {
            // release leaves the pointer empty, so the reset below deletes nothing on this thread.
            retiredStream.store (stream.release());
            stream.reset (next);
        }
    const float v = processing != nullptr ? (float) processing[kPitch].Value() : kDefaultPitch;
    // Each block moves the shift 5% of the way to the knob: from 0 towards 12 it goes 0.6, then
    // 1.17.
    smoothedShift = (float) (0.95 * (double) smoothedShift + 0.05 * (double) (std::clamp (v, 0.0f, 1.0f) * 24.0f - 12.0f));

    const int n = RubberBandStream::kBlockLength;
    switch (bus.layout)
    {
        case AudioBus::kMono:
        case AudioBus::kStereo:
        case AudioBus::kStrings: break;
        default: return frame;
    }
    const int count = std::max (0, bus.sampleCount);
    if (bus.mono == nullptr)
    {
        bus.mono = std::make_unique<MonoBlock>();
        bus.mono->count = count;
    }
    MonoBlock& mono = *bus.mono;
    // Mono input is already in place. Stereo is summed without halving, so 0.5 on both sides gives
    // 1.0.
    if (bus.layout == AudioBus::kStrings && bus.strings != nullptr)
        MixStringsToMono (*bus.strings, mono.samples);
    else if (bus.layout == AudioBus::kStereo && bus.stereo != nullptr)
        for (int i = 0; i < count; ++i)
            mono.samples[i] = bus.stereo->left[i] + bus.stereo->right[i];
    // A short block goes on with silence after it, so the stream hears no stale samples.
    std::fill (mono.samples + count, mono.samples + n, 0.0f);
    // Changed only after the mixing above, which chooses its source by the old layout.
    bus.layout = AudioBus::kMono;
    mono.count = count;
    stream->Process (mono.samples, smoothedShift);
    stream->ReadBlock (mono.samples);
    return frame;
}

void BungeeModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (sprite, mouse, render);
    // The drawing reads modulations, while Process reads its own set, processing.
    const float v = modulations != nullptr ? (float) modulations[kPitch].Value() : kDefaultPitch;
    DrawKnob (sprite, mouse, kPitch, Bounds { 0.0f, 0.25f, 1.0f, 0.28f }, v);
}

void BungeeModule::RenderParameterTexture (int index, Texture* texture, bool focused)
{
    if (texture == nullptr || modulations == nullptr)
        return;
    if (index != kPitch)
    {
        OstinelModule::RenderParameterTexture (index, texture, focused);
        return;
    }
    const ModulationDesc& d = modulations[kPitch];
    DrawCaptionedKnob (*texture, d, focused, Style(), "PITCH", PitchKnobText ((float) d.Value()), 25);
}
} // namespace strumvex
