/*
 * Draws a single bass or melody line out of polyphonic playing and returns it in an output frame
 * kept from call to call. ProcessFrame first lets the sounding output voice follow the input, then
 * lets an input voice on the right side of the split note replace it. The melody flag turns the
 * comparisons round, so one body of code serves both directions. The wheel and Load write the
 * split note for the audio thread to read; the output count goes the other way and lights the
 * switch.
 */
#include "modules/machines/BassFilterModule.h"

#include "modules/framework/drawing/Texture.h"
#include "modules/framework/hosting/ModuleDrawing.h"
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

constexpr float kFollowDistance = 3.5f;
} // namespace

std::string BassFilterModule::HighestBassPitchSelector::GetItemName (int i)
{
    // Item 0 is note 28, so the default split note 57 is item 29.
    return MidiNoteName (i + kLowestItemNote, true);
}

int BassFilterModule::HighestBassPitchSelector::SelectedIndex()
{
    // A loaded split note outside the items is shown at the nearest one and kept as it is.
    return std::clamp (owner.splitNote.load() - kLowestItemNote, 0, GetNumItems() - 1);
}

BassFilterModule::BassFilterModule (ModuleAPI& moduleApi, bool melodyFlag, const LoadData& data)
    : OstinelModule (moduleApi, kindOther), melody (melodyFlag)
{
    output.controllers.reserve (128);
    selectorTexture = api->CreateTexture (0);
    // Set before loading, so that a saved switch value replaces the default "on".
    if (modulations != nullptr)
        modulations[kSwitch].SetValue (1.0f);
    api->SetParameterType (0, kSwitch, 3);
    // Text settings win. Load fails only when there are none, and only then is the binary state
    // read.
    if (data.settings != nullptr && Load (data))
        return;
    if (data.state != nullptr)
        LoadBinary (data.state->begin, (size_t) (data.state->end - data.state->begin));
}

void BassFilterModule::followNearestVoices (const OstinelFrame& in)
{
    if (output.numVoices == 0)
        return;
    // Runs backwards, so that a removal does not disturb the indices still to be visited.
    for (int i = output.numVoices - 1; i >= 0; --i)
    {
        Voice& o = output.voices[i];
        const Voice* r = in.GetVoiceNearestPitch (o.GetPitch());
        // With the output at 40, a nearest input at 43.4 is followed and one at 43.5 ends the
        // voice. A nearest input of age 1 ends it too; ProcessFrame can then admit that one as a
        // new note.
        if (r != nullptr && r->age > 1 && std::abs (r->GetPitch() - o.GetPitch()) < kFollowDistance)
        {
            o.Update (r->sourcePitch, (float) RoundedNote (r->GetPitch()), std::max (r->GetNewestLevel(), 1.0f),
                      r->GetNewestBrightness());
            o.SetPartials (r->partials);
        }
        else
            output.RemoveVoiceAt (i);
    }
}

OstinelFrame* BassFilterModule::ProcessFrame (OstinelFrame* in)
{
    if (in == nullptr)
        return in;
    // Switching off only stops new admissions; a sounding voice still follows its input until that
    // is lost.
    const bool on = RowValue (processing, kSwitch) > 0.0;
    output.CopyControllersFrom (*in);
    output.durationInMs = in->durationInMs;
    // Must run before the admission loop, which applies a looser test once the output is empty.
    followNearestVoices (*in);

    const VoiceAdmissionRule rule { VoiceAdmissionRule::Level::latestRaised, VoiceAdmissionRule::Id::fresh,
                                    VoiceAdmissionRule::WhenFull::refuse, VoiceAdmissionRule::Start::roundedPitch };
    const int split = splitNote.load();
    for (int i = 0; on && i < in->numVoices; ++i)
    {
        const Voice& v = in->voices[i];
        // The split note itself passes on both sides: at 57 the bass takes 57 and below, the
        // melody 57 and above.
        if (melody ? v.note < split : v.note > split)
            continue;
        // An empty output takes a voice of any age. A sounding one yields only to a voice of age 1
        // beyond its pitch: with the bass at 45, a new 40 takes over, while a new 50 or 45 is
        // skipped.
        if (output.numVoices > 0)
        {
            if (v.age != 1)
                continue;
            float edge = melody ? 0.0f : 127.0f;
            for (int k = 0; k < output.numVoices; ++k)
                edge = melody ? std::max (edge, output.voices[k].GetPitch()) : std::min (edge, output.voices[k].GetPitch());
            if (melody ? ! (v.GetPitch() > edge) : ! (v.GetPitch() < edge))
                continue;
        }
        // Emptied first, so the new voice replaces the old one instead of joining it.
        output.Clear();
        AdmitVoice (output, v, rule);
    }
    outputCount.store (output.numVoices, std::memory_order_relaxed);
    return &output;
}

bool BassFilterModule::Save (ByteBuffer& text, FileTree*)
{
    SaveParameter (text, "enabled", kSwitch);
    text.WriteKeyInt ("to : ", splitNote.load(), true);
    return true;
}

bool BassFilterModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return false;
    for (const auto& child : data.settings->children)
    {
        // A missing "to" leaves the split note alone; one without exactly one value stores 0.
        if (child->key == "enabled")
            LoadParameter (*child, kSwitch, ModulationDesc());
        else if (child->key == "to")
            splitNote.store (child->childCount() == 1 ? ReadStateInt (child->children.front()->key) : 0);
    }
    return true;
}

void BassFilterModule::RenderFace (const std::string& title)
{
    OstinelModule::RenderFace (title);
    if (faceTexture != nullptr)
        // Just above the wheel; the face texture starts below the header, at 0.21 of the face.
        faceTexture->DrawText (melody ? "LOWEST MELODY PITCH" : "HIGHEST BASS PITCH", { 0.0f, 0.0f, 1.0f, 0.08f }, 0.8f, 0, 0);
}

void BassFilterModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (sprite, mouse, render);
    selector.DrawSelector (*api, sprite.At (0.1f, 0.28f, 0.8f, 0.25f), selectorTexture, mouse, Style(), -1);
    const Sprite sw = sprite.At (0.3f, 0.72f, 0.4f, 0.28f);
    DrawSwitch (sw, parameterTextures[0], kSwitch, GetOutputCount() > 0 ? 1.0f : 0.0f, ' ', mouse);
    api->RegisterWidget (0, kSwitch, sw);
}

void BassFilterModule::RenderParameterTexture (int index, Texture* texture, bool focused)
{
    if (index == kSwitch)
        OstinelModule::RenderParameterTexture (index, texture, focused);
}

QuillmarModule::Apperance BassFilterModule::GetApperance()
{
    Apperance a;
    a.width = 1.5f;
    return a;
}
} // namespace strumvex
