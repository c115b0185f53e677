/*
 * Two note filters for a six-string instrument, each with a test for voices and a step for audio.
 * Passes decides about a voice and Process clears string channels in the audio block; voices with
 * a negative string index pass both filters. StringFilterModule keeps a switch per string in
 * parameters 1 to 6, edited through modulations and read for filtering through processing.
 * OpenStringsFilterModule reuses its setup but compares notes with the open strings instead.
 */
#include "modules/machines/StringFilterModule.h"

#include "modules/framework/drawing/Texture.h"
#include "modules/framework/hosting/ModuleDrawing.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/framework/voice/StringTuning.h"
#include "modules/machines/VoiceAdmission.h"
#include "settings/ByteBuffer.h"
#include "settings/TextTreeNode.h"

#include <algorithm>

namespace strumvex
{
namespace
{
const StringTuning kStandardTuning {};
}

// Load returns false only without settings, so the binary state is used just in that case.
StringFilterModule::StringFilterModule (ModuleAPI& moduleApi, const LoadData& data) : StringFilterModule (moduleApi, true)
{
    if (data.settings != nullptr && Load (data))
        return;
    if (data.state != nullptr)
        LoadBinary (data.state->begin, (size_t) (data.state->end - data.state->begin));
}

// Setup shared with OpenStringsFilterModule; the unnamed bool only selects this overload, which
// loads nothing. The strings start switched on.
StringFilterModule::StringFilterModule (ModuleAPI& moduleApi, bool) : NoteFilterModule (moduleApi)
{
    if (modulations != nullptr)
        for (int s = 0; s < 6; ++s)
            modulations[s + 1].SetValue (1.0f);
    for (auto& b : buttons)
        b = api->CreateTexture (0);
}

bool StringFilterModule::Gate()
{
    return api->GetInstrumentKind() == kHexTrackerKind;
}

bool StringFilterModule::StringSwitchOn (int s) const
{
    return RowValue (processing, s + 1) > 0.5;
}

// The flags are gathered locally and stored once each, so the drawing side does not see a brief
// false for a string that still has a voice.
void StringFilterModule::BeginBlock (const OstinelFrame& in)
{
    bool now[6] {};
    for (int i = 0; i < in.numVoices; ++i)
        if (in.voices[i].stringIndex >= 0 && in.voices[i].stringIndex < 6)
            now[in.voices[i].stringIndex] = true;
    for (int s = 0; s < 6; ++s)
        seen[(size_t) s].store (now[s], std::memory_order_relaxed);
}

// With the filter off everything passes. With it on, a string index above 5 is rejected before it
// can be used to read a switch.
bool StringFilterModule::Passes (const OstinelFrame::Voice& v, bool on)
{
    if (! on || v.stringIndex < 0)
        return true;
    return v.stringIndex < 6 && StringSwitchOn (v.stringIndex);
}

void StringFilterModule::SilenceString (HexAudioBlock& block, int s)
{
    // The clamp limits the fill to between 0 and kMaxBlockSamples samples, whatever frame count
    // the block carries.
    std::fill_n (block.Channel (s), std::clamp (block.frames, 0, kMaxBlockSamples), 0.0f);
}

OstinelFrame* StringFilterModule::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t*)
{
    if (bus.layout != AudioBus::kStrings || bus.strings == nullptr)
        return frame;
    for (int s = 0; s < 6; ++s)
        if (! StringSwitchOn (s))
            SilenceString (*bus.strings, s);
    return frame;
}

// Writes the six switches in string order, for example [on,on,off,on,on,on], the shape Load
// expects.
bool StringFilterModule::Save (ByteBuffer& text, FileTree*)
{
    SaveSwitch (text);
    std::string list = "[";
    for (int s = 0; s < 6; ++s)
    {
        const bool on = modulations != nullptr && modulations[s + 1].Value() > 0.5;
        list += (s > 0 ? "," : "");
        list += on ? "on" : "off";
    }
    text.WriteKeyText ("strings : ", list + "]", true);
    return true;
}

bool StringFilterModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return false;
    for (const auto& child : data.settings->children)
    {
        if (child->key == "enabled")
            LoadSwitch (*child);
        else if (child->key == "strings" && child->childCount() == 1 && modulations != nullptr)
        {
            const TextTreeNode& list = *child->children.front();
            // A list of any other length is skipped as a whole and leaves the switches unchanged;
            // within a full list, any text but on counts as off.
            if (list.type != TextTreeNode::list || list.childCount() != 6)
                continue;
            for (int s = 0; s < 6; ++s)
                modulations[s + 1].SetValue (list.children[(size_t) s]->GetText (true) == "on" ? 1.0f : 0.0f);
        }
    }
    return true;
}

void StringFilterModule::RenderStringButton (int s, bool force)
{
    Texture* tex = buttons[(size_t) s];
    if (tex == nullptr || modulations == nullptr)
        return;
    const int state = modulations[s + 1].Value() > 0.5 ? 1 : 0;
    // The button is drawn again only when its state differs from the last one drawn; force covers
    // a newly rendered face.
    if (! force && state == drawnState[(size_t) s])
        return;
    drawnState[(size_t) s] = state;
    tex->Clear();
    tex->DrawButton (MidiNoteName (kStandardTuning.OpenNote (s), false).c_str(), state == 1, Style(), 0, 0);
    if (state == 0)
        tex->DrawLightRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.0f);
}

void StringFilterModule::RenderFace (const std::string& title)
{
    OstinelModule::RenderFace (title);
    for (int s = 0; s < 6; ++s)
        RenderStringButton (s, true);
}

void StringFilterModule::DrawOverlay (const Sprite& overlay, MouseState& mouse, RenderComponentInterface*)
{
    for (int s = 0; s < 6; ++s)
    {
        const Sprite button = api->MakeSprite (overlay, { (float) s / 6.0f, 0.0f, 1.0f / 6.0f, 1.0f }, 1.0f);
        const bool over = mouse.Over (button);
        const bool on = modulations != nullptr && modulations[s + 1].Value() > 0.5;
        if (over && mouse.justPressed && ! mouse.mute && modulations != nullptr)
        {
            mouse.justPressed = 0;
            modulations[s + 1].SetValue (on ? 0.0f : 1.0f);
        }
        // The value in on was read before a click was applied, so the light follows the new state
        // from the next draw, while RenderStringButton below rereads the switch.
        const bool lit = (on && StringSeen (s)) || over;
        api->DrawSprite (button, buttons[(size_t) s], 1.0f, lit ? 1.0f : 0.0f);
        RenderStringButton (s, false);
    }
}

QuillmarModule::Apperance StringFilterModule::GetApperance()
{
    Apperance a;
    a.width = 0.0f;
    return a;
}

OpenStringsFilterModule::OpenStringsFilterModule (ModuleAPI& moduleApi, const LoadData&) : StringFilterModule (moduleApi, false)
{
    // Nothing of this module is stored with the patch.
}

// The rounded note has to lie above the string's open note: a voice on the open note is dropped,
// one a semitone higher passes.
bool OpenStringsFilterModule::Passes (const OstinelFrame::Voice& v, bool on)
{
    if (! on || v.stringIndex < 0)
        return true;
    if (v.stringIndex > 5)
        return false;
    return RoundedNote (v.GetPitch()) > kStandardTuning.OpenNote (v.stringIndex);
}

OstinelFrame* OpenStringsFilterModule::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t*)
{
    if (bus.layout != AudioBus::kStrings || bus.strings == nullptr)
        return frame;
    // A string without a voice in the frame is silenced, so removing a voice from the frame also
    // removes its channel's sound; a null frame silences all six.
    for (int s = 0; s < 6; ++s)
        if (frame == nullptr || frame->GetVoiceOnString (s) == nullptr)
            SilenceString (*bus.strings, s);
    return frame;
}

QuillmarModule::Apperance OpenStringsFilterModule::GetApperance()
{
    Apperance a;
    a.width = 0.01f;
    return a;
}
} // namespace strumvex
