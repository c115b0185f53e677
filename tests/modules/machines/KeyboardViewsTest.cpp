#include "modules/machines/KeyboardModule.h"

#include "modules/common/MachineTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>

namespace strumvex::test
{
namespace
{
// A face 100 pixels high: the selector box on the right is 80 wide, the views get the rest.
constexpr float kHeight = 100.0f;
constexpr float kSelectorWidth = 80.0f;

Sprite faceFor (float areaAspect)
{
    return Sprite ((int) (areaAspect * kHeight + kSelectorWidth), (int) kHeight);
}

struct ViewsFixture : ::testing::Test
{
    ViewsFixture()
    {
        keyboard->SetType (KeyboardModule::keyboardView);
        keyboard->RenderFace ("Keyboard");
    }

    // One drawn frame, then one processed block: the pointer voice the views played, or null.
    const OstinelFrame::Voice* drawAndProcess (const Sprite& face, MouseState mouse)
    {
        keyboard->Draw (face, mouse, nullptr);
        auto* out = keyboard->Process (bus, &in, nullptr);
        keyboard->ObserveFrame (out);
        return out->numVoices > 0 ? &out->voices[out->numVoices - 1] : nullptr;
    }

    // A pressed pointer at a place of the keyboard: x in white keys from the left, y from the top
    // (both fractions of the keyboard drawn for a face of area aspect 6: 4 octaves, 28 white keys).
    MouseState pressAt (float whiteKeys, float y) const
    {
        const float width = 6.0f * kHeight;
        const float keyboardHeight = width / (1.65f * 4.0f);
        const float top = (kHeight - keyboardHeight) / 2.0f;
        MouseState mouse;
        mouse.pressed = 1;
        mouse.mx = (int) (whiteKeys / 28.0f * width);
        mouse.my = (int) (top + y * keyboardHeight);
        return mouse;
    }

    MachineHost host;
    AudioBus bus;
    OstinelFrame in;
    std::unique_ptr<KeyboardModule> keyboard = std::make_unique<KeyboardModule> (host.api, LoadData());
};

TEST_F (ViewsFixture, TheOctaveCountFollowsTheFaceProportions)
{
    const std::pair<float, int> cases[] = { { 6.0f, 4 }, { 8.25f, 6 }, { 12.0f, 6 }, { 3.0f, 2 }, { 2.2f, 1 } };
    for (const auto& [aspect, octaves] : cases)
    {
        MouseState away;
        keyboard->Draw (faceFor (aspect), away, nullptr);
        EXPECT_EQ (keyboard->GetOctaveCount(), octaves) << aspect;
    }
}

TEST_F (ViewsFixture, TheUpperPartOfABlackKeyPlaysItAndTheLowerPartTheWhiteKey)
{
    // 1.2 white keys in: over D, and over the black key C# in its upper part.
    const auto* upper = drawAndProcess (faceFor (6.0f), pressAt (1.2f, 0.2f));
    ASSERT_NE (upper, nullptr);
    EXPECT_EQ (upper->note, 37);

    const auto* lower = drawAndProcess (faceFor (6.0f), pressAt (1.2f, 0.9f));
    ASSERT_NE (lower, nullptr);
    EXPECT_EQ (lower->note, 38);
    // Lower on the key: louder, darker.
    EXPECT_GT (lower->GetNewestLevel(), 100.0f);
    EXPECT_LT (lower->GetNewestBrightness(), 0.2f);
}

TEST_F (ViewsFixture, DraggingPlaysEachKeyInTurnAndDraggingOffReleases)
{
    MouseState mouse = pressAt (0.5f, 0.9f);
    const auto* c = drawAndProcess (faceFor (6.0f), mouse);
    ASSERT_NE (c, nullptr);
    EXPECT_EQ (c->note, 36);
    const int32_t firstId = c->id;

    // The drag moves on by two white keys: E.
    mouse.dragging = 1;
    mouse.dx = (int) (2.0f / 28.0f * 600.0f);
    const auto* e = drawAndProcess (faceFor (6.0f), mouse);
    ASSERT_NE (e, nullptr);
    EXPECT_EQ (e->note, 40);
    EXPECT_NE (e->id, firstId);
    EXPECT_EQ (keyboard->GetHeldNote(), 40);

    // Off the keyboard, below it.
    mouse.dy = 200;
    EXPECT_EQ (drawAndProcess (faceFor (6.0f), mouse), nullptr);
    EXPECT_EQ (keyboard->GetHeldNote(), 0);
}

// The views play faster than the audio thread reads: the queue overflows while Process drains it
// on its own thread, and the final release still ends the pointer voice.
TEST_F (ViewsFixture, AFloodOfPointerEventsWhileProcessRunsNeverLosesTheRelease)
{
    std::atomic<bool> drawing { true };
    std::thread audio ([&] {
        OstinelFrame frame;
        while (drawing.load())
        {
            keyboard->Process (bus, &frame, nullptr);
            std::this_thread::sleep_for (std::chrono::microseconds (50));
        }
    });
    MouseState mouse = pressAt (0.5f, 0.5f);
    for (int i = 0; i < 3000; ++i)
    {
        // Back and forth over the first seven keys: a release and a note-on at every change.
        mouse.dragging = 1;
        mouse.dx = (int) ((float) (i % 7) / 28.0f * 600.0f);
        mouse.dy = (i % 5) - 2;
        keyboard->Draw (faceFor (6.0f), mouse, nullptr);
    }
    mouse.dy = 200; // off the keyboard: release
    keyboard->Draw (faceFor (6.0f), mouse, nullptr);
    drawing.store (false);
    audio.join();

    EXPECT_EQ (keyboard->GetHeldNote(), 0);
    OstinelFrame frame;
    EXPECT_EQ (keyboard->Process (bus, &frame, nullptr)->numVoices, 0);
}

TEST_F (ViewsFixture, ReleasingThePointerOverAKeyLetsGoOfTheHeldNote)
{
    ASSERT_NE (drawAndProcess (faceFor (6.0f), pressAt (0.5f, 0.9f)), nullptr);
    MouseState released = pressAt (3.5f, 0.9f);
    released.pressed = 0;
    EXPECT_EQ (drawAndProcess (faceFor (6.0f), released), nullptr);
}

TEST_F (ViewsFixture, ScalesShowTheNamesOfTheSelectedKeyWithTheTonicBrighter)
{
    keyboard->SetType (KeyboardModule::scalesView);
    keyboard->GetChordName().GetKeySelector().DoAction (7); // E major
    keyboard->GetTypeSelector().DoAction (KeyboardModule::scalesView);

    std::set<std::string> names;
    int tonicRed = -1, otherRed = -1;
    for (const auto& [text, red] : litTextsOf (keyboard->GetKeyTexture (KeyboardModule::fretboardTexture)))
    {
        names.insert (text);
        (text == "E" ? tonicRed : otherRed) = red;
    }
    EXPECT_EQ (names, (std::set<std::string> { "E", "F#", "G#", "A", "B", "C#", "D#" }));
    EXPECT_GT (tonicRed, otherRed);
    // Badges: C is no note of E major, G# is.
    EXPECT_TRUE (textsOf (keyboard->GetBadgeTexture (0)).empty());
    EXPECT_EQ (firstTextOf (keyboard->GetBadgeTexture (8)), "G#");

    // A new key shows in the next drawing.
    keyboard->GetChordName().SetKey (3);
    OstinelFrame none;
    keyboard->ObserveFrame (keyboard->Process (bus, &none, nullptr));
    MouseState mouse;
    keyboard->Draw (faceFor (6.0f), mouse, nullptr);
    const auto texts = textsOf (keyboard->GetKeyTexture (KeyboardModule::fretboardTexture));
    EXPECT_NE (std::find (texts.begin(), texts.end(), "F"), texts.end());
}

TEST_F (ViewsFixture, OnlyTheHexTrackerHidesTheStringMappingHint)
{
    keyboard->SetType (KeyboardModule::fretboardView);
    for (const auto& [kind, hint] : { std::pair { 10, true }, std::pair { 17, false } })
    {
        host.setInstrumentKind (kind);
        host.api.infoTexts.clear();
        MouseState mouse;
        mouse.mx = 300;
        mouse.my = 50;
        keyboard->Draw (faceFor (6.0f), mouse, nullptr);
        const bool shown = std::any_of (host.api.infoTexts.begin(), host.api.infoTexts.end(),
                                        [] (const auto& t) { return t.first == KeyboardModule::kHexHint && t.second; });
        EXPECT_EQ (shown, hint) << kind;
    }
}
} // namespace
} // namespace strumvex::test
