/*
 * Checks how a transposing module turns input voices into shifted output voices, and how it asks
 * the audio side for a pitch shift. The tests write knobs as 0..1 values into the host's drawing
 * row, publish them to the processing row, pass an input frame through the module and read the
 * frame it returns. Between blocks stepVoices moves the input on, because the module treats new
 * input voices differently from running ones. Later tests cover ProcessAudio on string and mono
 * buses, saving and loading the knobs, and creation through the factory.
 */
#include "modules/machines/TransposeModule.h"

#include "modules/common/FactoryCreation.h"
#include "modules/common/MachineTestKit.h"
#include "modules/framework/modulation/DeepBuffer.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/machines/MachineProcessors.h"

#include <gtest/gtest.h>

#include <memory>

namespace strumvex::test
{
namespace
{
struct TransposerFixture : ::testing::Test
{
    // Modules made here share the fixture's host and so its knob rows, which lets two of them run
    // with the same settings.
    std::unique_ptr<TransposeModule> make (const LoadData& load = LoadData())
    {
        return std::make_unique<TransposeModule> (host.api, load);
    }

    // Knob values as the face sets them, published to the processing row as the player does.
    void set (int parameter, double value)
    {
        host.drawingRow()[parameter].SetValue ((float) value);
        host.publishRows();
    }
    // Maps -12..12 semitones, -50..50 cents and -2..2 octaves onto the knobs' 0..1 range, so 5, 40
    // and 0 become 17/24, 0.9 and 0.5.
    void setAmounts (int semitones, int cents, int octaves)
    {
        set (TransposeModule::kSemitones, (semitones + 12) / 24.0);
        set (TransposeModule::kCents, (cents + 50) / 100.0);
        set (TransposeModule::kOctaves, (octaves + 2) / 4.0);
    }

    OstinelFrame& run (OstinelFrame& in) { return *transposer->ProcessFrame (&in); }

    // Declared before transposer because members are built in this order and make() needs
    // host.api. Destruction runs the other way, so the module goes before its host.
    MachineHost host;
    std::unique_ptr<TransposeModule> transposer = make();
};

TEST_F (TransposerFixture, DefaultsShiftAnOctaveDownOnceSwitchedOn)
{
    OstinelFrame in;
    addVoice (in, 7, 52);
    // Only the switch is touched. The other knobs add up to -12 at their starting values, hence 52
    // becomes 40, while sourcePitch keeps the input's value.
    set (TransposeModule::kEnable, 1.0);
    const OstinelFrame& out = run (in);
    ASSERT_EQ (out.numVoices, 1);
    EXPECT_EQ (out.voices[0].note, 40);
    EXPECT_FLOAT_EQ (out.voices[0].GetPitch(), 40.0f);
    EXPECT_FLOAT_EQ (out.voices[0].sourcePitch, in.voices[0].sourcePitch);
    EXPECT_EQ (out.voices[0].age, 1);
    EXPECT_NE (out.voices[0].id, 7);
}

// The shift is 5 + cents / 100. The note follows the shift rounded with halves going up, the pitch
// follows the exact shift: 50 cents gives note 52 + 6 = 58 at pitch 57.5. A new id appears just
// when the rounded shift changes.
TEST_F (TransposerFixture, CentsBendRunningVoicesUntilTheRoundedShiftMoves)
{
    set (TransposeModule::kEnable, 1.0);
    setAmounts (5, 40, 0);
    OstinelFrame in;
    addVoice (in, 7, 52);
    const OstinelFrame& started = run (in);
    EXPECT_EQ (started.voices[0].note, 57);
    // Taken by value, so the comparison does not depend on what later runs do to the returned
    // frame.
    const int32_t first = started.voices[0].id;

    struct Step
    {
        int cents;
        bool restarts;
        int note;
        float pitch;
    };
    const Step steps[] = {
        { 40, false, 57, 57.4f },  // T = 5.4
        { 45, false, 57, 57.45f }, // T = 5.45 still rounds to 5: a bend
        { 50, true, 58, 57.5f },   // T = 5.5 rounds to 6: a new note
        { 50, false, 58, 57.5f },  // restarted once only
        { -50, true, 57, 56.5f },  // T = 4.5 rounds to 5
    };
    int32_t id = first;
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.cents);
        setAmounts (5, s.cents, 0);
        stepVoices (in);
        const OstinelFrame& out = run (in);
        ASSERT_EQ (out.numVoices, 1);
        EXPECT_EQ (out.voices[0].id != id, s.restarts);
        EXPECT_EQ (out.voices[0].note, s.note);
        EXPECT_FLOAT_EQ (out.voices[0].GetPitch(), s.pitch);
        id = out.voices[0].id;
    }
}

TEST_F (TransposerFixture, SwitchingOffRestartsEachVoiceOnceAtItsPlayedNote)
{
    set (TransposeModule::kEnable, 1.0);
    OstinelFrame in;
    addVoice (in, 7, 52);
    addVoice (in, 8, 64);
    // Copied, not bound by reference, because its ids are compared after the module has processed
    // another frame.
    const OstinelFrame before = run (in);
    set (TransposeModule::kEnable, 0.0);
    stepVoices (in);
    const OstinelFrame out = run (in);
    ASSERT_EQ (out.numVoices, 2);
    EXPECT_NE (out.voices[0].id, before.voices[0].id);
    EXPECT_NE (out.voices[1].id, before.voices[1].id);
    EXPECT_EQ (out.voices[0].note, 52);
    EXPECT_EQ (out.voices[1].note, 64);
    EXPECT_FLOAT_EQ (out.voices[1].GetPitch(), 64.0f);
    stepVoices (in);
    const OstinelFrame& later = run (in);
    EXPECT_EQ (later.voices[0].id, out.voices[0].id);
    EXPECT_EQ (later.voices[1].id, out.voices[1].id);
}

TEST_F (TransposerFixture, ANinthVoiceNeverGetsAnOutputVoice)
{
    OstinelFrame in;
    for (int i = 0; i < 8; ++i)
        addVoice (in, 100 + i, 40 + i);
    EXPECT_EQ (run (in).numVoices, 8);
    stepVoices (in);
    addVoice (in, 200, 70);
    EXPECT_EQ (run (in).numVoices, 8);
    // One of the eight ends: the ninth, no longer new, stays without a voice.
    releaseVoice (in, 100);
    stepVoices (in);
    const OstinelFrame& out = run (in);
    EXPECT_EQ (out.numVoices, 7);
    // The module is still switched off, so an output voice made for the ninth input would carry
    // note 70 unshifted and be found here.
    for (int i = 0; i < out.numVoices; ++i)
        EXPECT_NE (out.voices[i].note, 70);
}

TEST_F (TransposerFixture, VoicesOfEndedInputVoicesEndInTheSameFrame)
{
    OstinelFrame in;
    addVoice (in, 7, 52);
    addVoice (in, 8, 55);
    addVoice (in, 9, 59);
    run (in);
    // The middle voice of three ends, so the checks also show that the remaining two close up and
    // keep their order.
    releaseVoice (in, 8);
    stepVoices (in);
    const OstinelFrame& out = run (in);
    ASSERT_EQ (out.numVoices, 2);
    EXPECT_EQ (out.voices[0].note, 52);
    EXPECT_EQ (out.voices[1].note, 59);
}

TEST_F (TransposerFixture, TheSoundShiftGoesToTheStringsOrTheChainsDeepBufferAndAddsUp)
{
    set (TransposeModule::kEnable, 1.0);
    setAmounts (5, 40, 0);
    const uint8_t chain[4] {};

    AudioBus strings;
    // A shift already on the bus is added to, not replaced: 1.0 + 5.4 = 6.4.
    strings.MakeStrings().globalShift = 1.0f;
    strings.sampleCount = 128;
    transposer->ProcessAudio (strings, nullptr, chain);
    EXPECT_FLOAT_EQ (strings.strings->globalShift, 6.4f);
    EXPECT_EQ (strings.strings->shiftPending, 1);
    EXPECT_EQ (strings.GetDeep(), nullptr);

    AudioBus mono;
    mono.MakeMono();
    mono.sampleCount = 128;
    // Both modules read the one processing row, so each adds 5.4 to the same deep buffer, 10.8 in
    // all.
    auto second = make();
    transposer->ProcessAudio (mono, nullptr, chain);
    second->ProcessAudio (mono, nullptr, chain);
    ASSERT_NE (mono.GetDeep(), nullptr);
    EXPECT_TRUE (mono.GetDeep()->pitchShiftRequested);
    EXPECT_FLOAT_EQ (mono.GetDeep()->pitchShift, 10.8f);

    // Outside a chain, with another block size, or switched off: no shift is asked for.
    AudioBus loose;
    // Each of the three calls breaks a single condition and keeps the other two. They share one
    // bus, so the check at the end covers them together.
    loose.MakeMono();
    loose.sampleCount = 128;
    transposer->ProcessAudio (loose, nullptr, nullptr);
    loose.sampleCount = 256;
    transposer->ProcessAudio (loose, nullptr, chain);
    set (TransposeModule::kEnable, 0.0);
    loose.sampleCount = 128;
    transposer->ProcessAudio (loose, nullptr, chain);
    EXPECT_EQ (loose.GetDeep(), nullptr);
}

TEST_F (TransposerFixture, StateSavesTheFourKnobsUnderTheirKeysAndRoundTrips)
{
    set (TransposeModule::kEnable, 1.0);
    // -3 semitones is the knob value 9/24 = 0.375, saved with two decimals as 0.38. Loading yields
    // 0.38 instead of 0.375, but that saves as 0.38 again, so both texts agree.
    setAmounts (-3, 0, 1);
    const auto [first, again] = saveLoadSave (*transposer, [this] (const LoadData& load) { return make (load); });
    EXPECT_EQ (first, "enable : 1.00\nsemitones : 0.38\ncents : 0.50\noctaves : 0.75\n");
    EXPECT_EQ (again, first);

    // The module saves its switch as "enable", so "enabled" matches no key. The switch was on
    // before, and its low value afterwards shows that construction writes the row even for a key
    // the settings lack.
    const auto tree = parseSlotSettings ("enabled : 1.00\nsemitones : 1.00");
    LoadData load;
    load.settings = tree.get();
    auto loaded = make (load);
    EXPECT_LT (host.drawingRow()[TransposeModule::kEnable].Value(), 0.5);
    EXPECT_DOUBLE_EQ (host.drawingRow()[TransposeModule::kSemitones].Value(), 1.0);
}

TEST_F (TransposerFixture, TheFactoryMakesItUnderBothNames)
{
    RegisterMachineProcessors();
    FactoryRig factory;
    for (const char* name : { "Transposer", "Transpose" })
    {
        auto processor = factory.create (host, name);
        EXPECT_NE (FactoryRig::moduleOf<TransposeModule> (processor.get()), nullptr) << name << factory.error;
    }
}
} // namespace
} // namespace strumvex::test
