/*
 * Turns incoming MIDI into voices, at most one per channel, and can combine them with a spectral
 * analysis of the audio. Messages wait in a locked queue until ProcessBlock256 drains it, updates
 * the per-channel arrays and steps each voice from them. Depending on the tracking choice, the
 * frame then goes out directly or passes through dft and highway. The block's ages and pitches are
 * stored for the face, and the open devices are saved and restored by name.
 */
#include "modules/trackers/ExternalTrackerModule.h"

#include "engine/OstinelEngine.h"
#include "modules/framework/api/LoadData.h"
#include "modules/framework/api/RenderComponentInterface.h"
#include "modules/framework/drawing/Texture.h"
#include "modules/framework/hosting/ModuleDrawing.h"
#include "ui/ModuleViewLink.h"
#include "ui/SlotMachineSelectorView.h"
#include "modules/trackers/DFTModule.h"
#include "modules/trackers/HighwayTrackerModule.h"
#include "settings/ByteBuffer.h"
#include "settings/TextConversion.h"
#include "settings/TextTreeNode.h"

#include <algorithm>

namespace strumvex
{
std::string ExternalTrackerModule::TrackingSelector::GetItemName (int i)
{
    // An index other than 0 or 1 gives "?" instead of reading past the two names.
    static const char* const names[] { "Hardware MIDI", "Strumvex" };
    return i >= 0 && i < 2 ? names[i] : "?";
}

ExternalTrackerModule::ExternalTrackerModule (ModuleAPI& moduleApi, OstinelEngine& engine, const LoadData& load)
    : DirectInputThreadedOstinelModule (moduleApi, engine, kindThreadedTracker, 1, true, "midi tracker"),
      AbstractMIDIInputModule (moduleApi, &engine, kindThreadedTracker),
      viewLink (std::make_shared<ModuleViewLink>())
{
    // Reserved here so that the first 128 controllers need no allocation while a block is
    // processed.
    output.controllers.reserve (128);
    scratch.controllers.reserve (128);
    output.flags = kFlags;
    api->SetInstrumentKind (10);
    // ProcessBlock256 replaces this range with 38 to 102 when it takes a new rate.
    api->SetTrackingRange (28, 116);
    dft = std::make_unique<DFTModule> (*api);
    // highway receives dft's raw pointer, so dft must exist first and stay in place while highway
    // can run.
    highway = std::make_shared<HighwayTrackerModule> (*api, dft.get(), 6);
    overlayTexture = api->CreateTexture (1);
    deviceTexture = api->CreateTexture (1);
    trackingTexture = api->CreateTexture (1);
    // A settings tree takes precedence; the binary state is read only without one.
    if (load.settings != nullptr)
        Load (load);
    else if (load.state != nullptr && load.state->begin != nullptr)
        LoadBinary (load.state->begin, (size_t) (load.state->end - load.state->begin));
}

ExternalTrackerModule::~ExternalTrackerModule()
{
    // A selector view opened by DrawWithKeys shares this link and refers to the device selector,
    // so the link closes before anything is torn down.
    viewLink->Close();
    // No MIDI thread may reach the queue, and no worker the stages, once they go.
    StopFollowingDevices();
    CloseAllInputs();
    Stop();
}

bool ExternalTrackerModule::Stop()
{
    // The destructor has already made this call when it reaches Stop, so a repeated call must be
    // harmless.
    StopFollowingDevices();
    return DirectInputThreadedOstinelModule::Stop();
}

//==============================================================================
void ExternalTrackerModule::HandleIncomingMidi (MidiInputPort&, const juce::MidiMessage& message)
{
    // The port is dropped, so all open devices feed one queue and only the channel tells voices
    // apart.
    QueueMessage (message);
}

void ExternalTrackerModule::QueueMessage (const juce::MidiMessage& message)
{
    const std::lock_guard<std::mutex> guard (queueLock);
    queue.PushDropOldest (message);
}

int ExternalTrackerModule::GetQueuedMessages() const
{
    // The count is a snapshot and may be outdated once the lock is released.
    const std::lock_guard<std::mutex> guard (queueLock);
    return queue.GetNumReady();
}

OstinelFrame* ExternalTrackerModule::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus)
{
    // A dedicated device's thread analyses as the samples come: the value goes straight to it.
    if (BlockParameters values {}; GetFeed() == Feed::dedicatedDevice && MirrorBlockParameters (values))
        ApplyBlockParameters (values);
    return DirectInputThreadedOstinelModule::Process (bus, frame, chainStatus);
}

bool ExternalTrackerModule::MirrorBlockParameters (BlockParameters& values)
{
    // Returning false keeps Process from applying an empty set of values.
    if (processing == nullptr)
        return false;
    values = { (float) processing[kNoiseFloor].Value() };
    return true;
}

// Slot 0 must match the one MirrorBlockParameters fills; ProcessBlock256 later converts the value
// to decibels.
void ExternalTrackerModule::ApplyBlockParameters (const BlockParameters& values) { floorValue.store (values[0]); }

void ExternalTrackerModule::PrepareWorker (int rate)
{
    // Only records the rate, because preparing here could replace the analysis while
    // ProcessBlock256 is using it.
    wantedRate.store (rate);
}

void ExternalTrackerModule::removeVoice (int c)
{
    for (int v = 0; v < output.numVoices; ++v)
        if (output.voices[v].id == voiceIds[(size_t) c])
        {
            // The scan must end here, since removal changes the voice list being walked.
            output.RemoveVoiceAt (v);
            break;
        }
    // An id of 0 marks the channel as free. This happens even if no voice matched.
    voiceIds[(size_t) c] = 0;
    bends[(size_t) c] = 0.0f;
    pressures[(size_t) c] = 0.0f;
}

void ExternalTrackerModule::handle (const juce::MidiMessage& m)
{
    // JUCE gives channel 0 to messages without a channel, such as system messages, and they stop
    // here. Channels 1 to 16 index the arrays directly, leaving slot 0 unused.
    const int c = m.getChannel();
    if (c < 1 || c > 16)
        return;
    const auto at = (size_t) c;
    if (m.isController())
    {
        // Maps 0..127 to 0..1, so a value of 64 becomes about 0.504; other controllers are
        // ignored.
        if (m.getControllerNumber() == 74)
            brightnesses[at] = (float) m.getControllerValue() / 127.0f;
    }
    else if (m.isAftertouch())
        pressures[at] = (float) m.getAfterTouchValue();
    else if (m.isChannelPressure())
        pressures[at] = (float) m.getChannelPressureValue();
    else if (m.isPitchWheel())
        bends[at] = PitchBendToSemitones (m.getPitchWheelValue(), (float) kBendRange);
    else if (m.isNoteOn())
    {
        // The old voice must go before its id is overwritten. Otherwise it would stay in the frame
        // on the hold path, with no note-off able to find it.
        if (voiceIds[at] != 0)
            removeVoice (c);
        const int id = NextVoiceId();
        const int note = m.getNoteNumber();
        const float velocity = (float) m.getVelocity();
        // With seven voices the new one takes index 7 and the count becomes 8; with eight the note
        // is dropped. A refused note leaves the channel free, as its former voice is already gone.
        if (note >= 2 && note <= 127 && output.numVoices <= 7)
        {
            OstinelFrame::Voice& voice = output.voices[output.numVoices++];
            voice = OstinelFrame::Voice (id, note, (float) note, velocity, 0.5f, false, -1);
            voice.age = 0;
            voiceIds[at] = id;
            bends[at] = 0.0f;
            // Velocity shares the 0..127 scale of aftertouch, so the voice has a level before any
            // pressure message arrives.
            pressures[at] = velocity;
            brightnesses[at] = 0.5f;
        }
    }
    else if (m.isNoteOff())
    {
        if (voiceIds[at] > 0)
            removeVoice (c);
    }
}

OstinelFrame* ExternalTrackerModule::ProcessBlock256 (AudioBus& bus)
{
    // A rate already in use skips this step, so the analysis history carries on from block to
    // block.
    if (const int wanted = wantedRate.load(); wanted > 0 && wanted != sampleRate)
    {
        sampleRate = wanted;
        api->SetTrackingRange (38, 102);
        dft->Prepare (false, sampleRate, 0);
        highway->Prepare (false, sampleRate, 0);
    }
    // Without a positive rate the duration below could not be worked out; queued messages keep
    // waiting.
    if (sampleRate <= 0)
        return nullptr;
    // For example, 256 samples at 48000 Hz last about 5.33 ms.
    const float duration = (float) bus.sampleCount / (float) sampleRate * 1000.0f;
    output.durationInMs = duration;
    output.flags = kFlags;

    // 2. The waiting messages, one at a time so the writers wait no longer than one message.
    for (;;)
    {
        juce::MidiMessage m;
        {
            const std::lock_guard<std::mutex> guard (queueLock);
            if (queue.Read (&m, 1) != 1)
                break;
        }
        handle (m);
    }

    // 3. Every voice takes a step from its channel, or holds when no channel carries it.
    for (int v = 0; v < output.numVoices; ++v)
    {
        OstinelFrame::Voice& voice = output.voices[v];
        int h = 1;
        // The bound is tested before the array is read, and h ends at 17 when no channel holds the
        // id.
        while (h <= 16 && voiceIds[(size_t) h] != voice.id)
            ++h;
        // The bend is added to the struck note rather than the last pitch, so it cannot pile up:
        // note 60 bent by 0.5 gives 60.5 on every block.
        if (h <= 16)
            voice.Update (voice.sourcePitch, (float) voice.note + bends[(size_t) h], pressures[(size_t) h],
                          brightnesses[(size_t) h]);
        else
            voice.Update (voice.sourcePitch, voice.GetPitch(), std::max (voice.GetNewestLevel(), 1.0f),
                          voice.GetNewestBrightness());
    }

    // 4, 5.
    OstinelFrame* result = &output;
    // With any other choice neither stage runs and the MIDI voices go out as they are.
    if (trackingChoice.load() == 1)
    {
        // A value of 0.5 gives 20 x 0.5 - 90 = -80 dB.
        dft->noiseFloor = (double) (20.0f * floorValue.load() - 90.0f);
        // Must run before highway so that the spectra belong to this block. The returned frame
        // stays empty and is ignored.
        dft->Process (bus, &scratch, nullptr);
        result = highway->Process (bus, &output, nullptr);
        // Leaving here keeps the previously stored display on the face.
        if (result == nullptr)
            return nullptr;
    }

    // 6.
    Display shown = display.Load();
    // The frame can hold eight MIDI voices; those past the sixth are left out of the display only.
    shown.count = std::min (result->numVoices, 6);
    for (int v = 0; v < shown.count; ++v)
    {
        shown.ages[v] = result->voices[v].age;
        shown.pitches[v] = result->voices[v].GetPitch();
    }
    display.Store (shown);
    return result;
}

//==============================================================================
bool ExternalTrackerModule::Save (ByteBuffer& text, FileTree*)
{
    // Quotes and line breaks are removed because they would break the quoted value: My "Key" 1 is
    // written as "My Key 1".
    for (const auto& name : GetOpenInputNames())
        if (name.isNotEmpty())
            text.WriteKeyText ("device : ", "\"" + name.removeCharacters ("\"\r\n").toStdString() + "\"", true);
    return true;
}

bool ExternalTrackerModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return false;
    // The first device replaces whatever is open; every further one opens beside it, so that a patch
    // saved with two devices comes back with both.
    bool first = true;
    for (const auto& child : data.settings->children)
    {
        if (child->key != "device")
            continue;
        // A usable entry has exactly one child, whose key is the quoted name.
        std::string value = child->children.size() == 1 ? child->children.front()->key : std::string();
        if (! StripQuotes (value))
            continue;
        if (first)
            SelectDevice (ToJuceString (value));
        else
            OpenDeviceByName (value);
        // Cleared only after an entry was used, so a malformed first entry does not take the place
        // of the replacing SelectDevice call.
        first = false;
    }
    SetFromHost (false);
    return true;
}

QuillmarModule::Apperance ExternalTrackerModule::GetApperance()
{
    Apperance a;
    a.width = 2.0f;
    a.colour = ColorGrey (0.3f);
    return a;
}

void ExternalTrackerModule::RenderParameterTexture (int, Texture* texture, bool)
{
    // The parameter index is ignored, so every parameter gets the same switch.
    if (texture == nullptr)
        return;
    texture->Clear();
    texture->DrawSwitch (' ', false, true, Style());
}

void ExternalTrackerModule::RenderFace (const std::string& title)
{
    OstinelModule::RenderFace (title);
    const Canvas2::Style& style = Style();
    if (overlayTexture != nullptr)
    {
        overlayTexture->Clear();
        // The logo is the background colour darkened by 0.05 in the flat style and by 0.1
        // otherwise.
        overlayTexture->DrawInstrumentLogo (1, 0.1f, 0.18f, 1.0f, -0.78f, style.backgroundColor - (style.flat ? 0.05f : 0.1f));
    }
    RenderUnderrunFlame (title);
}

void ExternalTrackerModule::DrawWithKeys (const Sprite& sprite, MouseState& mouse, KeyState&, RenderComponentInterface* render)
{
    // Drawn first so that the selectors and the prism come on top.
    ThreadedOstinelModule::Draw (sprite, mouse, render);
    DrawUnderrunWarning (sprite, mouse);
    const Canvas2::Style& style = Style();
    GetDeviceSelector().DrawSelector (*api, api->MakeSprite (sprite, { 0.0f, 0.11f, 1.0f, 0.11f }, 0.0f), deviceTexture,
                                      mouse, style, -1);
    trackingSelector.DrawSelector (*api, api->MakeSprite (sprite, { 0.0f, 0.55f, 1.0f, 0.11f }, 0.0f), trackingTexture,
                                   mouse, style, -1);
    const Sprite box = api->MakeSprite (sprite, { 0.0f, 0.10f, 1.0f, 0.44f }, 0.0f);
    api->DrawSprite (box, overlayTexture, 0.0f, 0.0f);
    // One copy serves the whole call, so the count, ages and pitches come from the same stored
    // record.
    const Display shown = display.Load();
    DrawPrism (10, *this, box, 28, 0.0f, shown.ages, shown.pitches, shown.levels, shown.count, nullptr, beams, beams2, false,
               mouse);
    // The exchange clears the request as it reads it, so one request does not open a view on every
    // redraw.
    if (deviceViewRequested.exchange (false) && render != nullptr)
        render->OpenView (new SlotMachineSelectorView (api, GetDeviceSelector(), viewLink));
}
} // namespace strumvex
