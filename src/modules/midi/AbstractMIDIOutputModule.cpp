/*
 * Encodes frames of voices as MIDI, hands the MIDI to ProcessMidi and can turn what comes back
 * into a frame again. The module's ProcessFrame has to run first, because it leaves a frame in the
 * processor and Process encodes that stored frame along with the one encoded before it. The
 * selectors write their settings to atomics or to the channel parameter, and the processor picks
 * them up at its next block; a changed format, channel or bend range clears its frames and sends a
 * set-up burst. Drawing takes its live values from the loudest voice, which ObserveFrame copies.
 */
#include "modules/midi/AbstractMIDIOutputModule.h"

#include "modules/framework/voice/AudioBus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace strumvex
{
namespace
{
// One registered parameter (RPN): number LSB, MSB, then the 7-bit value.
void AddRegisteredParameter (juce::MidiBuffer& out, int channel, int parameter, int value)
{
    // Controller 6 writes to whichever parameter 100 and 101 selected last, so both must go out
    // before it. The events share position 0, where a MidiBuffer keeps the order of insertion.
    out.addEvent (juce::MidiMessage::controllerEvent (channel, 100, parameter & 127), 0);
    out.addEvent (juce::MidiMessage::controllerEvent (channel, 101, (parameter >> 7) & 127), 0);
    out.addEvent (juce::MidiMessage::controllerEvent (channel, 6, std::clamp (value, 0, 127)), 0);
}

// The registered parameter that carries an MPE zone's member-channel count.
constexpr int kZoneLayoutParameter = 6;
} // namespace

// Processor ---------------------------------------------------------------------------------------

AbstractMIDIOutputModule::AbstractProcessor::AbstractProcessor (const ModulationDesc* parameterRow) : row (parameterRow)
{
    for (auto& m : mappings)
        m.store (kNoMapping);
    for (auto* frame : { &inputFrame, &legacyFrame, &previousFrame })
        frame->controllers.reserve (128);
    midi.ensureSize (kMidiBufferBytes);
}

// Keeps a copy for the Process call that follows and returns a pointer to that copy, which the
// next call overwrites. A caller may pass the returned frame back in; the copy is then skipped.
OstinelFrame* AbstractMIDIOutputModule::AbstractProcessor::ProcessFrame (const OstinelFrame& frame)
{
    if (&frame != &inputFrame)
        inputFrame = frame;
    return &inputFrame;
}

// Returns 0 when no single channel applies, else 1 to 16. Adding 0.5 before floor rounds to the
// nearest step: 0.6 gives 9, so channel 10. Without a parameter row the result is channel 1.
int AbstractMIDIOutputModule::AbstractProcessor::CurrentChannel() const
{
    if (mpe.load() || multiChannel.load())
        return 0;
    const double value = row != nullptr ? row[kChannel].Value() : 0.0;
    // A cable or a patch may hand in values outside 0..1: the channel stays a real MIDI channel.
    return std::clamp ((int) std::floor (value * 15.0 + 0.5), 0, 15) + 1;
}

// previousFrame is left alone on purpose of the next encoding: the encoder still receives the
// voices it was last given, next to a frame that has none.
void AbstractMIDIOutputModule::AbstractProcessor::clearFrames()
{
    inputFrame.numVoices = 0;
    legacyMap.Clear();
    legacyFrame.numVoices = 0;
}

// Process calls this before encoding, so the burst stands ahead of other events at position 0.
// Sound and controllers are reset on all 16 channels first, because a reset placed later would
// follow the settings made below.
void AbstractMIDIOutputModule::AbstractProcessor::appendSetUpBurst (bool withMpe, int range)
{
    for (int channel = 1; channel <= 16; ++channel)
        midi.addEvent (juce::MidiMessage::allSoundOff (channel), 0);
    for (int channel = 1; channel <= 16; ++channel)
        midi.addEvent (juce::MidiMessage::allControllersOff (channel), 0);
    // Both zones cleared, as every zone layout begins.
    AddRegisteredParameter (midi, 1, kZoneLayoutParameter, 0);
    AddRegisteredParameter (midi, 16, kZoneLayoutParameter, 0);
    if (withMpe)
    {
        // Lower zone: eight member channels, the per-note range on its first member, 2 on the master.
        AddRegisteredParameter (midi, 1, kZoneLayoutParameter, 8);
        AddRegisteredParameter (midi, 2, 0, range);
        AddRegisteredParameter (midi, 1, 0, 2);
        return;
    }
    // Pitch-bend sensitivity on channel 1, then the null parameter.
    // clang-format off
    const std::pair<int, int> sensitivity[] = { { 101, 0 }, { 100, 0 }, { 6, std::clamp (range, 0, 127) },
                                                { 38, 0 }, { 101, 127 }, { 100, 127 } };
    // clang-format on
    for (const auto& [number, value] : sensitivity)
        midi.addEvent (juce::MidiMessage::controllerEvent (1, number, value), 0);
}

OstinelFrame* AbstractMIDIOutputModule::AbstractProcessor::Process (AudioBus& bus, const OstinelFrame*, int,
                                                                    const TransportInfo* transport)
{
    // The locals hold for the whole block, so the burst and the encoder work with the same format
    // and range even if a selector writes in between.
    const bool useMpe = mpe.load();
    const bool useMultiChannel = multiChannel.load();
    const int range = bendRange.load();
    const int channel = CurrentChannel();

    if (row != nullptr && row[kOn].Value() == 0.0)
        clearFrames();

    // Runs before the burst is tested below, so a change is announced in the block that notices
    // it. That block also starts from an input frame without voices; they return with the next
    // ProcessFrame.
    const auto changed = [this] (auto& last, auto now) {
        if (last == now)
            return;
        clearFrames();
        last = now;
        setUpPending.store (true);
    };
    changed (lastMpe, useMpe);
    changed (lastMultiChannel, useMultiChannel);
    changed (lastChannel, channel);
    changed (lastBendRange, range);

    MappedController mapped[4];
    int numMapped = 0;
    // Only values from -127 to -1 select a controller, stored negated: -74 means controller 74,
    // driven by the parameter of the same slot. The first four such slots are used and later ones
    // are ignored.
    for (int i = 0; i < kNumMapped && numMapped < 4; ++i)
    {
        const int mapping = mappings[(size_t) i].load();
        if (mapping >= -127 && mapping <= -1 && row != nullptr)
            mapped[numMapped++] = { -mapping, &row[kFirstMapped + i] };
    }

    midi.clear();
    // The exchange reads and clears the flag in one step, so a request stored by another thread
    // just afterwards is kept for the next block.
    if (setUpPending.exchange (false))
    {
        appendSetUpBurst (useMpe, range);
        // The burst resets every controller, so nothing may be skipped as already sent.
        cache.Reset();
    }

    const auto d = [this] (int index) -> const ModulationDesc* { return row != nullptr ? &row[index] : nullptr; };
    const float beat = transport != nullptr ? (float) transport->beatClock : 0.0f;
    const bool legacy = ! useMpe && ! useMultiChannel;
    if (legacy)
        ReduceToLegacyFrame (inputFrame, legacyFrame, range, legacyMap);
    const OstinelFrame& encoded = legacy ? legacyFrame : inputFrame;
    EncodeFrameToMidi (encoded, previousFrame, voiceMap, range, 12, pressureMode.load(), midi, useMpe, useMultiChannel,
                       channel, (double) sampleRate.load(), bus.sampleCount, beat, d (kStrike), d (kPressure),
                       d (kBrightness), d (kGlide), d (kRelease), mapped[0].number, mapped[0].descriptor,
                       mapped[1].number, mapped[1].descriptor, mapped[2].number, mapped[2].descriptor,
                       mapped[3].number, mapped[3].descriptor, &cache);
    // Must come after the encoder, which needs the older frame; set earlier, it would be given the
    // same frame twice.
    previousFrame = encoded;
    return legacy ? &legacyFrame : &inputFrame;
}

// Selectors ---------------------------------------------------------------------------------------

std::string AbstractMIDIOutputModule::FormatSelector::GetItemName (int i)
{
    static const char* const names[] = { "MIDI 1.0 LEGACY", "MIDI 1.0 MULTI-CHANNEL", "MIDI MPE" };
    return i >= 0 && i < 3 ? names[i] : "";
}

// Index 0 clears both flags, 1 sets multiChannel alone and 2 sets both, which is why SelectedIndex
// tests mpe first. No burst is requested here, since Process compares the flags with those of its
// last block.
void AbstractMIDIOutputModule::FormatSelector::DoAction (int index)
{
    module.API().Disconnect (0, kChannel, ModulationDesc::ZERO);
    module.GetProcessor()->mpe.exchange (index == 2);
    module.GetProcessor()->multiChannel.exchange (index > 0);
}

int AbstractMIDIOutputModule::FormatSelector::SelectedIndex()
{
    const auto* p = module.GetProcessor();
    return p->mpe.load() ? 2 : (p->multiChannel.load() ? 1 : 0);
}

std::string AbstractMIDIOutputModule::ChannelSelector::GetItemName (int i)
{
    return "CHANNEL " + std::to_string (i + 1);
}

void AbstractMIDIOutputModule::ChannelSelector::DoAction (int index)
{
    module.API().Disconnect (0, kChannel, ModulationDesc::ZERO);
    // Stores the index as a fraction of 15, which CurrentChannel and SelectedIndex undo by
    // rounding: index 9 becomes 0.6 and reads back as 9, shown as channel 10.
    if (module.modulations != nullptr)
        module.modulations[kChannel].SetValue (std::clamp ((float) index / 15.0f, 0.0f, 1.0f));
}

int AbstractMIDIOutputModule::ChannelSelector::SelectedIndex()
{
    const double value = module.modulations != nullptr ? module.modulations[kChannel].Value() : 0.0;
    return (int) std::floor (value * 15.0 + 0.5);
}

std::string AbstractMIDIOutputModule::AftertouchSelector::GetItemName (int i)
{
    static const char* const names[] = { "NO PRESSURE", "CHANNEL PRESSURE", "AFTER TOUCH" };
    return i >= 0 && i < 3 ? names[i] : "-";
}

// The index itself is the mode handed to the encoder, so reordering the item names would change
// what a choice does.
void AbstractMIDIOutputModule::AftertouchSelector::DoAction (int index)
{
    module.GetProcessor()->pressureMode.exchange (index);
}

int AbstractMIDIOutputModule::AftertouchSelector::SelectedIndex()
{
    return module.GetProcessor()->pressureMode.load();
}

std::string AbstractMIDIOutputModule::BendRangeSelector::GetItemName (int i)
{
    if (i < 0 || i >= (int) kRanges.size())
        return "-";
    return i == 0 ? "NO BENDS" : "BEND RANGE " + std::to_string (kRanges[(size_t) i]);
}

void AbstractMIDIOutputModule::BendRangeSelector::DoAction (int index)
{
    // The setting holds the entry of kRanges, not its index. SelectedIndex therefore searches the
    // list, and a range that is not in it shows as item 0.
    if (index >= 0 && index < (int) kRanges.size())
        module.GetProcessor()->bendRange.exchange (kRanges[(size_t) index]);
}

int AbstractMIDIOutputModule::BendRangeSelector::SelectedIndex()
{
    const auto it = std::find (kRanges.begin(), kRanges.end(), module.GetProcessor()->bendRange.load());
    return it == kRanges.end() ? 0 : (int) (it - kRanges.begin());
}

// Widgets -----------------------------------------------------------------------------------------

void AbstractMIDIOutputModule::KnobWidget::Render (const ModulationDesc& d, int, Texture* texture, const Canvas2::Style& style)
{
    if (texture == nullptr)
        return;
    texture->Clear();
    if (d.kind == ModulationDesc::SOURCED)
    {
        texture->DrawKnobFace (false, style, caption.c_str());
        return;
    }
    const double value = d.Value();
    // The clamp bounds the text at "-999%", five characters and the closing zero, so it fits. The
    // dial has its own limit: a value of 1.5 reads "150%" with the knob at full.
    char text[8];
    std::snprintf (text, sizeof (text), "%d%%", (int) std::lround (std::clamp (value, -9.99, 9.99) * 100.0));
    texture->DrawKnob (std::clamp ((float) value, 0.0f, 1.0f), false, style, caption.c_str(), text, 0);
}

// Module ------------------------------------------------------------------------------------------

AbstractMIDIOutputModule::AbstractMIDIOutputModule (ModuleAPI& moduleApi, OstinelEngine* ostinelEngine,
                                                    const juce::PluginDescription& plugin, bool accepts, bool produces)
    : OstinelModule (moduleApi, kindOther),
      engine (ostinelEngine),
      description (plugin),
      acceptsMidi (accepts),
      producesMidi (produces),
      moduleWidth (accepts ? 4 : 2)
{
    received.ensureSize (kMidiBufferBytes);
    returnFrame.controllers.reserve (128);
    for (auto* t : { &formatTexture, &channelTexture, &aftertouchTexture, &bendRangeTexture, &separatorTexture, &hintTexture })
        *t = api->CreateTexture (1);
    // The player learns what the parameters are: the switch, then controls.
    api->SetParameterType (0, kOn, 4);
    api->SetParameterType (0, kChannel, 3);
    for (int p = 1; p <= 19; ++p)
        api->SetParameterType (0, p, 6);
    if (modulations == nullptr)
        return;
    modulations[kOn].SetValue (1.0f);
    modulations[kChannel].SetValue (0.0f);
    modulations[kStrike] = ModulationDesc (ModulationDesc::STRIKE);
    modulations[kPressure] = ModulationDesc (ModulationDesc::PRESSURE);
    modulations[kBrightness] = ModulationDesc (ModulationDesc::BRIGHTNESS);
    // The value is set after the descriptor, because the assignment replaces the whole object and
    // would discard a value set earlier.
    modulations[kBrightness].SetValue (0.0f);
    modulations[kGlide].SetValue (0.5f);
    modulations[kRelease] = ModulationDesc (ModulationDesc::PRESSURE);
    modulations[kRelease].SetValue (0.0f);
}

AbstractMIDIOutputModule::~AbstractMIDIOutputModule() = default;

// Without a parameter row everything reads as 0, so the module counts as switched off in
// ProcessFrame and Process.
float AbstractMIDIOutputModule::ParameterValue (int index) const
{
    return processing != nullptr ? (float) processing[index].Value() : 0.0f;
}

void AbstractMIDIOutputModule::SilenceBus (AudioBus& bus)
{
    if (bus.layout == AudioBus::kStrings && bus.strings != nullptr)
        bus.strings->Clear();
    if (bus.stereo != nullptr)
    {
        std::fill (std::begin (bus.stereo->left), std::end (bus.stereo->left), 0.0f);
        std::fill (std::begin (bus.stereo->right), std::end (bus.stereo->right), 0.0f);
    }
    if (bus.mono != nullptr)
        std::fill (std::begin (bus.mono->samples), std::end (bus.mono->samples), 0.0f);
}

// Touches only the two timing fields. ProcessFrame relies on this to give emptyFrame the current
// timing without adding voices to it.
void AbstractMIDIOutputModule::CopyTiming (const OstinelFrame& from, OstinelFrame& to)
{
    to.durationInMs = from.durationInMs;
    to.playHead = from.playHead;
}

void AbstractMIDIOutputModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (sprite, mouse, render);
    if (processor == nullptr || modulations == nullptr)
        return;

    const float beat = (float) api->GetTransport().beatClock;
    // Evaluates parameters 2 to 16 on the loudest voice, stored from index 0, so parameter p is
    // found at p - 2 when the knobs are drawn below.
    for (int p = 2; p <= 16; ++p)
    {
        const ModulationDesc& d = modulations[p];
        faceValues[(size_t) (p - 2)] = d.kind == ModulationDesc::NONE
                                           ? 0.0f
                                           : d.VoiceValue (&loudest, loudest.age * 128 - 128, (float) sampleRate, beat);
    }

    const int width = (int) GetApperance().width;
    float x = 0.5f, w = 0.25f;
    if (width == 2)
        w = 0.5f;
    else if (width == 3)
        x = 0.66f, w = 0.33f;
    else if (width == 4)
        x = 0.75f, w = 0.25f;
    const Sprite column = sprite.At (x, 0.0f, w, 1.0f);
    const Canvas2::Style& style = Style();
    float y = 0.11f;
    // Each call takes a row: 0.1 high, with the next one starting 0.11 lower. Controls that are
    // not shown make no call, so those after them move up.
    const auto nextControl = [&] {
        const Sprite control = column.At (0.0f, y, 1.0f, 0.1f);
        y += 0.11f;
        return control;
    };

    if (showFormatSelector)
        formatSelector.DrawSelector (*api, nextControl(), formatTexture, mouse, style, -1);
    if (acceptsMidi && ! processor->mpe.load() && ! processor->multiChannel.load())
    {
        // Kept in a variable because it is used twice; a second nextControl() call would take
        // another row.
        const Sprite control = nextControl();
        channelSelector.DrawSelector (*api, control, channelTexture, mouse, style, channelSelector.SelectedIndex());
        api->RegisterWidget (0, kChannel, control);
    }
    if (showOutputSettings)
    {
        aftertouchSelector.DrawSelector (*api, nextControl(), aftertouchTexture, mouse, style, -1);
        bendRangeSelector.DrawSelector (*api, nextControl(), bendRangeTexture, mouse, style, -1);
        // The hint appears only if y is below 0.47. With format, aftertouch and bend range shown,
        // y is 0.44 and the sum is 0.97, so it is drawn; with the channel selector as well, y is
        // 0.55 and the sum 1.08, so it is not.
        if (hintTexture != nullptr && ! hintTexture->IsEmpty() && style.tooltips && 0.09f + (y + 0.22f) + 0.22f < 1.0f)
        {
            api->DrawSprite (sprite, hintTexture, Bounds { 0.75f, y, 0.25f, 0.18f }, 0.0f);
            y += 0.22f;
        }
    }
    belowSettings = y;

    // The places follow the parameter order from kStrike to kRelease and are indexed by the
    // distance from kStrike. The fourth, glide, sits in the right column; the others stack on the
    // left.
    if (showFormatSelector && acceptsMidi)
    {
        // clang-format off
        const Bounds places[] = { { 0.0f, 0.11f, w, 0.22f }, { 0.0f, 0.33f, w, 0.22f }, { 0.0f, 0.55f, w, 0.22f },
                                  { 0.75f, 0.77f, w, 0.22f }, { 0.0f, 0.77f, w, 0.22f } };
        // clang-format on
        for (int p = kStrike; p <= kRelease; ++p)
        {
            const Sprite knob = api->MakeSprite (sprite, places[p - kStrike], 1.0f);
            ModulationDesc& d = modulations[p];
            // A knob turned on a plain strike, pressure or CC 74 value makes it follow the voice again.
            if (api->Knob (knob, p, d, mouse) && d.kind == ModulationDesc::ZERO && p <= kBrightness)
                d = ModulationDesc (p == kStrike ? ModulationDesc::STRIKE
                                                 : (p == kPressure ? ModulationDesc::PRESSURE : ModulationDesc::BRIGHTNESS));
            api->DrawSprite (knob, parameterTextures[(size_t) p], 0.0f, faceValues[(size_t) (p - 2)]);
            api->RegisterWidget (0, p, knob);
        }
    }

    if (width == 4 && separatorTexture != nullptr)
        for (const float left : { 0.2425f, 0.75f })
            api->DrawSprite (sprite.SliceX (left, 0.0075f).SliceY (0.11f, 0.88f), separatorTexture, 0.0f, 1.0f);
}

void AbstractMIDIOutputModule::RenderParameterTexture (int index, Texture* texture, bool focused)
{
    static const char* const captions[] = { "STRIKE", "PRESSURE", "CC 74", "GLIDE", "RELEASE" };
    if (texture == nullptr)
        return;
    // The order of the tests matters for what is left over: 7 and 8 are drawn neither here nor by
    // the base class, and any index not claimed by a branch goes to the base class.
    if (index == kOn || index == 9)
        texture->DrawSwitch ((char) (index == kOn ? 32 : 35), false, focused, Style());
    else if (index >= kStrike && index <= kRelease)
        RenderParameterTextureLabeled (index, texture, focused, captions[index - kStrike], 0);
    else if (index >= kFirstMapped && index < kFirstMapped + kNumMapped)
    {
        if (auto& widget = widgets[(size_t) (index - kFirstMapped)]; widget != nullptr && modulations != nullptr)
            widget->Render (modulations[index], index, texture, Style());
    }
    else if (index != 7 && index != 8)
        OstinelModule::RenderParameterTexture (index, texture, focused);
}

void AbstractMIDIOutputModule::ObserveFrame (OstinelFrame* processed)
{
    if (processed == nullptr || processed->numVoices == 0)
    {
        loudest = OstinelFrame::Voice();
        return;
    }
    // Levels below 1 count as 1, and only a strictly higher level replaces the choice. Voices at
    // 0.2 and 0.9 therefore tie, and the first one stays.
    const auto level = [] (const OstinelFrame::Voice& v) { return std::max (v.GetNewestLevel(), 1.0f); };
    const OstinelFrame::Voice* best = &processed->voices[0];
    for (int i = 1; i < processed->numVoices; ++i)
        if (level (processed->voices[i]) > level (*best))
            best = &processed->voices[i];
    loudest = *best;
}

void AbstractMIDIOutputModule::Prepare (bool, int rate, int)
{
    sampleRate = (double) rate;
    if (processor != nullptr)
        processor->sampleRate.store (rate);
}

OstinelFrame* AbstractMIDIOutputModule::ProcessFrame (OstinelFrame* in)
{
    if (processor == nullptr || in == nullptr)
        return in;
    if (ParameterValue (kOn) > 0.5f)
        return processor->ProcessFrame (*in);
    // When switched off, the processor still gets a frame, one with current timing, so that
    // Process goes on encoding instead of reusing the last stored voices.
    CopyTiming (*in, emptyFrame);
    return processor->ProcessFrame (emptyFrame);
}

OstinelFrame* AbstractMIDIOutputModule::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t*)
{
    if (processor == nullptr)
        return frame;
    const TransportInfo transport = api->GetTransport();
    OstinelFrame* encoded = processor->Process (bus, frame, 0, &transport);
    received.clear();
    ProcessMidi (bus, *encoded, processor->Midi(), received);
    if (! producesMidi || frame == nullptr)
        return frame;
    CopyTiming (*frame, returnFrame);
    // Runs even when the module is switched off; the switch only decides which frame is returned.
    // returnFrame is a member, so its contents last until the next call. Without a frame to take
    // timing from, the code has already returned above.
    MidiToFrame (received, returnFrame, returnChannels, channelStates, (float) processor->bendRange.load());
    return ParameterValue (kOn) > 0.5f ? &returnFrame : frame;
}

QuillmarModule::Apperance AbstractMIDIOutputModule::GetApperance()
{
    Apperance look;
    look.width = (float) moduleWidth;
    return look;
}
} // namespace strumvex
