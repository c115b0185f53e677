/*
 * Passes chords as input frames to the chord namer and checks the text, root and template it
 * stores, then its key selector and its overlay. Process works out the chord and DrawOverlay shows
 * the stored result, so a chord has to be processed before the drawing is checked. One module
 * serves a whole test, so what one chord leaves behind is still there for the next.
 */
#include "modules/machines/ChordNameModule.h"

#include "modules/common/MachineTestKit.h"

#include <gtest/gtest.h>

namespace strumvex::test
{
namespace
{
struct ChordNameFixture : ::testing::Test
{
    std::string name (std::vector<float> pitches, int key = ChordNameModule::kKeyOfC)
    {
        OstinelFrame frame;
        int id = 1;
        // The note number is cut down while the pitch keeps its fraction: 63.6 goes in as note 63
        // with pitch 63.6. The case that expects C therefore passes only if the pitch is what gets
        // rounded.
        for (float p : pitches)
            addVoice (frame, id++, (int) p, 100.0f, -1, p);
        module.SetKey (key);
        module.Process (bus, &frame, nullptr);
        return module.ChordText();
    }

    // The host must be declared before the module, which is built from its api.
    MachineHost host;
    ChordNameModule module { host.api, LoadData() };
    AudioBus bus;
};

TEST_F (ChordNameFixture, NamesTheChordInTheKey)
{
    // The key decides between two readings of the same notes: 57, 60 and 64 are C6 in C but Am in
    // A.
    const struct
    {
        std::vector<float> pitches;
        int key;
        const char* text;
    } cases[] = {
        { { 60, 64, 67 }, ChordNameModule::kKeyOfC, "C" },
        { { 57, 60, 64 }, ChordNameModule::kKeyOfC, "C6" },
        { { 57, 60, 64 }, 0, "Am" }, // A major
        { { 60, 61, 62 }, ChordNameModule::kKeyOfC, "" },
        { { 60, 61 }, ChordNameModule::kKeyOfC, "C" },
        { { 63 }, ChordNameModule::kKeyOfC, "Eb" },
        { { 60.4f, 63.6f, 67.2f }, ChordNameModule::kKeyOfC, "C" }, // pitches round to 60 64 67
        { {}, ChordNameModule::kKeyOfC, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (name (c.pitches, c.key), c.text) << c.text << " key " << c.key;
}

TEST_F (ChordNameFixture, NoChordKeepsTheTemplateButClearsTheRoot)
{
    name ({ 60, 63, 67 });
    EXPECT_EQ (module.GetChordTemplate(), 10);
    name ({});
    // The root alone tells that there is no chord; the template still holds the minor chord's
    // index.
    EXPECT_EQ (module.GetChordRoot(), -1);
    EXPECT_EQ (module.GetChordTemplate(), 10);
}

TEST_F (ChordNameFixture, TheKeySelectorListsTheTwelveMajorKeys)
{
    auto& selector = module.GetKeySelector();
    ASSERT_EQ (selector.GetNumItems(), 12);
    // Keys count in semitones from A, so index 7 is E and index 11 is Ab.
    EXPECT_EQ (selector.GetItemName (0), "A Major");
    EXPECT_EQ (selector.GetItemName (1), "Bb Major");
    EXPECT_EQ (selector.GetItemName (7), "E Major");
    EXPECT_EQ (selector.GetItemName (11), "Ab Major");
    EXPECT_EQ (selector.SelectedIndex(), ChordNameModule::kKeyOfC);
    selector.DoAction (7);
    EXPECT_EQ (module.GetKey(), 7);
}

TEST_F (ChordNameFixture, TheOverlayShowsTheNameAndTheHintOverTheWheel)
{
    name ({ 57, 60, 64 }, 0);
    MouseState mouse;
    // A tall region: the wheel on top, the name below; the pointer lies in the top half.
    const Sprite region { 100, 200 };
    mouse.mx = 50;
    mouse.my = 20;
    module.DrawOverlay (region, mouse, nullptr);
    EXPECT_EQ (firstTextOf (module.GetChordTextTexture()), "Am");
    ASSERT_FALSE (host.api.infoTexts.empty());
    EXPECT_EQ (host.api.infoTexts.back().first, ChordNameModule::kKeyHint);
    EXPECT_FALSE (host.api.infoTexts.back().second);

    // Below the wheel: no hint.
    host.api.infoTexts.clear();
    mouse.my = 150;
    module.DrawOverlay (region, mouse, nullptr);
    EXPECT_TRUE (host.api.infoTexts.empty());
}
} // namespace
} // namespace strumvex::test
