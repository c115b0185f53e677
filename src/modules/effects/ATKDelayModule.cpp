/*
 * Runs a stereo delay whose left and right channels each have their own delay line. A setting from
 * SetParameter or Load is posted first and reaches the lines through ApplyParameter, after Process
 * or PrepareUnits calls ApplyPostedParameters. The dry/wet balance takes another path: Process
 * reads it for each block and hands it to ProcessMix. The stored value, which the knob shows, can
 * therefore differ from the value a line receives.
 */
#include "modules/effects/ATKDelayModule.h"

#include "modules/framework/drawing/Texture.h"
#include "modules/framework/voice/AudioBus.h"
#include "settings/ByteBuffer.h"
#include "settings/TextTreeNode.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
namespace
{
// Both arrays are indexed by the parameter constants, so their order must follow those.
constexpr float kDelayDefaults[4] = { 0.5f, 0.25f, 1.0f, 0.0f };
constexpr const char* kDelayCaptions[4] = { "DELAY TIME", "FEEDBACK", "DRY / WET", "SLAPBACK" };
constexpr float kShortestDelay = 0.05f;
// The feedback knob goes up to 0.999, but ApplyParameter gives a line at most 0.9: a setting of
// 0.95 is stored as 0.95 and runs as 0.9.
constexpr float kHighestFeedbackKnob = 0.999f;
constexpr float kHighestFeedback = 0.9f;

float unit (double v)
{
    return std::clamp ((float) v, 0.0f, 1.0f);
}
constexpr ATKEffect::KnobPlace kDelayFace[4] = {
    { ATKDelayModule::kDelayTime, { 0.2f, 0.38f, 0.6f, 0.28f } },
    { ATKDelayModule::kFeedback, { 0.025f, 0.11f, 0.45f, 0.22f } },
    { ATKDelayModule::kDryWet, { 0.2f, 0.71f, 0.6f, 0.28f } },
    { ATKDelayModule::kSlapback, { 0.525f, 0.11f, 0.45f, 0.22f } },
};
} // namespace

void ATKMonoDelay::Prepare (int sampleRate)
{
    // The longest knob setting, 1.0, is one second or sampleRate samples, so the line is made
    // slightly longer than that.
    delayLine = std::make_unique<FixedDelayLine> (sampleRate + 100);
}

void ATKMonoDelay::Run (const float* input, float* output, int n)
{
    // Until Prepare has made the line, the output is filled with silence, so the caller never
    // mixes stale samples.
    if (delayLine != nullptr)
        delayLine->Process (input, output, n);
    else
        std::fill_n (output, n, 0.0f);
}

ATKDelayModule::ATKDelayModule (ModuleAPI& moduleApi, const LoadData& state) : ATKEffect (moduleApi)
{
    api->SetParameterType (0, kDryWet, 4);
    SetFace (kDelayFace, 4);
    InitialiseParameters (kDelayDefaults, 4, state);
}

void ATKDelayModule::SetParameter (int index, double v)
{
    float stored = 0.0f;
    switch (index)
    {
        case kDelayTime: stored = unit (std::max (v, (double) kShortestDelay)); break;
        case kFeedback: stored = unit (std::min (v, (double) kHighestFeedbackKnob)); break;
        case kDryWet:
        case kSlapback: stored = unit (v); break;
        default: return;
    }
    StoreDescriptor (index, stored);
    // Posts v as it was given, not the stored value; ApplyParameter applies its own limits to time
    // and feedback.
    PostParameter (index, (float) v);
}

void ATKDelayModule::ApplyParameter (int index, float v)
{
    auto* left = GetLeftDelay();
    auto* right = GetRightDelay();
    for (auto* delay : { left, right })
    {
        FixedDelayLine* line = delay != nullptr ? delay->GetLine() : nullptr;
        if (line == nullptr)
            continue;
        const char* refusal = nullptr;
        // Seconds become whole samples, with the fraction cut off: at 48000 Hz, 0.25 gives 12000
        // samples, and 0.01 is raised to 0.05, giving 2400.
        if (index == kDelayTime)
            refusal = line->SetDelay ((int) ((float) GetSampleRate() * std::max (v, kShortestDelay)));
        else if (index == kFeedback)
            refusal = line->SetFeedback (std::min (v, kHighestFeedback));
        else if (index == kSlapback)
            line->SetFeedforward (v);
        if (refusal != nullptr)
        {
            // This line and the ones after it keep their setting.
            ReportRefusal (refusal);
            return;
        }
    }
}

void ATKDelayModule::PrepareUnits (int rate)
{
    // GetLine has a line to return only after Prepare, so both units are completed as locals
    // before they replace the members.
    auto left = std::make_unique<ATKMonoDelay>();
    auto right = std::make_unique<ATKMonoDelay>();
    left->Prepare (rate);
    right->Prepare (rate);
    left->GetLine()->SetBlend (1.0f);
    right->GetLine()->SetBlend (1.0f);
    leftUnit = std::move (left);
    rightUnit = std::move (right);
    // The rate and the units must be in place before the posted values are applied, because
    // ApplyParameter needs both; the new lines have none of the current settings yet.
    sampleRate.store (rate);
    ApplyPostedParameters (true);
}

OstinelFrame* ATKDelayModule::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t*)
{
    ApplyPostedParameters();
    float w = processing != nullptr ? (float) processing[kDryWet].Value() : PostedValue (kDryWet);
    // Clamp would let a NaN through, so a value that is not finite plays fully dry. A w of 0.25
    // mixes 0.75 dry with 0.25 wet.
    w = std::isfinite (w) ? std::clamp (w, 0.0f, 1.0f) : 0.0f;
    ProcessMix (bus, 1.0f - w, w);
    return frame;
}

bool ATKDelayModule::Save (ByteBuffer& text, FileTree*)
{
    SaveParameter (text, "drywet", kDryWet);
    // Without modulations the defaults are written, so the text always holds all three keys.
    const auto value = [this] (int i) { return modulations != nullptr ? (float) modulations[i].Value() : kDelayDefaults[i]; };
    text.WriteKeyFloat ("delaytime : ", value (kDelayTime), true);
    text.WriteKeyFloat ("feedback : ", value (kFeedback), true);
    text.WriteKeyFloat ("slapback : ", value (kSlapback), true);
    return true;
}

bool ATKDelayModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return false;
    for (const auto& child : data.settings->children)
    {
        int index = -1;
        if (child->key == "delaytime")
            index = kDelayTime;
        else if (child->key == "feedback")
            index = kFeedback;
        else if (child->key == "slapback")
            index = kSlapback;
        else if (child->key == "drywet")
        {
            LoadParameter (*child, kDryWet, ModulationDesc());
            if (modulations != nullptr)
                PostParameter (kDryWet, (float) modulations[kDryWet].Value(), false);
            continue;
        }
        float v = 0.0f;
        // Unknown keys and values that are not numbers are skipped, leaving that parameter as it
        // was.
        if (index < 0 || ! SettingsNumber (*child, v))
            continue;
        v = std::clamp (v, 0.0f, 1.0f);
        // The knob shows the time the line will take: never below 50 ms.
        const float shown = index == kDelayTime ? std::max (v, kShortestDelay) : v;
        if (modulations != nullptr)
            modulations[index].SetValue (shown);
        // A saved delay time of 0.02 shows as 0.05 but is posted as 0.02; ApplyParameter raises it
        // to the same 0.05.
        PostParameter (index, v, false);
    }
    return true;
}

std::string ATKDelayModule::DelayTimeText (float value)
{
    // Rounding comes before the choice of unit, so 0.9996 becomes 1000 and reads "1.0SEC", not
    // "1000MS"; 0.25 reads "250MS".
    const long m = std::lround (value * 1000.0f);
    if (m <= 999)
        return std::to_string (m) + "MS";
    return std::to_string (m / 1000) + "." + std::to_string ((m - 1000) / 100) + "SEC";
}

void ATKDelayModule::RenderParameterTexture (int index, Texture* texture, bool focused)
{
    if (RenderOtherTexture (index, texture, focused, 4))
        return;
    if (index == kDryWet)
    {
        DrawDryWetTexture (texture, focused, focused);
        return;
    }
    const auto v = (float) modulations[index].Value();
    // Only the delay time shows its value as text. The string is a local because its c_str pointer
    // must stay valid during DrawKnob.
    const std::string text = index == kDelayTime ? DelayTimeText (v) : std::string();
    texture->DrawKnob (v, focused, Style(), kDelayCaptions[index], index == kDelayTime ? text.c_str() : nullptr, 0);
}
} // namespace strumvex
