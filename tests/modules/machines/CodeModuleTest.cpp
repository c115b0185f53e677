/*
 * Checks CodeModule from three sides: what it does with released voices, how its settings load and
 * save, and how key presses in its editor change a skin tree. The voice tests edit a shared input
 * frame, pass it through ProcessFrame and count the voices that come out. Switch and release
 * values go through the host's drawing row and need publishRows before a block. The editor tests
 * write the skin file before the module is built, then feed key presses to DrawWithKeys.
 */
#include "modules/machines/CodeModule.h"

#include "modules/common/MachineTestKit.h"
#include "settings/AppDataFolder.h"
#include "settings/TextTreeNode.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cmath>

namespace strumvex::test
{
namespace
{
struct CodeFixture : ::testing::Test
{
    std::unique_ptr<CodeModule> make (const std::string& settings = {})
    {
        auto m = makeMachine<CodeModule> (host, settings);
        return m;
    }
    // The kind goes straight to the selector, while switch and release are written to the drawing
    // row and published together. A call without a release writes 0.7 again, so no value stays
    // over from an earlier call.
    void set (CodeModule& code, int kind, bool on, float release = 0.7f)
    {
        code.GetSelector().DoAction (kind);
        host.drawingRow()[CodeModule::kSwitch].SetValue (on ? 1.0f : 0.0f);
        host.drawingRow()[CodeModule::kRelease].SetValue (release);
        host.publishRows();
    }
    const OstinelFrame& run (CodeModule& code)
    {
        const OstinelFrame& out = *code.ProcessFrame (&in);
        stepVoices (in);
        return out;
    }

    DataFolderScope data;
    MachineHost host;
    OstinelFrame in;
};

TEST_F (CodeFixture, ReleasedVoicesEndFadeOrHoldByModeAndSwitch)
{
    auto code = make();
    in.durationInMs = 10.0f;

    // Switch off: a released voice ends in the next frame.
    set (*code, CodeModule::pianoType, false);
    addVoice (in, 1, 60);
    run (*code);
    releaseVoice (in, 1);
    EXPECT_EQ (run (*code).numVoices, 0);

    // PIANO-TYPE, switch on, release 0.7: 60 dB down over 4.9 s, at the nearest semitone.
    set (*code, CodeModule::pianoType, true);
    addVoice (in, 2, 60, 1000.0f, -1, 60.3f);
    run (*code);
    releaseVoice (in, 2);
    int blocks = 0;
    float pitch = 0.0f;
    // Each pass is one 10 ms block, so 4.9 s is about 490 passes. The cap of 2000 turns a voice
    // that never ends into a failed check instead of an endless loop.
    for (const OstinelFrame* out = &run (*code); out->numVoices > 0 && blocks < 2000; out = &run (*code))
    {
        pitch = out->voices[0].GetPitch();
        ++blocks;
    }
    EXPECT_NEAR (blocks * 0.01, 4.9, 0.02);
    EXPECT_EQ (pitch, 60.0f);

    // HOLD CHORD, switch on: the chord stays and new notes are ignored; switching off releases it.
    set (*code, CodeModule::holdChord, false);
    addVoice (in, 3, 60);
    addVoice (in, 4, 64);
    run (*code);
    set (*code, CodeModule::holdChord, true);
    releaseVoice (in, 3);
    releaseVoice (in, 4);
    addVoice (in, 5, 70);
    // 500 blocks are 5 s, longer than the 4.9 s a release of 0.7 takes to fade, so a chord that
    // faded instead of holding would show up here.
    for (int i = 0; i < 500; ++i)
    {
        const OstinelFrame& held = run (*code);
        ASSERT_EQ (held.numVoices, 2) << i;
        EXPECT_EQ (held.voices[0].GetNewestLevel(), 100.0f);
    }
    set (*code, CodeModule::holdChord, false);
    const OstinelFrame& released = run (*code);
    ASSERT_EQ (released.numVoices, 0) << "voice 5 came while the chord was held and is not taken";
}

TEST_F (CodeFixture, ANinthVoiceEvictsTheQuietestAndNoReleaseTimeEndsVoicesAtOnce)
{
    auto code = make();
    set (*code, CodeModule::pianoType, true, 0.0f);
    for (int i = 0; i < 8; ++i)
        addVoice (in, 1 + i, 50 + i, i == 3 ? 20.0f : 100.0f);
    run (*code);
    addVoice (in, 20, 70);
    const OstinelFrame& out = run (*code);
    ASSERT_EQ (out.numVoices, 8);
    EXPECT_EQ (out.GetVoiceById (4), nullptr);
    EXPECT_NE (out.GetVoiceById (20), nullptr);

    in.durationInMs = 0.0f; // 0 ms over a release of 0: no 0 / 0
    releaseVoice (in, 20);
    const OstinelFrame& after = run (*code);
    // Voice 4 was never released in the input, so a count of 7 also means that an evicted voice
    // does not come back when a place comes free.
    EXPECT_EQ (after.numVoices, 7);
    for (int i = 0; i < after.numVoices; ++i)
        EXPECT_FALSE (std::isnan (after.voices[i].GetNewestLevel()));
}

TEST_F (CodeFixture, StateRestoresTheKindAndParameters)
{
    struct Case
    {
        const char* text;
        int kind;
    };
    // Numbers outside the range land on the nearest kind: 5 gives the held chord and -1 the piano
    // type. Without a kind line the module starts on the held chord.
    for (const auto& c : { Case { "kind : 5", CodeModule::holdChord }, Case { "kind : -1", CodeModule::pianoType },
                           Case { "kind : 0\nrelease : 0.30", CodeModule::pianoType }, Case { "release : 0.2", CodeModule::holdChord } })
        EXPECT_EQ (make (c.text)->GetKind(), c.kind) << c.text;

    auto code = make ("kind : 0\nrelease : 0.30\nswitch : 1.00");
    const auto [first, second] = saveLoadSave (*code, [&] (const LoadData& load) { return std::make_unique<CodeModule> (host.api, load); });
    EXPECT_EQ (first, "kind : 0\nrelease : 0.30\nswitch : 1.00\n");
    EXPECT_EQ (first, second);
    // The texts fit 10 s times the square of the knob: 0.7 gives 4.9 and 1.0 gives 10.
    EXPECT_EQ (CodeModule::ReleaseText (0.7), "4.9s");
    EXPECT_EQ (CodeModule::ReleaseText (0.7f), "4.9s");
    EXPECT_EQ (CodeModule::ReleaseText (1.0), "10.0s");
}

KeyState keys (std::initializer_list<int> codes)
{
    KeyState k;
    for (int c : codes)
        k.presses.push_back ({ c, 0, 0 });
    return k;
}

// A failed ASSERT_TRUE returns from this helper, not from the calling test, which runs on with the
// failure recorded.
void writeSkin (DataFolderScope& data, const std::string& text)
{
    const juce::File file = GetAppDataFolderFile ("Skins/RUVO/Roraviz.skin");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText (text));
}

TEST_F (CodeFixture, WithoutASkinTheEditorShowsOnlyTheCursor)
{
    auto code = make();
    EXPECT_EQ (code->CodeTree(), nullptr);
    MouseState mouse;
    auto k = keys ({ 13, 'a', 8 });
    host.api.ClearDrawRecords();
    code->DrawWithKeys (Sprite (500, 400), mouse, k, nullptr);
    EXPECT_EQ (code->CodeTree(), nullptr);
    EXPECT_EQ (code->SelectedNode(), nullptr);
    EXPECT_EQ (code->BuildSourceText(), "");
}

TEST_F (CodeFixture, EnterInsertsABlankLineAfterTheSelectedLineAndLettersEditItsKey)
{
    writeSkin (data, "root : Block\n{\n   alpha : 1\n   beta : other\n}\n");
    auto code = make();
    ASSERT_NE (code->CodeTree(), nullptr);
    MouseState mouse;
    const Sprite face (500, 400);
    auto moves = keys ({ juce::KeyPress::downKey, juce::KeyPress::rightKey });
    code->DrawWithKeys (face, mouse, moves, nullptr);
    ASSERT_NE (code->SelectedNode(), nullptr);
    EXPECT_EQ (code->SelectedNode()->key, "alpha");

    auto enter = keys ({ 13 });
    code->DrawWithKeys (face, mouse, enter, nullptr);
    // Kept across the later key presses, so the editor has to change this tree in place; a rebuilt
    // tree would leave the reference dangling.
    const TextTreeNode& root = *code->CodeTree();
    ASSERT_EQ (root.childCount(), 3);
    EXPECT_EQ (root.children[1]->key, "_");
    ASSERT_EQ (root.children[1]->childCount(), 1);
    EXPECT_EQ (root.children[1]->children[0]->key, "_");
    EXPECT_EQ (code->CursorRow(), 2);
    EXPECT_EQ (code->CursorColumn(), 1);

    auto typing = keys ({ 'x', 'y', '!', 'z' });
    code->DrawWithKeys (face, mouse, typing, nullptr);
    EXPECT_EQ (root.children[1]->key, "xyz") << "one replaced, two appended, other characters ignored";

    // Typing on a line's value changes nothing.
    auto onValue = keys ({ juce::KeyPress::rightKey, juce::KeyPress::rightKey, juce::KeyPress::rightKey, 'q' });
    code->DrawWithKeys (face, mouse, onValue, nullptr);
    EXPECT_EQ (root.children[1]->key, "xyz");

    // Backspace takes out the whole line, not one character, even though the cursor was left on
    // the value.
    auto remove = keys ({ 8 });
    code->DrawWithKeys (face, mouse, remove, nullptr);
    ASSERT_EQ (root.childCount(), 2);
    EXPECT_EQ (root.children[1]->key, "beta");

    const std::string source = code->BuildSourceText();
    // rfind with start 0 can match only at the beginning, which makes this a prefix check.
    EXPECT_EQ (source.rfind ("\nint main()\n{\n   O stack[1900];\n   root(stack);\n}\n", 0), 0u) << source;
    EXPECT_NE (source.find ("O* root(O* stack) {\n    stack = Block(stack);\n    *stack++ = 1;"), std::string::npos) << source;
}

TEST_F (CodeFixture, ASkinLargerThanTheScratchIsRefused)
{
    std::string big = "root : Block\n{\n";
    // Stops 1 to 13 bytes past the limit, 13 being the length of one line. The text has the same
    // form as the skin that loads above, so its size is what makes the difference.
    while (big.size() <= CodeModule::kMaxSkinBytes)
        big += "   alpha : 1\n";
    writeSkin (data, big + "}\n");
    EXPECT_EQ (make()->CodeTree(), nullptr);
}
} // namespace
} // namespace strumvex::test
