/*
 * Drives a list view frame by frame with hand-made mouse and key states, then checks its scroll
 * positions, draw records and callbacks. NameList supplies the items and logs what the list calls;
 * ListFixture supplies a canvas whose rows are 35 pixels high. A column's position is the row
 * where item 0 sits, so item i appears at row position + i. Tests that send input usually run an
 * empty frame first, because it places the columns, and then set the selection directly before the
 * frame under test.
 */
#include "ui/ListView.h"

#include "modules/framework/drawing/SecretTexture.h"

#include "UiTestHost.h"
#include "common/CountingAllocator.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace strumvex
{
namespace
{
using test::firstText;
using test::keysOf;

// A list of named items per column that writes each item's name into its row texture and
// remembers every callback.
class NameList : public ListView
{
public:
    NameList (ModuleAPI* api, int columns, bool alignRight = false) : ListView (api, columns, alignRight) {}

    // Writes the item's name into the texture, so firstText can later tell which item a draw
    // record shows. The counter reveals how often the list had to redraw a row instead of reusing
    // its texture.
    void DrawItem (Texture* texture, int item, int column, CanvasColor) override
    {
        ++renders;
        texture->DrawText (items[(size_t) column][(size_t) item], { 0, 0, 1, 1 }, 1.0f, 0, 0);
    }
    // The answer decides whether the list stays open: with false, Frame returns false as well.
    bool OnItemClicked (int item, int column, float x) override
    {
        clicks.push_back ({ item, column, x });
        return clickAnswer;
    }
    // Pairs are stored item first, then column, and the expected lists below follow that order.
    bool OnSelectionChanged (int item, int column) override
    {
        selections.push_back ({ item, column });
        return true;
    }
    int GetNumItems (int column) override { return (int) items[(size_t) column].size(); }
    // Items that start with the text, from start on and then from the top.
    int FindItemByText (int column, int start, const std::string& text) override
    {
        searches.push_back ({ start, text });
        const auto& list = items[(size_t) column];
        const int n = (int) list.size();
        for (int k = 0; k < n; ++k)
        {
            const int i = (start + k) % n;
            if (juce::String (list[(size_t) i]).startsWithIgnoreCase (juce::String (text)))
                return i;
        }
        return -1;
    }

    // Sets the selection without going through OnSelectionChanged, so the log holds just what the
    // tested input causes.
    void select (int column, int item)
    {
        selectedColumn = column;
        selectedItem = item;
    }
    // These give the tests the list's own textures, to be matched by pointer against the draw
    // records.
    Texture* selection() const { return selectionTexture; }
    Texture* hover() const { return hoverTexture; }
    Texture* background() const { return backgroundTexture; }
    Texture* search() const { return searchTexture; }
    Texture* panel() const { return panelTexture; }

    // x is the pointer's place within the column as a fraction of its width, 70 of 280 pixels
    // being 0.25.
    struct Click
    {
        int item, column;
        float x;
    };
    struct Search
    {
        int start;
        std::string text;
    };
    // Three lists exist whatever the column count, so a test can also fill a column that must not
    // be drawn.
    std::vector<std::string> items[3];
    std::vector<Click> clicks;
    std::vector<std::pair<int, int>> selections;
    std::vector<Search> searches;
    int renders = 0;
    bool clickAnswer = true;
};

// The "item" prefix is what shownItems looks for when it picks item rows out of the records.
std::vector<std::string> numbered (int n)
{
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i)
        v.push_back ("item " + std::to_string (i));
    return v;
}

// Sets the position alone; buttons, clicks and wheel stay at their defaults, so this also serves
// as a frame with the button released.
MouseState at (int x, int y)
{
    MouseState m;
    m.mx = x;
    m.my = y;
    return m;
}

// A 1000 x 700 canvas at 88.9 pixels per inch: 20 rows of 35 pixels at line height 1, and a
// column 280 pixels wide.
struct ListFixture : ::testing::Test
{
    // 700 pixels at 88.9 per inch are 7.87 inches or 20 cm, which gives 20 rows of one centimetre.
    ListFixture() { host.services.ppi = 88.9f; }

    // Returns what the list answers: true while it stays open, false when it wants to close.
    bool frame (ListView& list, const MouseState& mouse = {}, const KeyState& keys = {})
    {
        return list.Frame (area, scratch, mouse, keys);
    }
    // The row band the record lies in, counted from the top of the area.
    static float rowOf (const Sprite& record) { return record.y / 35.0f; }
    // Records showing the list's items: name and row, in drawing order.
    static std::vector<std::pair<std::string, float>> shownItems (ListView& list)
    {
        std::vector<std::pair<std::string, float>> shown;
        // Searching backwards from position 0 matches only at the start of the name, so this is a
        // prefix test. Backgrounds and overlays carry no such text and drop out.
        for (const auto& r : list.GetDrawRecords())
            if (const std::string name = firstText (r.texture); name.rfind ("item", 0) == 0 || name.rfind ("col", 0) == 0)
                shown.push_back ({ name, rowOf (r) });
        return shown;
    }

    // A press over the first column and a drag of one row (35 pixels) upwards, released next frame.
    void flickUp (ListView& list)
    {
        // The list needs the press and the drag as two frames. The caller's next frame, with no
        // button down, is the release that starts the free wheel.
        MouseState press = at (100, 300);
        press.pressed = 1;
        press.justPressed = 1;
        frame (list, press);
        MouseState drag = press;
        drag.justPressed = 0;
        drag.dragging = 1;
        // The total and the last step differ on purpose: the column moves one row, so the step of
        // 35 counts and not the total of 60.
        drag.dy = -60;
        drag.ddy = -35;
        frame (list, drag);
    }

    test::UiHost host;
    Sprite area { 1000, 700 };
    Sprite scratch;
};

MouseState clickAt (int x, int y)
{
    MouseState m = at (x, y);
    m.clicks = 1;
    return m;
}

// A row is as many centimetres high as the line height, and the count stays within 3 to 50. At
// 355.6 pixels per inch 700 pixels are 5 cm, so line height 0.7 gives 5 / 0.7 = 7.1, cut to 7.
// Without a pixel density the count goes to the upper limit, unless the canvas is empty too.
TEST_F (ListFixture, RowsFollowCanvasHeightAndLineHeight)
{
    struct Case
    {
        const char* name;
        int canvasHeight;
        float ppi, lineHeight;
        int rows;
    };
    const Case cases[] = {
        { "5 cm at line height 1", 700, 355.6f, 1.0f, 5 },
        { "5 cm at line height 0.7", 700, 355.6f, 0.7f, 7 },
        { "20 rows", 700, 88.9f, 1.0f, 20 },
        { "tiny canvas", 50, 355.6f, 1.0f, 3 },
        { "very tall canvas", 4000, 30.0f, 0.7f, 50 },
        { "no pixel density yet", 700, 0.0f, 1.0f, 50 },
        { "empty canvas", 0, 0.0f, 1.0f, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Canvas, density and line height are set before the list is built, because its rows are
        // read without running a frame.
        host.services.canvas = { 1000, c.canvasHeight };
        host.services.ppi = c.ppi;
        host.api.GetStyle().lineHeight = c.lineHeight;
        NameList list (&host.api, 1);
        EXPECT_EQ (list.GetRows(), c.rows);
    }
}

// A scrolling column lets item 0 come down to row 6 and the last item up to row 16: with 100 items
// the low limit is 16 - 99 = -83. For 5 items these limits would be 12 and 6, the wrong way round,
// so the column rests halfway at 9.
TEST_F (ListFixture, ShortColumnsSitStillAndLongOnesScrollBetweenTheirLimits)
{
    struct Case
    {
        const char* name;
        int items;
        double low, high;
    };
    const Case cases[] = {
        { "5 items cannot scroll", 5, 9, 9 },
        { "100 items", 100, -83, 6 },
        { "14 items just scroll", 14, 3, 6 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        NameList list (&host.api, 1);
        list.items[0] = numbered (c.items);
        frame (list);
        EXPECT_EQ (list.GetColumn (0).position, c.high);
        auto shown = shownItems (list);
        ASSERT_FALSE (shown.empty());
        EXPECT_EQ (shown[0].first, "item 0");
        EXPECT_FLOAT_EQ (shown[0].second, (float) c.high);

        // Wheel far down, then let the column settle.
        MouseState wheel = at (100, 300);
        // Far more than the list is long, so the column must be brought back to its limit; the
        // frames without wheel input give it time to get there.
        wheel.wy = -500.0f;
        frame (list, wheel);
        frame (list, at (100, 300));
        frame (list, at (100, 300));
        EXPECT_EQ (list.GetColumn (0).position, c.low);
        // A column that has come to rest on a whole row is no longer active.
        EXPECT_FALSE (list.GetColumn (0).active);
        shown = shownItems (list);
        EXPECT_EQ (shown.back().first, "item " + std::to_string (c.items - 1));
        EXPECT_FLOAT_EQ (shown.back().second, (float) (c.low + c.items - 1));

        wheel.wy = 500.0f;
        frame (list, wheel);
        frame (list, at (100, 300));
        EXPECT_EQ (list.GetColumn (0).position, c.high);
    }
}

// The search starts at the selected item and includes it. "G" from 3 finds Gong at 4, "GU" from 4
// wraps round to Guitar at 2, and "G" after the backspace stays on Guitar.
TEST_F (ListFixture, TypedLettersSearchFromTheSelection)
{
    NameList list (&host.api, 1);
    list.items[0] = { "Bass", "Gamma", "Guitar", "Drum", "Gong" };
    frame (list);
    list.SelectItem (3);
    // SelectItem reports its change as well, and that entry must not mix with those of the keys.
    list.selections.clear();

    frame (list, {}, keysOf ({ { 'G', 0, 0 } }));
    EXPECT_EQ (list.GetSelectedItem(), 4);
    frame (list, {}, keysOf ({ { 'U', 0, 0 } }));
    EXPECT_EQ (list.GetSelectedItem(), 2);
    EXPECT_EQ (list.GetTypedText(), "GU");
    bool boxShown = false;
    for (const auto& r : list.GetDrawRecords())
        if (r.texture == list.search())
        {
            boxShown = true;
            EXPECT_FLOAT_EQ (r.y, 0.0f);
            // The box is two rows of 35 pixels high and covers the middle of the column, from 0.33
            // to 0.67 of its width.
            EXPECT_FLOAT_EQ (r.hh, 70.0f);
            EXPECT_NEAR (r.x, 0.33f * 280.0f, 1e-3f);
            EXPECT_NEAR (r.ww, 0.34f * 280.0f, 1e-3f);
        }
    EXPECT_TRUE (boxShown);
    EXPECT_EQ (firstText (list.search()), "GU");

    frame (list, {}, keysOf ({ { juce::KeyPress::backspaceKey, 0, 0 } }));
    EXPECT_EQ (list.GetTypedText(), "G");
    // Three keys in one frame are handled in order. Left clears the typed "G", so the search that
    // follows is for "Z" alone, and right clears that again.
    frame (list, {}, keysOf ({ { juce::KeyPress::leftKey, 0, 0 }, { 'Z', 0, 0 }, { juce::KeyPress::rightKey, 0, 0 } }));
    EXPECT_EQ (list.GetTypedText(), "");

    ASSERT_EQ (list.searches.size(), 4u);
    const NameList::Search expected[] = { { 3, "G" }, { 4, "GU" }, { 2, "G" }, { 2, "Z" } };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (list.searches[i].start, expected[i].start);
        EXPECT_EQ (list.searches[i].text, expected[i].text);
    }
    // The first three entries come from the letters and the backspace. "Z" finds nothing and
    // reports nothing, while left and right report the unchanged item even though there is no
    // other column.
    const std::vector<std::pair<int, int>> selections = { { 4, 0 }, { 2, 0 }, { 2, 0 }, { 2, 0 }, { 2, 0 } };
    EXPECT_EQ (list.selections, selections);
    // With no typed text the search box must not be drawn.
    for (const auto& r : list.GetDrawRecords())
        EXPECT_NE (r.texture, list.search());
}

// Centring puts the selected item at row 10, so the position is 10 minus the item, held within -13
// and 6. Item 5 gives 5; item 23 would give -13 and item 29 would give -19, which is raised to
// -13.
TEST_F (ListFixture, KeysMoveTheSelectionAndCentreTheColumn)
{
    struct Case
    {
        const char* name;
        int start;
        int key, modifiers;
        int expected;
        double position; // the column centred on the selection within -13 .. 6
    };
    // A page is the 20 visible rows: 3 goes to 23 and 25 to 5, while 20 would reach 40 and stops
    // at the last item, 29.
    const Case cases[] = {
        { "down", 3, juce::KeyPress::downKey, 0, 4, 6 },
        { "up from the top stays", 0, juce::KeyPress::upKey, 0, 0, 6 },
        { "down at the end stays", 29, juce::KeyPress::downKey, 0, 29, -13 },
        { "page down", 3, juce::KeyPress::pageDownKey, 0, 23, -13 },
        { "page down near the end", 20, juce::KeyPress::pageDownKey, 0, 29, -13 },
        { "page up", 25, juce::KeyPress::pageUpKey, 0, 5, 5 },
        { "home", 12, juce::KeyPress::homeKey, 0, 0, 6 },
        { "end", 12, juce::KeyPress::endKey, 0, 29, -13 },
        { "down with shift does nothing", 3, juce::KeyPress::downKey, 1, 3, 6 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        NameList list (&host.api, 1);
        list.items[0] = numbered (30);
        frame (list);
        list.select (0, c.start);
        frame (list, {}, keysOf ({ { c.key, c.modifiers, 0 } }));
        EXPECT_EQ (list.GetSelectedItem(), c.expected);
        EXPECT_EQ (list.GetColumn (0).position, c.position);
        // A plain key reports once even when the selection is already at the end; a key with a
        // modifier reports nothing.
        EXPECT_EQ (list.selections.size(), c.modifiers == 0 ? 1u : 0u);
    }
}

// The new item is the one at the same row: old item + old position - new position. From item 5
// that is 5 + 6 - 9 = 2, and back 2 + 9 - 6 = 5. Item 40 would land on 37 and is held to 4, and
// item 1 would land on -2 and is held to 0.
TEST_F (ListFixture, LeftAndRightKeepTheVisualRow)
{
    struct Case
    {
        const char* name;
        int counts[3];
        int column, item, key;
        int expectedColumn, expectedItem;
    };
    // Positions after the first frame: 100 items 6, 5 items 9.
    const Case cases[] = {
        { "right into a short column", { 100, 5, 100 }, 0, 5, juce::KeyPress::rightKey, 1, 2 },
        { "left from the short column", { 100, 5, 100 }, 1, 2, juce::KeyPress::leftKey, 0, 5 },
        { "right limited to the items", { 100, 5, 100 }, 0, 40, juce::KeyPress::rightKey, 1, 4 },
        { "right limited to the first item", { 100, 5, 100 }, 0, 1, juce::KeyPress::rightKey, 1, 0 },
        { "right into an empty column stays", { 100, 0, 100 }, 0, 5, juce::KeyPress::rightKey, 0, 5 },
        { "left from the first column stays", { 100, 5, 100 }, 0, 5, juce::KeyPress::leftKey, 0, 5 },
        { "right from the last column stays", { 100, 5, 100 }, 2, 5, juce::KeyPress::rightKey, 2, 5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        NameList list (&host.api, 3);
        for (int k = 0; k < 3; ++k)
            list.items[k] = numbered (c.counts[k]);
        frame (list);
        list.select (c.column, c.item);
        frame (list, {}, keysOf ({ { c.key, 0, 0 } }));
        EXPECT_EQ (list.GetSelectedColumn(), c.expectedColumn);
        EXPECT_EQ (list.GetSelectedItem(), c.expectedItem);
        ASSERT_FALSE (list.selections.empty());
        // Moves that stay where they are still report the selection, so the last entry is checked
        // in all cases.
        EXPECT_EQ (list.selections.back(), std::make_pair (c.expectedItem, c.expectedColumn));
    }
}

TEST_F (ListFixture, OneColumnListNeverMovesToAnUndrawnColumn)
{
    NameList list (&host.api, 1);
    list.items[0] = numbered (10);
    // Column 1 has items, so it is the column count that stops the move and not an empty
    // neighbour.
    list.items[1] = numbered (10);
    frame (list);
    list.select (0, 3);
    frame (list, {}, keysOf ({ { juce::KeyPress::rightKey, 0, 0 } }));
    EXPECT_EQ (list.GetSelectedColumn(), 0);
    EXPECT_EQ (list.GetSelectedItem(), 3);
}

// Enter reports the selected item as a click and passes the answer on as the frame's result. With
// nothing selected there is no callback and the list stays open.
TEST_F (ListFixture, EnterChoosesTheSelection)
{
    struct Case
    {
        const char* name;
        int selected;
        bool answer;
        bool result;
        int clicks;
    };
    const Case cases[] = {
        { "no selection", -1, false, true, 0 },
        { "selection, list stays", 2, true, true, 1 },
        { "selection, list closes", 2, false, false, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        NameList list (&host.api, 1);
        list.items[0] = numbered (5);
        frame (list);
        list.select (0, c.selected);
        list.clickAnswer = c.answer;
        // The down key behind Enter must have no effect: Enter ends the frame at once, which the
        // unchanged selection and the empty draw records show.
        EXPECT_EQ (frame (list, {}, keysOf ({ { juce::KeyPress::returnKey, 0, 0 }, { juce::KeyPress::downKey, 0, 0 } })), c.result);
        EXPECT_TRUE (list.GetDrawRecords().empty());
        EXPECT_EQ (list.GetSelectedItem(), c.selected);
        ASSERT_EQ ((int) list.clicks.size(), c.clicks);
        if (c.clicks > 0)
        {
            EXPECT_EQ (list.clicks[0].item, 2);
            // There is no pointer position behind a key, so x is 0.
            EXPECT_EQ (list.clicks[0].x, 0.0f);
        }
    }
}

// Pixel 11 * 35 + 5 = 390 lies in row 11, and with item 0 at row 9 that is item 2. A click beside
// the column closes the list before anything is drawn, while one above or below the items closes
// it after drawing.
TEST_F (ListFixture, ClicksChooseItemsOrCloseTheList)
{
    struct Case
    {
        const char* name;
        MouseState mouse;
        KeyState keys;
        bool answer;
        bool result;
        int clickedItem; // -1 none
        bool drawn;
    };
    // A muted click must be ignored, so the list stays open even though the pointer is beside it.
    MouseState muted = clickAt (600, 400);
    muted.mute = true;
    // 5 items sit in rows 9 to 13 (pixels 315 to 490).
    const Case cases[] = {
        { "click on an item", clickAt (70, 11 * 35 + 5), {}, true, true, 2, true },
        { "click on an item that closes", clickAt (70, 11 * 35 + 5), {}, false, false, 2, true },
        { "click beside the list", clickAt (600, 400), {}, true, false, -1, false },
        { "click beside the list after a key", clickAt (600, 400), keysOf ({ { juce::KeyPress::downKey, 0, 0 } }), true, false, -1, false },
        { "click below the last item", clickAt (70, 15 * 35), {}, true, false, -1, true },
        { "click above the first item", clickAt (70, 5), {}, true, false, -1, true },
        { "muted click beside the list", muted, {}, true, true, -1, true },
        { "pointer without click", at (70, 11 * 35 + 5), {}, true, true, -1, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        NameList list (&host.api, 1);
        list.items[0] = numbered (5);
        // Places the column at row 9; the pixel positions of the cases depend on it.
        frame (list);
        list.clickAnswer = c.answer;
        EXPECT_EQ (frame (list, c.mouse, c.keys), c.result);
        EXPECT_EQ (! list.GetDrawRecords().empty(), c.drawn);
        if (c.clickedItem < 0)
            EXPECT_TRUE (list.clicks.empty());
        else
        {
            ASSERT_EQ (list.clicks.size(), 1u);
            EXPECT_EQ (list.clicks[0].item, c.clickedItem);
            EXPECT_NEAR (list.clicks[0].x, 0.25f, 1e-6f);
            EXPECT_EQ (list.GetSelectedItem(), c.clickedItem);
        }
    }
}

// An overlay's record directly follows that of its row, because later records are drawn on top.
// Selection and hover therefore appear right after items 1 and 3 and not at the end.
TEST_F (ListFixture, RowsShowTheirItemSelectionAndHover)
{
    NameList list (&host.api, 1);
    list.items[0] = numbered (5);
    frame (list);
    list.select (0, 1);
    MouseState hovering = at (70, 12 * 35 + 2); // over item 3
    ASSERT_TRUE (frame (list, hovering));

    const auto& records = list.GetDrawRecords();
    // Two records for the backdrop, five items, one selection and one hover.
    ASSERT_EQ (records.size(), 2u + 5u + 2u);
    EXPECT_EQ (records[0].kind, 4);
    EXPECT_FLOAT_EQ (records[0].x, 0.5f);
    EXPECT_FLOAT_EQ (records[0].y, -0.01f);
    EXPECT_EQ (records[1].texture, list.background());
    EXPECT_FLOAT_EQ (records[1].ww, 1000.0f);
    std::vector<std::string> sequence;
    for (size_t i = 2; i < records.size(); ++i)
    {
        const Sprite& r = records[i];
        EXPECT_EQ (r.colour, ColorGrey (0.25f));
        EXPECT_FLOAT_EQ (r.ww, 280.0f);
        EXPECT_FLOAT_EQ (r.hh, 35.0f);
        // clang-format off
        const std::string what = r.texture == list.selection() ? "selected" : r.texture == list.hover() ? "hover" : firstText (r.texture);
        // clang-format on
        sequence.push_back (what + "@" + std::to_string (std::lround (rowOf (r))));
    }
    const std::vector<std::string> expected = { "item 0@9", "item 1@10", "selected@10", "item 2@11", "item 3@12", "hover@12", "item 4@13" };
    EXPECT_EQ (sequence, expected);
}

// The ops of a texture's colour layer as text: "op:colour alpha:floats...".
std::vector<std::string> colourOps (const Texture* texture)
{
    std::vector<std::string> ops;
    // Only layer 0 is read, command by command until the reader has no more.
    DrawListReader reader (texture->GetLayer (0));
    DrawCommand c;
    while (reader.Next (c))
    {
        std::string op = std::to_string (c.Op());
        // A colour is reduced to its red and alpha values. Other commands print their floats with
        // two decimals, six for a rounded rectangle and five for the rest, so a command with fewer
        // floats must not be sent through here.
        if (c.Op() == DrawOp::SetColor)
            op += ":" + std::to_string (c.Colour().r) + "," + std::to_string (c.Colour().a);
        else
            for (int i = 0; i < (c.Op() == DrawOp::RoundedRectangle ? 6 : 5); ++i)
                op += ":" + juce::String (c.Float (i), 2).toStdString();
        ops.push_back (op);
    }
    return ops;
}

// The selection and hover textures must already be filled before the first frame, whereas the
// panel is read after two frames.
TEST_F (ListFixture, OverlayTexturesAreVeilsAndPanels)
{
    NameList list (&host.api, 1);
    list.items[0] = numbered (3);
    EXPECT_EQ (colourOps (list.selection()), (std::vector<std::string> { "5:255,144", "16:0.00:0.00:1.00:1.00:0.10:0.00" }));
    EXPECT_EQ (colourOps (list.hover()), (std::vector<std::string> { "5:255,144", "11:0.00:0.00:1.00:1.00:0.05" }));
    frame (list);
    frame (list);
    EXPECT_EQ (colourOps (list.panel()), (std::vector<std::string> { "5:0,160", "11:0.00:0.00:1.00:1.00:0.00" }));
    EXPECT_EQ (list.panel()->GetLayer (0).GetUniform(), 2);
}

// Column k starts at k * 280 pixels, but the records begin with column 1 when there is one.
// Records drawn later lie on top, so this order is part of what is checked.
TEST_F (ListFixture, ColumnsShareTheListAreaSecondColumnFirst)
{
    struct Case
    {
        const char* name;
        int columns;
        std::vector<std::string> order; // "column@x" of each column's first row
    };
    const Case cases[] = {
        { "one column", 1, { "col0@0" } },
        { "two columns", 2, { "col1@280", "col0@0" } },
        { "three columns", 3, { "col1@280", "col0@0", "col2@560" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        NameList list (&host.api, c.columns);
        // All three columns get an item, so one that should not be drawn would show up in the
        // order.
        for (int k = 0; k < 3; ++k)
            list.items[k] = { "col" + std::to_string (k) };
        frame (list);
        std::vector<std::string> order;
        for (const auto& r : list.GetDrawRecords())
            if (const std::string name = firstText (r.texture); ! name.empty())
            {
                order.push_back (name + "@" + std::to_string (std::lround (r.x)));
                EXPECT_NEAR (r.ww, 280.0f, 1e-3f);
            }
        EXPECT_EQ (order, c.order);
    }
}

// The time is the number of frames held divided by the frame rate, with a rate of at least 2: 25 /
// 50 = 0.5 and 3 / 2 = 1.5 instead of 3.
TEST_F (ListFixture, HeldButtonReportsSecondsOverTheDraggedRow)
{
    struct Case
    {
        const char* name;
        int fps;
        int timeHeld;
        float seconds;
    };
    const Case cases[] = {
        { "50 frames per second", 50, 25, 0.5f },
        { "at least 2 frames per second", 1, 3, 1.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        host.services.fps = c.fps;
        struct DragList : NameList
        {
            using NameList::NameList;
            // Keeps item, x and seconds of each call. Its false answer does not close the list, as
            // the frame is still expected to return true.
            bool OnItemDragged (int item, int, float x, float seconds) override
            {
                drags.push_back ({ (float) item, x, seconds });
                return false;
            }
            std::vector<std::array<float, 3>> drags;
        } list (&host.api, 1);
        list.items[0] = numbered (5);
        frame (list);
        // Pressed over item 0 (row 9) and dragged down onto item 2 (row 11).
        MouseState held = at (140, 9 * 35 + 5);
        held.pressed = 1;
        held.dragging = 1;
        held.dx = 0;
        // The row is found from the press plus the drag: 320 + 70 = 390 pixels lies in row 11,
        // which is item 2. Across, 140 of 280 pixels gives 0.5.
        held.dy = 70;
        held.timeHeld = c.timeHeld;
        EXPECT_TRUE (frame (list, held));
        ASSERT_EQ (list.drags.size(), 1u);
        EXPECT_EQ (list.drags[0][0], 2.0f);
        EXPECT_NEAR (list.drags[0][1], 0.5f, 1e-6f);
        EXPECT_NEAR (list.drags[0][2], c.seconds, 1e-6f);
    }
}

// A hint's colour stays in force for the records that follow. Item 0 keeps the grey, item 1 turns
// red, and item 2 is red as well although its own hint returns false.
TEST_F (ListFixture, ItemHintColoursItsRowAndTheRecordsAfter)
{
    struct HintList : NameList
    {
        using NameList::NameList;
        bool ItemHint (int item, CanvasColor& colour) override
        {
            if (item != 1)
                return false;
            colour = CanvasColor::FromBytes (200, 10, 10, 255);
            return true;
        }
    } list (&host.api, 1);
    list.items[0] = numbered (3);
    frame (list);
    std::vector<std::string> rows;
    for (const auto& r : list.GetDrawRecords())
        if (const std::string name = firstText (r.texture); ! name.empty())
            // clang-format off
            rows.push_back (name + (r.colour == ColorGrey (0.25f) ? " grey" : r.colour.r == 200 ? " red" : " other"));
    // clang-format on
    EXPECT_EQ (rows, (std::vector<std::string> { "item 0 grey", "item 1 red", "item 2 red" }));
}

// The stops lie at 0, f and 2f from the list's edge, which is 0, 28 and 56 percent. For a
// right-aligned list they are mirrored to 1 - 2f, 1 - f and 1, and the alphas with them. The list
// then starts at 1000 - 280 = 720 pixels.
TEST_F (ListFixture, BackgroundGradientDarkensTowardsTheListSide)
{
    struct Case
    {
        const char* name;
        bool alignRight;
        float listX;
        uint8_t positions[3];
        uint8_t alphas[3];
    };
    // The list is 280 of 1000 pixels wide: f = 0.28.
    const Case cases[] = {
        { "left-aligned", false, 0.0f, { 0, 28, 56 }, { 255, 0xdd, 0 } },
        { "right-aligned", true, 720.0f, { 44, 72, 100 }, { 0, 0xdd, 255 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        NameList list (&host.api, 1, c.alignRight);
        list.items[0] = numbered (3);
        frame (list);
        const auto shown = list.GetDrawRecords();
        ASSERT_GT (shown.size(), 2u);
        // Two records precede the items, so index 2 is the first item row.
        EXPECT_NEAR (shown[2].x, c.listX, 1e-3f);

        Texture* background = list.background();
        EXPECT_EQ (background->GetScaleDivisorX(), 8);
        EXPECT_EQ (background->GetScaleDivisorY(), 8);
        EXPECT_EQ (background->GetLayer (0).GetUniform(), 0);
        DrawListReader reader (background->GetLayer (0));
        DrawCommand command;
        ASSERT_TRUE (reader.Next (command));
        ASSERT_EQ (command.Op(), DrawOp::SetGradient);
        const Gradient g = command.GradientRecord();
        EXPECT_EQ (g.stopCount, 3);
        EXPECT_FLOAT_EQ (g.y1, 0.5f);
        EXPECT_FLOAT_EQ (g.x2, 1.0f);
        for (int s = 0; s < 3; ++s)
        {
            EXPECT_NEAR (g.positions[s], c.positions[s], 1); // whole percent of a float fraction
            EXPECT_EQ (g.colors[s].a, c.alphas[s]);
        }
        ASSERT_TRUE (reader.Next (command));
        EXPECT_EQ (command.Op(), DrawOp::Rectangle);
        // The gradient and one rectangle are the layer's entire content.
        EXPECT_FALSE (reader.Next (command));
    }
}

// Three notches down take the column under the pointer from 6 to 3, and the other two stay at 6.
TEST_F (ListFixture, WheelScrollsOnlyTheColumnUnderThePointer)
{
    // Three columns of 280 pixels; each starts at position 6.
    for (int under = 0; under < 3; ++under)
    {
        SCOPED_TRACE (under);
        NameList list (&host.api, 3);
        for (auto& items : list.items)
            items = numbered (100);
        frame (list);
        MouseState wheel = at (under * 280 + 100, 300);
        wheel.wy = -3.0f;
        // Pointer movement without a pressed button must not scroll, so the result has to be
        // exactly 3.
        wheel.ddy = 12;
        frame (list, wheel);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ (list.GetColumn (k).position, k == under ? 3.0 : 6.0);
    }
}

// The drag moved one row, so the first free step is 0.9, then 0.81 and so on. Step 28 is about
// 0.052; the next would be 0.047, below the limit of 0.05, so the column stops there.
TEST_F (ListFixture, FreeWheelSlowsByATenthPerFrameUntilASmallStep)
{
    NameList list (&host.api, 1);
    list.items[0] = numbered (100);
    frame (list);
    flickUp (list);
    EXPECT_NEAR (list.GetColumn (0).position, 6.0 - 1.0, 1e-9); // one row of 35 pixels

    std::vector<double> steps;
    double last = list.GetColumn (0).position;
    // Eighty frames are well beyond the 28 or so that move, so the standstill is observed too.
    for (int f = 0; f < 80; ++f)
    {
        frame (list, at (100, 300));
        steps.push_back (list.GetColumn (0).position - last);
        last = list.GetColumn (0).position;
    }
    ASSERT_NEAR (steps[0], -0.9, 1e-6);
    size_t moving = 0;
    // Counts the steps up to the first that is exactly zero; after the stop nothing may move
    // again.
    while (moving < steps.size() && steps[moving] != 0.0)
        ++moving;
    ASSERT_GT (moving, 10u);
    ASSERT_LT (moving, steps.size());
    for (size_t i = 1; i < moving; ++i)
        EXPECT_NEAR (steps[i] / steps[i - 1], 0.9, 1e-5);
    EXPECT_GT (std::abs (steps[moving - 1]), 0.05);
    // Checks the stop from both sides: the last step was still above 0.05, and a further one would
    // not have been.
    EXPECT_LE (std::abs (steps[moving - 1]) * 0.9, 0.05 + 1e-6);
    for (size_t i = moving; i < steps.size(); ++i)
        EXPECT_EQ (steps[i], 0.0);
    // Not on a whole row, so the column waits for the user.
    EXPECT_TRUE (list.GetColumn (0).active);
}

// A press alone takes the speed away, and neither holding it without a drag nor letting go may
// start the movement again.
TEST_F (ListFixture, PressStopsAFreeWheelingColumn)
{
    NameList list (&host.api, 1);
    list.items[0] = numbered (100);
    frame (list);
    flickUp (list);
    // Two frames without a button keep the column rolling, so the press meets a moving column.
    frame (list, at (100, 300));
    frame (list, at (100, 300));
    MouseState press = at (100, 300);
    press.pressed = 1;
    press.justPressed = 1;
    frame (list, press);
    const double stopped = list.GetColumn (0).position;
    EXPECT_EQ (list.GetColumn (0).speed, 0.0);
    press.justPressed = 0;
    frame (list, press);
    frame (list, at (100, 300));
    EXPECT_EQ (list.GetColumn (0).position, stopped);
    EXPECT_TRUE (list.GetColumn (0).active);
}

// A row's texture is kept as long as its item is in view, so a repeated frame draws nothing new
// and a step of one row draws one item.
TEST_F (ListFixture, ScrollingRendersOnlyTheRowsComingIntoView)
{
    NameList list (&host.api, 1);
    list.items[0] = numbered (100);
    frame (list);
    EXPECT_EQ (list.renders, 15); // items 0 to 14 from row 6 down
    frame (list);
    EXPECT_EQ (list.renders, 15);

    // Row by row through the cache of 22 rows and well beyond it: one new row per frame, and every
    // shown row keeps its own item.
    MouseState wheel = at (100, 300);
    wheel.wy = -1.0f;
    for (int step = 1; step <= 60; ++step)
    {
        SCOPED_TRACE (step);
        const int before = list.renders;
        frame (list, wheel);
        EXPECT_EQ (list.renders - before, 1);
        // The item at a row is the row minus the position. After 10 steps the position is -4, so
        // row 0 must show item 4.
        for (const auto& [name, row] : shownItems (list))
            EXPECT_EQ (name, "item " + std::to_string ((int) std::lround (row - (6.0 - step))));
    }

    // After the reset all visible rows are drawn anew. Rows 0 to 20 are 21, one more than fits,
    // which leaves room for rows that are partly in view.
    list.ResetItemCache();
    const int before = list.renders;
    frame (list);
    EXPECT_EQ (list.renders - before, 21);
}

// The selection, the hover and three long columns make this a full frame, and the pointer stays
// still so that nothing changes between frames.
TEST_F (ListFixture, SteadyFrameAllocatesNothing)
{
    NameList list (&host.api, 3);
    for (auto& items : list.items)
        items = numbered (100);
    list.select (1, 40);
    const MouseState hovering = at (400, 300);
    // Two frames beforehand let buffers and row textures reach their final size, since their first
    // allocations are not what is measured.
    frame (list, hovering);
    frame (list, hovering);
    allocations = 0;
    counting = true;
    // The result is kept and checked later, so that the test macros do not allocate while counting
    // is on.
    const bool open = frame (list, hovering);
    counting = false;
    EXPECT_TRUE (open);
    EXPECT_EQ (allocations, 0);
    // Makes sure that the measured frame really drew a long list and did not pass by doing
    // nothing.
    EXPECT_GT (list.GetDrawRecords().size(), 60u);
}
} // namespace
} // namespace strumvex
