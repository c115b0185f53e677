/*
 * Derives two frames from the incoming one in each block. legatoFrame holds the voices left after
 * stealing; extendedFrame follows legatoFrame and also keeps ended voices for a counted number of
 * blocks. ProcessFrame does the steals first, then the update of held voices, then the releases
 * that may bring a stolen voice back, and last the extension, so each stage works on the result of
 * the one before. The selectors store two atomic settings for it and read back two activity flags
 * to light their meters.
 */
#include "modules/machines/LegatoModule.h"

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

int wholeNote (float pitch)
{
    return (int) std::floor (pitch + 0.5f);
}

void removeVoiceById (OstinelFrame& frame, int32_t id)
{
    for (int i = 0; i < frame.numVoices; ++i)
        if (frame.voices[i].id == id)
        {
            frame.RemoveVoiceAt (i);
            return;
        }
}

// Used when a stolen voice comes back. Unlike the rule for new notes in ProcessFrame it leaves
// Start and Step at their defaults, and the voice joins after the block's update.
constexpr VoiceAdmissionRule kLegatoAdmission { VoiceAdmissionRule::Level::latestRaised, VoiceAdmissionRule::Id::input,
                                                VoiceAdmissionRule::WhenFull::refuse };
} // namespace

std::string LegatoModule::LegatoRangeSelector::GetItemName (int i)
{
    if (i == 0)
        return "No note stealing";
    if (i == 1)
        return "Steal notes within 1 semitone";
    return "Steal notes within " + std::to_string (i) + " semitones";
}

int LegatoModule::LegatoRangeSelector::SelectedIndex()
{
    // A loaded range beyond the items is shown at the nearest one and used as it is.
    return std::clamp (owner.stealingRange.load(), 0, GetNumItems() - 1);
}

float LegatoModule::LegatoRangeSelector::Meter (const Sprite& parent, MouseState& mouse)
{
    if (owner.stealingActive.load() && owner.modulations != nullptr && owner.modulations[kSwitch].Value() > 0.5)
        return 1.0f;
    return SlotMachineSelector::Meter (parent, mouse);
}

std::string LegatoModule::DeferredMsSelector::GetItemName (int i)
{
    if (i <= 0 || i >= 6)
        return "No note extension";
    return "Extend notes up to " + std::to_string (kExtensionTable[i]) + "ms.";
}

void LegatoModule::DeferredMsSelector::DoAction (int index)
{
    owner.extendingMs.store (kExtensionTable[std::clamp (index, 0, 5)]);
}

int LegatoModule::DeferredMsSelector::SelectedIndex()
{
    // Matches exactly: a loaded 30 ms equals no table entry, so item 0 is shown while ProcessFrame
    // goes on using 30.
    const int ms = owner.extendingMs.load();
    for (int i = 1; i < 6; ++i)
        if (kExtensionTable[i] == ms)
            return i;
    return 0;
}

float LegatoModule::DeferredMsSelector::Meter (const Sprite& parent, MouseState& mouse)
{
    if (owner.extensionActive.load() && owner.modulations != nullptr && owner.modulations[kSwitch].Value() > 0.5)
        return 1.0f;
    return SlotMachineSelector::Meter (parent, mouse);
}

LegatoModule::LegatoModule (ModuleAPI& moduleApi, const LoadData& data) : OstinelModule (moduleApi, kindOther)
{
    // Reserved here so that copying up to 128 controllers on the audio thread need not grow the
    // lists.
    legatoFrame.controllers.reserve (128);
    extendedFrame.controllers.reserve (128);
    rangeTexture = api->CreateTexture (0);
    deferredTexture = api->CreateTexture (0);
    if (modulations != nullptr)
        modulations[kSwitch].SetValue (0.0f);
    if (data.settings != nullptr && Load (data))
        return;
    if (data.state != nullptr)
        LoadBinary (data.state->begin, (size_t) (data.state->end - data.state->begin));
}

void LegatoModule::stealMapSet (int32_t stealer, int32_t stolen)
{
    // A voice that stole and was then refused keeps its entry until the stolen voice ends; when the
    // map is full the oldest entry gives way.
    if (! stealMap.Set (stealer, stolen) && stealMap.Size() > 0)
    {
        stealMap.Erase (stealMap.At (0).inputId);
        stealMap.Set (stealer, stolen);
    }
}

// Takes a voice out of legatoFrame together with its links. With relink, the voice it stole
// returns if the input still holds it. Links reach one step back: if 5 stole 4 and then 6 steals
// 5, the link from 5 to 4 is erased, so the end of 6 can bring back 5 but not 4.
void LegatoModule::releaseLegatoVoice (int32_t id, const OstinelFrame& in, bool relink)
{
    // Runs backwards so that an erase does not move entries still to be visited.
    for (int i = stealMap.Size() - 1; i >= 0; --i)
        if (stealMap.At (i).stateId == id)
            stealMap.Erase (stealMap.At (i).inputId);
    // Removal comes first to free a slot for the returning voice; the link is erased last because
    // the lookup needs it.
    removeVoiceById (legatoFrame, id);
    if (relink)
        if (const int32_t* stolen = stealMap.Find (id))
            if (const Voice* back = in.GetVoiceById (*stolen))
                if (Voice* copy = AdmitVoice (legatoFrame, *back, kLegatoAdmission))
                    copy->connected = 1;
    stealMap.Erase (id);
}

OstinelFrame* LegatoModule::ProcessFrame (OstinelFrame* in)
{
    if (in == nullptr)
        return in;
    legatoFrame.CopyControllersFrom (*in);
    legatoFrame.durationInMs = in->durationInMs;

    const int range = stealingRange.load();
    const VoiceAdmissionRule held { VoiceAdmissionRule::Level::latestRaised, VoiceAdmissionRule::Id::input,
                                    VoiceAdmissionRule::WhenFull::refuse, VoiceAdmissionRule::Start::note,
                                    VoiceAdmissionRule::Step::none };
    for (int i = 0; i < in->numVoices; ++i)
    {
        const Voice& v = in->voices[i];
        if (v.age != 1)
            continue;
        if (legatoFrame.numVoices > 0)
        {
            const int r = wholeNote (v.GetPitch());
            const Voice* chosen = nullptr;
            for (int k = 0; k < legatoFrame.numVoices; ++k)
            {
                const Voice& l = legatoFrame.voices[k];
                // Distance is taken between rounded pitches: with range 5, a new 64.4 and a
                // sounding 58.6 become 64 and 59 and count as 5 apart.
                if (std::abs ((long) wholeNote (l.GetPitch()) - r) > range)
                    continue;
                // Strictly quieter, so on a tie the voice earlier in the frame is stolen.
                if (chosen == nullptr || RaisedLevel (l) < RaisedLevel (*chosen))
                    chosen = &l;
            }
            if (chosen != nullptr && chosen->id > 0)
            {
                // The id is copied because chosen points into the frame that the release changes.
                // The link is set after the release, which erases links pointing at the stolen id
                // and would take the fresh one with them.
                const int32_t stolen = chosen->id;
                releaseLegatoVoice (stolen, *in, false);
                stealMapSet (v.id, stolen);
            }
        }
        // Refused past 7 voices; the update below gives the new voice its first step.
        if (Voice* copy = AdmitVoice (legatoFrame, v, held))
            copy->connected = 1;
    }

    // Ids are gathered first, since releasing removes and admits voices in the frame being walked.
    // The releases wait until after the update, so a voice brought back is not also updated in
    // this block.
    int32_t released[OstinelFrame::kMaxVoices];
    int numReleased = 0;
    for (int k = 0; k < legatoFrame.numVoices; ++k)
        if (in->GetVoiceById (legatoFrame.voices[k].id) == nullptr)
            released[numReleased++] = legatoFrame.voices[k].id;
    UpdateHeldVoices (legatoFrame, *in);
    for (int k = 0; k < numReleased; ++k)
        releaseLegatoVoice (released[k], *in, true);

    stealingActive.store (legatoFrame.numVoices < in->numVoices);
    // Rounds to whole blocks: 13 ms at 5 ms a block is 2.6 and gives 3. The lower limit of 0.1 ms
    // keeps a zero duration from becoming the divisor.
    const int blocks = (int) std::floor (extendingMs.load() / std::max (in->durationInMs, 0.1f) + 0.5f);
    extendNotes (blocks);
    extensionActive.store (legatoFrame.numVoices < extendedFrame.numVoices);

    // Both frames are kept up to date while the switch is off, so turning it on in mid-note finds
    // the voices in place. The extended frame belongs to the module and is rewritten by the next
    // call.
    return RowValue (processing, kSwitch) < 0.5 ? in : &extendedFrame;
}

void LegatoModule::extendNotes (int blocks)
{
    extendedFrame.CopyControllersFrom (legatoFrame);
    extendedFrame.durationInMs = legatoFrame.durationInMs;

    const VoiceAdmissionRule extension { VoiceAdmissionRule::Level::strike, VoiceAdmissionRule::Id::input,
                                         VoiceAdmissionRule::WhenFull::refuse, VoiceAdmissionRule::Start::roundedPitch,
                                         VoiceAdmissionRule::Step::none };
    bool newNote = false;
    for (int k = 0; k < legatoFrame.numVoices; ++k)
        if (legatoFrame.voices[k].age == 1)
        {
            newNote = true;
            AdmitVoice (extendedFrame, legatoFrame.voices[k], extension);
        }
    if (newNote)
        for (int k = extendedFrame.numVoices - 1; k >= 0; --k)
            if (legatoFrame.GetVoiceById (extendedFrame.voices[k].id) == nullptr)
                extendedFrame.RemoveVoiceAt (k);

    bool present[OstinelFrame::kMaxVoices] {};
    VoiceIdMap counters;
    for (int k = 0; k < extendedFrame.numVoices; ++k)
    {
        Voice& e = extendedFrame.voices[k];
        if (const Voice* l = legatoFrame.GetVoiceById (e.id))
        {
            e.Update (l->sourcePitch, l->GetPitch(), RaisedLevel (*l), l->GetNewestBrightness());
            present[k] = true;
            counters.Set (e.id, blocks);
            continue;
        }
        // The count includes the last live block: with blocks at 3, an ended voice is held with 2
        // left, then with 1, and is dropped in the third block without its note. A new note drops
        // it at once.
        const int32_t* old = extensionCounters.Find (e.id);
        if (newNote || old == nullptr || *old < 2)
            continue;
        counters.Set (e.id, *old - 1);
        FreezeAtMeanPitch (e);
        present[k] = true;
    }
    extensionCounters = counters;
    for (int k = extendedFrame.numVoices - 1; k >= 0; --k)
        if (! present[k])
            extendedFrame.RemoveVoiceAt (k);
}

bool LegatoModule::Save (ByteBuffer& text, FileTree*)
{
    SaveParameter (text, "enable", kSwitch);
    text.WriteKeyInt ("stealing : ", stealingRange.load(), true);
    text.WriteKeyInt ("extending : ", extendingMs.load(), true);
    return true;
}

bool LegatoModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return false;
    for (const auto& child : data.settings->children)
    {
        // An entry without a value reads as 0. The limit on extending keeps the block count within
        // an int (100000 ms at 0.1 ms is 1000000). A negative stealing range matches no note, as
        // no distance is below 0.
        const int32_t value = child->childCount() >= 1 ? ReadStateInt (child->children.front()->key) : 0;
        if (child->key == "extending")
            extendingMs.store (std::clamp (value, 0, kMaxExtendingMs));
        else if (child->key == "stealing")
            stealingRange.store (value);
        else if (child->key == "enable")
            LoadParameter (*child, kSwitch, ModulationDesc());
    }
    return true;
}

void LegatoModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (sprite, mouse, render);
    rangeSelector.DrawSelector (*api, sprite.At (0.05f, 0.15f, 0.9f, 0.22f), rangeTexture, mouse, Style(), -1);
    deferredSelector.DrawSelector (*api, sprite.At (0.05f, 0.42f, 0.9f, 0.22f), deferredTexture, mouse, Style(), -1);
    DrawMainSwitch (sprite, mouse, false);
}
} // namespace strumvex
