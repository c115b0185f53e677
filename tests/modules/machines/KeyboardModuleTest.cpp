/*
 * Sends tracked voices and pointer notes through KeyboardModule and checks the voices that come
 * out, along with what its views draw from: trails, string lines, key positions, the chord name
 * and the state of the textures. The run helper calls Process and then ObserveFrame on the frame
 * it returned, and the tests call it after changing the host or the key so that the module takes
 * the change up. Other tests cover the choice of view, the saved type line and creation through
 * the factory.
 */
#include "modules/machines/KeyboardModule.h"

#include "modules/common/FactoryCreation.h"
#include "modules/common/MachineTestKit.h"
#include "modules/machines/MachineProcessors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace strumvex::test
{
namespace
{
struct KeyboardFixture : ::testing::Test
{
    std::unique_ptr<KeyboardModule> make (const std::string& settings = {}, bool withSettings = false)
    {
        // The parsed tree is freed when make returns, so the module has to take what it needs from
        // the settings during construction. Without withSettings the pointer is left as LoadData
        // sets it, which differs from passing an empty text.
        LoadData load;
        std::unique_ptr<TextTreeNode> tree;
        if (withSettings)
        {
            tree = parseSlotSettings (settings);
            load.settings = tree.get();
        }
        return std::make_unique<KeyboardModule> (host.api, load);
    }

    // One block: the module's output for the frame, which the test then steps for the next block.
    OstinelFrame& run (OstinelFrame& in)
    {
        auto* out = keyboard->Process (bus, &in, nullptr);
        keyboard->ObserveFrame (out);
        return *out;
    }

    MachineHost host;
    AudioBus bus;
    std::unique_ptr<KeyboardModule> keyboard = make();
};

TEST_F (KeyboardFixture, TheViewFollowsThePatchNameUnlessATypeLineIsGiven)
{
    // A number past the last view is cut to it (9 gives scales), text that is no number counts as
    // 0, and the later of two type lines wins. An unrelated line leaves the choice to the patch
    // name, whose case does not matter.
    const struct
    {
        const char* patch;
        const char* settings;
        bool withSettings;
        int type;
    } cases[] = {
        { "Grand Piano", "", false, KeyboardModule::keyboardView },
        { "Church ORGAN", "", true, KeyboardModule::keyboardView },
        { "Clean Lead", "", false, KeyboardModule::seeboardView },
        { "Grand Piano", "type : 2", true, KeyboardModule::fretboardView },
        { "Lead", "type : 9", true, KeyboardModule::scalesView },
        { "Lead", "type : loud", true, KeyboardModule::keyboardView },
        { "Lead", "type : 1\ntype : 3", true, KeyboardModule::scalesView },
        { "Lead", "other : 2", true, KeyboardModule::seeboardView },
    };
    for (const auto& c : cases)
    {
        host.setPatchName (c.patch);
        EXPECT_EQ (make (c.settings, c.withSettings)->GetType(), c.type) << c.patch << " / " << c.settings;
    }
}

TEST_F (KeyboardFixture, TheTypeSavesAsOneLineAndRoundTrips)
{
    keyboard = make ("type : 3", true);
    const auto [first, again] = saveLoadSave (*keyboard, [this] (const LoadData& load) {
        return std::make_unique<KeyboardModule> (host.api, load);
    });
    EXPECT_EQ (first, "type : 3\n");
    EXPECT_EQ (again, first);
}

TEST_F (KeyboardFixture, TheKeyboardStartsAtTheCBelowTheLowestTrackedNote)
{
    // Each expected C is the lowest note rounded down to a multiple of 12, but at least 12: 40
    // gives 36, while 5 would give 0 and is raised to 12.
    const std::pair<int, int> cases[] = { { 40, 36 }, { 28, 24 }, { 48, 48 }, { 23, 12 }, { 5, 12 } };
    for (const auto& [lowest, c] : cases)
    {
        host.setTrackingRange (lowest, 100);
        OstinelFrame empty;
        run (empty);
        EXPECT_EQ (keyboard->GetLowestC(), c) << lowest;
    }
}

TEST_F (KeyboardFixture, AHeldKeyAddsOneVoiceWhileThereIsRoom)
{
    OstinelFrame in;
    for (int i = 0; i < 3; ++i)
        addVoice (in, 1 + i, 40 + i);
    keyboard->PushNoteOn (60, 0.5f);
    const auto& out = run (in);
    ASSERT_EQ (out.numVoices, 4);
    const auto& pointer = out.voices[3];
    EXPECT_EQ (pointer.note, 60);
    EXPECT_FLOAT_EQ (pointer.GetPitch(), 60.0f);
    EXPECT_EQ (pointer.stringIndex, -1);
    EXPECT_EQ (pointer.age, 1);
    EXPECT_FLOAT_EQ (pointer.GetNewestLevel(), 64.0f);

    // Eight tracked voices fill the frame; key 60 is still held, yet adds nothing.
    OstinelFrame full;
    for (int i = 0; i < 8; ++i)
        addVoice (full, 10 + i, 40 + i);
    EXPECT_EQ (run (full).numVoices, 8);

    keyboard->PushRelease (60);
    stepVoices (in);
    EXPECT_EQ (run (in).numVoices, 3);
}

TEST_F (KeyboardFixture, SlidingToAnotherKeyStartsANewVoiceAndMovingWithinAKeyDoesNot)
{
    OstinelFrame in;
    keyboard->PushNoteOn (60, 0.2f);
    // The id is copied, since later blocks may overwrite the frame it came from.
    const int32_t first = run (in).voices[0].id;

    keyboard->PushNoteOn (60, 0.8f);
    const auto& lower = run (in);
    ASSERT_EQ (lower.numVoices, 1);
    EXPECT_EQ (lower.voices[0].id, first);
    // Older (1) is the value of the block before: moving from 0.2 to 0.8 down the key makes the
    // same voice louder and darker.
    EXPECT_GT (lower.voices[0].GetNewestLevel(), lower.voices[0].levelHistory.Older (1));
    EXPECT_LT (lower.voices[0].GetNewestBrightness(), lower.voices[0].brightnessHistory.Older (1));

    keyboard->PushRelease (60);
    keyboard->PushNoteOn (62, 0.5f);
    const auto& slid = run (in);
    ASSERT_EQ (slid.numVoices, 1);
    EXPECT_EQ (slid.voices[0].note, 62);
    EXPECT_NE (slid.voices[0].id, first);
}

TEST_F (KeyboardFixture, EventsOutsideTheKeysAreIgnored)
{
    OstinelFrame in;
    keyboard->PushNoteOn (60, 0.5f);
    keyboard->PushNoteOn (127, 0.5f);
    keyboard->PushNoteOn (0, 0.5f);
    const auto& out = run (in);
    ASSERT_EQ (out.numVoices, 1);
    EXPECT_EQ (out.voices[0].note, 60);
    // Note 1 passes the key range but starts no voice: the held one ends.
    keyboard->PushNoteOn (1, 0.5f);
    EXPECT_EQ (run (in).numVoices, 0);
}

TEST_F (KeyboardFixture, TrailsFollowTheFirstEightVoices)
{
    OstinelFrame in;
    for (int i = 0; i < 9; ++i)
        addVoice (in, 100 + i, 40 + i);
    run (in);
    for (int k = 0; k < KeyboardModule::kNumTrails; ++k)
        EXPECT_EQ (keyboard->GetTrail (k).id, 100 + k);
    EXPECT_EQ (keyboard->GetTrailLine (7).count, 8);

    // Voices 103 and 108 end: the trail of 103 is free in the same block, and a new voice takes it.
    releaseVoice (in, 103);
    releaseVoice (in, 108);
    stepVoices (in);
    run (in);
    EXPECT_EQ (keyboard->GetTrail (3).id, 0);
    EXPECT_EQ (keyboard->GetTrailLine (3).count, 0);
    addVoice (in, 200, 70);
    stepVoices (in);
    // The voice was stepped after being added, so its age is set back to 1 to make it a voice in
    // its first block.
    in.voices[in.numVoices - 1].age = 1;
    run (in);
    EXPECT_EQ (keyboard->GetTrail (3).id, 200);
}

TEST_F (KeyboardFixture, ABendFarBelowTheNoteIsDrawnFromTheFretBelow)
{
    // String 2 is open on 50: note 57 is fret 7; 0.7 below it is fret 6 bent up by 0.3.
    OstinelFrame in;
    addVoice (in, 1, 57, 200.0f, 2, 56.3f);
    run (in);
    // Fret 6 is pressed midway between wires 5 and 6. The bend of 0.3 semitones moves the point by
    // 0.03 in y, from 0.42 to 0.45.
    const float expectedX = (FretWirePosition (5.0f) + FretWirePosition (6.0f)) / 2.0f;
    const float y = 0.1f + 0.16f * 2.0f;
    const auto& line = keyboard->GetStringLine (2);
    EXPECT_NEAR (line[1].x, expectedX, 1e-5f);
    EXPECT_NEAR (line[1].y, y + 0.03f, 1e-5f);
    EXPECT_NEAR (keyboard->GetNotePosition (2).x, expectedX, 1e-5f);
    EXPECT_NEAR (keyboard->GetStringAmplitude (2), 0.01f + 200.0f / 400.0f, 1e-5f);
    // A silent string is straight and has no thickness.
    EXPECT_FLOAT_EQ (keyboard->GetStringLine (0)[1].x, 0.5f);
    EXPECT_FLOAT_EQ (keyboard->GetStringAmplitude (0), 0.0f);
}

TEST_F (KeyboardFixture, KeyPositionsMoveBetweenKeyCentres)
{
    // lowestC 36 and 5 octaves: 35 white keys.
    const float N = 35.0f;
    // C4 lies two octaves above 36, hence 14 white keys. The centres come to about 0.4136 and
    // 0.4279, and 60.5 lands halfway at 0.4207.
    const float c4 = 14.0f / N + 0.475f / N; // C4 is white key 14
    const float cSharp4 = 14.0f / N + 0.975f / N;
    EXPECT_NEAR (keyboard->KeyPosition (60.0f), c4, 1e-6f);
    EXPECT_NEAR (keyboard->KeyPosition (60.5f), (c4 + cSharp4) / 2.0f, 1e-6f);
    EXPECT_FLOAT_EQ (keyboard->KeyPosition (30.0f), 1.0f);
    EXPECT_FLOAT_EQ (keyboard->KeyPosition (200.0f), 1.0f);
}

// The key centres as a walk along the keys from the lowest C: the position the trails are drawn at.
float walkedKeyPosition (float pitch, int first, int octaves)
{
    // Checked before the cast to int below, which is undefined for infinity and NaN.
    if (octaves <= 0 || ! std::isfinite (pitch))
        return 1.0f;
    const int whiteKeys = 7 * octaves;
    const float N = (float) whiteKeys;
    const auto centre = [&] (int n) {
        int note = first;
        for (int i = 0; i < whiteKeys && note <= 119; ++i)
        {
            if (note == n)
                return (float) i / N + 0.475f / N;
            // White keys 2 and 6 of an octave are E and B, which have no black key after them: the
            // next white key is one semitone up instead of two.
            const bool hasBlack = i % 7 != 2 && i % 7 != 6;
            if (hasBlack && note + 1 == n)
                return (float) i / N + 0.5f / N + 0.475f / N;
            note += hasBlack ? 2 : 1;
        }
        // Notes without a key get 1.0, so a pitch between the last key and the note after it
        // blends towards 1.0.
        return 1.0f;
    };
    const float clamped = std::clamp (pitch, -1000.0f, 1000.0f);
    // The cast truncates toward zero: -0.25 gives n = 0 and a fraction of -0.25. KeyPosition has
    // to round the same way to match below the lowest notes.
    const int n = (int) clamped;
    return centre (n) + (centre (n + 1) - centre (n)) * (clamped - (float) n);
}

TEST_F (KeyboardFixture, KeyPositionsAreTheWalkAlongTheKeysBitForBit)
{
    // Lowest tracked notes (the first C is the one at or below, never under 12) and keyboards of one to
    // ten octaves: the long ones run past note 119, where the keys end.
    const int lowestNotes[] = { 10, 24, 38, 40, 47, 60 };
    const float specials[] = { -2000.0f, -1.5f, -0.25f, 0.0f, 119.0f, 119.5f, 120.0f, 1000.0f, 5000.0f,
                               std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() };
    OstinelFrame in;
    for (int lowest : lowestNotes)
    {
        host.setTrackingRange (lowest, 100);
        run (in);
        const int first = keyboard->GetLowestC();
        for (int octaves = 0; octaves <= 10; ++octaves)
        {
            keyboard->SetOctaveCount (octaves);
            const auto expectSame = [&] (float pitch) {
                const float walked = walkedKeyPosition (pitch, first, octaves), found = keyboard->KeyPosition (pitch);
                // Comparing bytes also tells 0.0 from -0.0 and can catch a last-bit change from
                // reordered arithmetic, such as adding 0.5 and 0.475 before dividing.
                EXPECT_EQ (std::memcmp (&walked, &found, sizeof (float)), 0)
                    << "pitch " << pitch << ", lowest C " << first << ", " << octaves << " octaves: " << found << " against " << walked;
            };
            // 0.125 is exact in binary, so the pitch does not drift over the 1080 steps.
            for (float pitch = -3.0f; pitch < 132.0f; pitch += 0.125f)
                expectSame (pitch);
            for (float pitch : specials)
                expectSame (pitch);
        }
    }
}

TEST_F (KeyboardFixture, TheTexturesGoStaleWhenTheTuningOrTheKeyChanges)
{
    OstinelFrame in;
    keyboard->RenderKeyTextures();
    run (in);
    EXPECT_FALSE (keyboard->TexturesStale());
    host.setOpenNote (0, 38);
    run (in);
    EXPECT_TRUE (keyboard->TexturesStale());
    // Rendering again clears the state left by the tuning, so the next check answers to the key
    // alone.
    keyboard->RenderKeyTextures();
    keyboard->GetChordName().SetKey (7);
    run (in);
    EXPECT_TRUE (keyboard->TexturesStale());
}

TEST_F (KeyboardFixture, TheChordIsNamedFromTheIncomingVoicesInScalesOnly)
{
    OstinelFrame in;
    for (int n : { 57, 60, 64 })
        addVoice (in, n, n);
    run (in);
    EXPECT_EQ (keyboard->GetChordName().ChordText(), "");
    keyboard->SetType (KeyboardModule::scalesView);
    // The held D is not one of the incoming voices, so it must not enter the chord name.
    keyboard->PushNoteOn (62, 0.5f);
    run (in);
    EXPECT_EQ (keyboard->GetChordName().ChordText(), "C6");
}

TEST (KeyboardFactory, TheKeyboardRowBuildsTheModuleWithItsSettings)
{
    RegisterMachineProcessors();
    MachineHost host;
    FactoryRig factory;
    const auto tree = parseSlotSettings ("type : 2");
    LoadData load;
    // load holds a raw pointer, so the tree has to live at least until create returns.
    load.settings = tree.get();
    auto processor = factory.create (host, "Keyboard", load);
    ASSERT_NE (processor, nullptr) << factory.error;
    EXPECT_NE (dynamic_cast<KeyboardProcessor*> (processor.get()), nullptr);
    auto* keyboard = FactoryRig::moduleOf<KeyboardModule> (processor.get());
    ASSERT_NE (keyboard, nullptr);
    EXPECT_EQ (keyboard->GetType(), KeyboardModule::fretboardView);
    EXPECT_FLOAT_EQ (keyboard->GetApperance().width, 9.0f);
}
} // namespace
} // namespace strumvex::test
