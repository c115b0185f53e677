/*
 * Gathers controller values once per audio block, stores them in histories that modulation rows
 * point into, and turns controller presses and program changes into load-patch commands. MIDI
 * threads push filtered messages to the processor. Its Process merges them with the frame's
 * changes and digit-key toggles, pushes one set of values, then looks for rows to learn and patch
 * buttons pressed. The results leave through small fifos: the module's Process turns steps and
 * programs into requests for the message thread, and ObserveFrame writes learned rows into the
 * modulation table. The wheels edit that same table, with item numbers that DoAction and
 * SelectedIndex must map the same way.
 */
#include "modules/midi/MIDIControlModule.h"

#include "modules/framework/api/RenderComponentInterface.h"
#include "modules/midi/CCSelectorView.h"
#include "modules/midi/DeviceSelectorView.h"

#include "engine/OstinelEngine.h"
#include "modules/framework/api/ModuleAPIRecords.h"
#include "modules/framework/drawing/Texture.h"
#include "modules/framework/voice/OstinelFrame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace strumvex
{
namespace
{
constexpr int kLoadPatch = 3;

float ClampUnit (float v)
{
    return std::clamp (v, 0.0f, 1.0f);
}

// A plain function so that it fits the processor's Clock pointer, which SetClock can replace.
int64_t SystemMilliseconds()
{
    return juce::Time::currentTimeMillis();
}

// Pads to three digits: controller 7 gives "CC 007".
std::string ControllerItemName (int controller)
{
    char text[16];
    std::snprintf (text, sizeof (text), "CC %03d", controller);
    return text;
}
} // namespace

// The row keeps a pointer to the history, not a copy, so the history must outlive the row. The
// dataCount field carries the controller number and mode 2 marks a latched row; SelectedIndex and
// DoAction read both back from here.
ModulationDesc MakeControllerRow (const float* history, int controller, bool latched, float floor, float ceil, float curve)
{
    ModulationDesc d (ModulationDesc::STRIKE);
    d.kind = ModulationDesc::CONTROLLER;
    d.data = history;
    d.dataCount = controller;
    d.mode = latched ? 2 : 0;
    d.low = floor;
    d.high = ceil;
    d.curve = curve;
    return d;
}

ModulationDesc MakeLearnRow()
{
    ModulationDesc d = ModulationDesc::Generic (ModulationDesc::ZERO);
    d.SetValue (1.0f);
    return d;
}

// Processor ---------------------------------------------------------------------------------------

MIDIControlModule::Processor::Processor (ModulationDesc* processingRows)
    : rows (processingRows), clock (&SystemMilliseconds)
{
}

// Finds presses by comparing this block's value with the one before, so Process must push the new
// values first. The threshold of 0.5 lies between MIDI values 63 (0.496) and 64 (0.504). A press
// or a repeat writes the event (-1 or +1), a release writes 0. A controller outside 1 to 127 does
// nothing.
void MIDIControlModule::Processor::patchController (int controller, int event, int64_t& pressTime, int64_t now)
{
    if (controller < 1 || controller > 127)
        return;
    const float* h = histories.Plain (controller);
    const float n = h[kHistory - 1], o = h[kHistory - 2];
    TimedValue record { event, now };
    if (n > 0.5f && o <= 0.5f)
    {
        patchSteps.Write (&record, 1);
        pressTime = now;
    }
    else if (n <= 0.5f && o > 0.5f)
    {
        // The 0 tells the module's Process that the button is up and the summed steps can be sent.
        record.value = 0;
        patchSteps.Write (&record, 1);
        pressTime = 0;
    }
    else if (n > 0.5f && o > 0.5f)
    {
        // Repeats while held: with a press at 0 ms and blocks every 10 ms, the first repeat comes
        // at 1010 ms and the next at 2020 ms. The upper limit rules out a pressTime of 0, where
        // the difference is huge, so a controller found already held without a recorded press does
        // not repeat until it is pressed again.
        if (now - pressTime > 1000 && now - pressTime < 2000)
        {
            patchSteps.Write (&record, 1);
            pressTime = now;
        }
    }
    else
        pressTime = 0;
}

// The order of sources decides who wins: frame changes first, then the digit key, then queued MIDI
// messages, each overwriting the same controller's earlier value. Only one set is pushed per
// block, so of several changes to a controller within a block the last one counts. The frame is
// returned as it came.
OstinelFrame* MIDIControlModule::Processor::Process (OstinelFrame* frame, bool fromHost)
{
    const int64_t now = clock();
    if (fromHost && frame != nullptr && frame->programChange >= 0)
    {
        const TimedValue record { frame->programChange, now };
        programChanges.Write (&record, 1);
    }
    // Starting from the newest stored values lets a controller without a change in this block keep
    // its value.
    histories.Newest (current);
    int last = -1;
    if (fromHost && frame != nullptr)
        for (const auto& change : frame->controllers)
            if (change.first >= 1 && change.first <= 127)
            {
                current[(size_t) change.first] = ClampUnit ((float) change.second / 127.0f);
                last = change.first;
            }
    // Taking the request and clearing it in one step makes a key press act once; 0 means no
    // request.
    const int toggle = pendingToggle.exchange (0);
    if (toggle >= 1 && toggle <= 9)
    {
        // Flips around the middle: 0.3 becomes 1.0, and 1.0 becomes 0.0.
        current[(size_t) toggle] = current[(size_t) toggle] > 0.5f ? 0.0f : 1.0f;
        last = toggle;
    }
    // Drains the ring in batches the size of scratch, a member array, until a read returns
    // nothing.
    for (int n = messages.Read (scratch.data(), (int) scratch.size()); n > 0; n = messages.Read (scratch.data(), (int) scratch.size()))
        for (int i = 0; i < n; ++i)
        {
            const auto& m = scratch[(size_t) i];
            if (m.isController())
            {
                const int k = m.getControllerNumber();
                // Controller 0 is left out here as elsewhere, so it can neither change a value nor
                // be learned.
                if (k >= 1 && k <= 127)
                {
                    current[(size_t) k] = ClampUnit ((float) m.getControllerValue() / 127.0f);
                    last = k;
                }
            }
            else if (m.isProgramChange())
            {
                const TimedValue record { m.getProgramChangeNumber(), now };
                programChanges.Write (&record, 1);
            }
        }
    histories.Push (current);
    // The last controller changed in this block goes to the first row of kind ZERO, at most one
    // row per block. The row is not written here: the finished description travels through
    // learnedRows to ObserveFrame.
    if (last >= 1 && rows != nullptr)
        for (int r = 0; r < kNumRows; ++r)
            if (rows[r].kind == ModulationDesc::ZERO)
            {
                const LearnedRow learned { r, MakeControllerRow (History (last), last, false, 0.0f, 0.5f, 0.0f) };
                learnedRows.Write (&learned, 1);
                break;
            }
    patchController (previousPatchController.load(), -1, previousPressTime, now);
    patchController (nextPatchController.load(), +1, nextPressTime, now);
    return frame;
}

// CC wheels ---------------------------------------------------------------------------------------

std::string MIDIControlModule::CCSelector::GetItemName (int i)
{
    // Items 4 to 130 stand for controllers 1 to 127, an offset of 3: item 67 reads "CC 064".
    // DoAction and SelectedIndex use the same offset.
    switch (i)
    {
        case 0: return "LEARN CC";
        case 1: return "STRIKE";
        case 2: return "PRESSURE";
        case 3: return "BRIGHTNESS";
        default: return i >= 4 && i <= 130 ? ControllerItemName (i - 3) : std::string();
    }
}

bool MIDIControlModule::CCSelector::OnClicked()
{
    // Only notes the wheel; openRequestedViews opens the view during drawing, when it has the
    // render interface. A second click before that replaces the first.
    module.ccViewRequest.store (index);
    return true;
}

void MIDIControlModule::CCSelector::DoAction (int item)
{
    if (item < 0 || item > 130)
        return;
    if (index < 2)
    {
        // The patch wheels accept controllers only. Item 5 gives controller 2, and items 0 to 4
        // all give controller 1.
        const int controller = item >= 5 ? item - 3 : 1;
        (index == 0 ? module.processor.previousPatchController : module.processor.nextPatchController).store (controller);
        return;
    }
    const int row = index - 2;
    if (item == 0)
        module.SetLearnRow (row);
    else if (item <= 3)
        module.SetVoiceRow (row, item, 0.0f, 0.5f, 0.0f);
    else
    {
        const auto& d = module.Row (row);
        // Read before the row is overwritten, so choosing another controller keeps a latched row
        // latched. Floor, ceil and curve go back to their defaults.
        const bool latched = d.kind == ModulationDesc::CONTROLLER && d.mode == 2;
        module.SetControllerRow (row, item - 3, latched, 0.0f, 0.5f, 0.0f);
    }
}

// The reverse of DoAction: a row on controller 64 selects item 67. The three voice kinds serve
// directly as items 1 to 3, and any other kind shows as the learn item.
int MIDIControlModule::CCSelector::SelectedIndex()
{
    if (index == 0)
        return module.processor.previousPatchController.load() + 3;
    if (index == 1)
        return module.processor.nextPatchController.load() + 3;
    const auto& d = module.Row (index - 2);
    if (d.kind == ModulationDesc::CONTROLLER)
        return d.dataCount + 3;
    if (d.kind >= ModulationDesc::STRIKE && d.kind <= ModulationDesc::BRIGHTNESS)
        return d.kind;
    return 0;
}

// Module ------------------------------------------------------------------------------------------

MIDIControlModule::MIDIControlModule (ModuleAPI& moduleApi, OstinelEngine* ostinelEngine, const LoadData& load)
    : OstinelModule (moduleApi, kindOther), AbstractMIDIInputModule (moduleApi, ostinelEngine, kindOther),
      processor (moduleApi.GetProcessModulations (moduleApi.GetHost())), viewLink (std::make_shared<ModuleViewLink>())
{
    captionTexture = api->CreateTexture (1);
    deviceTexture = api->CreateTexture (1);
    for (int i = 0; i < kNumWheels; ++i)
    {
        wheels[(size_t) i] = std::make_unique<CCSelector> (*this, i);
        wheelTextures[(size_t) i] = api->CreateTexture (1);
    }
    // Three layers in rising priority: these default rows, then the preferences, then the patch's
    // own settings. Changing the order would let defaults overwrite loaded rows.
    if (modulations != nullptr)
    {
        SetControllerRow (0, 64, false, 0.0f, 0.5f, 0.0f);
        for (int r = 1; r <= 5; ++r)
            SetControllerRow (r, r, false, 0.0f, 0.5f, 0.0f);
        SetVoiceRow (6, ModulationDesc::STRIKE, 0.0f, 0.5f, 0.0f);
        SetVoiceRow (7, ModulationDesc::PRESSURE, 0.0f, 0.5f, 0.0f);
        SetVoiceRow (8, ModulationDesc::BRIGHTNESS, 0.0f, 0.5f, 0.0f);
        SetControllerRow (9, 9, false, 0.0f, 0.5f, 0.0f);
    }
    ReadPreferences();
    if (load.settings != nullptr)
        Load (load);
    pump.startTimer (20);
}

MIDIControlModule::~MIDIControlModule()
{
    viewLink->Close(); // open views close instead of reaching a module that is going
    // Requests still waiting in commandRing are no longer delivered by the timer after this.
    pump.stopTimer();
    // No list change may open an input now, and no MIDI thread may reach the processor once it is gone.
    StopFollowingDevices();
    CloseAllInputs();
}

// Called after each write of a row so that the type declared to the API matches the row's kind. It
// does not check its arguments: modulations must exist and row must be in range.
void MIDIControlModule::declareRow (int row)
{
    api->SetParameterType (0, row, modulations[row].kind == ModulationDesc::CONTROLLER ? 2 : 5);
}

// Out-of-range rows or controllers are ignored and leave the table as it was. The history and the
// latched flag are chosen together, since the row stores both.
void MIDIControlModule::SetControllerRow (int row, int controller, bool latched, float floor, float ceil, float curve)
{
    if (modulations == nullptr || row < 0 || row >= kNumRows || controller < 1 || controller > 127)
        return;
    const float* history = latched ? processor.LatchedHistory (controller) : processor.History (controller);
    modulations[row] = MakeControllerRow (history, controller, latched, floor, ceil, curve);
    declareRow (row);
}

// Checks the row but takes the kind as given.
void MIDIControlModule::SetVoiceRow (int row, int kind, float floor, float ceil, float curve)
{
    if (modulations == nullptr || row < 0 || row >= kNumRows)
        return;
    ModulationDesc d (kind);
    d.low = floor;
    d.high = ceil;
    d.curve = curve;
    modulations[row] = d;
    declareRow (row);
}

void MIDIControlModule::SetLearnRow (int row)
{
    if (modulations == nullptr || row < 0 || row >= kNumRows)
        return;
    modulations[row] = MakeLearnRow();
    declareRow (row);
}

// Lets through controllers, and program changes if the tables allow them for this device. A
// channel above 0 restricts the device to that channel: with 3 set, a message on channel 5 is
// dropped. Otherwise every channel passes.
void MIDIControlModule::HandleIncomingMidi (MidiInputPort& source, const juce::MidiMessage& message)
{
    const auto tables = GetTables();
    const juce::String name = source.GetDeviceInfo().name;
    const int channel = tables->ChannelOf (name);
    if (channel > 0 && message.getChannel() != channel)
        return;
    if (message.isProgramChange())
    {
        if (! tables->ProgramChangeOf (name))
            return;
    }
    else if (! message.isController())
        return;
    // Taken after the filtering, so dropped messages never hold up another input.
    const std::lock_guard<std::mutex> guard (pushLock);
    processor.Push (message);
}

// The scope commits the slot when it is destroyed at the end of the method. With the fifo full
// both block sizes are 0 and the request is dropped, so the audio thread does not wait.
void MIDIControlModule::requestPatchCommand (bool step, int value)
{
    const auto scope = commandFifo.write (1);
    if (scope.blockSize1 > 0)
        commandRing[(size_t) scope.startIndex1] = { step, value };
    else if (scope.blockSize2 > 0)
        commandRing[(size_t) scope.startIndex2] = { step, value };
}

void MIDIControlModule::DeliverPatchCommands()
{
    for (;;)
    {
        // The inner block ends the read scope, freeing the slot before the API is called. The
        // command is a copy and stays valid.
        PatchCommand command;
        {
            const auto scope = commandFifo.read (1);
            if (scope.blockSize1 + scope.blockSize2 == 0)
                return;
            command = commandRing[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
        }
        // The sign separates a step from a program number: step 2 becomes "+2", step -1 becomes
        // "-1", program 2 becomes "2".
        const std::string text = (command.step && command.value > 0 ? "+" : "") + std::to_string (command.value);
        api->QueuePatchCommand (api->GetHost(), kLoadPatch, text);
    }
}

OstinelFrame* MIDIControlModule::Process (AudioBus&, OstinelFrame* frame, const uint8_t*)
{
    OstinelFrame* out = processor.Process (frame, IsFromHost());
    TimedValue events[16];
    // Steps add up while a button is held and are sent on release. A press with two repeats and
    // then a release gives 1, 2, 3 and one request for "+3". Both buttons share the sum, so
    // releasing either sends it, and a sum of 0 sends nothing.
    const int steps = processor.patchSteps.Read (events, 16);
    for (int i = 0; i < steps; ++i)
    {
        const int v = events[i].value;
        if (v == 1 || v == -1)
            patchStep += v;
        else if (v == 0)
        {
            if (patchStep != 0)
                requestPatchCommand (true, patchStep);
            patchStep = 0;
        }
        else
            continue;
        if (engine != nullptr)
            engine->SetPatchStep (patchStep);
    }
    const int programs = processor.programChanges.Read (events, 16);
    // Of the program changes read in this block only the last one is requested, which avoids
    // loading patches that would be replaced at once.
    if (programs > 0)
        requestPatchCommand (false, events[programs - 1].value);
    return out;
}

void MIDIControlModule::ObserveFrame (OstinelFrame* processed)
{
    // Applies the rows that the processor learned. Entries are taken from the fifo even when there
    // is no table to write them to.
    LearnedRow learned[10];
    const int n = processor.learnedRows.Read (learned, 10);
    for (int i = 0; i < n; ++i)
        if (modulations != nullptr && learned[i].row >= 0 && learned[i].row < kNumRows)
        {
            modulations[learned[i].row] = learned[i].desc;
            declareRow (learned[i].row);
        }
    // Reset first, so that a frame without voices does not leave an old voice on the meters.
    loudest = OstinelFrame::Voice();
    if (processed == nullptr || processed->numVoices <= 0)
        return;
    int best = 0;
    float bestLevel = -1.0f;
    for (int v = 0; v < std::min (processed->numVoices, (int) OstinelFrame::kMaxVoices); ++v)
    {
        // Levels under 1.0 count as 1.0, and the strict comparison keeps the first of equal
        // voices: levels 0.4 and 0.9 choose voice 0.
        const float level = std::max (1.0f, processed->voices[v].GetNewestLevel());
        if (level > bestLevel)
        {
            bestLevel = level;
            best = v;
        }
    }
    // A copy, so the limits of 127 below change only what the meters show and not the processed
    // frame.
    loudest = processed->voices[best];
    loudest.startLevel = std::min (loudest.startLevel, 127.0f);
    loudest.SetLevel (std::min (loudest.GetNewestLevel(), 127.0f));
}

void MIDIControlModule::Prepare (bool, int rate, int)
{
    sampleRate = rate;
}

bool MIDIControlModule::Stop()
{
    StopFollowingDevices();
    return IsStopped();
}

// Face --------------------------------------------------------------------------------------------

float MIDIControlModule::rowOutput (int row) const
{
    // Returns -1 for a row with nothing to measure, such as one waiting to learn, and drawMeter
    // then skips it. A voice row without a sounding voice returns 0 and keeps its meter.
    const auto& d = modulations[row];
    if (d.kind == ModulationDesc::CONTROLLER)
        return (float) d.Value();
    if (d.kind >= ModulationDesc::STRIKE && d.kind <= ModulationDesc::BRIGHTNESS)
        return loudest.id > 0 ? d.VoiceValueNow (&loudest, (float) sampleRate) : 0.0f;
    return -1.0f;
}

void MIDIControlModule::RenderFace (const std::string&)
{
    OstinelModule::RenderFace ("CONTROLLERS");
    const auto& style = Style();
    faceTexture->Clear();
    faceTexture->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.0f, 0.0f, style.knobColor);
    captionTexture->Clear();
    captionTexture->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.0f, 0.0f, style.knobColor);
    // Two lines at most: on a small face one line of it is too narrow to read.
    captionTexture->DrawText ("PATCH CHANGE", { 0.0f, 0.0f, 1.0f, 1.0f }, style.labelColor, 2, style.font);
}

void MIDIControlModule::RenderParameterTexture (int, Texture* texture, bool)
{
    // Every row gets the same shape; the row's value comes in when DrawWithKeys draws the sprite.
    if (texture != nullptr)
        texture->DrawEllipse ({ 0.1f, 0.1f, 0.8f, 0.8f }, 0.0f, Style().labelColor, true);
}

void MIDIControlModule::DrawWithKeys (const Sprite& sprite, MouseState& mouse, KeyState& keys, RenderComponentInterface* render)
{
    // Several arrow presses in one drawing pass make a single step, the last one deciding the
    // direction.
    int step = 0;
    const bool arrowsChangePatches = Style().arrowKeys == "patchchange";
    for (const auto& key : keys.presses)
    {
        if (arrowsChangePatches && key.keyCode == juce::KeyPress::upKey)
            step = -1;
        else if (arrowsChangePatches && key.keyCode == juce::KeyPress::downKey)
            step = 1;
        else if (key.keyCode >= '1' && key.keyCode <= '9')
            processor.pendingToggle.store (key.keyCode - '0');
    }
    // Queued with the API directly, without commandRing, because this is not the audio thread.
    if (step != 0)
        api->QueuePatchCommand (api->GetHost(), kLoadPatch, step < 0 ? "-1" : "+1");

    if (auto* slot = api->GetPluginSlot (5))
        api->SetColor (slot->appearance.colour);
    const auto& style = Style();
    // The height is tested first to avoid dividing by zero; an empty sprite gets the tall layout.
    const bool wide = sprite.hh > 0.0f && sprite.ww / sprite.hh >= 1.0f;
    auto drawMeter = [&] (int row, const Sprite& area) {
        // A negative value skips the whole meter, so such a row can neither take the focus nor
        // register a widget.
        const float value = rowOutput (row);
        if (value < 0.0f)
            return;
        const Sprite meter = api->MakeSprite (area, { 0.0f, 0.0f, 1.0f, 1.0f }, 1.0f);
        api->DrawSprite (meter, GetParameterTexture (row), 0.0f, value);
        if (mouse.Over (meter))
            api->SetFocusParameter (api->GetHost(), row);
        api->RegisterWidget (0, row, meter);
    };
    if (wide)
    {
        api->DrawSprite (sprite.At (0.0f, 0.0f, 1.0f, 0.42f), faceTexture, 0.0f, 0.0f);
        GetDeviceSelector().DrawSelector (*api, sprite.At (0.0f, 0.01f, 1.95f / 11.0f, 0.41f), deviceTexture, mouse, style, -1);
        // Eleven columns hold wheels 0 to 10, so the wheel of row 9 is not drawn.
        for (int i = 0; i <= 10; ++i)
        {
            auto& wheel = *wheels[(size_t) i];
            wheel.DrawSelector (*api, sprite.At ((float) i / 11.0f, 0.45f, 0.95f / 11.0f, 0.29f), wheelTextures[(size_t) i],
                                mouse, style, wheel.SelectedIndex());
        }
        api->DrawSprite (sprite.At (0.0f, 0.76f, 1.9f / 11.0f, 0.22f), captionTexture, 0.0f, 0.0f);
        // Row r belongs to wheel r + 2, so its meter stands in that column: row 0 in column 2,
        // above wheel 2.
        for (int r = 0; r <= 8; ++r)
            drawMeter (r, sprite.At ((float) (r + 2) / 11.0f, 0.0f, 1.0f / 11.0f, 0.42f));
    }
    else
    {
        OstinelModule::Draw (sprite, mouse, render);
        GetDeviceSelector().DrawSelector (*api, sprite.At (0.0f, 0.11f, 1.0f, 0.11f), deviceTexture, mouse, style, -1);
        const Sprite area = sprite.At (0.0f, 0.22f, 1.0f, 0.77f);
        const Sprite row0 = area.Row (0.0f, 7.0f);
        wheels[0]->DrawSelector (*api, row0.At (0.1f, 0.0f, 0.25f, 1.0f), wheelTextures[0], mouse, style, wheels[0]->SelectedIndex());
        wheels[1]->DrawSelector (*api, row0.At (0.35f, 0.0f, 0.25f, 1.0f), wheelTextures[1], mouse, style, wheels[1]->SelectedIndex());
        api->DrawSprite (row0.At (0.6f, 0.0f, 0.4f, 1.0f).Scale (0.8f), captionTexture, 0.0f, 0.0f);
        for (int r = 1; r <= 6; ++r)
        {
            const Sprite row = area.Row ((float) r, 7.0f);
            auto& wheel = *wheels[(size_t) r + 1];
            wheel.DrawSelector (*api, row.At (0.1f, 0.0f, 0.5f, 1.0f).FitAspect (3.0f), wheelTextures[(size_t) r + 1], mouse,
                                style, wheel.SelectedIndex());
            drawMeter (r - 1, row.At (0.6f, 0.0f, 0.4f, 1.0f));
        }
    }
    openRequestedViews (render);
}

void MIDIControlModule::openRequestedViews (RenderComponentInterface* render)
{
    // Returning before the exchange keeps a request pending for a later pass that has a render
    // interface.
    if (render == nullptr)
        return;
    // Here -1 means no request. One view opens per pass: if a wheel's view opens, a device view
    // request stays set for the next one.
    const int wheel = ccViewRequest.exchange (-1);
    if (wheel >= 0 && wheel < kNumWheels)
        render->OpenView (new CCSelectorView (*this, wheel));
    else if (deviceViewRequested.exchange (false))
        render->OpenView (new DeviceSelectorView (api, GetDeviceSelector(), viewLink));
}
} // namespace strumvex
