// The piano and electric-piano host processors: texts, layouts, the binary state, edits taken at the
// start of a block, and the MIDI a tracked voice becomes.
#include "modules/common/FactoryCreation.h"
#include "modules/effects/EffectProcessors.h"
#include "modules/effects/VALadderModule.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/synths/EPianoSynth.h"
#include "modules/synths/PianoSynth.h"
#include "modules/synths/StringsModule.h"
#include "modules/synths/SynthProcessors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace strumvex
{
namespace
{
// Checks the two keyboard synths through their common Synth interface, many cases on both, and
// then the creation of processors by name. Make picks the synth, State returns its binary state as
// bytes that a test can compare or alter, Voices carries a frame from one block to the next, and
// Block plays 128 samples and returns them. Edits read back from the synth at once but reach the
// engine when a block runs, so tests that look for an edit in the engine play a block first.
std::unique_ptr<Synth> Make (bool electric)
{
    if (electric)
        return std::make_unique<EPianoSynth> ("MDA E-Piano", "E-Piano/Rhodes");
    return std::make_unique<PianoSynth> ("MDA Piano", "Piano");
}

std::vector<uint8_t> State (Synth& synth)
{
    juce::MemoryBlock block;
    synth.GetState (block);
    const auto* b = static_cast<const uint8_t*> (block.getData());
    return { b, b + block.getSize() };
}

// One voice per entry (id, pitch) at level 90 on string 0, connected (a tracked voice that glides).
void Voices (OstinelFrame& frame, std::initializer_list<std::pair<int, float>> voices)
{
    // The new frame is built beside the old one, which must stay unchanged while voices are copied
    // from it. A known id keeps its history and moves to the new pitch, an unknown id starts
    // afresh, and an id left out of the list is gone once next replaces frame.
    OstinelFrame next;
    for (auto [id, pitch] : voices)
    {
        auto& v = next.voices[next.numVoices++];
        if (const auto* old = frame.GetVoiceById (id))
        {
            v = *old;
            v.Update (pitch, pitch, 90.0f, 0.5f);
            v.SetPitch (pitch);
        }
        else
        {
            // Adding 0.5 before the cast picks the nearest note: 60.2 starts as note 60.
            v = OstinelFrame::Voice (id, (int) (pitch + 0.5f), pitch, 90.0f, 0.5f, true, 0);
        }
    }
    frame = next;
}

std::vector<float> Block (Synth& synth, AudioBus& bus, OstinelFrame* frame)
{
    bus.sampleCount = 128;
    EXPECT_EQ (ProcessHostBlock (synth, bus, frame, nullptr, 48000), nullptr);
    const auto& s = bus.MakeStereo();
    // Left samples come first and right ones after them, 256 values in all, so comparing two
    // results covers both channels.
    std::vector<float> out (s.left, s.left + 128);
    out.insert (out.end(), s.right, s.right + 128);
    return out;
}
} // namespace

TEST (Synth, TextsOfBothKeyboards)
{
    struct Case
    {
        bool electric;
        int programs;
        const char* first;
        const char* text0;
        const char* text5;
        const char* text9;
    };
    const Case cases[] = { { false, 8, "Bright", "50 %", "25 %", "+0.0 cents" }, { true, 5, "Plain", "50 %", "4.19 Hz", "0 cents" } };
    for (const auto& c : cases)
    {
        auto synth = Make (c.electric);
        EXPECT_EQ (synth->GetNumPrograms(), c.programs);
        EXPECT_EQ (synth->GetCurrentProgramName(), c.first);
        // One past the last program, 8 for the piano and 5 for the electric piano, gets the
        // fallback name, as does -1.
        EXPECT_EQ (synth->GetProgramName (c.programs), "Default");
        EXPECT_EQ (synth->GetProgramName (-1), "Default");
        EXPECT_EQ (synth->GetParameterText (0), c.text0);
        EXPECT_EQ (synth->GetParameterText (5), c.text5);
        EXPECT_EQ (synth->GetParameterText (8), "32 voices");
        EXPECT_EQ (synth->GetParameterText (9), c.text9);
        EXPECT_EQ (synth->GetNumParameters(), 12);
        EXPECT_EQ (synth->GetApperance (0, 4).width, 3.0f);
        EXPECT_EQ (synth->GetApperance (0, 4).colour.a, 255);
        EXPECT_EQ (synth->GetNumPages (5), 3);
    }
    auto piano = Make (false);
    EXPECT_EQ (piano->GetParameterText (11), "+0.0 cents");
    EXPECT_EQ (piano->GetParameterName (3), "Velocity to Hardness");
}

TEST (Synth, ParameterLayouts)
{
    using L = std::vector<int32_t>;
    struct Case
    {
        bool electric;
        int columns;
        L layout;
    };
    // Numbers from 0 up are parameter indexes. There is one -2 fewer than there are columns, so it
    // marks the step to the next column, while -1 parts the groups within one. The two-column
    // layouts leave out parameter 8.
    const Case cases[] = {
        { false, 2, { 0, 1, -1, 2, 3, -1, 4, 5, -2, 6, -1, 7, -1, 9, 10, 11 } },
        { false, 3, { 0, 1, -1, 2, 3, -2, 4, 5, -1, 6, 7, -2, 8, -1, 9, 10, 11 } },
        { false, 4, { 0, -1, 1, -1, 2, -2, 3, -1, 4, -1, 5, -2, 6, -1, 7, -1, 8, -2, 9, -1, 10, -1, 11 } },
        { true, 2, { 0, 1, -1, 2, 3, -1, 4, -1, 5, -2, 6, -1, 7, -1, 9, 10, -1, 11 } },
        { true, 3, { 0, 1, -1, 6, 7, -2, 2, 3, -1, 4, 5, -2, 9, 10, -1, 11, -1, 8 } },
    };
    for (const auto& c : cases)
    {
        L layout;
        Make (c.electric)->GetParameterLayout (c.columns, layout);
        EXPECT_EQ (layout, c.layout) << c.electric << " " << c.columns;
    }
}

TEST (Synth, PluginDescription)
{
    juce::PluginDescription d;
    Make (true)->GetPluginDescription (d);
    EXPECT_EQ (d.name, "MDA E-Piano");
    EXPECT_EQ (d.descriptiveName, "E-Piano/Rhodes");
    EXPECT_EQ (d.pluginFormatName, "Built-in");
    EXPECT_EQ (d.category, "Synths");
    EXPECT_EQ (d.manufacturerName, "Velmora");
    EXPECT_EQ (d.version, "1.0");
    EXPECT_EQ (d.fileOrIdentifier, "MDA E-Piano");
    // Months count from 0 in juce::Time, so the first 1 means the second month; the final true
    // selects local time.
    EXPECT_EQ (d.lastFileModTime, juce::Time (2016, 1, 1, 1, 1, 0, 0, true));
    EXPECT_TRUE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 0);
    EXPECT_EQ (d.numOutputChannels, 2);
    EXPECT_EQ (Make (true)->GetIdentifier(), "MDA E-Piano");
}

TEST (Synth, StateCarriesProgramAndValuesToAFreshSynth)
{
    for (bool electric : { false, true })
    {
        auto source = Make (electric);
        source->SetCurrentProgram (2);
        source->SetParameter (3, 0.7);
        const auto state = State (*source);
        ASSERT_EQ (state.size(), 76u);
        int32_t index = -1;
        // The program index is the first four bytes of the state, an int32 in the machine's own
        // byte order.
        std::memcpy (&index, state.data(), 4);
        EXPECT_EQ (index, 2);

        auto copy = Make (electric);
        ASSERT_TRUE (copy->SetState (state.data(), state.size()));
        EXPECT_EQ (State (*copy), state);
        // Values are kept as floats, so 0.7 comes back as about 0.69999999 and would not equal the
        // double 0.7.
        EXPECT_EQ (copy->GetParameter (3), (double) 0.7f);

        // Both play the same.
        AudioBus a, b;
        OstinelFrame frame;
        Voices (frame, { { 1, 64.0f } });
        // Each synth has its own bus, but both get the same frame, so the samples must match
        // exactly.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (Block (*source, a, &frame), Block (*copy, b, &frame)) << electric << " block " << i;
    }
}

TEST (Synth, StatesOfOtherSizesOrIndexesChangeNothing)
{
    auto synth = Make (false);
    synth->SetCurrentProgram (1);
    auto state = State (*synth);
    const auto before = state;
    // Flipping a bit in the bytes after the index makes this state differ from the current one, so
    // a call that took it in by mistake would show in the comparison with before.
    state[4] ^= 0x40; // another value
    std::vector<uint8_t> longer (state);
    longer.push_back (0);
    EXPECT_FALSE (synth->SetState (state.data(), 75));
    EXPECT_FALSE (synth->SetState (longer.data(), 77));
    // Just below the valid range of 0 to 7, just above it and far beyond it.
    for (int32_t index : { -1, 8, 1 << 30 })
    {
        auto bad = state;
        std::memcpy (bad.data(), &index, 4);
        EXPECT_FALSE (synth->SetState (bad.data(), bad.size())) << index;
    }
    EXPECT_EQ (State (*synth), before);
    synth->SetCurrentProgram (8);
    synth->SetCurrentProgram (-3);
    EXPECT_EQ (synth->CurrentProgram(), 1);
}

TEST (Synth, NonNumbersInAStateLoadAsZero)
{
    auto synth = Make (true);
    auto state = State (*synth);
    const float nan = std::nanf ("");
    // Bytes 4 to 7 hold parameter 0, right after the index. The state as a whole is still
    // accepted; the value that is not a number becomes 0.
    std::memcpy (state.data() + 4, &nan, 4);
    ASSERT_TRUE (synth->SetState (state.data(), state.size()));
    EXPECT_EQ (synth->GetParameter (0), 0.0);
}

TEST (Synth, EditsReachTheEngineAtTheNextBlock)
{
    PianoSynth synth ("MDA Piano", "Piano");
    synth.SetCurrentProgram (3);
    synth.SetParameter (7, 0.25);
    // No block has run yet, so the engine is still on program 0 although the synth already gives
    // the name of program 3.
    EXPECT_EQ (synth.GetEngine().currentProgram, 0);
    EXPECT_EQ (synth.GetCurrentProgramName(), "Dance");
    AudioBus bus;
    Block (synth, bus, nullptr);
    EXPECT_EQ (synth.GetEngine().currentProgram, 3);
    EXPECT_EQ (synth.GetEngine().programs[3].parameters[7], 0.25f);
    // This is 0.25 * 0.25: the block updates what the engine derives from a parameter as well as
    // the stored value.
    EXPECT_EQ (synth.GetEngine().width, 0.0625f);
}

TEST (Synth, BendIntoTheNextSemitoneIsANewNoteOnTheSameChannel)
{
    PianoSynth synth ("MDA Piano", "Piano");
    AudioBus bus;
    bus.sampleCount = 128;
    bus.MakeMono();
    OstinelFrame frame;
    Voices (frame, { { 7, 60.2f } });
    Block (synth, bus, &frame);
    ASSERT_EQ (synth.GetEngine().activeVoices, 1);

    // The same id moves from nearest note 60 to 61, so the bend must turn into a new note.
    Voices (frame, { { 7, 60.7f } });
    Block (synth, bus, &frame);
    std::vector<juce::MidiMessage> notes;
    for (const auto e : synth.LastBlockMidi())
    {
        EXPECT_EQ (e.samplePosition, 0);
        if (e.getMessage().isNoteOnOrOff())
            notes.push_back (e.getMessage());
    }
    ASSERT_EQ (notes.size(), 2u);
    // Both messages sit at sample 0, so their order in the buffer decides: 61 starts before 60 is
    // let go.
    EXPECT_TRUE (notes[0].isNoteOn());
    EXPECT_EQ (notes[0].getNoteNumber(), 61);
    EXPECT_TRUE (notes[1].isNoteOff());
    EXPECT_EQ (notes[1].getNoteNumber(), 60);
    EXPECT_EQ (notes[0].getChannel(), notes[1].getChannel());
    // The released note 60 still counts as active beside 61 in this block.
    EXPECT_EQ (synth.GetEngine().activeVoices, 2);
}

TEST (Synth, FactoryMakesBothUnderEitherName)
{
    RegisterSynthProcessors();
    test::MachineHost host;
    test::FactoryRig rig;
    // clang-format off
    struct Case { const char* asked; const char* name; bool electric; };
    // The second spelling of each pair must give a processor that reports the first. "mda ePiano"
    // also lacks the hyphen, so ignoring case would not be enough.
    const Case cases[] = { { "MDA Piano", "MDA Piano", false }, { "mda Piano", "MDA Piano", false },
                           { "MDA E-Piano", "MDA E-Piano", true }, { "mda ePiano", "MDA E-Piano", true } };
    // clang-format on
    for (const auto& c : cases)
    {
        auto processor = rig.create (host, c.asked);
        ASSERT_NE (processor, nullptr) << rig.error;
        EXPECT_EQ (processor->GetName(), c.name);
        EXPECT_EQ (dynamic_cast<EPianoSynth*> (processor.get()) != nullptr, c.electric);
    }

    auto source = Make (false);
    source->SetCurrentProgram (4);
    const auto state = State (*source);
    const LoadData::Bytes bytes { state.data(), state.data() + state.size() };
    LoadData load;
    // LoadData holds a pointer to the bytes, so they must outlive the create call.
    load.state = &bytes;
    auto processor = rig.create (host, "MDA Piano", load);
    ASSERT_NE (processor, nullptr);
    EXPECT_EQ (processor->GetCurrentProgramName(), "Concert");
}
} // namespace strumvex

namespace strumvex
{
TEST (Synth, FactoryMakesTheTestSynthAndTheLadder)
{
    RegisterSynthProcessors();
    RegisterEffectProcessors();
    test::MachineHost host;
    test::FactoryRig rig;
    struct Case
    {
        const char* asked;
        const char* description;
        bool synth;
    };
    // The ladder's descriptive name differs from the name it is asked for by, so the two are
    // checked separately.
    const Case cases[] = { { "Test Synth", "Test Synth", true }, { "VA Ladder", "WOOG Filter", false } };
    for (const auto& c : cases)
    {
        auto processor = rig.create (host, c.asked);
        ASSERT_NE (processor, nullptr) << rig.error;
        EXPECT_EQ (processor->GetName(), c.asked);
        juce::PluginDescription d;
        // The cast is to a reference, so a processor of another type throws std::bad_cast and
        // fails the test.
        dynamic_cast<JUCEVSTHostProcessor&> (*processor).GetPluginDescription (d);
        EXPECT_EQ (d.descriptiveName, c.description);
        if (c.synth)
            EXPECT_NE (test::FactoryRig::moduleOf<StringsModule> (processor.get()), nullptr);
        else
            EXPECT_NE (test::FactoryRig::moduleOf<VALadderModule> (processor.get()), nullptr);
    }
}
} // namespace strumvex
