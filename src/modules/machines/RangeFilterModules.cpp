/*
 * Gives three note filters their rule, state text and face. For the pitch and strike filters the
 * base class drives the block and asks Passes about the voices; the scale filter runs its own
 * block, since its answer can change while a voice sounds. The settings are read afresh at each
 * decision, so a turned wheel needs no rebuilding. The constructors end by loading the saved state
 * over the defaults.
 */
#include "modules/machines/RangeFilterModules.h"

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
// A loaded integer key: the text of its single value read as a decimal integer, 0 otherwise.
int32_t stateInt (const TextTreeNode& node)
{
    return node.childCount() == 1 ? ReadStateInt (node.children.front()->key) : 0;
}

// Text settings win; the binary state is read only when there are none or Load fails, and with
// neither the defaults stay. It is called last in each constructor, when the members exist, so the
// virtual Load already reaches the class being built.
void loadWithState (OstinelModule& module, const LoadData& data)
{
    if (data.settings != nullptr && module.Load (data))
        return;
    if (data.state != nullptr)
        module.LoadBinary (data.state->begin, (size_t) (data.state->end - data.state->begin));
}

QuillmarModule::Apperance filterApperance()
{
    QuillmarModule::Apperance a;
    a.width = 1.5f;
    return a;
}

// The selector shows a loaded value outside its items at the nearest item; the value itself stays.
int shownItem (int value, int numItems)
{
    return std::clamp (value, 0, numItems - 1);
}
} // namespace

// Pitch Filter ---------------------------------------------------------------------------------

std::string PitchFilterModule::PitchSelector::GetItemName (int i)
{
    return MidiNoteName (i, true);
}

int PitchFilterModule::PitchSelector::SelectedIndex()
{
    return shownItem (bound.load(), GetNumItems());
}

PitchFilterModule::PitchFilterModule (ModuleAPI& moduleApi, const LoadData& data) : NoteFilterModule (moduleApi)
{
    lowTexture = api->CreateTexture (0);
    highTexture = api->CreateTexture (0);
    loadWithState (*this, data);
}

bool PitchFilterModule::Passes (const OstinelFrame::Voice& v, bool on)
{
    // Both bounds belong to the range: 40 to 64 passes notes 40 and 64 and rejects 65. With from
    // above to, nothing passes while the switch is on. The test uses the voice's note, not its
    // sounding pitch.
    return ! on || (v.note >= from.load() && v.note <= to.load());
}

bool PitchFilterModule::Save (ByteBuffer& text, FileTree*)
{
    SaveSwitch (text);
    text.WriteKeyInt ("from : ", from.load(), true);
    text.WriteKeyInt ("to : ", to.load(), true);
    return true;
}

bool PitchFilterModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return false;
    // Unknown keys are skipped and absent ones leave their setting as it was. The result is still
    // true, so loadWithState does not go on to the binary state.
    for (const auto& child : data.settings->children)
    {
        if (child->key == "enabled")
            LoadSwitch (*child);
        else if (child->key == "from")
            from.store (stateInt (*child));
        else if (child->key == "to")
            to.store (stateInt (*child));
    }
    return true;
}

void PitchFilterModule::RenderFace (const std::string& title)
{
    OstinelModule::RenderFace (title);
    if (faceTexture == nullptr)
        return;
    // The face texture covers the face below its header (from 0.21 of its height): each caption sits
    // just above its wheel.
    faceTexture->DrawText ("FROM", { 0.0f, 0.0f, 1.0f, 0.07f }, 0.8f, 0, 0);
    faceTexture->DrawText ("TO", { 0.0f, 0.31f, 1.0f, 0.07f }, 0.8f, 0, 0);
}

void PitchFilterModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (sprite, mouse, render);
    lowSelector.DrawSelector (*api, sprite.At (0.1f, 0.27f, 0.8f, 0.18f), lowTexture, mouse, Style(), -1);
    highSelector.DrawSelector (*api, sprite.At (0.1f, 0.52f, 0.8f, 0.18f), highTexture, mouse, Style(), -1);
    const Sprite sw = sprite.At (0.3f, 0.72f, 0.4f, 0.28f);
    DrawSwitch (sw, parameterTextures[0], kSwitch, GetPassedCount() > 0 ? 1.0f : 0.0f, ' ', mouse);
    api->RegisterWidget (0, kSwitch, sw);
}

QuillmarModule::Apperance PitchFilterModule::GetApperance()
{
    return filterApperance();
}

// Scale Filter ---------------------------------------------------------------------------------

std::string ScaleFilterModule::RootSelector::GetItemName (int i)
{
    return i >= 0 && i < 12 ? MidiNoteName (i, false) : "-";
}

int ScaleFilterModule::RootSelector::SelectedIndex()
{
    return shownItem (owner.root.load(), GetNumItems());
}

float ScaleFilterModule::RootSelector::Meter (const Sprite& parent, MouseState& mouse)
{
    return owner.GetPassedCount() > 0 ? 1.0f : SlotMachineSelector::Meter (parent, mouse);
}

std::string ScaleFilterModule::KeySelector::GetItemName (int i)
{
    static constexpr const char* kNames[3] = { "CHROMATIC", "MAJOR", "MINOR" };
    return i >= 0 && i < 3 ? kNames[i] : "-";
}

int ScaleFilterModule::KeySelector::SelectedIndex()
{
    return shownItem (owner.mode.load(), GetNumItems());
}

float ScaleFilterModule::KeySelector::Meter (const Sprite& parent, MouseState& mouse)
{
    return owner.GetPassedCount() > 0 ? 1.0f : SlotMachineSelector::Meter (parent, mouse);
}

ScaleFilterModule::ScaleFilterModule (ModuleAPI& moduleApi, const LoadData& data) : NoteFilterModule (moduleApi)
{
    rootTexture = api->CreateTexture (0);
    keyTexture = api->CreateTexture (0);
    loadWithState (*this, data);
}

bool ScaleFilterModule::Passes (const OstinelFrame::Voice& v, bool)
{
    // Judges the sounding pitch rounded to a note, so a bend can change the answer for the same
    // voice.
    int p = RoundedNote (v.GetPitch());
    const int m = mode.load();
    if (m == 0)
        return true;
    p %= 12;
    // Semitones above the root, 0 to 11: p 2 over root 9 gives 5. The second round of adding 12 is
    // for a loaded root outside the items: root 30 first gives -4, then 8.
    const int d = ((p - root.load() + 12) % 12 + 12) % 12;
    // Bit d of the mask tells whether that distance belongs to the scale; 0xAB5 has bits 0, 2, 4,
    // 5, 7, 9 and 11 set, so a distance of 5 passes.
    if (m == 1)
        return ((0xAB5 >> d) & 1) != 0;
    // Bits 0, 2, 3, 5, 7, 8 and 10 are set: distance 4 passes in major but not here, and 3 the
    // other way round.
    if (m == 2)
        return ((0x5AD >> d) & 1) != 0;
    return false;
}

// Replaces the base loop, so neither Gate nor BeginBlock is called here, and voices are sorted
// again in every block instead of once.
OstinelFrame* ScaleFilterModule::ProcessFrame (OstinelFrame* in)
{
    if (in == nullptr)
        return in;
    // When off, the input frame itself goes on and both groups are emptied. After switching on
    // again neither group knows the sounding voices, so the lookup by id below hands them to
    // admission whatever their age.
    if (! IsOn())
    {
        rejected.Clear();
        passed.Clear();
        return in;
    }
    FollowInput (*in);
    for (int i = 0; i < in->numVoices; ++i)
    {
        const OstinelFrame::Voice& v = in->voices[i];
        OstinelFrame& target = Passes (v, true) ? passed : rejected;
        // A bend across a scale step copies the voice into the other group too.
        if (v.age == 1 || target.GetVoiceById (v.id) == nullptr)
            AdmitNewVoice (target, v);
    }
    StoreCounts();
    return &passed;
}

bool ScaleFilterModule::Save (ByteBuffer& text, FileTree*)
{
    SaveSwitch (text);
    text.WriteKeyInt ("root : ", root.load(), true);
    text.WriteKeyInt ("mode : ", mode.load(), true);
    return true;
}

bool ScaleFilterModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return false;
    for (const auto& child : data.settings->children)
    {
        if (child->key == "enabled")
            LoadSwitch (*child);
        else if (child->key == "root")
            root.store (stateInt (*child));
        else if (child->key == "mode")
            mode.store (stateInt (*child));
    }
    return true;
}

void ScaleFilterModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (sprite, mouse, render);
    rootSelector.DrawSelector (*api, sprite.At (0.1f, 0.15f, 0.8f, 0.2f), rootTexture, mouse, Style(), -1);
    keySelector.DrawSelector (*api, sprite.At (0.1f, 0.45f, 0.8f, 0.2f), keyTexture, mouse, Style(), -1);
    DrawMainSwitch (sprite, mouse, false);
}

QuillmarModule::Apperance ScaleFilterModule::GetApperance()
{
    return filterApperance();
}

// Strike Filter --------------------------------------------------------------------------------

StrikeFilterModule::StrikeFilterModule (ModuleAPI& moduleApi, const LoadData& data) : NoteFilterModule (moduleApi)
{
    // 0.5 asks for a start level of 64. It is set before loading so that a saved threshold
    // replaces it.
    if (modulations != nullptr)
        modulations[kThreshold].SetValue (0.5f);
    loadWithState (*this, data);
}

void StrikeFilterModule::BeginBlock (const OstinelFrame& in)
{
    // Covers every voice in the block, old ones too, and starts from 0 so that an empty frame
    // clears the meter. A start level of 96 reads 0.75, on the same scale as the threshold.
    float largest = 0.0f;
    for (int i = 0; i < in.numVoices; ++i)
        largest = std::max (largest, in.voices[i].startLevel / 128.0f);
    meter.store (largest, std::memory_order_relaxed);
}

bool StrikeFilterModule::Passes (const OstinelFrame::Voice& v, bool on)
{
    // The threshold is a fraction of 128, so 0.5 passes a voice that started at exactly 64 and
    // rejects one at 63.
    return ! on || v.startLevel >= RowValue (processing, kThreshold) * 128.0;
}

bool StrikeFilterModule::Save (ByteBuffer& text, FileTree*)
{
    SaveSwitch (text);
    // Saved in whole steps of 1/128: 0.3 gives 38.4, is written as 38 and loads back as 0.296875.
    const float threshold = modulations != nullptr ? modulations[kThreshold].scale : 0.0f;
    text.WriteKeyInt ("from : ", (int) std::floor (threshold * 128.0f + 0.5f), true);
    return true;
}

// Unlike the wheels' settings, a loaded threshold is clamped: 64 becomes 0.5 and 200 becomes 1.
bool StrikeFilterModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return false;
    for (const auto& child : data.settings->children)
    {
        if (child->key == "enabled")
            LoadSwitch (*child);
        else if (child->key == "from" && modulations != nullptr)
            modulations[kThreshold].SetValue (std::clamp ((float) stateInt (*child) / 128.0f, 0.0f, 1.0f));
    }
    return true;
}

void StrikeFilterModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (sprite, mouse, render);
    DrawKnob (sprite, mouse, kThreshold, { 0.15f, 0.25f, 0.7f, 0.4f }, GetMeter());
    const Sprite sw = sprite.At (0.3f, 0.72f, 0.4f, 0.28f);
    DrawSwitch (sw, parameterTextures[0], kSwitch, GetPassedCount() > 0 ? 1.0f : 0.0f, ' ', mouse);
    api->RegisterWidget (0, kSwitch, sw);
}

void StrikeFilterModule::RenderParameterTexture (int index, Texture* texture, bool focused)
{
    if (index == kThreshold)
        RenderParameterTextureLabeled (index, texture, focused, "THRESHOLD", 0);
    else
        NoteFilterModule::RenderParameterTexture (index, texture, focused);
}

QuillmarModule::Apperance StrikeFilterModule::GetApperance()
{
    return filterApperance();
}
} // namespace strumvex
