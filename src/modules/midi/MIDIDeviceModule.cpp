/*
 * Moves MIDI from the input threads through the processor's ring to the audio thread, which turns
 * controllers into value histories and notes into voices, then merges those voices with the
 * incoming frame. Modulation rows point at the histories, so choosing a controller means
 * rebuilding a row around another history. A learned controller takes a detour: the processor
 * queues the finished row and ObserveFrame installs it. Selector clicks likewise leave a request
 * that the next Draw takes up. Choosing a device closes the open inputs and opens the matching
 * ones, and the patch text restores both the device and the rows on the face.
 */
#include "modules/midi/MIDIDeviceModule.h"

#include "modules/framework/api/RenderComponentInterface.h"
#include "modules/framework/drawing/Texture.h"
#include "ui/AbstractMIDIInputModule.h"
#include "modules/midi/MIDIControlModule.h"
#include "ui/SlotMachineSelectorView.h"
#include "settings/ByteBuffer.h"
#include "settings/TextConversion.h"
#include "settings/TextTreeNode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace strumvex
{
namespace
{
// Guards every use of a note number as an index into noteVoice, which has 128 entries.
bool IsMidiNumber (int value)
{
    return value >= 0 && value <= 127;
}

std::string DeviceControllerName (int controller)
{
    char text[16];
    // Three digits keep the names equally wide: controller 7 becomes "CC 007".
    std::snprintf (text, sizeof (text), "CC %03d", controller);
    return text;
}
} // namespace

// Processor ---------------------------------------------------------------------------------------

MIDIDeviceModule::Processor::Processor (ModulationDesc* processingRows) : rows (processingRows)
{
}

// Finds the voice through noteVoice, takes it out of the note frame and clears the mapping. A
// note-off for a note without a voice does nothing.
void MIDIDeviceModule::Processor::endNote (int note)
{
    if (! IsMidiNumber (note))
        return;
    const int id = noteVoice[(size_t) note];
    if (id == 0)
        return;
    // The search goes by id because a voice's place in the frame can change as others are removed.
    // It stops at the match, since the removal alters the array being walked.
    for (int v = 0; v < noteFrame.numVoices; ++v)
        if (noteFrame.voices[v].id == id)
        {
            noteFrame.RemoveVoiceAt (v);
            break;
        }
    noteVoice[(size_t) note] = 0;
}

OstinelFrame* MIDIDeviceModule::Processor::ProcessFrame (OstinelFrame*)
{
    // Starts from the newest stored values, so a controller that sends nothing in this block holds
    // its position.
    histories.Newest (current);
    int last = -1;
    // Empties the ring in portions of 32: 70 waiting messages come as 32, 32 and 6, and the next
    // read returns 0 and ends the loop.
    for (int n = messages.Read (scratch.data(), (int) scratch.size()); n > 0; n = messages.Read (scratch.data(), (int) scratch.size()))
        for (int i = 0; i < n; ++i)
        {
            const auto& m = scratch[(size_t) i];
            if (m.isController())
            {
                const int c = m.getControllerNumber();
                // Controller 0 is left out, as index 0 stands for learning in the selector.
                if (c >= 1 && c <= 127)
                {
                    // Scales 0 to 127 onto 0 to 1, so 64 becomes about 0.504. The clamp holds a
                    // raw data byte above 127 at 1.
                    current[(size_t) c] = std::clamp ((float) m.getControllerValue() / 127.0f, 0.0f, 1.0f);
                    last = c;
                }
            }
            else if (m.isNoteOn (false))
            {
                // A raw data byte above 127 is no note: ignored, so it neither ends nor starts one.
                const int note = m.getNoteNumber();
                if (! IsMidiNumber (note))
                    continue;
                // A repeated note-on ends the voice still held for that note; otherwise its id
                // would be overwritten and no note-off could reach it.
                endNote (note);
                const int id = NextVoiceId();
                // A note that makes no voice (below 2, or a ninth) stays unmapped, so its note-off
                // cannot end another note's voice.
                if (noteFrame.AddVoice (id, -1, note, (float) m.getVelocity(), false))
                    noteVoice[(size_t) note] = id;
            }
            else if (m.isNoteOff (true))
                endNote (m.getNoteNumber());
        }
    // Held voices are updated in each block even without new messages: pitch and brightness repeat
    // their own values, and the level is kept from falling below 1.
    for (int v = 0; v < noteFrame.numVoices; ++v)
    {
        auto& voice = noteFrame.voices[v];
        voice.Update (voice.GetPitch(), voice.GetPitch(), std::max (1.0f, voice.GetNewestLevel()), voice.GetNewestBrightness());
    }
    // One push per block, after all messages: if a controller moves several times within a block,
    // only its last value enters the history.
    histories.Push (current);
    // Learning: the last controller moved in this block goes to the first of the ten rows that is
    // not a controller row. With controllers 7 and 10 moved in that order, 10 is learned. The row
    // is only queued here; ObserveFrame writes it.
    if (last >= 1 && rows != nullptr)
        for (int p = 0; p < 10; ++p)
            if (rows[p].kind != ModulationDesc::CONTROLLER)
            {
                const LearnedRow learned { p, MakeControllerRow (History (last), last, false, 0.0f, 0.5f, 0.0f) };
                learnedRows.Write (&learned, 1);
                break;
            }
    return &noteFrame;
}

// Wheels ------------------------------------------------------------------------------------------

float MIDIDeviceModule::DeviceSelector::Meter (const Sprite& parent, MouseState& mouse)
{
    const bool over = mouse.Over (parent);
    if (over)
    {
        // The count is compared only while the mouse is over the selector. A change from 3 to 4
        // items clears the flag; the first look, with shownCount at -1, just records the count.
        const int count = GetNumItems();
        if (shownCount >= 0 && count != shownCount)
            initialised.exchange (false);
        shownCount = count;
    }
    return over ? 1.0f : 0.0f;
}

int MIDIDeviceModule::DeviceSelector::GetNumItems()
{
    const juce::ScopedLock lock (module.devicesLock);
    return (int) module.deviceNames.size();
}

std::string MIDIDeviceModule::DeviceSelector::GetItemName (int i)
{
    const juce::ScopedLock lock (module.devicesLock);
    // The list can shrink between a caller's count and this call, so the index is checked under
    // the same lock that protects the read.
    return i >= 0 && i < (int) module.deviceNames.size() ? module.deviceNames[(size_t) i] : std::string();
}

void MIDIDeviceModule::DeviceSelector::DoAction (int index)
{
    // The name is copied out before SelectDevice runs, so no reference into the list is held while
    // devices are opened.
    const std::string name = GetItemName (index);
    if (index >= 0 && index < GetNumItems())
        module.SelectDevice (ToJuceString (name));
}

int MIDIDeviceModule::DeviceSelector::SelectedIndex()
{
    const juce::ScopedLock lock (module.devicesLock);
    const std::string name = module.deviceName.toStdString();
    const auto it = std::find (module.deviceNames.begin(), module.deviceNames.end(), name);
    // A chosen device that is no longer listed shows as entry 0, which listNames fills with "No
    // MIDI Controller".
    return it == module.deviceNames.end() ? 0 : (int) (it - module.deviceNames.begin());
}

std::string MIDIDeviceModule::CCSelector::GetItemName (int i)
{
    // The list index is the controller number itself, which leaves 0 free for the learn entry.
    if (i == 0)
        return "LEARN CC";
    return i >= 1 && i <= 127 ? DeviceControllerName (i) : std::string();
}

bool MIDIDeviceModule::CCSelector::OnClicked()
{
    // The click has no render interface to open a view with, so it only notes the row; Draw picks
    // the request up.
    module.listRequest.store (parameter);
    return true;
}

void MIDIDeviceModule::CCSelector::DoAction (int index)
{
    if (index <= 0 || index >= 128)
        module.SetLearnRow (parameter);
    else
    {
        // Picking another number keeps the latch of an existing controller row; a learning row
        // starts unlatched.
        const auto& d = module.Row (parameter);
        module.SetControllerRow (parameter, index, d.kind == ModulationDesc::CONTROLLER && d.mode == 2);
    }
}

int MIDIDeviceModule::CCSelector::SelectedIndex()
{
    const auto& d = module.Row (parameter);
    return d.kind == ModulationDesc::CONTROLLER ? d.dataCount : 0;
}

// Module ------------------------------------------------------------------------------------------

MIDIDeviceModule::MIDIDeviceModule (ModuleAPI& moduleApi, OstinelEngine*, const LoadData& load)
    : OstinelModule (moduleApi, kindOther), processor (moduleApi.GetProcessModulations (moduleApi.GetHost())),
      viewLink (std::make_shared<ModuleViewLink>())
{
    // Reserved up front so that filling these lists in ProcessFrame does not allocate within these
    // sizes.
    output.controllers.reserve (128);
    touchedIds.reserve (64);
    for (auto& t : wheelTextures)
        t = api->CreateTexture (1);
    deviceTexture = api->CreateTexture (1);
    for (int k = 0; k < kNumWheels; ++k)
        wheels[(size_t) k] = std::make_unique<CCSelector> (*this, k);
    if (modulations != nullptr)
    {
        // Default rows: controller 64 on row 0, then controllers 1 to 9 on the rows of the same
        // number.
        SetControllerRow (0, 64, false);
        for (int k = 1; k <= 9; ++k)
            SetControllerRow (k, k, false);
    }
    RefreshDeviceList();
    startTimer (1000);
    // Comes last, so saved settings replace the defaults set above.
    if (load.settings != nullptr)
        Load (load);
}

// The order matters. The timer stops before the inputs close, because a poll could open them
// again. The inputs close here and not with the members, because processor and pushLock are
// declared after openInputs and would be destroyed first, while callbacks could still use them.
MIDIDeviceModule::~MIDIDeviceModule()
{
    viewLink->Close();
    stopTimer();
    closeInputs();
}

void MIDIDeviceModule::SetControllerRow (int parameter, int controller, bool latched)
{
    // Controller 0 is refused as well, so an out-of-range choice leaves the row untouched.
    if (modulations == nullptr || parameter < 0 || parameter >= 10 || controller < 1 || controller > 127)
        return;
    // The row reads from a history inside the processor, so it follows later pushes without being
    // rebuilt.
    const float* history = latched ? processor.LatchedHistory (controller) : processor.History (controller);
    modulations[parameter] = MakeControllerRow (history, controller, latched, 0.0f, 0.5f, 0.0f);
    api->SetParameterType (0, parameter, 2);
}

void MIDIDeviceModule::SetLearnRow (int parameter)
{
    if (modulations == nullptr || parameter < 0 || parameter >= 10)
        return;
    // A row that is not a controller row counts as free in Processor::ProcessFrame, which offers
    // it the next controller that moves.
    modulations[parameter] = MakeLearnRow();
}

std::vector<std::string> MIDIDeviceModule::listNames() const
{
    // "No MIDI Controller" must stay first: SelectedIndex falls back to entry 0. The product's own
    // ports are left out of the list.
    std::vector<std::string> names { kNoController };
    for (const auto& info : MidiInputDevices::Get().GetAvailableDevices())
        if (! IsOwnProductPort (info.name))
            names.push_back (info.name.toStdString());
    names.emplace_back (kAnyController);
    return names;
}

void MIDIDeviceModule::RefreshDeviceList()
{
    // The system is asked before the lock is taken, so the lock is held only for the move.
    auto names = listNames();
    const juce::ScopedLock lock (devicesLock);
    deviceNames = std::move (names);
}

void MIDIDeviceModule::PollDeviceList()
{
    // Compares a fresh list with the stored one and does nothing when they match, which keeps open
    // inputs running undisturbed on an ordinary poll.
    auto names = listNames();
    {
        const juce::ScopedLock lock (devicesLock);
        if (names == deviceNames)
            return;
    }
    // With "Any" chosen the wanted inputs follow the list, so a change in it means opening them
    // all again.
    if (GetDeviceName() == kAnyController)
        OpenDevice();
    RefreshDeviceList();
}

void MIDIDeviceModule::closeInputs()
{
    // The inputs are swapped out under the lock and destroyed after it is released here.
    // OpenDevice calls this with the lock still held; that works because HandleIncomingMidi never
    // takes devicesLock, so waiting for a callback cannot deadlock.
    std::vector<std::unique_ptr<MidiInputPort>> closing;
    {
        const juce::ScopedLock lock (devicesLock);
        closing.swap (openInputs);
    }
    closing.clear(); // each input stops and waits for its running callback
}

void MIDIDeviceModule::SelectDevice (const juce::String& name)
{
    {
        // The name is stored first because OpenDevice reads its choice from deviceName.
        const juce::ScopedLock lock (devicesLock);
        deviceName = name;
    }
    OpenDevice();
}

void MIDIDeviceModule::OpenDevice()
{
    // Held for the whole change; closeInputs takes it again, which juce::CriticalSection allows on
    // the same thread.
    const juce::ScopedLock lock (devicesLock);
    closeInputs();
    if (deviceName.isNotEmpty() && deviceName != kNoController)
    {
        const bool any = deviceName == kAnyController;
        auto& devices = MidiInputDevices::Get();
        for (const auto& info : devices.GetAvailableDevices())
        {
            // A chosen device must not carry a product name anywhere; "Any" skips them by prefix.
            const bool wanted = any ? ! IsOwnProductPort (info.name) : (! ContainsOwnProductName (info.name) && info.name == deviceName);
            if (! wanted)
                continue;
            // An input that cannot be opened is skipped, so with "Any" one busy device does not
            // keep the others out.
            auto input = AbstractMIDIInputModule::OpenInput (info.identifier, *this, *api);
            if (input == nullptr)
                continue;
            openInputs.push_back (std::move (input));
            // Started only once openInputs owns it, so closeInputs can find each running input.
            openInputs.back()->Start();
        }
    }
    deviceSelector.initialised.exchange (false);
}

std::vector<std::string> MIDIDeviceModule::GetDeviceNames() const
{
    const juce::ScopedLock lock (devicesLock);
    return deviceNames;
}

std::vector<juce::String> MIDIDeviceModule::GetOpenInputNames() const
{
    const juce::ScopedLock lock (devicesLock);
    std::vector<juce::String> names;
    for (const auto& input : openInputs)
        names.push_back (input->GetDeviceInfo().name);
    return names;
}

juce::String MIDIDeviceModule::GetDeviceName() const
{
    const juce::ScopedLock lock (devicesLock);
    return deviceName;
}

void MIDIDeviceModule::HandleIncomingMidi (MidiInputPort&, const juce::MidiMessage& message)
{
    // Lets through just the kinds ProcessFrame handles, so clock or pitch-bend messages do not
    // push notes out of the ring, which drops its oldest entries when full.
    if (! message.isController() && ! message.isNoteOn (false) && ! message.isNoteOff (true))
        return;
    const std::lock_guard<std::mutex> guard (pushLock);
    processor.Push (message);
}

OstinelFrame* MIDIDeviceModule::ProcessFrame (OstinelFrame* in)
{
    if (in == nullptr)
        return in;
    const OstinelFrame* notes = processor.ProcessFrame (in);
    output.CopyControllersFrom (*in);
    output.durationInMs = in->durationInMs;
    // Voices that ended go before the merges: a frame full of voices would refuse a note that
    // starts in the block another one ends, and that note would then never sound.
    touchedIds.clear();
    // First use of the list: the ids alive in either frame. If the input has voices 5 and 6, the
    // notes have 9 and output still holds 7, then 7 is removed before merging.
    for (int v = 0; v < in->numVoices; ++v)
        touchedIds.push_back (in->voices[v].id);
    for (int v = 0; v < notes->numVoices; ++v)
        touchedIds.push_back (notes->voices[v].id);
    output.RemoveVoicesNotIn (touchedIds);
    // Emptied so that the merges can gather the ids anew for the final removal.
    touchedIds.clear();
    output.MergeFrame (*in, touchedIds);
    output.MergeFrame (*notes, touchedIds);
    output.RemoveVoicesNotIn (touchedIds);
    return &output;
}

void MIDIDeviceModule::ObserveFrame (OstinelFrame*)
{
    LearnedRow learned;
    // Installs what the processor learned, in queue order; if two entries name the same row, the
    // later one stays.
    while (processor.learnedRows.Read (&learned, 1) == 1)
        if (modulations != nullptr && learned.row >= 0 && learned.row < 10)
        {
            modulations[learned.row] = learned.desc;
            api->SetParameterType (0, learned.row, 2);
        }
}

void MIDIDeviceModule::Prepare (bool, int rate, int)
{
    sampleRate = rate;
}

void MIDIDeviceModule::RenderParameterTexture (int, Texture* texture, bool)
{
    // The index is ignored: all parameters share the same filled ellipse.
    if (texture != nullptr)
        texture->DrawEllipse ({ 0.1f, 0.1f, 0.8f, 0.8f }, 0.0f, Style().labelColor, true);
}

QuillmarModule::Apperance MIDIDeviceModule::GetApperance()
{
    Apperance a;
    a.width = 1.5f;
    a.colour = CanvasColor::FromBytes (0, 0, 0, 255);
    return a;
}

void MIDIDeviceModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (sprite, mouse, render);
    const auto& style = Style();
    deviceSelector.DrawSelector (*api, api->MakeSprite (sprite, { 0.0f, 0.165f, 1.0f, 0.11f }, 0.0f), deviceTexture, mouse, style, -1);
    const Sprite band = sprite.SliceY (0.33f, 0.66f);
    for (int k = 0; k < kRowCount; ++k)
    {
        const Sprite row = band.Row ((float) k, 3.0f);
        auto& wheel = *wheels[(size_t) k];
        wheel.DrawSelector (*api, row.At (0.25f, 0.75f, 0.5f, 0.25f), wheelTextures[(size_t) k], mouse, style, wheel.SelectedIndex());
        // A learning row shows its wheel but gets no knob and registers no widget.
        if (modulations == nullptr || modulations[k].kind != ModulationDesc::CONTROLLER)
            continue;
        const Sprite knob = api->MakeSprite (row.At (0.75f, 0.77f, 0.25f, 0.25f), { 0.0f, 0.16f, 1.0f, 0.58f }, 1.0f);
        api->DrawSprite (knob, GetParameterTexture (k), 0.0f, (float) modulations[k].Value());
        api->RegisterWidget (0, k, knob);
    }
    // The exchange takes the request and clears it in one step, so a click opens a single view
    // even if another click arrives meanwhile.
    const int requested = listRequest.exchange (-1);
    if (requested >= 0 && requested < kNumWheels && render != nullptr)
        render->OpenView (new SlotMachineSelectorView (api, *wheels[(size_t) requested], viewLink));
}

// State -------------------------------------------------------------------------------------------

bool MIDIDeviceModule::Save (ByteBuffer& text, FileTree*)
{
    const juce::String name = GetDeviceName();
    if (name.isNotEmpty())
        text.WriteKeyText ("device : ", "\"" + name.removeCharacters ("\"\r\n").toStdString() + "\"", true);
    // Only the rows on the face are saved; the remaining ones are not part of the patch text.
    for (int k = 0; k < kRowCount && modulations != nullptr; ++k)
    {
        const auto& d = modulations[k];
        if (d.kind != ModulationDesc::CONTROLLER)
            continue;
        text.WriteKeyText ("cc" + std::to_string (k + 1) + " : ", "Modulation", true);
        text.WriteString ("{\n");
        text.WriteKeyInt ("cc : ", d.dataCount, true);
        if (d.mode == 2)
            text.WriteKeyInt ("latch : ", 2, true);
        text.WriteString ("}\n");
    }
    return true;
}

bool MIDIDeviceModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return false;
    // Counts rows by "Modulation" entries alone, so a device line before or between them does not
    // shift the numbering.
    int next = 0;
    for (const auto& child : data.settings->children)
    {
        if (next >= 10)
            break;
        // A line such as device : "Keys" parses to a node without a value whose single child
        // carries the quoted name as its key.
        if (child->key == "device" && child->value.empty() && child->children.size() == 1)
        {
            // A copy, because StripQuotes edits the text in place; a name it rejects leaves the
            // current device alone.
            std::string value = child->children.front()->key;
            if (StripQuotes (value))
                SelectDevice (ToJuceString (value));
        }
        else if (child->value == "Modulation")
        {
            // The row is used up even when its controller is invalid, so the entries after it keep
            // their places.
            const int parameter = next++;
            // A missing "cc" line falls back to the row index; for row 0 that is 0, which fails
            // the test below and keeps the existing row.
            const int controller = child->GetChildInt ("cc", parameter);
            if (controller >= 1 && controller <= 127)
                SetControllerRow (parameter, controller, child->GetChildInt ("latch", 0) == 2);
        }
    }
    for (auto& wheel : wheels)
        wheel->initialised.exchange (false);
    deviceSelector.initialised.exchange (false);
    return true;
}
} // namespace strumvex
