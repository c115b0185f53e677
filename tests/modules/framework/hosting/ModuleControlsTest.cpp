/*
 * Exercises the controls and drawing helpers that modules use, by feeding them hand-made mouse
 * states and checking what changes or gets drawn. A fake host stands behind the module API, and
 * its player holds the parameters, so a control writes to the same descriptor the test reads. A
 * gesture is a run of calls, one per frame: a press, then held or drag frames, or a single click
 * frame. Scrollers and selectors keep their position between frames, so the order of the calls
 * matters. Selector tests draw into a texture and read its command list back.
 */
#include "modules/framework/hosting/ModuleDrawing.h"
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/api/SecretModuleAPI.h"
#include "modules/framework/drawing/drawlist/DrawListReader.h"

#include "modules/common/ModuleHostFakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace strumvex
{
namespace
{
using test::TestHost;

constexpr int kControlsHost = 7;

// A module API of host 7 over a fake interface whose window has 254 pixels per inch: 100 per cm.
struct ControlFixture : ::testing::Test
{
    ControlFixture()
    {
        host.services.ppi = 254.0f;
    }
    // Returns a reference into the player's own array, so a value set through it is what the host
    // sees, and a later connection shows up in it.
    ModulationDesc& parameter (int host_, int index) { return host.services.player.GetRenderModulations (host_)[index]; }

    TestHost host;
    // Must be declared after host: members are initialised in order of declaration, and this one
    // takes an address inside host.
    SecretModuleAPI api { &host.api, kControlsHost };
    Sprite knob { 100, 100 }; // at (0, 0), 100 x 100 pixels
};

MouseState pressAt (int x, int y)
{
    MouseState m;
    m.mx = x;
    m.my = y;
    m.pressed = 1;
    m.justPressed = 1;
    m.timeHeld = 1;
    return m;
}

// A frame in the middle of a drag. The movement is given by dx and dy alone; mx and my stay at the
// given point, so a drag of 500 pixels still hits a knob 100 pixels wide.
MouseState dragFrom (int x, int y, int dx, int dy)
{
    MouseState m;
    m.mx = x;
    m.my = y;
    m.dx = dx;
    m.dy = dy;
    m.pressed = 1;
    m.dragging = 1;
    m.timeHeld = 5;
    return m;
}

TEST_F (ControlFixture, KnobDragMovesAFifthPerCentimetre)
{
    struct Case
    {
        const char* name;
        int dx, dy;
        float start, expected;
    };
    // At 100 pixels per cm and 0.2 per cm, 100 pixels right take 0.3 to 0.5. Screen y grows
    // downwards, so dy = -100 raises the value too. 300 pixels from 0.9 would reach 1.5 and stop
    // at 1.
    const Case cases[] = {
        { "1 cm right", 100, 0, 0.3f, 0.5f },
        { "1 cm up", 0, -100, 0.3f, 0.5f },
        { "1 cm down", 0, 100, 0.3f, 0.1f },
        { "5 cm span the range", 500, 0, 0.0f, 1.0f },
        { "clamped at the top", 300, 0, 0.9f, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The rows share one parameter, so it is reset before it gets the start value of this row.
        ModulationDesc& d = parameter (kControlsHost, 3);
        d = ModulationDesc (ModulationDesc::ZERO);
        d.SetValue (c.start);
        MouseState press = pressAt (50, 50);
        api.Knob (knob, 3, d, press);
        // The mouse state is passed by reference and the knob clears the flag, so a control
        // handled later with the same state does not see a new press.
        EXPECT_EQ (press.justPressed, 0) << "the knob takes the press";
        MouseState drag = dragFrom (50, 50, c.dx, c.dy);
        EXPECT_TRUE (api.Knob (knob, 3, d, drag));
        EXPECT_NEAR (d.scale, c.expected, 1e-5f);
        EXPECT_EQ (host.services.focusHost, kControlsHost);
        EXPECT_EQ (host.services.focusParameter, 3);
    }
}

TEST_F (ControlFixture, KnobIgnoresAMutedMouseAndDragsOutsideItsPress)
{
    ModulationDesc& d = parameter (kControlsHost, 2);
    d.SetValue (0.5f);
    MouseState muted = dragFrom (50, 50, 100, 0);
    muted.mute = true;
    EXPECT_FALSE (api.Knob (knob, 2, d, muted));
    // x = 150 lies outside the knob, which spans 0 to 100.
    MouseState elsewhere = dragFrom (150, 50, 100, 0);
    EXPECT_FALSE (api.Knob (knob, 2, d, elsewhere));
    EXPECT_EQ (d.scale, 0.5f);
}

TEST_F (ControlFixture, HeldCableKnobDisconnectsAfterMaxOfTwoAndFramesPerSecond)
{
    struct Case
    {
        int fps;
        int heldFrames;
        bool disconnected;
    };
    // The limit is max (2, fps) frames: 10 at 10 frames per second, but 2 rather than 1 at 1 frame
    // per second.
    const Case cases[] = { { 10, 9, false }, { 10, 10, true }, { 1, 1, false }, { 1, 2, true }, { 30, 29, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("fps " + std::to_string (c.fps) + ", held " + std::to_string (c.heldFrames));
        host.services.fps = c.fps;
        parameter (3, 1).SetValue (0.7f);
        ASSERT_TRUE (host.api.Connect (3, 1, kControlsHost, 4));
        ModulationDesc& d = parameter (kControlsHost, 4);
        ASSERT_EQ (d.kind, ModulationDesc::SOURCED);
        // Only the first frame carries justPressed. The later ones are merely held, with timeHeld
        // counting the frames that the limit is measured against.
        for (int frame = 1; frame <= c.heldFrames; ++frame)
        {
            MouseState m = frame == 1 ? pressAt (50, 50) : MouseState {};
            m.mx = m.my = 50;
            m.pressed = 1;
            m.timeHeld = frame;
            api.Knob (knob, 4, d, m);
        }
        EXPECT_EQ (d.kind != ModulationDesc::SOURCED, c.disconnected);
        if (c.disconnected)
            EXPECT_NEAR (d.Value(), 0.7, 1e-6) << "the plain value keeps what the cable carried";
        // Rows held too briefly still have their cable, which must go before the next row connects
        // the same parameter again.
        host.api.Disconnect (kControlsHost, 4, 0);
    }
}

TEST_F (ControlFixture, SteppedKnobClickStepsAndWraps)
{
    struct Case
    {
        float start, expected;
    };
    // The value moves through 0, 0.5 and 1, then back to 0. This overload changes a plain float in
    // place, with no descriptor involved.
    for (const Case& c : { Case { 1.0f, 0.0f }, Case { 0.5f, 1.0f }, Case { 0.0f, 0.5f } })
    {
        float value = c.start;
        MouseState click;
        click.mx = click.my = 10;
        click.clicks = 1;
        EXPECT_TRUE (api.Knob (knob, 3, value, false, click));
        EXPECT_EQ (value, c.expected) << "from " << c.start;
    }
}

TEST_F (ControlFixture, SwitchTogglesOnClickAndReportsThePress)
{
    ModulationDesc& d = parameter (kControlsHost, 0);
    d.SetValue (1.0f);
    MouseState press = pressAt (10, 10);
    // The result tells whether the switch is held down, not whether it changed: the press returns
    // true and leaves the value, the click returns false and toggles it.
    EXPECT_TRUE (api.Switch (knob, 0, d, press));
    EXPECT_EQ (d.scale, 1.0f);
    MouseState click;
    click.mx = click.my = 10;
    click.clicks = 1;
    EXPECT_FALSE (api.Switch (knob, 0, d, click));
    EXPECT_EQ (d.scale, 0.0f);
}

TEST (ModuleDrawing, ConversionsAtTheirEdges)
{
    // At the lower limit the gain is exactly 0, not the 0.00001 that -100 dB would give.
    EXPECT_EQ (DBToGain (-100.0f, -100.0f), 0.0f);
    EXPECT_NEAR (DBToGain (-6.0f, -100.0f), 0.501187f, 1e-5f);
    EXPECT_EQ (GainToDB (0.0f, -100.0f), -100.0f);
    EXPECT_EQ (GainToDB (1.0f, -100.0f), 0.0f);
    // The bend is scaled by 8191 around the centre 8192, so full range gives 8192 + 8191 = 16383
    // and 8192 - 8191 = 1, both within 14 bits. A range of 0 gives the centre instead of a
    // division by zero.
    EXPECT_EQ (SemitonesToPitchBend (2.0f, 2.0f), 16383);
    EXPECT_EQ (SemitonesToPitchBend (-2.0f, 2.0f), 1);
    EXPECT_EQ (SemitonesToPitchBend (0.0f, 2.0f), 8192);
    EXPECT_EQ (SemitonesToPitchBend (1.0f, 0.0f), 8192);
    // The way back divides by 8192, so it is not an exact inverse: full range is reached at 16384,
    // one above the largest wheel value.
    EXPECT_NEAR (PitchBendToSemitones (16384, 2.0f), 2.0f, 1e-6f);
    // Names start at note 28. The octave is note / 12 - 1, so 99 gives 8 - 1 = 7, and natural
    // notes are padded with a space to keep three characters.
    EXPECT_EQ (MidiNoteName (27, true), "?");
    EXPECT_EQ (MidiNoteName (28, true), "E 1");
    EXPECT_EQ (MidiNoteName (36, true), "C 2");
    EXPECT_EQ (MidiNoteName (99, true), "D#7");
    EXPECT_EQ (MidiNoteName (61, false), "C#");
    // The second argument counts letters up from the first, the third is the pitch class to spell.
    // C plus one letter is D, so pitch class 1 becomes Db; with no step it is C#. F plus two
    // letters is A, too far from pitch class 1 for one accidental, hence the question mark.
    EXPECT_EQ (NoteNameInKey ('C', 1, 1), "Db");
    EXPECT_EQ (NoteNameInKey ('C', 0, 1), "C#");
    EXPECT_EQ (NoteNameInKey ('F', 2, 1), "?"); // 'H' wraps to 'A'
    EXPECT_EQ (NoteNameInKey ('F', 2, 9), "A");
    // Degrees count from 0 and are relative to the key: E is the third note in C, so 2, and 69 in
    // key 9 is the root. Notes outside the scale give -1.
    EXPECT_EQ (ScaleDegree (64, 0), 2);
    EXPECT_EQ (ScaleDegree (61, 0), -1);
    EXPECT_EQ (ScaleDegree (69, 9), 0);
}

TEST (ModuleDrawing, PitchColoursFollowTheCircleOfFifths)
{
    EXPECT_EQ (PitchToColor (60.0f, 1.0f, 1.0f), PitchToColor (72.0f, 1.0f, 1.0f));
    // C is hue 28 mod 12 = 4 twelfths, G (a fifth up) 3 twelfths.
    EXPECT_EQ (PitchToColor (60.0f, 1.0f, 1.0f), CanvasColor::FromHSV (4.0f / 12.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ (PitchToColor (67.0f, 1.0f, 1.0f), CanvasColor::FromHSV (3.0f / 12.0f, 1.0f, 1.0f, 1.0f));
    // -5 and 67 are both pitch class 7. The remainder of a negative number is negative in C++, so
    // it needs wrapping before it can serve as a hue.
    EXPECT_EQ (PitchToColor (-5.0f, 1.0f, 1.0f), PitchToColor (67.0f, 1.0f, 1.0f)) << "negative pitches wrap too";
    EXPECT_EQ (ColorOrange (1.0f), CanvasColor::FromBytes (255, 128, 0, 255));
    EXPECT_EQ (ColorLerp (ColorGrey (0.0f), ColorGrey (1.0f), 0.5f), CanvasColor::FromBytes (128, 128, 128, 255));
}

// A tracker's note beam for a pitch far above the lowest one points steeply up or down: its outer
// ends would lie far outside the note display and were drawn across the rack's header.
TEST_F (ControlFixture, ArrowBeamsStayInsideTheirSpriteForEveryPitch)
{
    const Sprite display { 300, 132 };
    for (int pitch = 28; pitch <= 100; ++pitch)
    {
        SCOPED_TRACE (pitch);
        // Falls from 0.05 at pitch 28 to -0.238 at pitch 100 and changes sign between 40 and 41,
        // so the loop covers both directions of the beam.
        const float start = 0.05f - (float) (pitch - 28) / 250.0f;
        // Four points as x, y pairs. The outer ends are the first and the last, and the second
        // lies near the origin.
        float blob[8] = {};
        DrawArrowBlob (api, display, 0.33f, 0.65f, 1.0f, start, blob, 0.5f);
        for (int i = 0; i < 8; ++i)
        {
            EXPECT_GE (blob[i], -1e-6f) << "coordinate " << i;
            EXPECT_LE (blob[i], 1.0f + 1e-6f) << "coordinate " << i;
        }
        // The beam still starts at its origin and reaches the display's edge.
        EXPECT_NEAR (blob[2], 0.33f, 0.1f);
        // The left edge is left out on purpose: the beam runs to the right from x = 0.33, so an
        // end at x = 0 would be wrong.
        const auto onEdge = [] (float x, float y) { return x >= 1.0f - 1e-5f || y <= 1e-5f || y >= 1.0f - 1e-5f; };
        EXPECT_TRUE (onEdge (blob[0], blob[1]));
        EXPECT_TRUE (onEdge (blob[6], blob[7]));
    }
}

TEST (ModuleDrawing, LinesAreCutAtTheUnitBox)
{
    struct Case
    {
        PointF a, b;
        bool inside;
        PointF clippedA, clippedB;
    };
    // The clipped points follow from the share of the line that is inside. From y = 0.65 to 2.65
    // the bottom is reached after 0.35 / 2 = 0.175 of the way, at x = 0.33 + 0.175 * 0.67 =
    // 0.44725.
    const Case cases[] = {
        { { 0.2f, 0.3f }, { 0.8f, 0.6f }, true, { 0.2f, 0.3f }, { 0.8f, 0.6f } },           // wholly inside: unchanged
        { { 0.33f, 0.65f }, { 1.0f, 2.65f }, true, { 0.33f, 0.65f }, { 0.44725f, 1.0f } },  // leaves through the bottom
        { { 0.33f, 0.65f }, { 1.0f, -1.35f }, true, { 0.33f, 0.65f }, { 0.54775f, 0.0f } }, // leaves through the top
        { { -1.0f, 0.5f }, { 2.0f, 0.5f }, true, { 0.0f, 0.5f }, { 1.0f, 0.5f } },          // both ends outside
        { { 1.5f, 0.2f }, { 1.5f, 0.8f }, false, {}, {} },                                  // wholly outside
        { { 0.0f, 1.5f }, { 1.5f, 0.0f }, true, { 0.5f, 1.0f }, { 1.0f, 0.5f } },           // cuts a corner
    };
    for (const Case& c : cases)
    {
        // Copies, because the points are clipped in place. For a line wholly outside only the
        // result is checked, not the points.
        PointF a = c.a, b = c.b;
        SCOPED_TRACE (::testing::Message() << "(" << c.a.x << ", " << c.a.y << ") to (" << c.b.x << ", " << c.b.y << ")");
        ASSERT_EQ (ClipLineToUnitBox (a, b), c.inside);
        if (! c.inside)
            continue;
        EXPECT_NEAR (a.x, c.clippedA.x, 1e-5f);
        EXPECT_NEAR (a.y, c.clippedA.y, 1e-5f);
        EXPECT_NEAR (b.x, c.clippedB.x, 1e-5f);
        EXPECT_NEAR (b.y, c.clippedB.y, 1e-5f);
    }
}

// One frame of a scroller with the mouse resting over its sprite and no button.
MouseState idleOver()
{
    MouseState m;
    m.mx = m.my = 10;
    return m;
}

TEST (ModuleDrawing, ReleasedScrollerSnapsToTheNearerPositionAndYieldsOnce)
{
    OstinelModule::Scroller s;
    s.SetLimits (-5.0, 5.0);
    s.SetPosition (0.0);
    const Sprite sprite (100, 100);
    MouseState press = pressAt (10, 10);
    s.Drag (press, true, sprite, false);
    ASSERT_TRUE (s.IsActive());
    s.position = 1.3; // released between 1 and 2, at rest
    s.speed = 0.0;
    int yields = 0, yielded = 0;
    // Far more frames than one yield needs: the scroller must settle on 1, the nearer neighbour of
    // 1.3, and then stay silent for the rest.
    for (int frame = 0; frame < 100; ++frame)
    {
        MouseState m = idleOver();
        s.Drag (m, true, sprite, false);
        int p = 0;
        if (s.Yield (p))
        {
            ++yields;
            yielded = p;
        }
    }
    EXPECT_FALSE (s.IsActive());
    EXPECT_EQ (s.GetPosition(), 1.0);
    EXPECT_EQ (yields, 1);
    EXPECT_EQ (yielded, 1);
}

class FiveItems : public OstinelModule::SlotMachineSelector
{
public:
    FiveItems()
    {
        numVisibleItems = 3;
    }
    int GetNumItems() override { return 5; }
    std::string GetItemName (int i) override { return "item " + std::to_string (i); }
    // Only records the call. The selection stays at 2, so any move of the wheel in these tests
    // comes from the scroller, not from a changed selection.
    void DoAction (int index) override { actions.push_back (index); }
    int SelectedIndex() override { return selected; }

    int selected = 2;
    std::vector<int> actions;
};

MouseState clickOver (bool right)
{
    MouseState m;
    m.mx = m.my = 10;
    m.clicks = 1;
    m.clickReleaseWasRight = right;
    return m;
}

struct SelectorFixture : ControlFixture
{
    // Takes the mouse state by value, so what the selector changes in it does not reach the next
    // frame.
    void frame (MouseState m, int redraw = -1)
    {
        selector.DrawSelector (api, wheel, tex, m, api.GetStyle(), redraw);
    }
    // The texts drawn into the wheel's texture, top to bottom, with their grey byte.
    std::vector<std::pair<std::string, int>> drawnItems()
    {
        // A colour stays in force until the next SetColor, so each text gets the last one seen, or
        // -1 if there was none. Red alone will do, since a grey has three equal channels.
        std::vector<std::pair<std::string, int>> items;
        DrawListReader reader (tex->GetLayer (0));
        DrawCommand c;
        int grey = -1;
        while (reader.Next (c))
        {
            if (c.Op() == DrawOp::SetColor)
                grey = c.Colour().r;
            else if (c.Op() == DrawOp::Text)
                items.push_back ({ std::string (c.Text()), grey });
        }
        return items;
    }

    FiveItems selector;
    Texture* tex = api.CreateTexture (1);
    Sprite wheel { 60, 60 };
};

TEST_F (SelectorFixture, ClicksNudgeAndWrapTheWheel)
{
    // The first frame moves the wheel to the selected item without an action. With three visible
    // items the middle one is index 1 - position: item 2 is at -1, item 0 at the high limit 1 and
    // item 4 at the low limit -3.
    frame (idleOver());
    EXPECT_EQ (selector.scroller.GetPosition(), -1.0);
    EXPECT_EQ (selector.scroller.low, -3.0);
    EXPECT_EQ (selector.scroller.high, 1.0);
    EXPECT_TRUE (selector.actions.empty());

    struct Step
    {
        const char* name;
        double from;
        bool right;
        double to;
        int action;
    };
    // A left click subtracts 1 and a right click adds 1. From -1 to -2 brings item 1 - (-2) = 3 to
    // the middle; stepping past a limit lands on the opposite one.
    const Step steps[] = {
        { "left click moves up one item", -1.0, false, -2.0, 3 },
        { "left click below the low limit wraps to the top", -3.0, false, 1.0, 0 },
        { "right click above the high limit wraps to the bottom", 1.0, true, -3.0, 4 },
        { "right click moves down one item", -3.0, true, -2.0, 3 },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        selector.scroller.SetPosition (s.from);
        selector.actions.clear();
        frame (clickOver (s.right));
        EXPECT_EQ (selector.scroller.GetPosition(), s.to);
        ASSERT_EQ (selector.actions.size(), 1u);
        EXPECT_EQ (selector.actions[0], s.action);
        EXPECT_EQ (selector.currentlyDrawnIndex, s.action);
    }
}

TEST_F (SelectorFixture, DrawsTheMiddleItemBrightAndTheOthersAtHalfLevel)
{
    frame (idleOver());
    const auto items = drawnItems();
    ASSERT_EQ (items.size(), 3u);
    EXPECT_EQ (items[0].first, "item 1");
    EXPECT_EQ (items[1].first, "item 2");
    EXPECT_EQ (items[2].first, "item 3");
    const Canvas2::Style& style = api.GetStyle();
    EXPECT_EQ (items[1].second, ColorGrey (style.labelColor).r);
    EXPECT_EQ (items[0].second, ColorGrey (style.labelColor / 2.0f).r);
}

TEST_F (SelectorFixture, AnIndexFromOutsideMovesTheWheelWithoutAnAction)
{
    frame (idleOver());
    // Item 4 belongs at 1 - 4 = -3. No action follows, so a change that came from outside is not
    // reported back as a choice of the user.
    frame (idleOver(), 4);
    EXPECT_EQ (selector.scroller.GetPosition(), 1.0 - 4.0);
    EXPECT_EQ (selector.currentlyDrawnIndex, 4);
    EXPECT_TRUE (selector.actions.empty());
}

class DarkFive : public OstinelModule::DarkSlotMachineSelector
{
public:
    DarkFive() { numVisibleItems = 3; }
    int GetNumItems() override { return 5; }
    std::string GetItemName (int i) override { return "item " + std::to_string (i); }
    void DoAction (int) override {}
    int SelectedIndex() override { return 2; }
};

// This variant subtracts a fixed 0.2 from the label level where the plain selector halves it; the
// middle item keeps the full level in both.
TEST_F (ControlFixture, DarkSelectorDrawsTheOtherItemsTwoTenthsDarker)
{
    DarkFive dark;
    Texture* tex = api.CreateTexture (1);
    MouseState m = idleOver();
    dark.DrawSelector (api, Sprite (60, 60), tex, m, api.GetStyle(), -1);
    std::vector<int> greys;
    DrawListReader reader (tex->GetLayer (0));
    DrawCommand c;
    int grey = -1;
    while (reader.Next (c))
    {
        if (c.Op() == DrawOp::SetColor)
            grey = c.Colour().r;
        else if (c.Op() == DrawOp::Text)
            greys.push_back (grey);
    }
    ASSERT_EQ (greys.size(), 3u);
    const float label = api.GetStyle().labelColor;
    EXPECT_EQ (greys[1], ColorGrey (label).r);
    EXPECT_EQ (greys[0], ColorGrey (label - 0.2f).r);
}
} // namespace
} // namespace strumvex
