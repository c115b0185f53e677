// The terms screen through whole frames of the main component: the tracker tiles, the terms that come
// with a chosen instrument, their scrolling, and accepting them.
#include "screens/rack/Rack.h"
#include "screens/TrackerChoice.h"
#include "settings/PatchGraphNode.h"

#include "screens/ScreenTestHost.h"

#include <gtest/gtest.h>

#include <cmath>

namespace strumvex
{
namespace
{
struct EULAViewTest : ::testing::Test
{
    EULAViewTest()
    {
        host.driver.Frames (3); // a display change, the choice, the first drawing
    }

    EULAView* terms() { return dynamic_cast<EULAView*> (host.main.GetView (0)); }

    // The tile records of a row: its colour stays set for the records after it (the backdrop of the
    // next frame among them), so only the tile-sized ones count.
    std::vector<const test::DrawnRecord*> tiles (int row)
    {
        std::vector<const test::DrawnRecord*> found;
        for (const auto* r : host.driver.FindColour (TrackerChoice::Rows()[(size_t) row].colour))
            if (r->sprite.texture != nullptr && r->sprite.ww < 200.0f && r->sprite.ww == r->sprite.hh)
                found.push_back (r);
        return found;
    }

    const test::DrawnRecord* tile (int row)
    {
        auto found = tiles (row);
        return found.empty() ? nullptr : found.front();
    }

    void clickTile (int row)
    {
        const auto* t = tile (row);
        ASSERT_NE (t, nullptr) << "tile " << row;
        host.driver.ClickAt ((int) (t->sprite.x + t->sprite.ww / 2), (int) (t->sprite.y + t->sprite.hh / 2));
    }

    // The terms area, from the accept button that sits in its bottom tenth.
    Sprite termsArea()
    {
        const auto* button = host.driver.FindText (EULAView::acceptText);
        EXPECT_NE (button, nullptr);
        if (button == nullptr)
            return {};
        Sprite area = button->sprite;
        area.hh = button->sprite.hh / 0.1f;
        area.ww = button->sprite.ww / 0.6f;
        area.x = button->sprite.x - 0.2f * area.ww;
        area.y = button->sprite.y - 0.9f * area.hh;
        return area;
    }

    test::ScreenHost host;
};
} // namespace

TEST_F (EULAViewTest, FourInstrumentTilesOrFiveWithNetworkingInOneRow)
{
    for (const char* networking : { "", "enabled" })
    {
        SCOPED_TRACE (networking);
        host.services.preferences["networking"] = networking;
        host.driver.Frame();
        const int shown = networking[0] != 0 ? 5 : 4;
        for (int row = 0; row < TrackerChoice::count; ++row)
            EXPECT_EQ (tiles (row).size(), row < shown ? 1u : 0u) << row;
        const auto* first = tile (0);
        const auto* last = tile (shown - 1);
        ASSERT_NE (last, nullptr);
        EXPECT_FLOAT_EQ (first->sprite.y, last->sprite.y);
        EXPECT_FLOAT_EQ (first->sprite.ww, last->sprite.ww);
        // Tiles are 0.9 of their column; the columns fill a box of aspect shown:1.
        const float boxWidth = (last->sprite.x + last->sprite.ww / 0.9f * 0.95f) - (first->sprite.x - first->sprite.ww / 0.9f * 0.05f);
        EXPECT_NEAR (boxWidth / (first->sprite.hh / 0.9f), (float) shown, 0.01f);
    }
    EXPECT_EQ (host.driver.FindText (EULAView::acceptText), nullptr) << "no terms before an instrument is chosen";
    EXPECT_NE (host.driver.FindText (EULAView::questionText), nullptr);
}

TEST_F (EULAViewTest, AnInstrumentTileLoadsItsTrackerIntoTheFirstNodeAndShowsTheTerms)
{
    const auto* bass = tile (2);
    ASSERT_NE (bass, nullptr);
    host.driver.MoveTo ((int) (bass->sprite.x + 5), (int) (bass->sprite.y + 5));
    host.driver.Frame();
    EXPECT_NE (host.driver.FindText ("LOWVANE 3"), nullptr) << "the hovered tile's caption";

    clickTile (2);
    ASSERT_EQ (host.services.commands.size(), 1u);
    const auto& command = host.services.commands[0];
    EXPECT_EQ (command.type, 6);
    EXPECT_EQ (command.argument, "Lowvane 3");
    ASSERT_FALSE (host.player->GetPatchGraph()->children.empty());
    EXPECT_EQ (command.node, &host.player->GetPatchGraph()->children[0]);
    EXPECT_EQ (terms()->GetChosenTracker(), 20);
    host.driver.Frame();
    EXPECT_NE (host.driver.FindText (EULAView::acceptText), nullptr);
    ASSERT_EQ (host.services.commands.size(), 1u) << "one load per click";
    EXPECT_EQ (tile (2)->sprite.meter, 1.0f) << "the chosen tile stays lit";
}

TEST_F (EULAViewTest, TheNetworkTileLoadsTheNetworkTrackerButBringsNoTerms)
{
    host.services.preferences["networking"] = "enabled";
    host.driver.Frame();
    clickTile (TrackerChoice::networkRow);
    ASSERT_EQ (host.services.commands.size(), 1u);
    EXPECT_EQ (host.services.commands[0].argument, "Strumvex Network");
    host.driver.MoveTo (0, 0);
    host.driver.Frame();
    EXPECT_EQ (terms()->GetChosenTracker(), 0);
    EXPECT_EQ (host.driver.FindText (EULAView::acceptText), nullptr);
    EXPECT_EQ (tile (TrackerChoice::networkRow)->sprite.meter, 0.0f) << "lit only under the pointer";
}

TEST_F (EULAViewTest, TheTermsStartAtTheirFirstLineAndScrollUnderThePointerAndTheWheel)
{
    clickTile (0);
    host.driver.MoveTo (0, 0);
    host.driver.Frame();
    // The first line, one glyph per character, from the top left of the text.
    std::string firstLine;
    for (const auto& r : host.driver.Records())
        if (r.texts.size() == 1 && r.texts[0].size() == 1 && firstLine.size() < 37)
            firstLine += r.texts[0];
    EXPECT_EQ (firstLine, "STRUMVEX 3 END USER LICENCE AGREEMENT");

    const Sprite area = termsArea();
    // Over the bottom third the text moves on by a line a frame, down to line 73.
    host.driver.MoveTo ((int) (area.x + area.ww * 0.5f), (int) (area.y + area.hh * 0.8f));
    host.driver.Frames (10);
    EXPECT_FLOAT_EQ (terms()->GetScroll(), -10.0f);
    host.driver.Frames (80);
    EXPECT_FLOAT_EQ (terms()->GetScroll(), -73.0f);
    host.driver.Frame();
    const test::DrawnRecord* thumb = nullptr;
    for (const auto& r : host.driver.Records())
        if (r.texts.empty() && std::abs (r.sprite.ww - 0.05f * area.ww) < 0.01f && std::abs (r.sprite.hh - 0.05f * area.hh) < 0.01f)
            thumb = &r;
    ASSERT_NE (thumb, nullptr);
    EXPECT_NEAR (thumb->sprite.y, area.y + area.hh * 73.0f / 77.0f, 0.01f) << "the thumb at 73/77 of the area";

    // In the middle third only the wheel moves it: 4 lines back per unit.
    host.driver.MoveTo ((int) (area.x + area.ww * 0.5f), (int) (area.y + area.hh * 0.5f));
    host.driver.Wheel (0.0f, 1.0f);
    host.driver.Frame();
    EXPECT_FLOAT_EQ (terms()->GetScroll(), -69.0f);
    host.driver.Frames (3);
    EXPECT_FLOAT_EQ (terms()->GetScroll(), -69.0f);
    // Over the top third it goes back to the beginning and stops there.
    host.driver.MoveTo ((int) (area.x + area.ww * 0.5f), (int) (area.y + area.hh * 0.1f));
    host.driver.Frames (80);
    EXPECT_FLOAT_EQ (terms()->GetScroll(), 0.0f);
}

TEST_F (EULAViewTest, AcceptingWritesTheMarkerAndTheNextRootIsTheRack)
{
    clickTile (3);
    host.driver.Frame();
    ASSERT_FALSE (host.Marker().exists());
    ASSERT_TRUE (host.driver.ClickText (EULAView::acceptText));
    EXPECT_EQ (host.main.GetViewCount(), 0u) << "the terms closed themselves";

    ASSERT_TRUE (host.Marker().existsAsFile());
    const auto marker = host.Marker().loadFileAsString();
    EXPECT_TRUE (marker.startsWith ("EULA accepted ")) << marker;
    EXPECT_GT (marker.length(), 20);
    EXPECT_FALSE (marker.containsAnyOf ("\r\n")) << "no line end";
    host.driver.Frame();
    EXPECT_NE (dynamic_cast<Rack*> (host.main.GetView (0)), nullptr);
}

TEST_F (EULAViewTest, EscapeLeavesWithoutAcceptingAndTheTermsComeBack)
{
    clickTile (0);
    host.driver.Escape();
    host.driver.Frame();
    EXPECT_EQ (host.main.GetViewCount(), 0u);
    host.driver.Frame();
    ASSERT_NE (terms(), nullptr);
    EXPECT_EQ (terms()->GetChosenTracker(), 0) << "a new terms screen";
    EXPECT_FALSE (host.Marker().exists());
}
} // namespace strumvex
