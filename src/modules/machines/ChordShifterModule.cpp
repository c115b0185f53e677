/*
 * Shifts and fades the strings of a hexaphonic guitar by blending three stored transpositions per
 * string. GetStringShift does the blending for both paths: the voice path, through
 * TransformNewVoice and UpdateTransformedVoice, and the audio path, where Process writes shifts
 * and gains into the string block. ProcessFrame also works out which knobs are lit and passes that
 * to the face. Patches store whole semitones, which Load turns back into parameter values.
 */
#include "modules/machines/ChordShifterModule.h"

#include "modules/framework/drawing/Texture.h"
#include "modules/framework/voice/AudioBus.h"
#include "settings/ByteBuffer.h"
#include "settings/TextTreeNode.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace strumvex
{
namespace
{
// Both arrays run heel, middle, toe and are paired by index; IsLit counts its positions in the
// same order.
const char* const kSetKeys[3] = { "heel", "middle", "toe" };
constexpr int kSetFirst[3] = { ChordShifterModule::kFirstHeel, ChordShifterModule::kFirstMiddle, ChordShifterModule::kFirstToe };
} // namespace

ChordShifterModule::ChordShifterModule (ModuleAPI& moduleApi, const LoadData& data) : VoiceTransformerModule (moduleApi, kindOther)
{
    for (auto& flag : lit)
        flag.store (false);
    setDefault (kShift, 0.5f);
    // By the formula in Transposition these defaults stand for -8, 0 and +5 semitones.
    for (int j = 0; j < 6; ++j)
    {
        setDefault (kFirstHeel + j, 0.2f);
        setDefault (kFirstMiddle + j, 0.5f);
        setDefault (kFirstToe + j, 0.72f);
    }
    // The binary state is read only when there are no text settings. Both come after the defaults,
    // so that loaded values replace them.
    if (! (data.settings != nullptr && Load (data)) && data.state != nullptr)
        LoadBinary (data.state->begin, (size_t) (data.state->end - data.state->begin));
    api->SetParameterType (0, kShift, 3);
}

int ChordShifterModule::Transposition (double v)
{
    // Parameter values from 0 to 1 cover -13 to 12; the lowest step, -13, is the mute mark and not
    // a transposition.
    return (int) std::floor ((float) (v * 25.0 - 13.0) + 0.5f);
}

ChordShifterModule::StringShift ChordShifterModule::GetStringShift (int j) const
{
    const float m = (float) processingValue (kShift);
    // Maps the control to w, where 0 is heel, 0.5 middle and 1 toe. Anything from 0.4 to 0.6 stays
    // at 0.5, and the slopes on both sides meet it without a jump: 0.2 gives 0.25 and 0.8 gives
    // 0.75.
    float w = 0.5f;
    if (m < 0.4f)
        w = m / 0.4f * 0.5f;
    else if (m > 0.6f)
        w = (m - 0.6f) / 0.4f * 0.5f + 0.5f;
    // A voice that belongs to none of the six strings gets no shift and full gain.
    if (j < 0 || j > 5)
        return {};

    const int h = Transposition (processingValue (kFirstHeel + j));
    const int mid = Transposition (processingValue (kFirstMiddle + j));
    const int t = Transposition (processingValue (kFirstToe + j));

    // A muted middle borrows the toe's shift when the heel is muted too (on the heel side), else none.
    float middleShift = (float) mid;
    float middleGain = 1.0f;
    if (mid == kMuted)
    {
        middleGain = 0.0f;
        middleShift = (h == kMuted && t != kMuted && w <= 0.5f) ? (float) t : 0.0f;
    }

    StringShift result;
    if (w < 0.5f)
    {
        // x is the middle's share. With heel -8 and middle 0, a control at 0.2 gives x = 0.5 and a
        // shift of -4.
        const float x = 2.0f * w;
        const float heelGain = h != kMuted ? 1.0f : 0.0f;
        // A muted heel takes over the middle's shift, so the pitch stands still during the fade:
        // with the middle at +2, a control at 0.1 gives +2 semitones at gain 0.25.
        const float heelShift = h != kMuted ? (float) h : middleShift;
        result.semitones = (1.0f - x) * heelShift + x * middleShift;
        result.gain = (1.0f - x) * heelGain + x * middleGain;
    }
    else
    {
        // Here x is the toe's share, and a muted toe takes the middle's shift in the same way.
        const float x = 2.0f * (w - 0.5f);
        const float toeGain = t != kMuted ? 1.0f : 0.0f;
        const float toeShift = t != kMuted ? (float) t : middleShift;
        result.semitones = x * toeShift + (1.0f - x) * middleShift;
        result.gain = x * toeGain + (1.0f - x) * middleGain;
    }
    return result;
}

void ChordShifterModule::TransformNewVoice (bool, const Voice& r, Voice& x)
{
    const StringShift s = GetStringShift (r.stringIndex);
    // The note number moves by whole semitones, with halves rounded up: 2.5 becomes 3.
    x.note += (int) std::floor (s.semitones + 0.5f);
    // The level follows the square root of the gain, so gain 0.25 halves it. It never drops below
    // 1, even for a muted string.
    x.SetLevel (std::max (std::sqrt (s.gain) * x.GetNewestLevel(), 1.0f));
}

bool ChordShifterModule::UpdateTransformedVoice (bool, const Voice& r, Voice& o, float)
{
    const StringShift s = GetStringShift (r.stringIndex);
    const float level = std::max (std::max (r.GetNewestLevel(), 1.0f) * std::sqrt (s.gain), 1.0f);
    // Worked out afresh from the input voice, so shifts do not pile up from frame to frame. Unlike
    // the note of a new voice, the pitch is not rounded and glides with the control.
    o.Update (r.sourcePitch, r.GetPitch() + s.semitones, level, r.GetNewestBrightness());
    o.SetPartials (r.partials);
    return true;
}

OstinelFrame* ChordShifterModule::ProcessFrame (OstinelFrame* in)
{
    // Behind other instruments the frame goes through untouched.
    if (api->GetInstrumentKind() != kHexTracker)
        return in;
    OstinelFrame* out = VoiceTransformerModule::ProcessFrame (in);
    if (out == nullptr)
        return out;

    // Indexed as position * 6 + string, as IsLit reads it. The flags are gathered here and stored
    // once at the end, so the face does not see them cleared halfway; a string without a voice
    // goes dark.
    bool now[18] {};
    const double m = processingValue (kShift);
    for (int i = 0; i < out->numVoices; ++i)
    {
        const int s = out->voices[i].stringIndex;
        if (s < 0 || s > 5)
            continue;
        // The zones overlap: at 0.3 both heel and middle light up, at 0.5 only the middle.
        now[s] = now[s] || m <= 0.4;
        now[6 + s] = now[6 + s] || std::abs (m - 0.5) <= 0.4;
        now[12 + s] = now[12 + s] || m >= 0.6;
    }
    for (size_t k = 0; k < lit.size(); ++k)
        lit[k].store (now[k], std::memory_order_relaxed);
    return out;
}

OstinelFrame* ChordShifterModule::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t*)
{
    if (bus.layout != AudioBus::kStrings || bus.strings == nullptr)
        return frame;
    HexAudioBlock& hex = *bus.strings;
    hex.shiftPending = 1;
    for (int j = 0; j < 6; ++j)
    {
        const StringShift s = GetStringShift (j);
        // Added and multiplied rather than assigned, so that amounts already in the block are
        // kept. The audio takes the gain itself, not its square root.
        hex.channelShifts[j] += s.semitones;
        hex.channelGains[j] *= s.gain;
    }
    return frame;
}

bool ChordShifterModule::Save (ByteBuffer& text, FileTree*)
{
    SaveParameter (text, "morph", kShift);
    for (int set = 0; set < 3; ++set)
    {
        std::string list = "[";
        // Whole semitones are written, so a knob position between two steps comes back as the
        // step's own value.
        for (int j = 0; j < 6; ++j)
            list += (j > 0 ? "," : "") + std::to_string (Transposition (renderValue (kSetFirst[set] + j)));
        text.WriteKeyText (std::string (kSetKeys[set]) + " : ", list + "]", true);
    }
    return true;
}

bool ChordShifterModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return false;
    for (int set = 0; set < 3; ++set)
    {
        std::vector<int32_t> values;
        // A list that is missing or does not hold six numbers leaves that set at its present
        // values.
        if (! data.settings->GetIntArray (kSetKeys[set], values) || values.size() != 6)
            continue;
        // Inverse of Transposition: 5 becomes 18 / 25 = 0.72, which reads as 5 again. Numbers
        // outside -13..12 end at the nearest limit.
        for (int j = 0; j < 6; ++j)
            setDefault (kSetFirst[set] + j, std::clamp ((float) (values[(size_t) j] + 13) / 25.0f, 0.0f, 1.0f));
    }
    if (const TextTreeNode* morph = data.settings->FindChild ("morph"))
        LoadParameter (*morph, kShift, ModulationDesc());
    return true;
}

void ChordShifterModule::RenderFace (const std::string& title)
{
    OstinelModule::RenderFace (title);
    if (Texture* face = GetFaceTexture())
        face->DrawText ("HEEL    MIDDLE    TOE", { 0.05f, 0.02f, 0.9f, 0.04f }, 0.7f, 0, 0); // just above the grid
}

void ChordShifterModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (sprite, mouse, render);
    if (modulations == nullptr)
        return;
    // Below the title, which takes the top tenth of the header.
    const Sprite shiftKnob = sprite.SliceY (0.095f, 0.125f).FitAspect (1.0f);
    api->Knob (shiftKnob, kShift, modulations[kShift], mouse);
    float brightness = std::clamp ((float) modulations[kShift].Value(), 0.0f, 1.0f);
    // Shows one steady brightness over the dead zone, where turning the control changes nothing.
    if (std::abs (brightness - 0.5f) <= 0.1f)
        brightness = 0.5f;
    if (Texture* t = GetParameterTexture (kShift))
        api->DrawSprite (shiftKnob, t, 0.0f, brightness);
    api->RegisterWidget (0, kShift, shiftKnob);

    const Sprite grid = sprite.SliceY (0.265f, 0.72f);
    for (int row = 0; row < 6; ++row)
    {
        // The top row is string 5, the bottom row string 0.
        const int string = 5 - row;
        const Sprite line = grid.Row ((float) row, 6.0f);
        for (int set = 0; set < 3; ++set)
        {
            const int p = kSetFirst[set] + string;
            const Sprite knob = line.Column (set, 3).FitAspect (1.0f);
            api->Knob (knob, p, modulations[p], mouse);
            if (Texture* t = GetParameterTexture (p))
                api->DrawSprite (knob, t, 0.0f, IsLit (set, string) ? 1.0f : 0.0f);
        }
    }
}

void ChordShifterModule::RenderParameterTexture (int index, Texture* texture, bool focused)
{
    if (texture == nullptr || modulations == nullptr)
        return;
    if (index == kShift)
    {
        RenderParameterTextureLabeled (index, texture, focused, "SHIFT", 0);
        return;
    }
    // Parameter 1 lies between SHIFT and the heel set and has no knob, so it is turned away here.
    if (index < kFirstHeel || index >= kFirstToe + 6)
        return;
    const double v = modulations[index].Value();
    const int q = Transposition (v);
    const std::string text = q == kMuted ? std::string ("X") : SignedAmountText (q);
    texture->DrawKnob (std::clamp ((float) v, 0.0f, 1.0f), focused, Style(), "SEMITONES", text.c_str(), 49);
}
} // namespace strumvex
