// The MIDI output base: the set-up burst of each convention, the legacy channel, mapped controllers,
// a change of convention while notes sound, switching the module off, and the selectors.
#include "modules/midi/AbstractMIDIOutputModule.h"
#include "modules/midi/MidiTestFrames.h"

#include "modules/common/ModuleHostFakes.h"
#include "modules/framework/api/SecretModuleAPI.h"
#include "modules/framework/voice/AudioBus.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
using test::FrameSequence;
using test::Hex;
using test::MpeBurst;
using test::ResetAllChannels;
using test::TestVoice;
using Processor = AbstractMIDIOutputModule::AbstractProcessor;

// Also shows up in the parameter types: the fake host's untouched entries read id * 100 + index,
// so 920 for index 20.
constexpr PluginHostID kAbstractOutputHost = 9;

// A parameter row with plain values: on, channel 1, strike 0.5 (velocity 64), no pressure, no CC 74,
// glide centred, release 0.
struct Row
{
    Row()
    {
        row[AbstractMIDIOutputModule::kOn].SetValue (1.0f);
        row[AbstractMIDIOutputModule::kStrike].SetValue (0.5f);
        row[AbstractMIDIOutputModule::kPressure] = ModulationDesc (ModulationDesc::NONE);
        row[AbstractMIDIOutputModule::kGlide].SetValue (0.5f);
    }
    // The processor is given a bare pointer into this array, so the row must outlive it.
    std::array<ModulationDesc, 100> row;
};

// The expected burst for legacy mode: reset the channels, clear the MPE zones, then set the bend
// range on channel 1. Controllers 101 and 100 (hex 65 and 64) select parameter 0, the bend range,
// controller 6 sets it to hex 30 = 48 semitones, and the closing 7F pair deselects it so later
// data entry changes nothing.
std::string LegacyBurst()
{
    auto b = ResetAllChannels();
    // A negative sample count makes JUCE copy the events through to the end of the buffer.
    b.addEvents (juce::MPEMessages::clearAllZones(), 0, -1, 0);
    return Hex (b) + " | B0 65 00 | B0 64 00 | B0 06 30 | B0 26 00 | B0 65 7F | B0 64 7F";
}

struct ProcessorFixture
{
    ProcessorFixture() { bus.sampleCount = 128; }
    // Runs one audio block: the frame of voices goes in first, then Process turns the change since
    // the last block into MIDI. The result holds just that block's messages, so an unchanged voice
    // gives an empty string.
    std::string Block (const std::vector<TestVoice>& voices)
    {
        processor.ProcessFrame (sequence.Next (voices));
        processor.Process (bus, nullptr, 0, &transport);
        return Hex (processor.Midi());
    }
    Row parameters;
    // Declared after parameters because members are initialised in that order and the processor
    // takes the row's address.
    Processor processor { parameters.row.data() };
    AudioBus bus;
    TransportInfo transport;
    FrameSequence sequence;
};

TEST (MidiOutputProcessor, FirstBlockResetsEveryChannelThenSetsTheMpeZoneThenPlays)
{
    ProcessorFixture f;
    // The note goes to channel 2, as channel 1 is the master of the MPE zone. The bend, here
    // centred, comes before the note-on so the note starts at its right pitch. 3C is key 60 and 40
    // is velocity 64.
    EXPECT_EQ (f.Block ({ { 1, 60, 60.0f, 0 } }), MpeBurst (48) + " | E1 00 40 | 91 3C 40");
    EXPECT_EQ (f.Block ({ { 1, 60, 60.0f, 0 } }), "");
}

TEST (MidiOutputProcessor, SwitchingMpeToLegacyWhileTwoNotesSoundSendsTheBurstAndEndsThem)
{
    ProcessorFixture f;
    const std::vector<TestVoice> two { { 1, 60, 60.0f, 0 }, { 2, 64, 64.0f, 1 } };
    f.Block (two);
    // With both flags off the output is legacy MIDI. The change takes effect in the next block,
    // not at the exchange.
    f.processor.mpe.exchange (false);
    f.processor.multiChannel.exchange (false);
    // The note-offs still go to channels 2 and 3, where the notes were started, not to the legacy
    // channel.
    EXPECT_EQ (f.Block (two), LegacyBurst() + " | 81 3C 00 | 82 40 00");
    // The two tracked voices stay silent until they end; a new voice plays on the legacy channel.
    EXPECT_EQ (f.Block (two), "");
    // The voices ending here send nothing, since their note-offs went out with the burst.
    EXPECT_EQ (f.Block ({}), "");
    EXPECT_EQ (f.Block ({ { 3, 62, 62.0f, 0 } }), "E0 00 40 | 90 3E 40");
}

// The burst resets every controller on the receiver, so the send cache must forget what it sent.
TEST (MidiOutputProcessor, ControllersAreSentAgainAfterABurst)
{
    ProcessorFixture f;
    f.parameters.row[10].SetValue (0.5f);
    // A negative mapping names a controller, so -7 is controller 7. Mapping slot i takes its value
    // from parameter 10 + i, and 0.5 becomes 64, hex 40.
    f.processor.mappings[0].store (-7);
    const std::vector<TestVoice> one { { 1, 60, 60.0f, 0 } };
    EXPECT_EQ (f.Block (one), MpeBurst (48) + " | B1 07 40 | E1 00 40 | 91 3C 40");
    f.processor.bendRange.exchange (24);
    // A new bend range triggers the burst and ends the sounding note as a change of convention
    // does. The pressure is set to zero before the note-off.
    EXPECT_EQ (f.Block (one), MpeBurst (24) + " | D1 00 | 81 3C 00");
    // The controller's value is still 64, but it goes out again.
    EXPECT_EQ (f.Block ({ { 2, 60, 60.0f, 0 } }), "B1 07 40 | E1 00 40 | 91 3C 40");
}

TEST (MidiOutputProcessor, LegacyChannelComesFromParameterOne)
{
    struct Case
    {
        float value;
        int channel;
    };
    // The value spreads over 15 steps: 0.2 * 15 = 3, which is channel 4. The last case shows that
    // a negative value is held at channel 1.
    for (const auto& c : { Case { 0.0f, 1 }, Case { 0.2f, 4 }, Case { 1.0f, 16 }, Case { -1.0f, 1 } })
    {
        ProcessorFixture f;
        f.parameters.row[AbstractMIDIOutputModule::kChannel].SetValue (c.value);
        f.processor.mpe.exchange (false);
        f.processor.multiChannel.exchange (false);
        EXPECT_EQ (f.processor.CurrentChannel(), c.channel) << c.value;
        juce::MidiBuffer note;
        // 8192 is the centre of the pitch wheel and appears as the bytes 00 40.
        note.addEvent (juce::MidiMessage::pitchWheel (c.channel, 8192), 0);
        note.addEvent (juce::MidiMessage::noteOn (c.channel, 60, (juce::uint8) 64), 0);
        // An empty first block draws off the burst, which does not depend on the chosen channel,
        // and leaves the second block with the note alone.
        EXPECT_EQ (f.Block ({}), LegacyBurst()) << c.value;
        EXPECT_EQ (f.Block ({ { 1, 60, 60.0f, 0 } }), Hex (note)) << c.value;
    }
}

TEST (MidiOutputProcessor, FirstFourControllerMappingsAreSentInOrder)
{
    ProcessorFixture f;
    // Slots holding -1000 and 3 name no controller and are skipped, but they still use up their
    // parameter: slot 3 reads parameter 13 and slot 5 reads 15. Values scale by 127 and round, so
    // 0.1 gives 12.7, then 13, hex 0D.
    const int mappings[] = { -74, -1000, 3, -1, -7, -11 };
    const float values[] = { 0.1f, 0.9f, 0.9f, 0.2f, 0.3f, 0.4f };
    for (int i = 0; i < 6; ++i)
    {
        f.processor.mappings[(size_t) i].store (mappings[i]);
        f.parameters.row[(size_t) (10 + i)].SetValue (values[i]);
    }
    // (74, p10), (1, p13), (7, p14), (11, p15)
    EXPECT_EQ (f.Block ({ { 1, 60, 60.0f, 0 } }),
               MpeBurst (48) + " | B1 4A 0D | B1 01 19 | B1 07 26 | B1 0B 33 | E1 00 40 | 91 3C 40");
}

// A module that keeps what it was asked to send.
class SendingModule : public AbstractMIDIOutputModule
{
public:
    SendingModule (ModuleAPI& api, bool producesMidi)
        : AbstractMIDIOutputModule (api, nullptr, juce::PluginDescription(), true, producesMidi)
    {
        SetProcessor (std::make_unique<AbstractProcessor> (processing));
    }
    void ProcessMidi (AudioBus&, const OstinelFrame& encoded, const juce::MidiBuffer& toSend, juce::MidiBuffer&) override
    {
        sent = Hex (toSend);
        encodedVoices = encoded.numVoices;
    }
    // The row the interface writes to. The processor reads the separate processing row, so a
    // change here has no effect until it is published.
    ModulationDesc* RenderRow() { return modulations; }
    std::string sent;
    // Starts at -1 so that a frame with 0 voices differs from no call at all.
    int encodedVoices = -1;
};

struct ModuleFixture
{
    // Publishes once so that the first block runs on the module's initial settings.
    ModuleFixture() : moduleApi (&host.api, kAbstractOutputHost), module (moduleApi, false)
    {
        bus.sampleCount = 128;
        Publish();
    }
    // The engine's copy of the render row into the processing row.
    void Publish()
    {
        host.services.player.PublishRow (kAbstractOutputHost);
    }
    OstinelFrame* Block (const std::vector<TestVoice>& voices)
    {
        // Kept in a member because the module receives its address, and a test compares the
        // returned pointer with it.
        input = sequence.Next (voices);
        module.ProcessFrame (&input);
        return module.Process (bus, &input, nullptr);
    }
    test::TestHost host;
    SecretModuleAPI moduleApi;
    SendingModule module;
    AudioBus bus;
    FrameSequence sequence;
    OstinelFrame input;
};

TEST (AbstractMIDIOutputModule, SwitchedOffEndsEveryVoiceAndStartsNone)
{
    ModuleFixture f;
    const std::vector<TestVoice> two { { 1, 60, 60.0f, 0 }, { 2, 64, 64.0f, 1 } };
    // The module passes on the very frame it was given, not a copy.
    EXPECT_EQ (f.Block (two), &f.input);
    EXPECT_NE (f.module.sent.find ("91 3C"), std::string::npos);
    // 0.4 already counts as off, so the switch is not a test for exactly zero.
    f.module.RenderRow()[AbstractMIDIOutputModule::kOn].SetValue (0.4f);
    f.Publish();
    f.Block (two);
    EXPECT_EQ (f.module.sent, "D1 00 | 81 3C 00 | D2 00 | 82 40 00");
    EXPECT_EQ (f.module.encodedVoices, 0);
    f.Block ({ { 3, 67, 67.0f, 2 } });
    EXPECT_EQ (f.module.sent, "");
}

TEST (AbstractMIDIOutputModule, ObservesTheLoudestVoice)
{
    ModuleFixture f;
    OstinelFrame frame;
    frame.voices[frame.numVoices++] = OstinelFrame::Voice (1, 60, 60.0f, 0.5f, 0.5f, false, 0);
    frame.voices[frame.numVoices++] = OstinelFrame::Voice (2, 62, 62.0f, 0.9f, 0.5f, false, 1);
    // The one level above 1. The other two, 0.5 and 0.9, both count as 1 and lose.
    frame.voices[frame.numVoices++] = OstinelFrame::Voice (3, 64, 64.0f, 30.0f, 0.5f, false, 2);
    f.module.ObserveFrame (&frame);
    EXPECT_EQ (f.module.LoudestVoice().id, 3);
    frame.voices[2].SetLevel (0.2f); // all below 1 count as 1: the first wins
    f.module.ObserveFrame (&frame);
    EXPECT_EQ (f.module.LoudestVoice().id, 1);
    // The old voices remain in the array, so this checks that the count is respected and that an
    // empty frame clears the previous winner.
    frame.numVoices = 0;
    f.module.ObserveFrame (&frame);
    EXPECT_EQ (f.module.LoudestVoice().id, 0);
}

TEST (AbstractMIDIOutputModule, FaceRegistersTheKnobsAndTheLegacyChannel)
{
    ModuleFixture f;
    const auto drawnParameters = [&] {
        // Records pile up from one drawing to the next, so they are cleared to leave those of this
        // drawing.
        f.moduleApi.GetWidgetRecords().clear();
        MouseState mouse;
        f.module.Draw (Sprite (800, 400), mouse, nullptr);
        std::vector<int> parameters;
        for (const auto& record : f.moduleApi.GetWidgetRecords())
            parameters.push_back (record.parameter);
        return parameters;
    };
    EXPECT_EQ (drawnParameters(), (std::vector<int> { 2, 3, 4, 5, 6 }));
    // Item 0 is legacy mode, the one shown here to add parameter 1, the channel, to the face.
    f.module.GetFormatSelector().DoAction (0);
    EXPECT_EQ (drawnParameters(), (std::vector<int> { 1, 2, 3, 4, 5, 6 }));
    EXPECT_EQ (f.module.GetApperance().width, 4.0f);
    const auto& types = f.host.services.player.parameterTypes[kAbstractOutputHost];
    EXPECT_EQ (types[0], 4);
    EXPECT_EQ (types[1], 6);
    EXPECT_EQ (types[19], 6);
    EXPECT_EQ (types[20], kAbstractOutputHost * 100 + 20); // untouched
}

TEST (AbstractMIDIOutputModule, SelectorsShowAndSetTheSettings)
{
    ModuleFixture f;
    auto& format = f.module.GetFormatSelector();
    auto& pressure = f.module.GetAftertouchSelector();
    auto& bend = f.module.GetBendRangeSelector();
    auto* p = f.module.GetProcessor();
    EXPECT_EQ (format.SelectedIndex(), 2);
    EXPECT_EQ (pressure.SelectedIndex(), 1);
    EXPECT_EQ (bend.SelectedIndex(), 8);
    EXPECT_EQ (bend.GetItemName (8), "BEND RANGE 48");
    EXPECT_EQ (bend.GetItemName (0), "NO BENDS");
    EXPECT_EQ (pressure.GetItemName (3), "-");
    EXPECT_EQ (format.GetItemName (3), "");

    struct Case
    {
        int item;
        bool mpe, multiChannel;
        const char* name;
    };
    // Both flags are checked after each choice, since one left over from the previous item would
    // select a different convention.
    for (const auto& c : { Case { 0, false, false, "MIDI 1.0 LEGACY" }, Case { 1, false, true, "MIDI 1.0 MULTI-CHANNEL" },
                           Case { 2, true, true, "MIDI MPE" } })
    {
        format.DoAction (c.item);
        EXPECT_EQ (p->mpe.load(), c.mpe);
        EXPECT_EQ (p->multiChannel.load(), c.multiChannel);
        EXPECT_EQ (format.SelectedIndex(), c.item);
        EXPECT_EQ (format.GetItemName (c.item), c.name);
    }
    bend.DoAction (5);
    EXPECT_EQ (p->bendRange.load(), 12);
    p->bendRange.store (60); // from an older patch: used as it is, shown as the first item
    EXPECT_EQ (bend.SelectedIndex(), 0);
    pressure.DoAction (2);
    EXPECT_EQ (p->pressureMode.load(), 2);

    auto& channel = f.module.GetChannelSelector();
    EXPECT_EQ (channel.GetItemName (15), "CHANNEL 16");
    channel.DoAction (3);
    // Item 3 is stored as 3 / 15 = 0.2, the same scale the processor uses to find channel 4. The
    // tolerance allows for float rounding.
    EXPECT_NEAR (f.module.RenderRow()[AbstractMIDIOutputModule::kChannel].Value(), 0.2, 1e-6);
    EXPECT_EQ (channel.SelectedIndex(), 3);
}
} // namespace
} // namespace strumvex
