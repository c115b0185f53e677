/*
 * Blends the dry stereo signal with three delayed voices whose delay lengths wander with
 * low-passed noise. The left and centre voices are fed from the left channel and the right voice
 * from the right; the centre voice is heard on both sides. PrepareUnits builds the voices for a
 * sample rate, ApplyParameter turns depth and rate into settings for each voice, and Process reads
 * the dry/wet value itself in each block.
 */
#include "modules/effects/ATKChorusModule.h"

#include "modules/framework/drawing/Texture.h"
#include "modules/framework/voice/AudioBus.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
namespace
{
constexpr float kChorusStart[3] = { 0.5f, 0.2f, 0.75f };
constexpr ATKEffect::StateKey kChorusKeys[3] = { { "rate", ATKChorusModule::kRate },
                                                 { "depth", ATKChorusModule::kDepth },
                                                 { "drywet", ATKChorusModule::kDryWet } };
// Per voice kind (left, centre, right): delay scale and low-pass cut-off factors.
constexpr float kDelayFactor[3] = { 0.6796f, 1.0f, 1.2817f };
constexpr float kCutoffFactor[3] = { 1.1516f, 1.0f, 0.9571f };
constexpr ATKEffect::KnobPlace kChorusFace[3] = {
    { ATKChorusModule::kDepth, { 0.2f, 0.38f, 0.6f, 0.28f } },
    { ATKChorusModule::kRate, { 0.2f, 0.11f, 0.6f, 0.28f } },
    { ATKChorusModule::kDryWet, { 0.2f, 0.71f, 0.6f, 0.28f } },
};
} // namespace

// The delay line is made for a sixteenth of a second, 3000 samples at 48000 Hz, and for at least 1
// when the rate is below 16.
ATKMonoChorus::ATKMonoChorus (int voiceKind, int sampleRate)
    : kind (voiceKind), delay (std::make_unique<VariableDelayLine> (std::max (sampleRate / 16, 1)))
{
}

void ATKMonoChorus::Prepare (int sampleRate)
{
    if (sampleRate != preparedRate)
    {
        lowPass.SetSampleRate (sampleRate);
        preparedRate = sampleRate;
    }
    delay->Clear();
    // Kinds 0, 1 and 2 skip 100 times the root of the kind, that is 0, 100 and 141 values, so
    // generators that start alike do not drive the voices with the same sequence.
    noise.Skip ((int) (100.0 * std::sqrt ((double) kind)));
}

void ATKMonoChorus::SetDelayScale (float samples)
{
    sweep.volume = samples;
    sweep.offset = samples;
}

void ATKMonoChorus::Run (const float* input, float* output, int n)
{
    for (int i = 0; i < n; ++i)
    {
        // The delay length is worked out anew for each sample: noise, smoothed by the low-pass,
        // then scaled by the sweep.
        lastDelay = sweep.Process (lowPass.Process (noise.Next()));
        output[i] = delay->Process (input[i], lastDelay);
    }
}

ATKChorusModule::ATKChorusModule (ModuleAPI& moduleApi, const LoadData& state) : ATKEffect (moduleApi)
{
    SetFace (kChorusFace, 3);
    SetStateKeys (kChorusKeys, 3);
    InitialiseParameters (kChorusStart, 3, state);
}

ATKChorusModule::~ATKChorusModule()
{
    centreUnit.reset();
}

// The casts hold because PrepareUnits stores only ATKMonoChorus objects in the left and right
// units. The result can be null, so callers must test it.
ATKMonoChorus* ATKChorusModule::GetVoice (int voiceKind) const
{
    switch (voiceKind)
    {
        case 0: return static_cast<ATKMonoChorus*> (leftUnit.get());
        case 1: return centreUnit.get();
        case 2: return static_cast<ATKMonoChorus*> (rightUnit.get());
        default: return nullptr;
    }
}

void ATKChorusModule::SetParameter (int index, double v)
{
    if (index >= 0 && index <= 2)
        RecordKnob (index, v);
}

// Dry/wet needs nothing here, since Process applies it.
void ATKChorusModule::ApplyParameter (int index, float v)
{
    const auto r = (float) GetSampleRate();
    for (int k = 0; k < 3; ++k)
    {
        ATKMonoChorus* voice = GetVoice (k);
        if (voice == nullptr)
            continue;
        if (index == kDepth)
        {
            // A depth past the knob's range would ask the right voice for more than its room.
            const float b = 19.0f * std::clamp (v, 0.0f, 1.0f) + 1.0f;
            // The depth spans 1 to 20 ms before the voice's factor. At full depth and 48000 Hz the
            // three voices get about 652, 960 and 1230 samples.
            voice->SetDelayScale (r * kDelayFactor[k] * b / 1000.0f);
        }
        else if (index == kRate)
            voice->SetCutoff (kCutoffFactor[k] * (2.4f * v + 0.1f));
    }
}

void ATKChorusModule::PrepareUnits (int rate)
{
    // The voices are built and prepared as locals first, so a failed allocation leaves the old
    // ones in place.
    auto left = std::make_unique<ATKMonoChorus> (0, rate);
    auto right = std::make_unique<ATKMonoChorus> (2, rate);
    auto centre = std::make_unique<ATKMonoChorus> (1, rate);
    left->Prepare (rate);
    right->Prepare (rate);
    centre->Prepare (rate);
    leftUnit = std::move (left);
    rightUnit = std::move (right);
    centreUnit = std::move (centre);
    sampleRate.store (rate);
    // Comes last, because ApplyParameter skips voices that are not there and the new ones have no
    // depth or rate yet.
    ApplyPostedParameters (true);
}

OstinelFrame* ATKChorusModule::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t*)
{
    ApplyPostedParameters();
    StereoBlock& block = bus.MakeStereo();
    const int n = bus.sampleCount;
    float leftVoice[kScratchSamples] {}, rightVoice[kScratchSamples] {}, centre[kScratchSamples] {};
    // A sample count the scratch arrays cannot hold keeps the voices from running; the block then
    // gets the dry scaling alone.
    const bool run = n >= 0 && n <= kScratchSamples;
    if (run && leftUnit != nullptr && rightUnit != nullptr && centreUnit != nullptr)
    {
        // The voices read the block before the dry scaling below changes it in place.
        leftUnit->Run (block.left, leftVoice, n);
        rightUnit->Run (block.right, rightVoice, n);
        centreUnit->Run (block.left, centre, n);
    }
    float m = PostedValue (kDryWet);
    // A mix that is not finite counts as 0, leaving the signal dry instead of spreading NaN
    // through the block.
    m = std::isfinite (m) ? m : 0.0f;
    const int count = std::clamp ((int) block.count, 0, kMaxBlockSamples);
    for (int i = 0; i < count; ++i)
    {
        block.left[i] *= 1.0f - m;
        block.right[i] *= 1.0f - m;
    }
    const int mixed = run ? std::min (n, count) : 0;
    for (int i = 0; i < mixed; ++i)
    {
        // Two voices share each side, so each gets half the wet part: at a mix of 0.75 the dry
        // signal keeps 0.25 and each voice adds 0.375.
        block.left[i] += (leftVoice[i] + centre[i]) * m * 0.5f;
        block.right[i] += (centre[i] + rightVoice[i]) * m * 0.5f;
    }
    return frame;
}

std::string ATKChorusModule::DepthText (float depth)
{
    // Uses the same formula as ApplyParameter, without the voice factor: a depth of 0.2 gives 4.8
    // and reads "5ms".
    return std::to_string (std::lround (19.0f * depth + 1.0f)) + "ms";
}

std::string ATKChorusModule::RateText (float rate)
{
    return std::to_string (std::lround (2.4f * rate + 0.1f)) + " Hz";
}

void ATKChorusModule::RenderParameterTexture (int index, Texture* texture, bool focused)
{
    if (RenderOtherTexture (index, texture, focused, 3))
        return;
    if (index == kDryWet)
    {
        DrawDryWetTexture (texture, focused, focused);
        return;
    }
    // The knob is drawn at the modulation's value, while the text shows the posted one.
    const auto v = (float) modulations[index].Value();
    const std::string text = index == kDepth ? DepthText (PostedValue (kDepth)) : RateText (PostedValue (kRate));
    texture->DrawKnob (v, focused, Style(), index == kDepth ? "DEPTH" : "RATE", text.c_str(), 0);
}
} // namespace strumvex
