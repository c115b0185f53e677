/*
 * Runs a hosted plug-in as a module: MIDI and audio go in, and its output is mixed back into the
 * bus. A knob turned by hand travels from Draw() through the parameter queue to ProcessMidi(),
 * while a knob with a modulation source is evaluated there block by block; both end in
 * setPluginParameter() before runPlugin() processes the audio. The slot mappings, which are
 * atomics, tie the two threads together. Program changes take a separate way, posted to the
 * message thread through a shared pointer that the destructor sets to null.
 */
#include "modules/midi/ExternalVSTModule.h"

#include "modules/framework/api/RenderComponentInterface.h"
#include "modules/midi/ParameterSelectorView.h"

#include "modules/framework/hosting/ExternalVSTProcessor.h"
#include "modules/framework/voice/AudioBus.h"

#include <algorithm>
#include <cstring>

namespace strumvex::vst2
{
#include "vst2/pluginterfaces/vst2.x/aeffect.h"
}

namespace strumvex
{
namespace
{
// Matches the signature RegisterExternalModuleMaker() takes. The new module is returned as a raw
// pointer and no reference to it is kept here, so deleting it is up to the caller.
OstinelModule* MakeExternalModule (const ExternalModuleRequest& r)
{
    return new ExternalVSTModule (r.api, r.host, r.engine, r.description, r.plugin, r.inputChannels, r.outputChannels,
                                  r.acceptsMidi, r.producesMidi, r.knobsEditable, r.load);
}

// Lives at namespace scope because LoudestOf() returns a reference to it, which ProcessMidi() uses
// for the rest of the block.
const OstinelFrame::Voice kNoVoice {};

// The voice with the highest newest level (below 1 counts as 1; the first wins ties), or a default
// voice for an empty frame.
const OstinelFrame::Voice& LoudestOf (const OstinelFrame& frame, const OstinelFrame::Voice& none)
{
    if (frame.numVoices <= 0)
        return none;
    // With the floor at 1, quiet voices tie: levels 0.2 and 0.7 both count as 1, so the earlier
    // voice is kept, and only a level above 1 can displace it.
    const auto level = [] (const OstinelFrame::Voice& v) { return std::max (v.GetNewestLevel(), 1.0f); };
    const OstinelFrame::Voice* best = &frame.voices[0];
    for (int i = 1; i < frame.numVoices; ++i)
        if (level (frame.voices[i]) > level (*best))
            best = &frame.voices[i];
    return *best;
}
} // namespace

void RegisterExternalPluginModule()
{
    RegisterExternalModuleMaker (&MakeExternalModule);
}

// Parameter queue ---------------------------------------------------------------------------------

bool ExternalVSTModule::ParameterQueue::Push (int index, float value)
{
    // Once the box holds an entry, later ones follow it there, so the queue never carries a value
    // written after the one in the box.
    if (box.load (std::memory_order_acquire) != kBoxEmpty || fifo.getFreeSpace() == 0)
    {
        // The float is copied bit by bit, so that index and value fit one 64-bit word and the
        // reader can never see the index of one entry with the value of another.
        uint32_t bits = 0;
        std::memcpy (&bits, &value, sizeof bits);
        // Bit 63 marks the box as full, the index lies above bit 31 and the value's bits below.
        // Index 3 with 0.5 gives 0x800000033f000000. The mark keeps index 0 with value 0 distinct
        // from the empty box. Indexes must not be negative, as their sign bit would fall on the
        // mark; Draw() pushes only mappings of 0 or more.
        box.store (kBoxFull | (uint64_t (uint32_t (index)) << 32) | bits, std::memory_order_release);
        return true;
    }
    // The scope publishes the entry when it is destroyed, after the assignment below. AbstractFifo
    // keeps one place free, so a capacity of 100 holds 99 entries. The single place asked for may
    // lie in either of the two blocks, depending on where the ring wraps.
    const auto scope = fifo.write (1);
    entries[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = { index, value };
    return true;
}

bool ExternalVSTModule::ParameterQueue::Pop (Entry& entry)
{
    // The place is given back to the writer when the scope ends, after the entry has been copied
    // out.
    const auto scope = fifo.read (1);
    if (scope.blockSize1 + scope.blockSize2 > 0)
    {
        entry = entries[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
        return true;
    }
    // Reached only when the queue had nothing to read. Taking the entry and emptying the box is
    // one atomic step, so a newer value stored by the writer cannot be wiped out unread.
    const uint64_t held = box.exchange (kBoxEmpty, std::memory_order_acq_rel);
    if (held == kBoxEmpty)
        return false;
    const auto bits = uint32_t (held & 0xffffffffu);
    // The mask strips the full mark from the top bit and leaves the 31 bits of the index.
    entry.index = int (int32_t (uint32_t ((held >> 32) & 0x7fffffffu)));
    std::memcpy (&entry.value, &bits, sizeof bits);
    return true;
}

// Program wheel -----------------------------------------------------------------------------------

void ExternalVSTModule::ProgramSelector::ReadPrograms()
{
    // Without a plug-in, or with one that reports no programs, the list keeps its single initial
    // item.
    auto* plugin = module.plugin;
    if (plugin == nullptr)
        return;
    const int n = plugin->getNumPrograms();
    if (n >= 1)
    {
        // The item array has kMaxPrograms places: of 200 programs the first 128 are listed.
        numItems = std::min (n, kMaxPrograms);
        for (int k = 0; k < numItems; ++k)
            items[(size_t) k] = plugin->getProgramName (k).toStdString();
    }
    // A plug-in may report a negative current program; the wheel then starts at 0.
    currentProgram = std::max (plugin->getCurrentProgram(), 0);
    initialised = false;
}

std::string ExternalVSTModule::ProgramSelector::GetItemName (int i)
{
    return i >= 0 && i < numItems ? items[(size_t) i] : std::string();
}

// The wheel shows the new index at once, while the plug-in follows when the message thread gets to
// it. The posted call holds its own share of postedTarget and not the module, so it can outlive
// the module: it then finds null and does nothing.
void ExternalVSTModule::ProgramSelector::DoAction (int index)
{
    currentProgram = index;
    if (module.plugin == nullptr)
        return;
    // Plug-ins change programs on the message thread; the wheel turns on the render thread.
    juce::MessageManager::callAsync ([target = module.postedTarget, index] {
        if (auto* plugin = target->load())
            plugin->setCurrentProgram (index);
    });
}

// Module ------------------------------------------------------------------------------------------

ExternalVSTModule::ExternalVSTModule (ModuleAPI& moduleApi, PluginHostID hostId, OstinelEngine* ostinelEngine,
                                      const juce::PluginDescription& pluginDescription, juce::AudioProcessor* hosted,
                                      int inputs, int outputs, bool takesMidi, bool givesMidi, bool editable,
                                      const LoadData* load)
    : AbstractMIDIOutputModule (moduleApi, ostinelEngine, pluginDescription, takesMidi, givesMidi),
      host (hostId),
      plugin (hosted),
      knobsEditable (editable),
      inputChannels (inputs),
      outputChannels (outputs),
      scratch (new float[(size_t) kScratchChannels * kMaxBlockSamples]()),
      spareMono (std::make_unique<MonoBlock>()),
      spareStereo (std::make_unique<StereoBlock>()),
      postedTarget (std::make_shared<std::atomic<juce::AudioProcessor*>> (hosted))
{
    // Only the "VST" format fills vst2Effect. For other formats it stays null, and
    // setPluginParameter() then goes through JUCE's parameter objects.
    if (hosted != nullptr && pluginDescription.pluginFormatName == "VST")
        if (auto* instance = dynamic_cast<juce::AudioPluginInstance*> (hosted))
        {
            // A VST 2 plug-in hands its effect record to the visitor of its extensions.
            struct EffectRecord : juce::ExtensionsVisitor
            {
                void visitVSTClient (const VSTClient& client) override { effect = client.getAEffectPtr(); }
                // Stays null if the instance never calls visitVSTClient().
                void* effect = nullptr;
            } record;
            instance->getExtensions (record);
            vst2Effect = record.effect;
        }
    showFormatSelector = takesMidi;
    showOutputSettings = takesMidi;
    programTexture = api->CreateTexture (1);
    // The slot mappings live in this processor, and setKnob() and GetMapping() use it without a
    // null check.
    SetProcessor (std::make_unique<AbstractProcessor> (processing));
    // The first two channels are the block's own left and right; the rest are scratch.
    scratchPointers[0] = localLeft.data();
    // Both pointers lead into members of this object, so the plug-in writes straight into
    // localLeft and localRight, from where runPlugin() mixes them back.
    scratchPointers[1] = localRight.data();
    for (int c = 2; c < kScratchChannels; ++c)
        scratchPointers[(size_t) c] = scratch.get() + (size_t) c * kMaxBlockSamples;
    for (size_t i = 0; i < slotButtonTextures.size(); ++i)
    {
        slotButtonTextures[i] = api->CreateTexture (1);
        // The caption is only a mark for "not drawn yet": UpdateSlotButtons() draws the buttons
        // whose caption is not empty and then clears it.
        slotButtonCaptions[i] = "?";
    }
    if (load != nullptr && load->settings != nullptr)
        Load (*load);
    // Comes after Load(), so that the names and the current program are read from the plug-in as
    // Load() left it. During Load() the selector is still null, so GetProgramSelector() must not
    // be used there.
    programSelector = std::make_unique<ProgramSelector> (*this);
    programSelector->ReadPrograms();
}

ExternalVSTModule::~ExternalVSTModule()
{
    viewLink->Close(); // an open learning view lets go of the plug-in's parameters first
    // Program changes still waiting on the message thread read this pointer when they run, so from
    // here on they do nothing.
    postedTarget->store (nullptr);
    programSelector.reset();
}

// Zero and up is a plug-in parameter index, and -1 to -127 is a MIDI controller with its number
// negated. A slot out of range answers kNoMapping, the same as a cleared one.
int ExternalVSTModule::GetMapping (int slot) const
{
    return slot >= 0 && slot < kNumKnobSlots ? GetProcessor()->mappings[(size_t) slot].load() : kNoMapping;
}

const AbstractMIDIOutputModule::KnobWidget* ExternalVSTModule::GetKnob (int slot) const
{
    if (slot < 0 || slot >= kNumKnobSlots)
        return nullptr;
    // Null also for an empty slot or one that holds another kind of widget.
    return dynamic_cast<const KnobWidget*> (widgets[(size_t) slot].get());
}

// Knob slots --------------------------------------------------------------------------------------

void ExternalVSTModule::setKnob (int slot, std::unique_ptr<KnobWidget> knob, int mapping, float value)
{
    // The slot is not checked here; AssignParameter() and AssignController() do that before they
    // call. Slot 0 belongs to parameter kFirstMapped, slot 1 to the one after it, and so on.
    const int parameter = kFirstMapped + slot;
    widgets[(size_t) slot] = std::move (knob);
    // Atomic because ProcessMidi() may load the mapping on the audio thread at the same moment.
    GetProcessor()->mappings[(size_t) slot].exchange (mapping);
    if (modulations != nullptr)
        modulations[parameter].SetValue (std::clamp (value, 0.0f, 1.0f));
    if (Texture* texture = parameterTextures[(size_t) parameter])
    {
        // The old caption has to be cleared first, or the new one would be drawn over it.
        texture->Clear();
        RenderParameterTexture (parameter, texture, false);
    }
}

void ExternalVSTModule::AssignParameter (int slot, int parameterIndex, const juce::String& caption, float value)
{
    if (parameterIndex < 0 || slot < 0 || slot >= kNumKnobSlots)
        return;
    // The caption goes into patch text in quotes: a plug-in's quote or line break would end the line.
    const juce::String shown = caption.toUpperCase().removeCharacters ("\"\r\n").substring (0, 10);
    setKnob (slot, std::make_unique<KnobWidget> (shown.toStdString()), parameterIndex, value);
    // The slot has its parameter, so no slot is waiting to learn any more.
    learnSlot = -1;
}

void ExternalVSTModule::AssignController (int slot, int controller)
{
    // Controller 0 is refused because its negated number would still be 0, which means the
    // plug-in's first parameter.
    if (controller < 1 || controller > 127 || slot < 0 || slot >= kNumKnobSlots)
        return;
    // Controller 74 is stored as -74 under the caption "CC 74". The negative number keeps it out
    // of the plug-in parameter paths in ProcessMidi() and Draw(). The knob starts at its middle.
    setKnob (slot, std::make_unique<KnobWidget> ("CC " + std::to_string (controller)), -controller, 0.5f);
}

// Undoes setKnob(): source, widget, mapping, value and picture all go, after which Draw() shows
// the slot's button again if knobs are editable. The slot must be in range. The widget is
// destroyed here, so a caller must not use a pointer to it afterwards.
void ExternalVSTModule::clearSlot (int slot)
{
    const int parameter = kFirstMapped + slot;
    api->Disconnect (host, parameter, ModulationDesc::ZERO);
    widgets[(size_t) slot].reset();
    GetProcessor()->mappings[(size_t) slot].exchange (kNoMapping);
    if (modulations != nullptr)
        modulations[parameter].SetValue (0.0f);
    if (Texture* texture = parameterTextures[(size_t) parameter])
        texture->Clear();
}

// Processing --------------------------------------------------------------------------------------

void ExternalVSTModule::ProcessMidi (AudioBus& bus, const OstinelFrame& encoded, const juce::MidiBuffer& toSend,
                                     juce::MidiBuffer& received)
{
    // Cleared before the check for a plug-in, so a module without one hands back no events of an
    // earlier block.
    received.clear();
    if (plugin == nullptr)
        return;
    // The plug-in reads and writes its MIDI in one buffer, and toSend is const, so it gets a copy.
    // The length -1 takes the events up to the end.
    received.addEvents (toSend, 0, -1, 0);

    if (encoded.playHead != nullptr)
    {
        plugin->setPlayHead (encoded.playHead);
        // The module's own transport gives the beat unless the play head reports that it is
        // playing and knows its musical position. Without a play head, displayBeat keeps its last
        // value.
        double beat = api->GetTransport().beatClock;
        if (const auto position = encoded.playHead->getPosition())
            if (position->getIsPlaying())
                if (const auto ppq = position->getPpqPosition())
                    beat = *ppq;
        displayBeat = (float) beat;
    }

    const OstinelFrame::Voice& loudestVoice = LoudestOf (encoded, kNoVoice);
    // The number of samples in the blocks before the current one: a voice of age 3 with blocks of
    // 256 samples gives 512, and one of age 1 gives 0.
    const int agePosition = (loudestVoice.age - 1) * bus.sampleCount;

    const auto& parameters = plugin->getParameters();
    ParameterQueue::Entry entry;
    // The queue is emptied completely before the modulated knobs are handled, so if both address
    // the same parameter, the modulation is written last and holds for this block. Entries are
    // checked against the parameter list, as an index may come from a mapping the plug-in does not
    // have.
    while (parameterQueue.Pop (entry))
        if (entry.index >= 0 && entry.index < parameters.size() && parameters[entry.index] != nullptr)
            setPluginParameter (*parameters[entry.index], entry.index, entry.value);
    if (processing != nullptr)
        for (int i = 0; i < kNumKnobSlots; ++i)
        {
            // Loaded once into a local, so that the range check and the access below use the same
            // number even if the face changes the slot in between.
            const int mapping = GetProcessor()->mappings[(size_t) i].load();
            // Only knobs driven by a source are sent here every block. A knob set by hand arrives
            // through the queue when it is turned, so it does not keep overwriting changes made in
            // the plug-in's own editor.
            const ModulationDesc& d = processing[kFirstMapped + i];
            if (mapping < 0 || mapping >= parameters.size() || parameters[mapping] == nullptr || d.kind != ModulationDesc::SOURCED)
                continue;
            setPluginParameter (*parameters[mapping], mapping,
                                d.VoiceValue (&loudestVoice, agePosition, (float) sampleRate, displayBeat));
        }

    // Last, so that the parameter values set above already apply to this block.
    runPlugin (bus, received);
}

void ExternalVSTModule::setPluginParameter (juce::AudioProcessorParameter& parameter, int index, float value)
{
    auto* effect = static_cast<vst2::AEffect*> (vst2Effect);
    // An index beyond the record's own parameter count must not reach its functions, so such a
    // parameter goes through JUCE like one without a record. Negative indexes are ruled out by
    // both callers.
    if (effect == nullptr || effect->setParameter == nullptr || effect->getParameter == nullptr || index >= effect->numParams)
    {
        // A VST3 plug-in's parameter asks under the framework's message-manager lock whether this is
        // the message thread: only a change is handed on.
        if (parameter.getValue() != value)
            parameter.setValue (value);
        return;
    }
    // What JUCE's parameter does, without its lock: the audio thread is the one that processes.
    if (effect->getParameter (effect, index) != value)
        effect->setParameter (effect, index, value);
}

void ExternalVSTModule::runPlugin (AudioBus& bus, juce::MidiBuffer& midi)
{
    const float mix = processing != nullptr ? std::clamp ((float) processing[kOn].Value(), 0.0f, 1.0f) : 1.0f;
    // The local and scratch channels hold kMaxBlockSamples each, so no more than that may be
    // copied or processed.
    const int n = std::clamp ((int) bus.sampleCount, 0, kMaxBlockSamples);
    // The plug-in works in place, so one buffer has to hold its inputs as well as its outputs: 2
    // in and 6 out need 6 channels.
    const int channels = std::max (inputChannels, outputChannels);
    // The bus still holds the dry signal, because the plug-in works on a copy. With mix 0.25, a
    // dry 0.8 and a wet 0.4 give 0.6 + 0.1 = 0.7. Mix 0 leaves the dry signal as it was.
    const auto mixBack = [mix, n] (float* target, const float* wet) {
        for (int i = 0; i < n; ++i)
            target[i] = target[i] * (1.0f - mix) + wet[i] * mix;
    };

    if (channels == 1)
    {
        if (bus.mono == nullptr && spareMono != nullptr)
        {
            // The length is set before the block is moved, since spareMono is null afterwards.
            // Ownership goes to the bus, so the spare can be given only once.
            spareMono->count = n;
            bus.mono = std::move (spareMono);
        }
        MonoBlock& mono = bus.MakeMono();
        std::copy_n (mono.samples, n, localLeft.data());
        // The buffer refers to the memory behind scratchPointers, so the plug-in's output lands in
        // localLeft.
        juce::AudioBuffer<float> buffer (scratchPointers.data(), 1, n);
        plugin->processBlock (buffer, midi);
        mixBack (mono.samples, localLeft.data());
        return;
    }
    // Two to 127 channels are handled here; any other count falls through to silence.
    if (channels >= 2 && channels < kScratchChannels)
    {
        if (bus.stereo == nullptr && spareStereo != nullptr)
        {
            spareStereo->count = n;
            bus.stereo = std::move (spareStereo);
        }
        StereoBlock& stereo = bus.MakeStereo();
        std::copy_n (stereo.left, n, localLeft.data());
        std::copy_n (stereo.right, n, localRight.data());
        // What the plug-in left in its extra channels last block must not come back in as input.
        for (int c = 2; c < channels; ++c)
            std::fill_n (scratchPointers[(size_t) c], kMaxBlockSamples, 0.0f);
        juce::AudioBuffer<float> buffer (scratchPointers.data(), channels, n);
        plugin->processBlock (buffer, midi);
        // Only the first two channels reach the bus. What the plug-in writes to further ones is
        // dropped.
        mixBack (stereo.left, localLeft.data());
        mixBack (stereo.right, localRight.data());
        return;
    }
    // No audio channel, or more than we can hand over: the plug-in is not run and the slot is silent.
    SilenceBus (bus);
}

// Face --------------------------------------------------------------------------------------------

void ExternalVSTModule::RenderFace (const std::string& title)
{
    AbstractMIDIOutputModule::RenderFace (title);
    if (plugin == nullptr || ! acceptsMidi || hintTexture == nullptr)
        return;
    // Cleared before the width is checked, so the hint disappears when the module is no longer 4
    // wide.
    hintTexture->Clear();
    if (moduleWidth != 4)
        return;
    const Canvas2::Style& style = Style();
    const Bounds all { 0.0f, 0.0f, 1.0f, 1.0f };
    hintTexture->DrawRectangle (all, 0.0f, 0.0f, style.backgroundColor - (style.flat ? 0.025f : 0.05f));
    hintTexture->DrawText ("Important! Set the above to match whatever is set inside the synth", all, style.labelColor, 5, 1);
}

void ExternalVSTModule::RenderParameterTexture (int index, Texture* texture, bool focused)
{
    AbstractMIDIOutputModule::RenderParameterTexture (index, texture, focused);
}

void ExternalVSTModule::UpdateSlotButtons()
{
    for (size_t i = 0; i < slotButtonTextures.size(); ++i)
    {
        // An empty caption means the button is already drawn, so calling this for every frame
        // costs next to nothing.
        if (slotButtonCaptions[i].empty() || slotButtonTextures[i] == nullptr)
            continue;
        slotButtonTextures[i]->Clear();
        slotButtonTextures[i]->DrawButton ("", false, Style(), 5, 0);
        slotButtonCaptions[i].clear();
    }
}

void ExternalVSTModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    AbstractMIDIOutputModule::Draw (sprite, mouse, render);
    // Without modulation values there are no knobs or switches to draw, so only the base's face is
    // shown.
    if (modulations == nullptr)
        return;

    // DropProgramWheel() sets the texture to null, which leaves out the wheel and its click.
    if (programSelector != nullptr && programTexture != nullptr)
    {
        // With MIDI input the wheel takes the middle of the face, from 0.27 to 0.73; otherwise it
        // spans nearly the full width, from 0.04 to 0.96.
        const Bounds bounds = acceptsMidi ? Bounds { 0.27f, 0.11f, 0.46f, 0.21f } : Bounds { 0.04f, 0.11f, 0.92f, 0.21f };
        const Sprite wheel = api->MakeSprite (sprite, bounds, 0.0f);
        // Any click on the wheel also shows the plug-in's window.
        if (mouse.Over (wheel) && ! mouse.mute && mouse.clicks > 0)
            api->QueuePatchCommand (host, 0, "");
        programSelector->DrawSelector (*api, wheel, programTexture, mouse, Style(), -1);
    }

    UpdateSlotButtons();
    Sprite area = sprite;
    if (acceptsMidi)
        area = moduleWidth == 3 ? sprite.SliceX (0.33f, 0.67f) : sprite.SliceX (0.25f, 0.5f);
    const Sprite grid = Sprite::Sub (area.ScaleX (0.9f), 0.0f, 0.33f, 1.0f, 0.44f);
    // The hold time is counted in frames: 60 at 60 frames per second. The floor of 2 keeps a
    // simple press from clearing a knob when the frame rate is reported as 0 or 1.
    const int heldFrames = std::max (2, (int) api->GetWindowFPS());
    for (int i = 0; i < numKnobSlots; ++i)
    {
        const int parameter = kFirstMapped + i;
        // Two rows of two: slot 0 is row 0, column 0, and slot 3 is row 1, column 1.
        const Sprite cell = grid.Row ((float) (i / 2), 2.0f).Column (i % 2, 2);
        if (auto* knob = dynamic_cast<KnobWidget*> (widgets[(size_t) i].get()))
        {
            const Sprite k = cell.FitAspect (knob->aspect);
            if (mouse.timeHeld >= heldFrames && mouse.Over (k))
            {
                // This destroys the widget that knob points to, so the rest of the pass must be
                // skipped.
                clearSlot (i);
                continue;
            }
            ModulationDesc& d = modulations[parameter];
            if (api->Knob (k, parameter, d, mouse))
            {
                const int mapping = GetProcessor()->mappings[(size_t) i].load();
                // Controller mappings are negative and have no plug-in parameter to set, so they
                // are not queued.
                if (mapping >= 0)
                    parameterQueue.Push (mapping, (float) d.Value());
            }
            // faceValues starts at parameter 2, so parameter 10 reads entry 8.
            api->DrawSprite (k, parameterTextures[(size_t) parameter], 0.0f, faceValues[(size_t) (parameter - 2)]);
            api->RegisterWidget (0, parameter, k);
        }
        else if (knobsEditable)
        {
            const Sprite button = cell.FitAspect (1.0f).Scale (0.95f);
            api->DrawSprite (button, slotButtonTextures[(size_t) i], 0.0f, mouse.Over (button) ? 1.0f : 0.0f);
            // The slot that asked is the one the view fills, also from the plug-in's own editor.
            if (mouse.Over (button) && mouse.Click())
            {
                learnSlot = i;
                if (render != nullptr)
                {
                    // Static, so a view that keeps the reference can outlive this call. Both
                    // choices are of the same type, so the conditional yields a reference and
                    // copies no parameter group.
                    static const juce::AudioProcessorParameterGroup noParameters;
                    render->OpenView (new ParameterSelectorView (*this, i, plugin != nullptr ? plugin->getParameterTree() : noParameters,
                                                                 *render, viewLink));
                }
            }
        }
    }

    // displayBeat is the beat of the last block that had a play head, and -1 before the first one.
    DrawSyncSwitch (sprite, mouse, kSyncSwitch, displayBeat);
    DrawMainSwitch (sprite, mouse, true);
}
} // namespace strumvex
