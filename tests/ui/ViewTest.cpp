/*
 * Checks what a view does around its own drawing: when a frame closes it, which API it draws
 * through and what it records. Frame handles plain Escape first, then calls _Draw and passes on
 * its answer, where false means the view is to close. DrawTexture and DrawCurve add sprites to the
 * view's record list, which starts afresh with each frame. The tests read that list back to see
 * positions, colours and textures without a real renderer.
 */
#include "ui/View.h"

#include "modules/framework/drawing/SecretTexture.h"

#include "UiTestHost.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
using test::keysOf;

// Records one sprite per frame and counts how often it was asked to draw.
class ProbeView : public View
{
public:
    using View::View;
    bool _Draw (const Sprite& area, const MouseState&, const KeyState&) override
    {
        ++draws;
        // Adds exactly one record, so the size of the list shows whether this frame drew.
        DrawTexture (area, nullptr);
        return answer;
    }
    int draws = 0;
    // What _Draw returns; a test sets it to false to make the view ask to be closed.
    bool answer = true;
};

struct ViewFixture : ::testing::Test
{
    test::UiHost host;
    // Positions below are fractions of these 300 by 200 pixels.
    Sprite area { 300, 200 };
    Sprite scratch;
    MouseState mouse;
};

TEST_F (ViewFixture, OnlyPlainEscapeClosesBeforeDrawing)
{
    struct Case
    {
        const char* name;
        KeyState keys;
        bool drawn;
    };
    const Case cases[] = {
        { "no keys", {}, true },
        { "plain Escape", keysOf ({ { 27, 0, 0 } }), false },
        { "Escape after another key", keysOf ({ { 'A', 0, 0 }, { 27, 0, 0 } }), false },
        { "Escape with shift", keysOf ({ { 27, 1, 0 } }), true },
        { "Escape with command", keysOf ({ { 27, 8, 0 } }), true },
        { "Enter", keysOf ({ { 13, 0, 0 } }), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProbeView view (&host.api, 1);
        // A first frame without keys leaves one record behind. If Escape then closes the view, the
        // count must fall to 0, which shows that old records are cleared even when nothing is
        // drawn.
        ASSERT_TRUE (view.Frame (area, scratch, mouse, {}));
        ASSERT_EQ (view.GetDrawRecords().size(), 1u);
        EXPECT_EQ (view.Frame (area, scratch, mouse, c.keys), c.drawn);
        // The first frame counts as one draw, so a second is added only if the keys let the view
        // draw again.
        EXPECT_EQ (view.draws, c.drawn ? 2 : 1);
        EXPECT_EQ (view.GetDrawRecords().size(), c.drawn ? 1u : 0u);
    }
}

TEST_F (ViewFixture, DrawAnswerClosesTheView)
{
    ProbeView view (&host.api, 0);
    view.answer = false;
    EXPECT_FALSE (view.Frame (area, scratch, mouse, {}));
    EXPECT_EQ (view.GetId(), 0);
}

TEST_F (ViewFixture, RedrawFlagIsTakenOnce)
{
    ProbeView view (&host.api, 1);
    // A new view starts with the flag set, so its first redraw needs no request. Taking the flag
    // clears it, and drawing a frame does not set it again.
    EXPECT_TRUE (view.TakeRedrawFlag());
    EXPECT_FALSE (view.TakeRedrawFlag());
    view.Frame (area, scratch, mouse, {});
    EXPECT_FALSE (view.TakeRedrawFlag());
}

TEST_F (ViewFixture, EveryViewDrawsThroughAFreshApiOfHostZero)
{
    ProbeView a (&host.api, 1);
    // Built from the first view's API rather than the host's, to show that even then the view gets
    // a new API of its own with host 0.
    ProbeView b (a.GetAPI(), 1);
    ASSERT_NE (a.GetAPI(), nullptr);
    EXPECT_NE (a.GetAPI(), &host.api);
    EXPECT_NE (a.GetAPI(), b.GetAPI());
    EXPECT_EQ (a.GetAPI()->GetHost(), 0);
    EXPECT_EQ (b.GetAPI()->GetHost(), 0);
    EXPECT_EQ (a.GetProcessor(), nullptr);
    EXPECT_TRUE (a.CapturesMouse());
}

TEST_F (ViewFixture, TwoViewsNeverShareRecordsOrColour)
{
    ProbeView red (&host.api, 1), plain (&host.api, 1);
    // The colour is set before Frame and still applies inside _Draw, so starting a frame does not
    // reset it. The other view keeps the default, opaque black.
    red.SetColor (CanvasColor::FromBytes (255, 0, 0, 255));
    red.Frame (area, scratch, mouse, {});
    plain.Frame (area, scratch, mouse, {});
    ASSERT_EQ (red.GetDrawRecords().size(), 1u);
    ASSERT_EQ (plain.GetDrawRecords().size(), 1u);
    EXPECT_EQ (red.GetDrawRecords()[0].colour, CanvasColor::FromBytes (255, 0, 0, 255));
    EXPECT_EQ (plain.GetDrawRecords()[0].colour, CanvasColor::FromBytes (0, 0, 0, 255));
}

TEST_F (ViewFixture, DrawTextureCarriesTheTextureAndSizesIt)
{
    ProbeView view (&host.api, 1);
    auto* texture = dynamic_cast<SecretTexture*> (view.GetAPI()->CreateTexture (1));
    ASSERT_NE (texture, nullptr);
    // The right half and top quarter of the area: x = 0.5 * 300 = 150, width 150 and height 0.25 *
    // 200 = 50. The texture takes its size from the last two.
    Sprite shown = area.At (0.5f, 0.0f, 0.5f, 0.25f);
    shown.texture = view.GetAPI()->CreateTexture (1); // replaced by the given one
    view.SetColor (CanvasColor::FromBytes (1, 2, 3, 4));

    const Sprite copy = view.DrawTexture (shown, texture);
    EXPECT_EQ (copy.texture, texture);
    EXPECT_EQ (texture->GetWidth(), 150);
    EXPECT_EQ (texture->GetHeight(), 50);

    Sprite curveKind = shown;
    // A sprite of kind 2 does not size its texture, so the width stays 0.
    curveKind.kind = 2;
    auto* unsized = dynamic_cast<SecretTexture*> (view.GetAPI()->CreateTexture (1));
    view.DrawTexture (curveKind, unsized);
    EXPECT_EQ (unsized->GetWidth(), 0);

    // A null texture also replaces the one the sprite carried, and the sprite is still recorded.
    const Sprite bare = view.DrawTexture (shown, nullptr);
    EXPECT_EQ (bare.texture, nullptr);

    const auto& records = view.GetDrawRecords();
    ASSERT_EQ (records.size(), 3u);
    EXPECT_EQ (records[0].texture, texture);
    EXPECT_FLOAT_EQ (records[0].x, 150.0f);
    EXPECT_FLOAT_EQ (records[0].ww, 150.0f);
    EXPECT_EQ (records[0].colour, CanvasColor::FromBytes (1, 2, 3, 4));
    EXPECT_EQ (records[2].texture, nullptr);
}

TEST_F (ViewFixture, DrawCurveRecordsTheRectangleThenTheCurve)
{
    ProbeView view (&host.api, 1);
    const PointF points[2] = { { 0.0f, 0.0f }, { 1.0f, 1.0f } };
    Sprite parent = area.At (0.1f, 0.2f, 0.5f, 0.5f);
    // Kind and texture are set to values that the first record must not show: the rectangle is
    // recorded as kind 0 with no texture.
    parent.kind = 3;
    parent.texture = view.GetAPI()->CreateTexture (1);

    const Sprite curve = view.DrawCurve (parent, 2, points, 2, 0.01f, 1.0f, -1.0f);
    const auto& records = view.GetDrawRecords();
    ASSERT_EQ (records.size(), 2u);
    EXPECT_EQ (records[0].kind, 0);
    EXPECT_EQ (records[0].texture, nullptr);
    // From At: 0.1 * 300 = 30 and 0.2 * 200 = 40, with half of each side giving 150 by 100.
    EXPECT_FLOAT_EQ (records[0].x, 30.0f);
    EXPECT_FLOAT_EQ (records[0].y, 40.0f);
    EXPECT_FLOAT_EQ (records[0].ww, 150.0f);
    EXPECT_FLOAT_EQ (records[0].hh, 100.0f);
    EXPECT_EQ (records[1].kind, 2);
    // Compares addresses: the record points to the caller's array rather than a copy, so the
    // points must live as long as the record is used.
    EXPECT_EQ (records[1].points, points);
    EXPECT_EQ (records[1].CurveCount(), 2);
    EXPECT_FLOAT_EQ (records[1].CurveThickness(), 0.01f);
    // In a curve's record x and y hold the last two arguments of DrawCurve, not a position.
    EXPECT_FLOAT_EQ (records[1].x, 1.0f);
    EXPECT_FLOAT_EQ (records[1].y, -1.0f);
    EXPECT_EQ (curve.points, points);
}

TEST_F (ViewFixture, ReleaseDestroysTheView)
{
    struct Counted : ProbeView
    {
        Counted (ModuleAPI* api, int* deaths) : ProbeView (api, 1), deaths (deaths) {}
        ~Counted() override { ++*deaths; }
        // Points to a counter outside the view, which can still be read once the view is gone.
        int* deaths;
    };
    int deaths = 0;
    View* view = new Counted (&host.api, &deaths);
    view->OnClose();
    // Release deletes the view, so it has to come from new and must not be used or deleted
    // afterwards.
    view->Release();
    EXPECT_EQ (deaths, 1);
}
} // namespace
} // namespace strumvex
