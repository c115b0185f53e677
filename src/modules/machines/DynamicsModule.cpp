/*
 * Reshapes the strike, level and brightness of each voice in a frame the module owns. ProcessFrame
 * first steps the voices it already holds and then admits the new ones; both ways lead through
 * stepVoice, which applies ShapeLevel to the level and TiltPartials to the partials. Strike and
 * pressure share the compression and tone settings but have separate gains. The three settings
 * compression, hold and tone are saved and have knobs on the face.
 */
#include "modules/machines/DynamicsModule.h"

#include "modules/framework/drawing/Texture.h"
#include "modules/framework/voice/PitchFrequency.h"
#include "modules/machines/StateNumbers.h"
#include "modules/machines/VoiceAdmission.h"
#include "settings/ByteBuffer.h"
#include "settings/TextTreeNode.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
namespace
{
using Voice = OstinelFrame::Voice;

constexpr const char* kDynamicsLabels[6] = { "STRIKE", "PRESSURE", "BRIGHTNESS", "COMPRESS", "HOLD PRESS", "TONE" };
constexpr const char* kStateKeys[3] = { "compression", "hold", "tone" };

// Levels are kept at 1 or above.
float raised (float level)
{
    return std::max (level, 1.0f);
}
} // namespace

DynamicsModule::DynamicsModule (ModuleAPI& moduleApi, const LoadData& data) : OstinelModule (moduleApi, kindOther)
{
    heldFrame.controllers.reserve (128);
    if (modulations != nullptr)
    {
        // For the gains 0.5 is neutral, since they are doubled where they are used; the strike
        // therefore starts at twice its input level.
        const float defaults[6] = { 1.0f, 0.5f, 0.5f, 0.0f, 0.0f, 0.5f };
        for (int i = 0; i < 6; ++i)
            modulations[i].SetValue (defaults[i]);
    }
    const int32_t host = api->GetHost();
    api->SetModuleLabel (host, kCompress, "Compress strike and pressure.");
    api->SetModuleLabel (host, kHold, "Hold pressure high. Another type of compression.");
    api->SetModuleLabel (host, kTone, "Attenuate lower or higher pitched notes, similar to a tone control knob on guitars.");

    if (data.settings != nullptr && Load (data))
        return;
    if (data.state != nullptr)
        LoadBinary (data.state->begin, (size_t) (data.state->end - data.state->begin));
}

// Tone scales by note: f runs from 0 at note 40 to 1 at note 76. At tone 0 note 76 is silenced and
// note 40 unchanged, at tone 1 the reverse, and at 0.5 the factor is 1 throughout. Compression is
// a power curve around 100: with compress 1, a level of 25 becomes 50 and 144 becomes 120, while
// 100 stays.
double DynamicsModule::ShapeLevel (double x, int note, double gain, double compress, double tone)
{
    const double y = gain * x;
    const double f = std::min ((note - 40) / 36.0, 1.0);
    const double t = (tone - 0.5) * 2.0;
    const double s = t < 0.0 ? f : -(1.0 - f);
    const double g = std::max (std::min (s * t + 1.0, 1.0), 0.0);
    double z = g * y / 100.0;
    if (compress > 0.0)
        z = std::pow (z, 1.0 / (compress + 1.0));
    return z * 100.0;
}

// Scales partial k by its frequency to the power of brightness - 0.5, so 0.5 changes nothing. At
// brightness 0 the fourth partial loses half its strength relative to the first. Both amplitude
// fields get the same factor to stay in step.
void DynamicsModule::TiltPartials (Voice& voice, float brightness)
{
    const double w = 0.5 - brightness;
    if (w == 0.0)
        return;
    const double f0 = PitchToFrequency (voice.GetPitch());
    for (int k = 1; k <= kNumPartials; ++k)
    {
        const auto factor = (float) std::pow (1.0 / (k * f0), w);
        voice.partials[k - 1].smoothedAmplitude *= factor;
        voice.partials[k - 1].amplitude *= factor;
    }
}

void DynamicsModule::stepVoice (Voice& held, const Voice& in, double hold, float duration)
{
    const double compress = RowPlainValue (processing, kCompress);
    const double tone = RowValue (processing, kTone);
    double level = ShapeLevel (raised (in.GetNewestLevel()), held.note, 2.0 * RowPlainValue (processing, kPressure), compress, tone);
    // The level two entries back: this block's is compared with the one before the newest.
    if (held.GetAgeMs (duration) > 20.0f)
        level = std::max (level, hold * raised (held.levelHistory.Older (1)));
    level = std::max (level, 1.0);
    const float brightness = RowPlainValue (processing, kBrightness);
    held.Update (in.sourcePitch, in.GetPitch(), (float) level, in.GetNewestBrightness() * 2.0f * brightness);
    // The partials are copied fresh from the input before the tilt; tilting the old ones again
    // would add up from block to block.
    held.SetPartials (in.partials);
    TiltPartials (held, brightness);
}

OstinelFrame* DynamicsModule::ProcessFrame (OstinelFrame* in)
{
    if (in == nullptr)
        return in;
    const float duration = in->durationInMs;
    const double h = RowValue (processing, kHold);
    // The decay factor for one block, with a time of h * h * 10 seconds per factor of ten: h = 0.5
    // and a block of 25 ms give about 0.977. Zero is handled apart because it would divide by
    // zero, and it turns the hold off.
    const double hold = h == 0.0 ? 0.0 : std::exp (-std::log (10.0) * duration / (h * h * 10000.0));

    heldFrame.CopyControllersFrom (*in);
    heldFrame.durationInMs = duration;

    // Held voices are stepped before the new ones are admitted, so a new voice is stepped just
    // once in its first block.
    UpdateHeldVoices (heldFrame, *in, [&] (Voice& held, const Voice& v) { stepVoice (held, v, hold, duration); });

    const VoiceAdmissionRule rule { VoiceAdmissionRule::Level::given, VoiceAdmissionRule::Id::input,
                                    VoiceAdmissionRule::WhenFull::evictQuietest, VoiceAdmissionRule::Start::note,
                                    VoiceAdmissionRule::Step::none };
    for (int i = 0; i < in->numVoices; ++i)
    {
        const Voice& v = in->voices[i];
        if (v.age != 1)
            continue;
        // A note struck again replaces the voice at its whole note.
        const int struck = (int) std::floor (v.GetPitch() + 0.5f);
        // Pitches are compared after rounding, so 59.6 and 60.4 count as the same note. The loop
        // runs backwards because it removes entries.
        for (int k = heldFrame.numVoices - 1; k >= 0; --k)
            if ((int) std::floor (heldFrame.voices[k].GetPitch() + 0.5f) == struck)
                heldFrame.RemoveVoiceAt (k);

        const double strike = ShapeLevel (v.startLevel, v.note, 2.0 * RowPlainValue (processing, kStrike),
                                          RowPlainValue (processing, kCompress), RowValue (processing, kTone));
        Voice* copy = AdmitVoice (heldFrame, v, rule, (float) strike);
        if (copy == nullptr)
            continue;
        copy->connected = 0;
        // A hold of 0 makes the level depend on this block's pressure alone, as a new voice has no
        // earlier level to keep up.
        stepVoice (*copy, v, 0.0, duration);
    }
    return &heldFrame;
}

void DynamicsModule::ObserveFrame (OstinelFrame*)
{
    // Looks at the module's own frame, not the argument. Without a voice the last observed one is
    // kept and observedAny tells that it is out of date.
    const Voice* loudest = LoudestVoice (heldFrame);
    observedAny = loudest != nullptr;
    if (loudest != nullptr)
        observedVoice = *loudest;
}

bool DynamicsModule::Save (ByteBuffer& text, FileTree*)
{
    // Save, Load and Draw reach the parameters as kCompress + i, so compression, hold and tone
    // must stay consecutive and in the order of kStateKeys.
    for (int i = 0; i < 3; ++i)
        text.WriteKeyFloat (std::string (kStateKeys[i]) + " : ", modulations != nullptr ? modulations[kCompress + i].scale : 0.0f, true);
    return true;
}

bool DynamicsModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return false;
    for (const auto& child : data.settings->children)
    {
        if (child->children.empty() || modulations == nullptr)
            continue;
        for (int i = 0; i < 3; ++i)
            if (child->key == kStateKeys[i])
            {
                const double v = ReadStateDouble (child->children.front()->key);
                // Stored numbers outside 0 to 1 are brought to the nearest end; keys that are
                // missing leave the defaults from the constructor.
                modulations[kCompress + i].SetValue ((float) std::clamp (v, 0.0, 1.0));
            }
    }
    return true;
}

void DynamicsModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (sprite, mouse, render);
    for (int i = 0; i < 3; ++i)
    {
        const int parameter = kCompress + i;
        const float meter = modulations != nullptr ? (float) modulations[parameter].Value() : 0.0f;
        DrawKnob (sprite, mouse, parameter, { 0.02f + 0.32f * (float) i, 0.45f, 0.3f, 0.3f }, meter);
    }
}

void DynamicsModule::RenderParameterTexture (int index, Texture* texture, bool focused)
{
    if (texture == nullptr)
        return;
    if (index >= 0 && index < 6)
    {
        RenderParameterTextureLabeled (index, texture, focused, kDynamicsLabels[index], 0);
        return;
    }
    if (index == kSwitchA)
    {
        texture->DrawSwitch ('A', modulations != nullptr && modulations[kSwitchA].Value() > 0.5, focused, Style());
        return;
    }
    // Any other index below 8 leaves the texture as it is.
    if (index >= 8)
        OstinelModule::RenderParameterTexture (index, texture, focused);
}

QuillmarModule::Apperance DynamicsModule::GetApperance()
{
    Apperance a;
    a.width = 1.5f;
    return a;
}
} // namespace strumvex
