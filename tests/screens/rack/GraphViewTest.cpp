// The graph view over the real player's tables with faces that draw their cell: the area by rows
// choice, the boxes and the cables between them (dropped with their module), the selected module's
// face, closing on a new patch, and the dragged-module announcement ending with the drag.
#include "screens/rack/GraphView.h"

#include "screens/FaceFakes.h"
#include "screens/ScreenTestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace strumvex
{
namespace
{
struct GraphViewTest : ::testing::Test
{
    GraphViewTest()
    {
        host.ShowStartPatch (3);
    }

    void open() { view = std::make_unique<GraphView> (&host.api, &host.main, false, 0.85f); }

    bool frame()
    {
        host.driver.Frame();
        return view->Frame (area, Sprite(), host.main.GetFrameMouse(), keys);
    }

    // The middle of the first record drawing a texture with the text.
    bool findBox (const char* text, Sprite& out)
    {
        for (const Sprite& r : view->GetDrawRecords())
            if (r.texture != nullptr && r.texture->ContainsText (text))
            {
                out = r;
                return true;
            }
        return false;
    }

    test::ScreenHost host;
    std::unique_ptr<GraphView> view;
    Sprite area { 1000, 700 };
    KeyState keys;
};

TEST_F (GraphViewTest, TheAreaFollowsTheRowsChoice)
{
    struct Case
    {
        int rows;
        float height, top;
    } const cases[] = {
        { 5, 700.0f / 7.0f, 700.0f / 7.0f },
        { 0, 700.0f / 1.5f, 0.2f * 700.0f / 1.5f },
        { 1, 700.0f / 1.5f, 0.2f * 700.0f / 1.5f },
        { 3, 700.0f / 3.5f, 0.2f * 700.0f / 3.5f },
        { 1000, 700.0f / 10.0f, 700.0f / 10.0f },
        { -4, 700.0f / 1.5f, 0.2f * 700.0f / 1.5f },
    };
    for (const auto& c : cases)
    {
        host.services.patch.rows = c.rows;
        open();
        ASSERT_TRUE (frame()) << c.rows;
        EXPECT_NEAR (view->GetGraphArea().hh, c.height, 0.01f) << c.rows;
        EXPECT_NEAR (view->GetGraphArea().y, c.top, 0.01f) << c.rows;
        EXPECT_GE (view->GetGraphArea().hh, 0.0f);
    }
}

TEST_F (GraphViewTest, BoxesNameTheirModulesAndChainsHangIntoTheMixer)
{
    open();
    ASSERT_TRUE (frame());
    for (int h : { 1, 5, 6, 7, 12, 13, 19, 20, 26, 31 })
        EXPECT_EQ (view->GetShownId (h), host.player->GetPluginSlot (h)->instanceId.load()) << h;
    Sprite tracker, mixer;
    ASSERT_TRUE (findBox ("Strumvex 3", tracker));
    ASSERT_TRUE (findBox ("Mixer", mixer));
    EXPECT_EQ (view->CountMixerCables(), 3) << "three chains before the mixer";
    EXPECT_NE (view->GetTreeCable (6), nullptr);
    EXPECT_EQ (view->GetTreeCable (26), nullptr) << "the mixer hangs from nothing";
    EXPECT_NE (view->GetTreeCable (31), nullptr) << "what follows the mixer hangs from it";

    // Two chains before the mixer: two mixer cables. The third chain's modules and its cables go.
    auto& root = host.player->GetPatchGraphRoot();
    root.children.erase (root.children.begin() + 3);
    ASSERT_TRUE (frame());
    EXPECT_EQ (view->CountMixerCables(), 2);
    EXPECT_EQ (view->GetTreeCable (19), nullptr);
    EXPECT_EQ (view->GetTreeCable (20), nullptr);
    EXPECT_NE (view->GetTreeCable (13), nullptr);
}

// The grid of 8 rows and 14 columns runs from the graph area's top down to the selected module's face
// (from half the height), or over the graph area where that is taller (one row): the tracker's box in
// row 1 and the mixer's in row 5, after three chains.
TEST_F (GraphViewTest, BoxesStandInTheGridAboveTheSelectedFace)
{
    for (const int rows : { 1, 2, 3, 5 })
    {
        host.services.patch.rows = rows;
        open();
        ASSERT_TRUE (frame()) << rows;
        const float m = rows < 4 ? 1.0f / ((float) rows + 0.5f) : 1.0f / ((float) rows + 2.0f);
        const float top = (rows < 4 ? 0.2f * m : m) * area.hh;
        const float row = std::max (m * area.hh, 0.5f * area.hh - top) / 8.0f, column = area.ww / 14.0f;
        const float boxHeight = 0.9f * std::min (row, column / 2.0f);
        for (const auto& [name, gridRow] : { std::pair { "Strumvex 3", 1 }, std::pair { "Mixer", 5 } })
        {
            Sprite box;
            ASSERT_TRUE (findBox (name, box)) << name;
            EXPECT_NEAR (box.x + box.ww / 2, 1.5f * column, 0.5f) << rows << " " << name;
            EXPECT_NEAR (box.y + box.hh / 2, top + ((float) gridRow + 0.5f) * row, 0.5f) << rows << " " << name;
            EXPECT_NEAR (box.hh, boxHeight, 0.5f) << rows << " " << name;
            EXPECT_NEAR (box.ww, 2.0f * boxHeight, 0.5f) << rows << " " << name;
            if (rows > 1)
                EXPECT_LT (box.y + box.hh, 0.5f * area.hh) << rows << " " << name << " above the selected module's face";
        }
    }
}

// The first module hangs from the corner of the graph area, so its cable slides with the page instead
// of running across the window from its corner; a chain whose group places no box hangs no cable into
// the mixer.
TEST_F (GraphViewTest, CablesHangOnlyBetweenBoxesOfTheDiagram)
{
    auto& root = host.player->GetPatchGraphRoot();
    root.children[2].children.clear();
    root.children[2].AppendChild()->hostId = 4242; // a chain whose module has no slot record
    open();
    OstinelModule::Scroller& page = host.main.scroller1;
    for (const double position : { 0.0, 1.0 })
    {
        page.SetPosition (position);
        ASSERT_TRUE (frame());
        const CableRope* first = view->GetTreeCable (1);
        ASSERT_NE (first, nullptr);
        const Sprite& graphArea = view->GetGraphArea();
        EXPECT_NEAR (first->p[0].x * graphArea.ww + graphArea.x, 9.5f, 0.01f) << position;
        EXPECT_NEAR (first->p[0].y * graphArea.hh + graphArea.y, graphArea.y + 5.0f, 0.01f) << "page " << position;
    }
    EXPECT_EQ (view->CountMixerCables(), 2) << "the chains whose last boxes stand in the diagram";
    EXPECT_EQ (view->GetMixerCable (2), nullptr);
    for (int k : { 1, 3 })
    {
        const CableRope* cable = view->GetMixerCable (k);
        ASSERT_NE (cable, nullptr) << k;
        EXPECT_GT (cable->p[0].x, 0.1f) << "from a box, not from the window's corner";
        EXPECT_GT (cable->p[0].y, 0.0f) << k;
    }
}

TEST_F (GraphViewTest, AClickedBoxShowsItsFaceInTheSelectionColour)
{
    open();
    ASSERT_TRUE (frame());
    Sprite box;
    ASSERT_TRUE (findBox ("Strumvex 3", box));
    host.driver.MoveTo ((int) (box.x + box.ww / 2), (int) (box.y + box.hh / 2));
    host.driver.Press();
    frame();
    host.driver.Release();
    frame();
    EXPECT_EQ (view->GetSelectedHost(), 1);
    frame();
    bool selectedFace = false;
    for (const Sprite& r : view->GetDrawRecords())
        selectedFace = selectedFace || (r.meter == 1.0f && r.texture == nullptr && r.colour == Color (GraphView::selectedColour));
    EXPECT_TRUE (selectedFace) << "the tracker's face, drawn in the selection colour";
}

TEST_F (GraphViewTest, ClosesOnAnotherPatchOrRowsChoice)
{
    open();
    ASSERT_TRUE (frame());
    host.services.patch.serialNumber = 8;
    EXPECT_FALSE (frame());
    open();
    ASSERT_TRUE (frame());
    host.services.patch.rows = 2;
    EXPECT_FALSE (frame());
}

TEST_F (GraphViewTest, TheDraggedModuleAnnouncementEndsWithTheDrag)
{
    open();
    ASSERT_TRUE (frame());
    host.driver.MoveTo (500, 600);
    host.driver.Press();
    frame();
    host.driver.DragBy (30, 5);
    // A face announces its module once the drag has begun.
    Sprite announced (50, 50);
    announced.texture = view->GetAPI()->CreateTexture (1);
    host.api.SetDraggedModule (host.player->GetPluginSlot (6)->instanceId.load(), announced);
    frame();
    int32_t id = 0;
    Sprite face;
    EXPECT_TRUE (host.api.GetDraggedModule (id, face)) << "announced while the drag lasts";
    host.driver.Release();
    frame();
    frame();
    EXPECT_FALSE (host.api.GetDraggedModule (id, face) && id != 0) << "the announcement ended with the drag";
}
} // namespace
} // namespace strumvex
