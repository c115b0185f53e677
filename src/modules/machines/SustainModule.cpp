/*
 * Keeps two running copies of the incoming voices and sends on the one that suits the chosen kind.
 * InfiniteSustain maintains infiniteFrame, where voices have ids of their own and idMap links them
 * to the input; heldFrame, for the freeze and piano-like kinds, keeps the input's ids.
 * ProcessFrame updates both in each block, whichever is sent on, so a change of kind finds the
 * other frame up to date. ProcessAudio turns the same switch, kind and release into settings of
 * the deep buffer. The frames and the map carry over from block to block, so voices must be
 * updated, removed and admitted in the order given here.
 */
#include "modules/machines/SustainModule.h"

#include "modules/framework/drawing/Texture.h"
#include "modules/framework/modulation/DeepBuffer.h"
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

} // namespace

// The order has to match Kind, because DoAction stores the item's index as the kind and
// SelectedIndex returns the kind as the index.
std::string SustainModule::Selector::GetItemName (int i)
{
    static constexpr const char* kNames[3] = { "INFINITE SUSTAIN", "FREEZE CHORD", "PIANO-LIKE SUSTAIN" };
    return i >= 0 && i < 3 ? kNames[i] : "";
}

void SustainModule::Selector::DoAction (int index)
{
    // Switching kinds switches the sustain off, unless a curve or a cable drives the switch.
    if (owner.modulations != nullptr)
    {
        ModulationDesc& d = owner.modulations[kSwitch];
        if (d.kind != ModulationDesc::CONTROLLER && d.kind != ModulationDesc::SOURCED)
            d.SetValue (0.0f);
    }
    owner.kind.exchange (index);
}

SustainModule::SustainModule (ModuleAPI& moduleApi, const LoadData& data) : OstinelModule (moduleApi, kindOther)
{
    selectorTexture = api->CreateTexture (0);
    // Room for the controllers is reserved here, so that copying up to 128 of them in ProcessFrame
    // need not grow the lists on the audio thread.
    heldFrame.controllers.reserve (128);
    infiniteFrame.controllers.reserve (128);
    const int32_t host = api->GetHost();
    api->SetModuleLabel (host, kSwitch, "Enable/Disable Sustainer");
    api->SetModuleLabel (host, kRelease, "Release duration");
    if (modulations != nullptr)
    {
        // These come before loading, which may replace them. A release of 0.5 means 10000 * 0.25 =
        // 2500 ms.
        modulations[kSwitch].SetValue (0.0f);
        modulations[kRelease].SetValue (0.5f);
    }
    if (data.settings == nullptr || ! Load (data))
        if (data.state != nullptr)
            LoadBinary (data.state->begin, (size_t) (data.state->end - data.state->begin));
    api->SetParameterType (0, kSwitch, 4);
}

// Gives the factor for one frame, so that the product over all frames in the release time is
// 1/1000. At release 0.5 the time is 2500 ms, and a 25 ms frame gives exp(-6.908 * 0.01), about
// 0.933; a hundred of them make 0.001. The square gives finer control of short times.
double SustainModule::DecayFactor (double release, double durationMs)
{
    const double t = 10000.0 * release * release;
    // No release time (also the 0 / 0 of a 0 ms frame): released notes end at once.
    if (! (t > 0.0))
        return 0.0;
    return std::exp (-std::log (1000.0) * durationMs / t);
}

// Works on a frame that persists between calls, in three passes: admit new voices and map their
// ids, feed each mapped voice from its input, then either drop or freeze the voices left without
// input. The map is needed because admitted voices get fresh ids, and because several input voices
// may share one sustained voice.
void SustainModule::InfiniteSustain (const OstinelFrame& in, OstinelFrame& frame, bool on, VoiceIdMap& ids)
{
    frame.CopyControllersFrom (in);
    frame.durationInMs = in.durationInMs;

    const VoiceAdmissionRule rule { VoiceAdmissionRule::Level::strike, VoiceAdmissionRule::Id::fresh,
                                    VoiceAdmissionRule::WhenFull::refuse, VoiceAdmissionRule::Start::roundedPitch,
                                    VoiceAdmissionRule::Step::none };
    bool newArrived = false;
    for (int i = 0; i < in.numVoices; ++i)
    {
        const Voice& v = in.voices[i];
        if (v.age != 1)
            continue;
        newArrived = true;
        // A voice that finds no room (or fails the checks) feeds the most recent sustained voice.
        const Voice* target = AdmitVoice (frame, v, rule);
        if (target == nullptr && frame.numVoices > 0)
            target = &frame.voices[frame.numVoices - 1];
        if (target != nullptr)
            ids.Set (v.id, target->id);
    }

    bool fed[OstinelFrame::kMaxVoices] {};
    for (int i = 0; i < in.numVoices; ++i)
    {
        const Voice& v = in.voices[i];
        const int32_t* mapped = ids.Find (v.id);
        if (mapped == nullptr)
            continue;
        for (int k = 0; k < frame.numVoices; ++k)
            if (frame.voices[k].id == *mapped)
            {
                frame.voices[k].Update (v.sourcePitch, v.GetPitch(), RaisedLevel (v), v.GetNewestBrightness());
                fed[k] = true;
                break;
            }
    }

    if (! on || newArrived)
    {
        // Drops each voice that no current input voice maps to. If a held chord was released and a
        // new note is struck, the chord goes in this same call and the new note stays, since it
        // was mapped above. Runs backwards so that a removal does not disturb the indices still to
        // be visited.
        for (int k = frame.numVoices - 1; k >= 0; --k)
        {
            bool mappedTo = false;
            for (int i = 0; i < in.numVoices && ! mappedTo; ++i)
            {
                const int32_t* mapped = ids.Find (in.voices[i].id);
                mappedTo = mapped != nullptr && *mapped == frame.voices[k].id;
            }
            if (! mappedTo)
                frame.RemoveVoiceAt (k);
        }
    }
    else
    {
        // No new note and still on: voices without input are held. The fed flags go by index, so
        // they are valid here only because nothing has been removed since they were set.
        for (int k = 0; k < frame.numVoices; ++k)
        {
            if (! fed[k])
                FreezeAtMeanPitch (frame.voices[k]);
        }
    }
    // Held voices need no entry in the map: they are frozen for being unfed, and the removal pass
    // looks up only ids present in the input.
    ids.KeepOnly (in);
}

OstinelFrame* SustainModule::ProcessFrame (OstinelFrame* in)
{
    if (in == nullptr)
        return in;
    const bool on = RowValue (processing, kSwitch) > 0.5;
    // Read once, so that the whole block works with one kind even if the selector changes it
    // meanwhile.
    const int k = kind.load();
    const bool frozen = on && k == freezeChord;
    // clang-format off
    const float e = ! on ? 0.0f : frozen ? 1.0f : (float) DecayFactor (RowValue (processing, kRelease), in->durationInMs);
    // clang-format on

    heldFrame.CopyControllersFrom (*in);
    heldFrame.durationInMs = in->durationInMs;

    InfiniteSustain (*in, infiniteFrame, on, idMap);

    // Each held voice takes one of three ways: frozen, it repeats its own pitch and level and
    // ignores the input; with its input voice still there, it follows it; otherwise it fades by e.
    // Backwards, because faded voices are removed on the way.
    for (int i = heldFrame.numVoices - 1; i >= 0; --i)
    {
        Voice& h = heldFrame.voices[i];
        const Voice* q = in->GetVoiceById (h.id);
        if (frozen)
            h.Update (0.0f, h.GetPitch(), RaisedLevel (h), h.GetNewestBrightness());
        else if (q != nullptr)
        {
            h.Update (q->sourcePitch, q->GetPitch(), RaisedLevel (*q), q->GetNewestBrightness());
            h.SetPartials (q->partials);
        }
        else
        {
            // The level cannot fall below 1, and reaching 1 is what ends the voice. With the
            // sustain off e is 0, so the level becomes 1 at once and the voice is removed in the
            // block in which its input is gone.
            h.Update (0.0f, h.GetPitch(), std::max (RaisedLevel (h) * e, 1.0f), h.GetNewestBrightness() * e);
            for (auto& p : h.partials)
                p.amplitude *= e;
            if (h.GetNewestLevel() <= 1.0f)
                heldFrame.RemoveVoiceAt (i);
        }
    }

    // Admission follows the update loop, so a new voice is not updated in the block it enters.
    // During a freeze nothing is admitted, and as only age 1 qualifies, a note struck then does
    // not join once it is older.
    if (! frozen)
    {
        const VoiceAdmissionRule rule { VoiceAdmissionRule::Level::strike };
        for (int i = 0; i < in->numVoices; ++i)
            if (in->voices[i].age == 1)
                AdmitVoice (heldFrame, in->voices[i], rule);
    }

    OstinelFrame* output = k == infinite ? &infiniteFrame : &heldFrame;
    float m = 0.0f;
    if (output->numVoices > 0)
    {
        const float level = output->voices[output->numVoices - 1].GetNewestLevel();
        // A sounding voice shows at least 1/127; 0 is left for an empty frame.
        m = level > 1.0f ? level / 127.0f : 1.0f / 127.0f;
    }
    meter.store (m, std::memory_order_relaxed);
    return output;
}

OstinelFrame* SustainModule::ProcessAudio (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus)
{
    DeepBuffer* deep = bus.MakeDeep (chainStatus);
    if (deep == nullptr)
        return frame;
    const bool on = RowValue (processing, kSwitch) > 0.5;
    deep->resynthesize = true;
    deep->sustainFlag = on;
    // Each kind writes freeze, releaseLevel and sustainFloor, including the zeros, so that no
    // value set under another kind stays in the buffer. For the piano-like kind a release of 0.5
    // gives a level of 0.35.
    switch (kind.load())
    {
        case infinite:
            deep->freeze = false;
            deep->releaseLevel = on ? 0.9 : 0.0;
            deep->sustainFloor = on ? 0.01f : 0.0f;
            break;
        case freezeChord:
            deep->freeze = on;
            deep->releaseLevel = 0.0;
            deep->sustainFloor = 0.0f;
            break;
        case pianoLike:
            deep->freeze = false;
            deep->releaseLevel = on ? 0.7 * RowValue (processing, kRelease) : 0.0;
            deep->sustainFloor = 0.0f;
            break;
        default: break;
    }
    return frame;
}

bool SustainModule::Save (ByteBuffer& text, FileTree*)
{
    const int k = kind.load();
    // clang-format off
    text.WriteKeyText ("kind : ", k == freezeChord ? "freeze" : k == pianoLike ? "piano" : "infinite", true);
    // clang-format on
    SaveParameter (text, "enabled", kSwitch);
    // The release is saved only for the kind that uses it; after loading another kind it has the
    // constructor's value.
    if (k == pianoLike)
        SaveParameter (text, "release", kRelease);
    return true;
}

bool SustainModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return false;
    // Keys may come in any order, and absent ones leave their values alone. The kind is stored
    // directly and not through DoAction, which could switch off a sustain that was just loaded. A
    // missing or unknown word means infinite.
    for (const auto& child : data.settings->children)
    {
        if (child->key == "enabled")
            LoadParameter (*child, kSwitch, ModulationDesc());
        else if (child->key == "release")
            LoadParameter (*child, kRelease, ModulationDesc());
        else if (child->key == "kind")
        {
            const std::string word = child->childCount() > 0 ? child->children.front()->key : std::string();
            // clang-format off
            kind.exchange (word == "freeze" ? freezeChord : word == "piano" ? pianoLike : infinite);
            // clang-format on
        }
    }
    return true;
}

void SustainModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (sprite, mouse, render);
    // The release knob appears only for the piano-like kind, with the meter that ProcessFrame last
    // stored.
    if (kind.load() == pianoLike)
        DrawKnob (sprite, mouse, kRelease, { 0.25f, 0.05f, 0.5f, 0.3f }, GetMeter());
    selector.DrawSelector (*api, sprite.At (0.05f, 0.4f, 0.9f, 0.25f), selectorTexture, mouse, Style(), -1);
    const Sprite sw = sprite.At (0.3f, 0.72f, 0.4f, 0.28f);
    DrawSwitch (sw, parameterTextures[0], kSwitch, ' ', mouse);
    api->RegisterWidget (0, kSwitch, sw);
}

void SustainModule::RenderParameterTexture (int index, Texture* texture, bool focused)
{
    if (index == kRelease)
        RenderParameterTextureLabeled (index, texture, focused, "RELEASE TIME", 0);
    else if (index == kSwitch)
        OstinelModule::RenderParameterTexture (index, texture, focused);
}
} // namespace strumvex
