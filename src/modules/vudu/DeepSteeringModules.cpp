/*
 * Reads the knobs of three modules from the processing row in every audio block and writes them
 * into the chain's deep buffer, which steeredBuffer fetches. Swell and Unison overwrite their
 * fields, and write zeros when switched off, while Whammy adds its shift to the one already in the
 * buffer. Whammy also works without a deep buffer: it moves the pitches in its own copy of the
 * voice frame, and in the string stage it adds to the strings block. Each constructor sets
 * defaults first and then loads, so a knob missing from the text settings keeps its default.
 */
#include "modules/vudu/DeepSteeringModules.h"

#include "modules/framework/api/ModuleAPI.h"
#include "modules/framework/drawing/Texture.h"
#include "modules/framework/modulation/DeepBuffer.h"
#include "modules/framework/voice/AudioBus.h"
#include "settings/ByteBuffer.h"
#include "settings/TextTreeNode.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace strumvex
{
namespace
{
constexpr int kWidgetKnob = 3;

// Without a row the value is 0, so the enable tests of Swell and Unison read as off and Whammy's
// knob sits at its FROM end.
double valueOf (const ModulationDesc* row, int index) { return row != nullptr ? row[index].Value() : 0.0; }

// The bus's deep buffer for a steering module, or null when the block is not one it steers:
// no frame, not 128 samples, or the string stage's layout.
DeepBuffer* steeredBuffer (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus)
{
    if (frame == nullptr || bus.sampleCount != 128 || bus.layout == AudioBus::kStrings)
        return nullptr;
    return bus.MakeDeep (chainStatus);
}

// A decimal integer, or 0 for anything else.
int wholeNumber (const std::string& text)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars (text.data(), end, value);
    // Both tests are needed: "7x" parses as 7 but stops before the end, and a number too large for
    // an int reports an error. Both give 0, as does a leading plus sign, which from_chars does not
    // accept; "-7" gives -7.
    return result.ec == std::errc() && result.ptr == end ? value : 0;
}

// The settings tree must not be null; the Load methods check that before calling. Children are
// visited in tree order, so a repeated key is loaded once for each occurrence, and keys that match
// nothing are skipped.
void loadKnob (OstinelModule& module, const LoadData& data, const char* key, int index,
               bool (OstinelModule::*load) (const TextTreeNode&, int, const ModulationDesc&))
{
    for (const auto& child : data.settings->children)
        if (child->key == key)
            (module.*load) (*child, index, ModulationDesc());
}
} // namespace

// ---- Swell ----

DeepSwellModule::DeepSwellModule (ModuleAPI& moduleApi, const LoadData& data) : OstinelModule (moduleApi, kindOther)
{
    // Set before loading, so a module without saved data starts switched on with a swell of 0.1.
    if (modulations != nullptr)
    {
        modulations[kEnable].SetValue (1.0f);
        modulations[kSwell].SetValue (0.1f);
    }
    // The binary state is read only when there is no settings tree, since Load reports success for
    // any tree, even one holding none of the keys.
    if (! (data.settings != nullptr && Load (data)) && data.state != nullptr)
        LoadBinary (data.state->begin, (size_t) (data.state->end - data.state->begin));
    api->SetParameterType (0, kSwell, kWidgetKnob);
}

OstinelFrame* DeepSwellModule::ProcessAudio (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus)
{
    const bool on = valueOf (processing, kEnable) > 0.5;
    const float amount = (float) valueOf (processing, kSwell);
    // Switching off writes 0 instead of skipping the write, so a swell amount already in the
    // buffer does not stay in force.
    if (DeepBuffer* deep = steeredBuffer (bus, frame, chainStatus))
        deep->swell = on ? amount : 0.0f;
    return frame;
}

bool DeepSwellModule::Save (ByteBuffer& text, FileTree*)
{
    SaveParameter (text, "enable", kEnable);
    SaveParameter (text, "swell", kSwell);
    return true;
}

bool DeepSwellModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return false;
    loadKnob (*this, data, "enable", kEnable, &OstinelModule::LoadParameter);
    loadKnob (*this, data, "swell", kSwell, &OstinelModule::LoadParameter);
    return true;
}

void DeepSwellModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (sprite, mouse, render);
    if (modulations == nullptr)
        return;
    // The meter drops to 0 with the switch off, matching the amount ProcessAudio then writes,
    // while the knob keeps its own setting.
    const float meter = modulations[kEnable].Value() > 0.5 ? (float) modulations[kSwell].Value() : 0.0f;
    DrawKnob (sprite, mouse, kSwell, Bounds { 0.0f, 0.34f, 1.0f, 0.28f }, meter);
    DrawMainSwitch (sprite, mouse, false);
}

void DeepSwellModule::RenderParameterTexture (int index, Texture* texture, bool focused)
{
    if (index == kSwell)
        RenderParameterTextureLabeled (index, texture, focused, "SWELL", 101);
    else
        OstinelModule::RenderParameterTexture (index, texture, focused);
}

QuillmarModule::Apperance DeepSwellModule::GetApperance()
{
    Apperance a;
    a.width = 1.5f;
    return a;
}

// ---- Whammy ----

DeepWhammyModule::DeepWhammyModule (ModuleAPI& moduleApi, const LoadData& data) : OstinelModule (moduleApi, kindOther)
{
    // Reserved here so that copying a frame in ProcessFrame can reuse the storage for up to 256
    // controllers and need not allocate on the audio thread.
    outputFrame.controllers.reserve (256);
    fromTexture = api->CreateTexture (0);
    toTexture = api->CreateTexture (0);
    // With the initial limits of -12 and 12 the middle of the knob is no shift: -12 + 24 x 0.5 =
    // 0.
    if (modulations != nullptr)
        modulations[kWhammy].SetValue (0.5f);
    if (! (data.settings != nullptr && Load (data)) && data.state != nullptr)
        LoadBinary (data.state->begin, (size_t) (data.state->end - data.state->begin));
    api->SetParameterType (0, kWhammy, kWidgetKnob);
}

DeepWhammyModule::~DeepWhammyModule() = default;

// The two setters clamp to -12..0 and 0..12, so FROM cannot rise above TO and 0 lies within the
// range. SetFrom (5) stores 0 and SetTo (20) stores 12.
void DeepWhammyModule::SetFrom (int semitones) { from.store (std::clamp (semitones, kMaxDown, 0)); }
void DeepWhammyModule::SetTo (int semitones) { to.store (std::clamp (semitones, 0, kMaxUp)); }

// Knob 0 gives FROM and knob 1 gives TO; with limits -12 and 7, knob 0.5 gives -12 + 19 x 0.5 =
// -2.5. Each limit is loaded once, so f is the same value in both places even if the drawing side
// changes it meanwhile.
float DeepWhammyModule::Shift (double knob) const
{
    const int f = from.load(), t = to.load();
    return (float) ((double) f + (double) (t - f) * knob);
}

// Item 0 has its own text so that it does not read "FROM -0"; an index outside the 13 items gives
// "?".
std::string DeepWhammyModule::FromSelector::GetItemName (int i)
{
    return i >= 0 && i <= 12 ? (i == 0 ? std::string ("FROM 0") : "FROM -" + std::to_string (i)) : std::string ("?");
}

std::string DeepWhammyModule::ToSelector::GetItemName (int i)
{
    return i >= 0 && i <= 12 ? (i == 0 ? std::string ("TO 0") : "TO +" + std::to_string (i)) : std::string ("?");
}

OstinelFrame* DeepWhammyModule::ProcessFrame (OstinelFrame* in)
{
    if (in == nullptr)
        return in;
    outputFrame = *in; // the controller list keeps its reserved storage
    const float shift = Shift (valueOf (processing, kWhammy));
    outputFrame.pitchShift = shift;
    // Rounds to the nearest whole semitone with halves going up, because notes are whole numbers:
    // 2.5 becomes 3 and -2.5 becomes -2. The pitches themselves get the unrounded shift.
    const int noteShift = (int) std::floor (shift + 0.5f);
    for (int v = 0; v < std::clamp (outputFrame.numVoices, 0, OstinelFrame::kMaxVoices); ++v)
    {
        OstinelFrame::Voice& voice = outputFrame.voices[v];
        // The whole history moves, not just the newest entry, so readers that look back see no
        // jump. The frame is copied afresh from the input on each call, so the shift does not pile
        // up from block to block.
        for (float& p : voice.pitchHistory.entries)
            p += shift;
        // Notes index per-note arrays further on: they stay MIDI notes.
        if (voice.age == 1)
            voice.note = std::clamp (voice.note + noteShift, 0, 127);
    }
    return &outputFrame;
}

OstinelFrame* DeepWhammyModule::ProcessAudio (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus)
{
    const float shift = Shift (valueOf (processing, kWhammy));
    // This has to come before steeredBuffer, which returns null for the string layout. Here
    // neither the frame nor the block length is checked, and a bus without a strings block passes
    // unchanged.
    if (bus.layout == AudioBus::kStrings)
    {
        if (bus.strings != nullptr)
        {
            bus.strings->globalShift += shift;
            bus.strings->shiftPending = 1;
        }
        return frame;
    }
    if (DeepBuffer* deep = steeredBuffer (bus, frame, chainStatus))
    {
        // The request is set even for a shift of 0. The shift is added, so a second module in the
        // chain stacks on the first: 12 followed by -2.5 leaves 9.5.
        deep->pitchShiftRequested = true;
        deep->pitchShift += shift;
    }
    return frame;
}

bool DeepWhammyModule::Save (ByteBuffer& text, FileTree*)
{
    // The limits are written as plain integers and only the knob as a parameter, so Load has to
    // parse them itself.
    text.WriteKeyInt ("from : ", from.load(), true);
    text.WriteKeyInt ("to : ", to.load(), true);
    SaveParameter (text, "whammy", kWhammy);
    return true;
}

bool DeepWhammyModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return false;
    for (const auto& child : data.settings->children)
    {
        // A limit is read from the key of the node's only child. A node with no child or several
        // reads as 0, and the setters clamp whatever number results.
        const std::string value = child->children.size() == 1 ? child->children[0]->key : std::string();
        if (child->key == "to")
            SetTo (wholeNumber (value));
        else if (child->key == "from")
            SetFrom (wholeNumber (value));
        else if (child->key == "whammy")
            LoadParameter (*child, kWhammy, ModulationDesc());
    }
    return true;
}

void DeepWhammyModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (sprite, mouse, render);
    if (modulations == nullptr)
        return;
    fromSelector.DrawSelector (*api, api->MakeSprite (sprite, Bounds { 0.0f, 0.21f, 1.0f, 0.11f }, 0.0f), fromTexture, mouse,
                               Style(), -1);
    toSelector.DrawSelector (*api, api->MakeSprite (sprite, Bounds { 0.0f, 0.32f, 1.0f, 0.11f }, 0.0f), toTexture, mouse,
                             Style(), -1);
    DrawKnob (sprite, mouse, kWhammy, Bounds { 0.0f, 0.5f, 1.0f, 0.3f }, (float) modulations[kWhammy].Value());
}

// Only the knob is rendered; for other indices the texture is left as it is, since Draw shows no
// other parameter here.
void DeepWhammyModule::RenderParameterTexture (int index, Texture* texture, bool focused)
{
    if (index == kWhammy)
        RenderParameterTextureLabeled (index, texture, focused, "WHAMMY", 0);
}

// ---- Unison ----

DeepUnisonModule::DeepUnisonModule (ModuleAPI& moduleApi, const LoadData& data) : OstinelModule (moduleApi, kindOther)
{
    // Both knobs start halfway, and a saved patch overrides them below.
    if (modulations != nullptr)
    {
        modulations[kUnison].SetValue (0.5f);
        modulations[kStereo].SetValue (0.5f);
    }
    if (! (data.settings != nullptr && Load (data)) && data.state != nullptr)
        LoadBinary (data.state->begin, (size_t) (data.state->end - data.state->begin));
    api->SetParameterType (0, kUnison, kWidgetKnob);
    api->SetParameterType (0, kStereo, kWidgetKnob);
    api->SetModuleLabel (0, kUnison, "Solo or orchestral unison. For orchestral use lower attack, add a Reverb and Sustainer");
    api->SetModuleLabel (0, kStereo, "Stereo depth");
}

OstinelFrame* DeepUnisonModule::ProcessAudio (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus)
{
    const bool on = valueOf (processing, kEnable) > 0.5;
    DeepBuffer* deep = steeredBuffer (bus, frame, chainStatus);
    if (deep == nullptr)
        return frame;
    if (on)
    {
        const float unison = (float) valueOf (processing, kUnison);
        // The floor keeps a knob at 0 distinct from a module that is off: ResynthEQ takes a unison
        // of 0 as a request for its default jitter, so 0.001 asks for almost none instead.
        deep->unison = unison <= 0.001f ? 0.001f : unison;
        deep->spread = (float) valueOf (processing, kStereo);
    }
    else
    {
        // Zeros hand control back: ResynthEQ then uses its default jitter, and a spread of 0 mixes
        // the bank's two outputs equally into both channels.
        deep->unison = 0.0f;
        deep->spread = 0.0f;
    }
    return frame;
}

bool DeepUnisonModule::Save (ByteBuffer& text, FileTree*)
{
    // The stored key is "diffusion" although the face reads "UNISON"; Load looks for the same key,
    // so the two must change together.
    SaveParameter (text, "diffusion", kUnison);
    SaveParameter (text, "stereo", kStereo);
    return true;
}

bool DeepUnisonModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return false;
    loadKnob (*this, data, "diffusion", kUnison, &OstinelModule::LoadParameter);
    loadKnob (*this, data, "stereo", kStereo, &OstinelModule::LoadParameter);
    return true;
}

void DeepUnisonModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (sprite, mouse, render);
    if (modulations == nullptr)
        return;
    DrawKnob (sprite, mouse, kUnison, Bounds { 0.0f, 0.33f, 1.0f, 0.22f }, (float) modulations[kUnison].Value());
    DrawKnob (sprite, mouse, kStereo, Bounds { 0.0f, 0.55f, 1.0f, 0.22f }, (float) modulations[kStereo].Value());
}

void DeepUnisonModule::RenderParameterTexture (int index, Texture* texture, bool focused)
{
    // The two knobs are the only textures made here; any other index is left alone.
    if (index == kUnison)
        RenderParameterTextureLabeled (index, texture, focused, "UNISON", 0);
    else if (index == kStereo)
        RenderParameterTextureLabeled (index, texture, focused, "SOUNDSTAGE", 0);
}

QuillmarModule::Apperance DeepUnisonModule::GetApperance()
{
    Apperance a;
    a.width = 1.5f;
    return a;
}
} // namespace strumvex
