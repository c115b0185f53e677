// The layouters over the real player's slot records and a graph of the start patch's shape, with faces
// that draw their cell.
#include "screens/rack/AdaptiveLayouter.h"
#include "screens/rack/ChainLayouter.h"
#include "screens/rack/TwoRowsLayouter.h"

#include "screens/FaceFakes.h"
#include "screens/ScreenTestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace strumvex
{
namespace
{
// Checks where faces land, how wide they are and which colours they take by running a layouter
// over one shared LayoutFrame. The frame holds pointers to the graph, slot table, mouse and keys
// beside it, so a test changes a member or the frame's own values and then calls place, which
// turns the layouter's draw records into a map from host number to face. Tests compare positions
// within that map, using rowOf for rows, rather than reading the layouter's inner state. The slot
// table is a snapshot: a module added later must be followed by another GetPluginSlotIds call
// before placing.
struct LayouterTest : ::testing::Test
{
    LayouterTest()
    {
        host.window.idleQueue = false;
        test::AddStartPatchModules (host.api, *host.player);
        graph = test::StartPatchGraph();
        host.api.GetPluginSlotIds (slots);
        frame.sprite = Sprite (1000, 600);
        frame.band = Sprite::Sub (frame.sprite, 0.0f, 0.1f, 1.0f, 0.2f);
        frame.graph = &graph;
        frame.slots = &slots;
        frame.main = &host.main;
        frame.mouse = &mouse;
        frame.keys = &keys;
        frame.faceScale = 1.0f;
    }

    // Places the faces and answers each host's face record.
    std::map<int, Sprite> place (Layouter& layouter)
    {
        // Records of an earlier pass must go first, or a layouter placed twice would also report
        // its old faces.
        layouter.GetAPI()->ClearDrawRecords();
        layouter.Place (frame);
        std::map<int, Sprite> faces;
        // A face record carries its host number in meter, so zero marks records that belong to no
        // host. If a host is drawn twice, the later record wins.
        for (const Sprite& r : layouter.GetDrawRecords())
            if (r.kind == 0 && r.meter > 0.0f)
                faces[(int) r.meter] = r;
        return faces;
    }

    // Rounds to the nearest row, so small offsets inside a row do no harm: with a band starting at
    // 60 and 120 high, a face at 185 gives 1.04 + 0.5, which floors to row 1.
    int rowOf (const Sprite& face) const { return (int) std::floor ((face.y - frame.band.y) / frame.band.hh + 0.5f); }

    test::ScreenHost host;
    PatchGraphNode graph;
    SlotTable slots;
    MouseState mouse;
    KeyState keys;
    LayoutFrame frame;
};
} // namespace

TEST_F (LayouterTest, ChainRowsSpreadTheTopLevelGroups)
{
    struct Case
    {
        float rows;
        int chainA, chainB, chainC, mixer;
    };
    // The groups are the root's children 1 to 4; from the third child on the row moves on, modulo the
    // rows; rows above three keep their own heights.
    const Case cases[] = { { 1, 0, 0, 0, 0 }, { 2, 0, 1, 0, 1 }, { 3, 0, 1, 2, 0 }, { 5, 0, 1, 2, 3 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rows);
        ChainLayouter layouter (&host.api);
        frame.rows = c.rows;
        auto faces = place (layouter);
        // The count must be checked before the lookups below, because indexing the map with a
        // missing host would insert an empty face in row 0 or elsewhere instead of failing.
        ASSERT_EQ (faces.size(), 10u);
        EXPECT_EQ (rowOf (faces[1]), 0);
        EXPECT_EQ (rowOf (faces[5]), c.chainA);
        EXPECT_EQ (rowOf (faces[6]), c.chainA) << "a chain's modules follow it";
        EXPECT_EQ (rowOf (faces[12]), c.chainB);
        EXPECT_EQ (rowOf (faces[19]), c.chainC);
        EXPECT_EQ (rowOf (faces[26]), c.mixer);
    }
}

TEST_F (LayouterTest, ThreeRowsStartTheChainsSideBySideBehindTheTracker)
{
    ChainLayouter layouter (&host.api);
    frame.rows = 3;
    auto faces = place (layouter);
    const float behindTracker = faces[1].x + faces[1].ww;
    EXPECT_NEAR (faces[5].x, behindTracker, 0.01f);
    EXPECT_NEAR (faces[12].x, behindTracker, 0.01f);
    EXPECT_NEAR (faces[19].x, behindTracker, 0.01f);
    // With three rows the mixer wraps back to row 0, where module 7 is the last face already
    // placed.
    EXPECT_NEAR (faces[26].x, faces[7].x + faces[7].ww, 0.01f) << "the mixer follows the first chain";

    // Rows of five: rows 2 and 3 share the third cursor.
    ChainLayouter five (&host.api);
    frame.rows = 5;
    faces = place (five);
    // The mixer stands in row 3 here but still starts behind module 20, the end of the third chain
    // in row 2, because the two rows advance one cursor.
    EXPECT_NEAR (faces[26].x, faces[20].x + faces[20].ww, 0.01f);
}

TEST_F (LayouterTest, CellsFollowTheEditorWidthAndNarrowBandsCountAsAHundredPixels)
{
    frame.band = Sprite (1000, 100);
    frame.rows = 1;
    ChainLayouter layouter (&host.api);
    auto faces = place (layouter);
    EXPECT_NEAR (faces[1].ww / frame.band.ww, 0.0728f, 0.0001f) << "width 3: 100 / 1.167 x 0.85 / 1000";
    EXPECT_NEAR (faces[5].x, faces[1].ww, 0.01f);

    frame.band = Sprite (50, 100);
    ChainLayouter narrow (&host.api);
    faces = place (narrow);
    // The cell is 100 / 1.167 x 0.85 = 72.84 pixels, then scaled by 50 / 100 to 36.42. The next
    // face still starts at 72.84, so cell width and cursor step differ in a band this narrow.
    EXPECT_NEAR (faces[1].ww, 50.0f * (100.0f / 1.167f) * 0.85f / 100.0f, 0.01f) << "cells computed with 100";
    EXPECT_NEAR (faces[5].x, (100.0f / 1.167f) * 0.85f, 0.01f) << "the cursor advances by the true width";

    // Width 0: an empty cell and no advance.
    host.player->GetPluginSlot (6)->appearance.width = 0.0f;
    frame.band = Sprite (1000, 100);
    ChainLayouter zero (&host.api);
    faces = place (zero);
    EXPECT_EQ (faces[6].ww, 0.0f);
    EXPECT_FLOAT_EQ (faces[7].x, faces[6].x);
}

TEST_F (LayouterTest, ASwitchedOffChainIsGreyAndColoursFollowTheChainModule)
{
    host.player->GetPluginSlot (12)->appearance.colour = Color (0xff2060c0);
    // A chain is switched by parameter 0 of its chain module: 0.3 counts as off and 1.0 as on.
    // Modules 6 and 7 turn grey with module 5, although nothing of their own was changed.
    host.player->GetRenderModulations (5)[0].SetValue (0.3f);
    host.player->GetRenderModulations (12)[0].SetValue (1.0f);
    ChainLayouter layouter (&host.api);
    frame.rows = 3;
    auto faces = place (layouter);
    for (int h : { 5, 6, 7 })
        EXPECT_EQ (faces[h].colour, Color (0xff262626)) << h;
    for (int h : { 12, 13 })
        EXPECT_EQ (faces[h].colour, Color (0xff2060c0)) << h;
    EXPECT_EQ (faces[1].colour, Color (0xff000000));
}

TEST_F (LayouterTest, TwoRowsPutChainModulesOnTopTheirMembersBelowAndTheMixerGroupOnTop)
{
    TwoRowsLayouter layouter (&host.api);
    auto faces = place (layouter);
    for (int h : { 1, 5, 12, 19, 26, 31 })
        EXPECT_EQ (rowOf (faces[h]), 0) << h;
    for (int h : { 6, 7, 13, 20 })
        EXPECT_EQ (rowOf (faces[h]), 1) << h;
    // Module 5 stands behind the tracker on top, so a cursor shared by both rows would have pushed
    // module 6 to the right.
    EXPECT_NEAR (faces[6].x, 0.0f, 0.01f) << "the bottom row has its own cursor";
    EXPECT_GT (layouter.ContentWidth (graph, slots, 2, 0.85f, false), 0.0f);
}

TEST_F (LayouterTest, ContentWidthIsTheWidestRowInFaceUnits)
{
    ChainLayouter layouter (&host.api);
    // One row: 3 + 3 x 1.5 + 5 x 2 + 2 editor widths, / 3 x 0.85.
    EXPECT_NEAR (layouter.ContentWidth (graph, slots, 1, 0.85f, false), (3.0f + 4.5f + 10.0f + 2.0f) / 3.0f * 0.85f, 0.001f);
    // Three rows: the tracker, the first chain and the mixer's group.
    EXPECT_NEAR (layouter.ContentWidth (graph, slots, 3, 0.85f, false), (3.0f + 1.5f + 4.0f + 4.0f) / 3.0f * 0.85f, 0.001f);
    // Only the direction is held here: the last argument must add width, by whatever amount.
    EXPECT_GT (layouter.ContentWidth (graph, slots, 3, 0.85f, true), layouter.ContentWidth (graph, slots, 3, 0.85f, false));
}

TEST_F (LayouterTest, AdaptiveRowsStepByATenthFromOneToFour)
{
    AdaptiveLayouter layouter (&host.api);
    struct Case
    {
        float width, height;
        float rows;
    };
    // A very wide and a very tall window reach the two limits of the range.
    const Case cases[] = { { 5000, 300, 1.0f }, { 200, 3000, 4.0f } };
    for (const auto& c : cases)
    {
        frame.sprite = Sprite ((int) c.width, (int) c.height);
        EXPECT_FLOAT_EQ (layouter.PreferredRows (frame), c.rows) << c.width << "x" << c.height;
    }
    frame.sprite = Sprite (1000, 600);
    const float rows = layouter.PreferredRows (frame);
    EXPECT_GT (rows, 1.0f);
    EXPECT_LT (rows, 4.0f);
    // A tenth has no exact float form, so ten times the result is compared with the nearest whole
    // number within a tolerance.
    EXPECT_NEAR (rows * 10.0f, std::round (rows * 10.0f), 0.001f);

    // Faces wrap at the right edge.
    frame.band = Sprite::Sub (frame.sprite, 0.0f, 0.1f, 1.0f, 1.0f / (rows + 0.5f));
    auto faces = place (layouter);
    ASSERT_EQ (faces.size(), 10u);
    int lastRow = 0;
    for (const auto& [h, face] : faces)
    {
        EXPECT_LE (face.x + face.ww, frame.sprite.ww + 0.5f) << h;
        lastRow = std::max (lastRow, rowOf (face));
    }
    // At least one face must have moved to a second row, otherwise the edge check above would say
    // nothing about wrapping.
    EXPECT_GE (lastRow, 1);
}

TEST_F (LayouterTest, TheMidiControlFaceFollowsTheFirstModuleOnlyWhenAsked)
{
    auto control = test::AddFaceModule (host.api, *host.player, 32, "MIDI Control", 2.0f);
    // The table filled in the constructor predates module 32. The graph is left as it was, so the
    // layouter can find this face only through the slots.
    host.api.GetPluginSlotIds (slots);
    AdaptiveLayouter layouter (&host.api);
    frame.withExtraFace = true;
    auto faces = place (layouter);
    ASSERT_EQ (faces.count (32), 1u);
    EXPECT_NEAR (faces[32].x, faces[1].x + faces[1].ww, 0.01f);
    EXPECT_NEAR (faces[5].x, faces[32].x + faces[32].ww, 0.01f);

    AdaptiveLayouter without (&host.api);
    frame.withExtraFace = false;
    faces = place (without);
    // Module 32 is still in the slot table, so its absence comes from the flag alone, and module 5
    // closes up to the tracker.
    EXPECT_EQ (faces.count (32), 0u);
    EXPECT_NEAR (faces[5].x, faces[1].x + faces[1].ww, 0.01f);
}

TEST_F (LayouterTest, FaceViewsAreMadeOncePerModule)
{
    ChainLayouter layouter (&host.api);
    place (layouter);
    place (layouter);
    // The second pass must reuse the face views of the first; making them again would give 20.
    EXPECT_EQ (layouter.GetFaceCount(), 10u);
    EXPECT_EQ (host.player->GetPluginManager (6)->GetProcessor()->GetName(), "Module");
}
} // namespace strumvex
