/*
 * Shifts the voices and the audio of six guitar strings, each by its own amount. Both paths read
 * one number, Retuning, built from a string's two knobs: a new voice takes it rounded, a running
 * voice follows it exactly, and Process adds it to the shifts held in the strings block.
 * ProcessFrame lets the base class transform the voices and then notes which strings sound, which
 * Draw uses to light the knobs. Parameters are kept as 0..1; Semitones and Cents turn them into
 * whole amounts, and Load does the reverse.
 */
#include "modules/machines/StringRetuningModule.h"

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
StringRetuningModule::StringRetuningModule (ModuleAPI& moduleApi, const LoadData& data) : VoiceTransformerModule (moduleApi, kindOther)
{
    for (auto& flag : lit)
        flag.store (false);
    // Parameters 8 to 19 start in the middle, which Semitones and Cents both read as 0, so an
    // unset string is not shifted.
    for (int p = kFirstSemitones; p < kFirstCents + 6; ++p)
        setDefault (p, 0.5f);
    // Text settings win; the binary state is read only when there are none.
    if (! (data.settings != nullptr && Load (data)) && data.state != nullptr)
        LoadBinary (data.state->begin, (size_t) (data.state->end - data.state->begin));
    api->SetParameterType (0, kEnable, 4);
}

// Rounds to the nearest whole semitone: 0.75 gives 36 - 24 = 12. Load holds the inverse, (12 + 24)
// / 48 = 0.75, so a change of range here has to be made there too.
int StringRetuningModule::Semitones (double v) { return (int) std::floor ((float) (v * 2.0 * 24.0 - 24.0) + 0.5f); }
int StringRetuningModule::Cents (double v) { return (int) std::floor ((float) (v * 100.0 - 50.0) + 0.5f); }

float StringRetuningModule::Retuning (int string) const
{
    if (string < 0 || string > 5)
        return 0.0f;
    // With both knobs at 0.75 this is 0.25 + 12 = 12.25 semitones.
    return (float) Cents (processingValue (kFirstCents + string)) / 100.0f
           + (float) Semitones (processingValue (kFirstSemitones + string));
}

void StringRetuningModule::TransformNewVoice (bool on, const Voice& r, Voice& x)
{
    // A shift of 12.25 moves the note by 12. Floor with the added half also rounds negative shifts
    // to the nearest, -1.75 to -2, where a plain cast would give -1.
    if (on)
        x.note += (int) std::floor (Retuning (r.stringIndex) + 0.5f);
}

// Returns true whatever the shift, so turning a knob bends the sounding voice and leaves its note
// as TransformNewVoice set it.
bool StringRetuningModule::UpdateTransformedVoice (bool on, const Voice& r, Voice& o, float)
{
    const float shift = on ? Retuning (r.stringIndex) : 0.0f;
    o.Update (r.sourcePitch, r.GetPitch() + shift, std::max (r.GetNewestLevel(), 1.0f), r.GetNewestBrightness());
    o.SetPartials (r.partials);
    return true;
}

OstinelFrame* StringRetuningModule::ProcessFrame (OstinelFrame* in)
{
    OstinelFrame* out = VoiceTransformerModule::ProcessFrame (in);
    if (out == nullptr)
        return out;
    const bool on = processingValue (kEnable) > 0.5;
    // Gathered locally and stored once per string, so the face cannot catch a flag cleared and set
    // again within a block. When the module is off the loop is skipped and all six go dark.
    bool now[6] {};
    for (int i = 0; on && i < out->numVoices; ++i)
        if (const int s = out->voices[i].stringIndex; s >= 0 && s <= 5)
            now[s] = true;
    for (size_t s = 0; s < lit.size(); ++s)
        lit[s].store (now[s], std::memory_order_relaxed);
    return out;
}

OstinelFrame* StringRetuningModule::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t*)
{
    if (processingValue (kEnable) <= 0.5 || bus.layout != AudioBus::kStrings || bus.strings == nullptr)
        return frame;
    HexAudioBlock& hex = *bus.strings;
    hex.shiftPending = 1;
    // Added, not assigned, so that shifts already in the block are kept.
    for (int j = 0; j < 6; ++j)
        hex.channelShifts[j] += Retuning (j);
    return frame;
}

bool StringRetuningModule::Save (ByteBuffer& text, FileTree*)
{
    SaveParameter (text, "enable", kEnable);
    std::string semitones = "[", cents = "[";
    for (int j = 0; j < 6; ++j)
    {
        // Writes the rounded amount, not the knob position: 0.76 is saved as 12 and comes back as
        // 0.75.
        semitones += (j > 0 ? "," : "") + std::to_string (Semitones (renderValue (kFirstSemitones + j)));
        cents += (j > 0 ? "," : "") + std::to_string (Cents (renderValue (kFirstCents + j)));
    }
    text.WriteKeyText ("semitones : ", semitones + "]", true);
    text.WriteKeyText ("cents : ", cents + "]", true);
    return true;
}

bool StringRetuningModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return false;
    std::vector<int32_t> values;
    // A list that is missing or not six long is skipped whole and leaves the values as they were.
    // Entries out of range are clamped: 30 gives 54 / 48, cut to 1.0, which is 24 semitones.
    if (data.settings->GetIntArray ("semitones", values) && values.size() == 6)
        for (int j = 0; j < 6; ++j)
            setDefault (kFirstSemitones + j, std::clamp ((float) (values[(size_t) j] + 24) / 48.0f, 0.0f, 1.0f));
    values.clear();
    if (data.settings->GetIntArray ("cents", values) && values.size() == 6)
        for (int j = 0; j < 6; ++j)
            setDefault (kFirstCents + j, std::clamp ((float) (values[(size_t) j] + 50) / 100.0f, 0.0f, 1.0f));
    if (const TextTreeNode* enable = data.settings->FindChild ("enable"))
        LoadParameter (*enable, kEnable, ModulationDesc());
    return true;
}

void StringRetuningModule::RenderFace (const std::string& title)
{
    OstinelModule::RenderFace (title);
    if (Texture* face = GetFaceTexture())
        face->DrawText ("SEMITONES   CENTS   ", { 0.05f, 0.2f, 0.9f, 0.05f }, 0.7f, 0, 0);
}

void StringRetuningModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (sprite, mouse, render);
    if (modulations == nullptr)
        return;
    DrawMainSwitch (sprite, mouse, true);
    const Sprite grid = sprite.SliceY (0.26f, 0.48f);
    for (int row = 0; row < 6; ++row)
    {
        // Row 0 shows string 5 and row 5 shows string 0.
        const int string = 5 - row;
        const Sprite line = grid.Row ((float) row, 6.0f);
        for (int column = 0; column < 2; ++column)
        {
            const int p = (column == 0 ? kFirstSemitones : kFirstCents) + string;
            const Sprite knob = line.Column (column, 2).FitAspect (1.0f);
            api->Knob (knob, p, modulations[p], mouse);
            if (Texture* t = GetParameterTexture (p))
                api->DrawSprite (knob, t, 0.0f, IsLit (string) ? 1.0f : 0.0f);
        }
    }
}

void StringRetuningModule::RenderParameterTexture (int index, Texture* texture, bool focused)
{
    if (texture == nullptr || modulations == nullptr)
        return;
    if (index == kEnable)
    {
        OstinelModule::RenderParameterTexture (index, texture, focused);
        return;
    }
    if (index < kFirstSemitones || index >= kFirstCents + 6)
        return;
    const double v = modulations[index].Value();
    const float shown = std::clamp ((float) v, 0.0f, 1.0f);
    if (index < kFirstCents)
        texture->DrawKnob (shown, focused, Style(), "SEMITONES", SignedAmountText (Semitones (v)).c_str(), 49);
    else
        texture->DrawKnob (shown, focused, Style(), "CENTS", SignedAmountText (Cents (v)).c_str(), 101);
}
} // namespace strumvex
