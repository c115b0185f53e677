/*
 * Runs mono and stereo audio through an AmpSetup per side, between an input gain set by the drive
 * knob and an output gain derived from it; string blocks receive the two gains only. Knob values
 * live both in the framework's modulations and in atomic copies here. Tone changes raise
 * tonesPending, and the next Process hands them to the amps, whereas drive is read afresh for each
 * block. Prepare creates the amps, and until then audio passes with the gains alone.
 */
#include "modules/effects/PreAmpModule.h"

#include "modules/effects/ATKEffect.h"
#include "modules/framework/drawing/Texture.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/framework/voice/OstinelFrame.h"
#include "settings/ByteBuffer.h"
#include "settings/TextTreeNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace strumvex
{
namespace
{
// Keys, captions and bounds share the parameter index. The keys are also the names in saved
// settings, so renaming one makes Load ignore values stored under the old name.
constexpr const char* kAmpKeys[4] = { "drive", "bass", "mid", "treble" };
constexpr const char* kAmpCaptions[4] = { "DRIVE", "BASS", "MID", "TREBLE" };
constexpr Bounds kAmpKnobs[4] = { { 0.2f, 0.25f, 0.6f, 0.28f },
                                  { 0.025f, 0.55f, 0.45f, 0.22f },
                                  { 0.275f, 0.77f, 0.45f, 0.22f },
                                  { 0.525f, 0.55f, 0.45f, 0.22f } };

// NaN and infinities become 0, since clamp alone would let NaN through.
float unitValue (float v)
{
    return std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f;
}

// Scales a block in place: strings on all eight channels, stereo both sides, mono unless g is 1.
void applyGain (AudioBus& bus, float g)
{
    const int n = std::clamp ((int) bus.sampleCount, 0, kMaxBlockSamples);
    if (bus.layout == AudioBus::kStrings && bus.strings != nullptr)
        bus.strings->ApplyGain (g);
    else if (bus.layout == AudioBus::kStereo && bus.stereo != nullptr)
        for (int i = 0; i < n; ++i)
        {
            bus.stereo->left[i] *= g;
            bus.stereo->right[i] *= g;
        }
    else if (bus.layout == AudioBus::kMono && bus.mono != nullptr && g != 1.0f)
        for (int i = 0; i < n; ++i)
            bus.mono->samples[i] *= g;
}
} // namespace

PreAmpModule::PreAmpModule (ModuleAPI& moduleApi, const LoadData& state) : OstinelModule (moduleApi, kindAudioEffect)
{
    // Defaults go in first, so a key missing from the saved state keeps 0.5. Text settings take
    // precedence over a binary state.
    for (int i = 0; i < 4; ++i)
        setDescriptor (i, 0.5f);
    if (state.settings != nullptr)
        Load (state);
    else if (state.state != nullptr)
        LoadBinary (state.state->begin, (size_t) (state.state->end - state.state->begin));
}

PreAmpModule::~PreAmpModule()
{
    rightAmp.reset();
    leftAmp.reset();
}

// Stores the value without telling the amps; a caller that changes a tone while they are running
// must also raise tonesPending, as SetParameter does.
void PreAmpModule::setDescriptor (int index, float value)
{
    if (modulations != nullptr)
        modulations[index].SetValue (value);
    values[(size_t) index].store (value);
}

// Cubic, for fine control at the low end: drive 0 gives a gain of 1, 0.5 gives 13.5 and 1 gives
// 101.
float PreAmpModule::InputGain (float drive)
{
    const float cube = drive * drive * drive;
    return (float) (((double) cube + 0.01) * 100.0);
}

float PreAmpModule::OutputGain (float inputGain)
{
    // The lower limit keeps tanh away from 0 and the division finite. An input gain of 1 gives
    // about 0.043, 13.5 about 0.0049 and 101 about 0.00425, where tanh has levelled off.
    const float x = std::max (inputGain / 10.0f, 0.1f);
    const float t = std::tanh (x);
    return (float) (1.7 * ((1.0 / (double) t) / 400.0));
}

void PreAmpModule::SetParameter (int index, double value)
{
    if (index < 0 || index > 3)
        return;
    setDescriptor (index, unitValue ((float) value));
    // Raised after the value is stored, so a Process that sees the flag also sees the new tone.
    if (index != kDrive)
        tonesPending.store (true);
}

void PreAmpModule::applyTones()
{
    const float bass = values[kBass].load(), mid = values[kMid].load(), treble = values[kTreble].load();
    for (auto* amp : { leftAmp.get(), rightAmp.get() })
        if (amp != nullptr)
        {
            amp->SetLow (bass);
            amp->SetMiddle (mid);
            amp->SetHigh (treble);
        }
}

void PreAmpModule::rebuildAmps()
{
    leftAmp = std::make_shared<AmpSetup> (sampleRate);
    rightAmp = std::make_shared<AmpSetup> (sampleRate);
    // New amps need all three tones whether or not a change is pending. Clearing the flag before
    // reading the values means that a change arriving meanwhile raises it again and is not lost.
    tonesPending.store (false);
    applyTones();
}

void PreAmpModule::Prepare (bool, int rate, int)
{
    sampleRate = rate;
    // Without a positive rate the existing amps, if any, stay in use.
    if (rate > 0)
        rebuildAmps();
}

OstinelFrame* PreAmpModule::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t*)
{
    if (frame != nullptr)
        frame->flags |= 1;
    const int n = bus.sampleCount;
    // The stack buffers below hold kMaxBlockSamples; a longer block is returned unprocessed, and
    // pending tones wait for the next one.
    if (n > kMaxBlockSamples)
        return frame;
    if (tonesPending.exchange (false))
        applyTones();

    const float d = processing != nullptr ? (float) processing[kDrive].Value() : values[kDrive].load();
    const float g = InputGain (d);
    applyGain (bus, g);

    const std::shared_ptr<AmpSetup> left = leftAmp;
    if (bus.layout == AudioBus::kStereo && bus.stereo != nullptr && n > 0)
    {
        const std::shared_ptr<AmpSetup> right = rightAmp;
        // The amp reads from a copy and writes to the bus, so its input and output never overlap.
        // Without an amp, the bus keeps the samples with the input gain applied.
        float a[kMaxBlockSamples], b[kMaxBlockSamples];
        std::copy_n (bus.stereo->left, n, a);
        std::copy_n (bus.stereo->right, n, b);
        if (left != nullptr)
            left->Process (a, bus.stereo->left, n);
        if (right != nullptr)
            right->Process (b, bus.stereo->right, n);
    }
    else if (bus.layout == AudioBus::kMono && bus.mono != nullptr && n > 0)
    {
        float a[kMaxBlockSamples];
        std::copy_n (bus.mono->samples, n, a);
        if (left != nullptr)
            left->Process (a, bus.mono->samples, n);
    }

    applyGain (bus, OutputGain (g));
    return frame;
}

bool PreAmpModule::Save (ByteBuffer& text, FileTree*)
{
    for (int i = 0; i < 4; ++i)
        text.WriteKeyFloat (std::string (kAmpKeys[i]) + " : ",
                            modulations != nullptr ? (float) modulations[i].Value() : 0.5f, true);
    return true;
}

bool PreAmpModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return true;
    // Unknown keys and values that are not numbers are skipped, and if a key occurs twice the last
    // one wins.
    for (const auto& child : data.settings->children)
        for (int i = 0; i < 4; ++i)
        {
            float v = 0.0f;
            if (child->key == kAmpKeys[i] && SettingsNumber (*child, v))
                setDescriptor (i, unitValue (v));
        }
    return true;
}

bool PreAmpModule::LoadBinary (const void* data, size_t size)
{
    // The binary form is exactly four 4-byte floats in the order of kAmpKeys; any other size is
    // rejected before a value changes.
    if (data == nullptr || size != 16)
        return false;
    // This local array hides the member of the same name; the member is updated through
    // setDescriptor.
    float values[4];
    std::memcpy (values, data, sizeof (values));
    for (int i = 0; i < 4; ++i)
        setDescriptor (i, unitValue (values[i]));
    return true;
}

void PreAmpModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (sprite, mouse, render);
    if (modulations == nullptr)
        return;
    for (int i = 0; i < 4; ++i)
    {
        const auto v = (float) modulations[i].Value();
        const Sprite knob = api->MakeSprite (sprite, kAmpKnobs[i], 0.0f);
        // Tones go through SetParameter so that the amps are told; drive needs no such notice
        // because Process reads it for each block.
        if (api->Knob (knob, i, modulations[i], mouse) && i != kDrive)
            SetParameter (i, modulations[i].Value());
        if (auto* texture = GetParameterTexture (i))
            api->DrawSprite (knob, texture, 1.0f, v);
    }
}

void PreAmpModule::RenderParameterTexture (int index, Texture* texture, bool focused)
{
    if (texture == nullptr || modulations == nullptr || index < 0 || index > 3)
        return;
    texture->DrawKnob ((float) modulations[index].Value(), focused, Style(), kAmpCaptions[index], nullptr, 0);
}
} // namespace strumvex
