/*
 * Checks the modules that write pitch shift, unison, spread and swell into the deep buffer for a
 * later stage to use, leaving the synthesis itself out of the picture. A test sets knobs on the
 * render side, syncs them, runs a 128-sample block through ProcessAudio and reads the fields back
 * from the bus. The pitch shift is added to what the buffer already holds, whereas swell replaces
 * it. The Whammy also moves the voices in the frame and the shift of a string bus. Saved text is
 * compared line by line, so key names, order and decimals are part of what is fixed here.
 */
#include "modules/vudu/DeepSteeringModules.h"

#include "modules/HostedModuleSupport.h"
#include "modules/framework/modulation/DeepBuffer.h"
#include "modules/vudu/VuduTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace strumvex
{
namespace
{
// A mono 128-sample bus of 0.25 and the chain status byte a chain's bus comes with.
struct ChainBlock
{
    // The samples are copied from a local vector into the bus, and 128 is the block length the
    // modules act on; a test for another length changes sampleCount afterwards.
    ChainBlock()
    {
        const std::vector<float> samples (128, 0.25f);
        test::fillMono (bus, samples.data(), 128);
    }
    AudioBus bus;
    uint8_t status = 0;
    OstinelFrame frame;
};

// Both steps are needed before ProcessAudio: SetValue changes the render side, and Sync carries it
// to the processing side.
template <typename Module>
void setKnob (test::HostedModule<Module>& hosted, int index, float value)
{
    hosted.Render()[index].SetValue (value);
    hosted.Sync();
}

// A fresh module already spans an octave either way with the knob in the middle. The limits are
// saved as signed whole semitones, not as selector indices.
TEST (DeepWhammyModule, SavesLimitsAndKnobAndReadsThemBack)
{
    test::HostedModule<DeepWhammyModule> fresh;
    EXPECT_EQ (test::Lines (fresh.Saved()), (std::vector<std::string> { "from : -12", "to : 12", "whammy : 0.50" }));

    test::HostedModule<DeepWhammyModule> loaded ("from : -5\nto : 7\nwhammy : 0.25\n");
    EXPECT_EQ (test::Lines (loaded.Saved()), (std::vector<std::string> { "from : -5", "to : 7", "whammy : 0.25" }));
}

TEST (DeepWhammyModule, LimitsOutOfRangeOrNotNumbersAreMended)
{
    // FROM is held to -12..0 and TO to 0..12, so -40 becomes -12 while 5 becomes 0. Text that is
    // not a whole number gives 0, which is why "2.5" does not end up as 2.
    struct Case
    {
        const char* text;
        int from, to;
    };
    const Case cases[] = {
        { "from : -40\nto : 99\n", -12, 12 },
        { "from : 5\nto : -3\n", 0, 0 },
        { "from : abc\nto : 2.5\n", 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        test::HostedModule<DeepWhammyModule> hosted (c.text);
        EXPECT_EQ (hosted.module->GetFrom(), c.from);
        EXPECT_EQ (hosted.module->GetTo(), c.to);
    }
}

TEST (DeepWhammyModule, ShiftsTheDeepBufferBetweenItsLimits)
{
    // The shift runs in a straight line from FROM to TO: from + knob * (to - from), so -12 and 12
    // with the knob at 0.5 give 0.
    struct Case
    {
        const char* name;
        int from, to;
        float knob, shift;
    };
    const Case cases[] = {
        { "defaults, knob 0: an octave down", -12, 12, 0.0f, -12.0f },
        { "defaults, knob 1: an octave up", -12, 12, 1.0f, 12.0f },
        { "defaults, knob 0.5: no shift", -12, 12, 0.5f, 0.0f },
        { "FROM 0 to TO +7 sweeps up a fifth", 0, 7, 1.0f, 7.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::HostedModule<DeepWhammyModule> hosted;
        // FROM items count downwards from zero, hence the changed sign: item 12 stands for -12.
        hosted.module->fromSelector.DoAction (-c.from);
        hosted.module->toSelector.DoAction (c.to);
        setKnob (hosted, DeepWhammyModule::kWhammy, c.knob);
        ChainBlock block;
        // The second call gets the deep buffer the first one left, as with two modules in a row.
        // With FROM 0, TO 7 and the knob at 1 the sum is 14.
        hosted.module->ProcessAudio (block.bus, &block.frame, &block.status);
        hosted.module->ProcessAudio (block.bus, &block.frame, &block.status);
        const DeepBuffer* deep = block.bus.GetDeep();
        ASSERT_NE (deep, nullptr);
        // The request is set even when the shift is 0, as in the case with the knob at 0.5.
        EXPECT_TRUE (deep->pitchShiftRequested);
        EXPECT_FLOAT_EQ (deep->pitchShift, 2.0f * c.shift) << "two Whammies add their shifts";
    }
}

// Knob 0.75 gives -12 + 0.75 * 24 = 6, which is added to the 1 already on the bus to make 7. Frame
// and status are null here, so the string path has to work without them.
TEST (DeepWhammyModule, AStringBlockGetsThePendingShift)
{
    test::HostedModule<DeepWhammyModule> hosted;
    setKnob (hosted, DeepWhammyModule::kWhammy, 0.75f);
    AudioBus bus;
    bus.sampleCount = 128;
    bus.MakeStrings();
    bus.strings->globalShift = 1.0f;
    hosted.module->ProcessAudio (bus, nullptr, nullptr);
    EXPECT_EQ (bus.layout, AudioBus::kStrings);
    EXPECT_FLOAT_EQ (bus.strings->globalShift, 7.0f);
    EXPECT_EQ (bus.strings->shiftPending, 1);
}

TEST (DeepWhammyModule, ANewVoiceMovesByTheRoundedShiftWithoutAccumulating)
{
    test::HostedModule<DeepWhammyModule> hosted;
    // The knob position is worked backwards from the wanted shift: (-2.6 + 12) / 24 is about
    // 0.392. A fractional shift is needed to tell the rounded note from the exact pitch.
    setKnob (hosted, DeepWhammyModule::kWhammy, (float) ((-2.6 + 12.0) / 24.0));
    const float shift = hosted.module->Shift (hosted.Processing()[DeepWhammyModule::kWhammy].Value());
    ASSERT_NEAR (shift, -2.6f, 1e-5f);
    OstinelFrame input;
    input.voices[input.numVoices++] = OstinelFrame::Voice (1, 60, 60.0f, 10.0f, 0.5f, false, -1);
    input.voices[input.numVoices++] = OstinelFrame::Voice (2, 5, 5.0f, 10.0f, 0.5f, false, -1);
    // The same input goes through twice. If the module changed its input or started from its own
    // last output, the second pass would take note 60 below 57.
    for (int block = 0; block < 2; ++block)
    {
        const OstinelFrame* out = hosted.module->ProcessFrame (&input);
        ASSERT_NE (out, nullptr);
        EXPECT_EQ (out->voices[0].note, 57);
        // The whole pitch history moves by the exact -2.6, so a new voice shows no jump between
        // old and new entries, while its note number moves by a whole 3.
        for (int k = 0; k < HistoryRing::kSize; ++k)
            ASSERT_FLOAT_EQ (out->voices[0].pitchHistory.entries[k], input.voices[0].pitchHistory.entries[k] + shift) << k;
        EXPECT_FLOAT_EQ (out->voices[0].GetPitch(), 60.0f + shift);
        EXPECT_EQ (out->voices[1].note, 2);
        EXPECT_FLOAT_EQ (out->pitchShift, shift) << "the frame carries the shift";
    }
    // With FROM at -12 and the knob at 0, note 5 would land on -7 and is held at 0.
    hosted.module->fromSelector.DoAction (12);
    setKnob (hosted, DeepWhammyModule::kWhammy, 0.0f);
    EXPECT_EQ (hosted.module->ProcessFrame (&input)->voices[1].note, 0) << "notes stay within 0..127";
}

// An index is the distance from zero in semitones, and the sign comes from the selector: item 12
// is -12 in one and +12 in the other. Index 13 lies past the last item and gets a placeholder
// name.
TEST (DeepWhammyModule, SelectorItemsNameTheirSemitones)
{
    test::HostedModule<DeepWhammyModule> hosted;
    auto& from = hosted.module->fromSelector;
    auto& to = hosted.module->toSelector;
    EXPECT_EQ (from.GetItemName (0), "FROM 0");
    EXPECT_EQ (from.GetItemName (12), "FROM -12");
    EXPECT_EQ (to.GetItemName (0), "TO 0");
    EXPECT_EQ (to.GetItemName (12), "TO +12");
    EXPECT_EQ (to.GetItemName (13), "?");
    from.DoAction (3);
    EXPECT_EQ (from.SelectedIndex(), 3);
    EXPECT_EQ (hosted.module->GetFrom(), -3);
}

// While on, unison does not fall below 0.001, so a knob at 0 still differs from the 0 written when
// off. The stereo knob is passed on as spread.
TEST (DeepUnisonModule, WritesUnisonAndSpreadOnlyWhileOn)
{
    struct Case
    {
        const char* name;
        float on, unison, stereo;
        float expectUnison, expectSpread;
    };
    const Case cases[] = {
        { "on at knob 0 keeps a trace of unison", 1.0f, 0.0f, 0.3f, 0.001f, 0.3f },
        { "on", 1.0f, 0.6f, 0.8f, 0.6f, 0.8f },
        { "off writes zeros", 0.0f, 0.6f, 0.8f, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::HostedModule<DeepUnisonModule> hosted;
        hosted.Render()[DeepUnisonModule::kEnable].SetValue (c.on);
        hosted.Render()[DeepUnisonModule::kUnison].SetValue (c.unison);
        hosted.Render()[DeepUnisonModule::kStereo].SetValue (c.stereo);
        hosted.Sync();
        ChainBlock block;
        hosted.module->ProcessAudio (block.bus, &block.frame, &block.status);
        ASSERT_NE (block.bus.GetDeep(), nullptr);
        EXPECT_FLOAT_EQ (block.bus.GetDeep()->unison, c.expectUnison);
        EXPECT_FLOAT_EQ (block.bus.GetDeep()->spread, c.expectSpread);
    }
}

// The unison knob is stored under the key "diffusion", which older patches use too, so renaming it
// would lose their value. The switch is not among the saved lines.
TEST (DeepUnisonModule, KeepsBothKnobsAcrossSaving)
{
    test::HostedModule<DeepUnisonModule> first;
    first.Render()[DeepUnisonModule::kUnison].SetValue (0.2f);
    first.Render()[DeepUnisonModule::kStereo].SetValue (0.9f);
    const auto lines = test::Lines (first.Saved());
    EXPECT_EQ (lines, (std::vector<std::string> { "diffusion : 0.20", "stereo : 0.90" }));
    test::HostedModule<DeepUnisonModule> second (first.Saved());
    EXPECT_FLOAT_EQ (second.Render()[DeepUnisonModule::kStereo].scale, 0.9f);
    test::HostedModule<DeepUnisonModule> older ("diffusion : 0.30\n");
    EXPECT_FLOAT_EQ (older.Render()[DeepUnisonModule::kUnison].scale, 0.3f);
    EXPECT_FLOAT_EQ (older.Render()[DeepUnisonModule::kStereo].scale, 0.5f) << "an older patch keeps the default depth";
}

TEST (DeepSwellModule, WritesItsAmountAndZeroWhenOff)
{
    test::HostedModule<DeepSwellModule> hosted;
    setKnob (hosted, DeepSwellModule::kSwell, 0.4f);
    ChainBlock block;
    hosted.module->ProcessAudio (block.bus, &block.frame, &block.status);
    ASSERT_NE (block.bus.GetDeep(), nullptr);
    EXPECT_FLOAT_EQ (block.bus.GetDeep()->swell, 0.4f);
    // The same block is used again on purpose: its buffer still holds 0.4, so a module that merely
    // skipped its work when off would leave that value standing.
    setKnob (hosted, DeepSwellModule::kEnable, 0.0f);
    hosted.module->ProcessAudio (block.bus, &block.frame, &block.status);
    EXPECT_EQ (block.bus.GetDeep()->swell, 0.0f) << "off replaces what was written before";

    // The layout is still kMono afterwards, which shows that no deep buffer was made from a block
    // of 64 samples.
    ChainBlock short64;
    short64.bus.sampleCount = 64;
    hosted.module->ProcessAudio (short64.bus, &short64.frame, &short64.status);
    EXPECT_EQ (short64.bus.layout, AudioBus::kMono) << "other block sizes pass unchanged";
}

// Unlike the unison module, this one saves its switch. Without saved text the amount starts at
// 0.1.
TEST (DeepSwellModule, KeepsSwitchAndAmountAcrossSaving)
{
    test::HostedModule<DeepSwellModule> first;
    first.Render()[DeepSwellModule::kEnable].SetValue (0.0f);
    first.Render()[DeepSwellModule::kSwell].SetValue (0.35f);
    EXPECT_EQ (test::Lines (first.Saved()), (std::vector<std::string> { "enable : 0.00", "swell : 0.35" }));
    test::HostedModule<DeepSwellModule> second (first.Saved());
    EXPECT_FLOAT_EQ (second.Render()[DeepSwellModule::kSwell].scale, 0.35f);
    EXPECT_FLOAT_EQ (second.Render()[DeepSwellModule::kEnable].scale, 0.0f);
    test::HostedModule<DeepSwellModule> older;
    EXPECT_FLOAT_EQ (older.Render()[DeepSwellModule::kSwell].scale, 0.1f);
}
} // namespace
} // namespace strumvex
