/*
 * Draws a scrolling list of one to three columns and handles its keys, mouse and type-to-search,
 * while virtual methods supply the items and react to choices. Each draw handles the key presses
 * first, then paints the background and the columns, and returns false when a click or a choice
 * was not kept within the list. A column's position is the row at which item 0 stands, so it falls
 * as the list scrolls down. Drawn items are kept in a small set of textures per column, and a
 * texture is redrawn just when it takes on another item or the cache is reset.
 */
#include "ui/ListView.h"

#include "modules/framework/drawing/Texture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>

namespace strumvex
{
namespace
{
constexpr uint32_t whiteVeil = 0x90ffffff;

// The letter keys are known by their capitals; some window systems report the small letter as the
// key code when Shift is up.
int typedCharacter (int code)
{
    if (code >= 'a' && code <= 'z')
        return code - 'a' + 'A';
    // Capitals and digits keep their code and small letters were raised above, so search text is
    // made of capitals, digits and spaces whatever the Shift state.
    return (code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9') || code == ' ' ? code : 0;
}

// Item rows that fit the canvas height at the style's line height, 3 to 50.
int rowsFor (ModuleAPI& api)
{
    // Pixels divided by pixels per inch and multiplied by 2.54 give centimetres. A height of 1080
    // at 96 per inch is 28.6 cm, which at a line height of 1.0 rounds to 29 rows.
    const double h = (double) api.GetCanvasSize().height;
    const double rows = std::floor (h / (double) api.GetWindowPPI() * 2.54 / (double) api.GetStyle().lineHeight + 0.5);
    // Written so that a missing pixel density or line height (a NaN or infinite quotient) gives the
    // smallest list rather than an undefined conversion.
    if (! (rows >= 3.0))
        return 3;
    return rows > 50.0 ? 50 : (int) rows;
}
} // namespace

ListView::Column::Column()
{
    // -1 marks an entry that holds no item.
    std::fill (std::begin (rowCache), std::end (rowCache), -1);
    std::fill (std::begin (rowTextures), std::end (rowTextures), nullptr);
}

ListView::ListView (ModuleAPI* api, int columnCount_, bool alignRight_)
    : View (api, 1), columnCount (std::clamp (columnCount_, 1, 3)), alignRight (alignRight_)
{
    ModuleAPI& own = *GetAPI();
    backgroundTexture = own.CreateTexture (1);
    panelTexture = own.CreateTexture (1);
    selectionTexture = own.CreateTexture (1);
    hoverTexture = own.CreateTexture (1);
    searchTexture = own.CreateTexture (1);
    selectionTexture->GetLayer (0).ColorRoundedRectangle (0.0f, 0.0f, 1.0f, 1.0f, 0.1f, 0.0f, Color (whiteVeil));
    hoverTexture->GetLayer (0).ColorRectangle (0.0f, 0.0f, 1.0f, 1.0f, 0.05f, Color (whiteVeil));
    // Taken once here; the columns, the page keys and the search box all work from this number.
    rows = rowsFor (own);
}

bool ListView::ItemHint (int, CanvasColor&)
{
    return false;
}

bool ListView::OnItemDragged (int, int, float, float)
{
    return true;
}

bool ListView::OnSelectionChanged (int, int)
{
    return true;
}

int ListView::FindItemByText (int, int, const std::string&)
{
    return -1;
}

void ListView::centreSelectedColumn()
{
    // Item s stands at row position + s, so with 20 rows and item 50 selected the position becomes
    // 10 - 50 = -40 and the item lands on row 10. The limits win near the ends of the list.
    // Setting lastYield as well keeps scrollColumn from reporting this jump as a scroll by the
    // user.
    Column& c = columns[selectedColumn];
    c.position = c.lastYield = std::clamp ((double) (c.numVisibleItems / 2 - selectedItem), c.low, c.high);
    c.speed = 0.0;
}

void ListView::SelectItem (int item)
{
    const int n = GetNumItems (selectedColumn);
    // With 10 items, 12 becomes 9 and -3 becomes 0, so the arrow and page keys can pass an index
    // beyond either end.
    selectedItem = item >= n ? n - 1 : std::max (item, 0);
    centreSelectedColumn();
    OnSelectionChanged (selectedItem, selectedColumn);
}

void ListView::ResetItemCache()
{
    // With no entry matching its item, cacheEntryFor reports each visible row as fresh and
    // DrawColumn draws it anew.
    for (auto& c : columns)
        std::fill (std::begin (c.rowCache), std::end (c.rowCache), -1);
}

bool ListView::_Draw (const Sprite& area, const MouseState& mouse, const KeyState& keys)
{
    ModuleAPI& api = *GetAPI();
    const float lineHeight = api.GetStyle().lineHeight;
    const float ppi = api.GetWindowPPI();

    Sprite listArea = area;
    // The width limit is physical: one column at line height 1.0 and 96 pixels per inch gets 8 *
    // 96 / 2.54, about 302 pixels.
    const float widest = (float) columnCount * 8.0f * lineHeight * ppi / 2.54f;
    if (area.ww > widest)
    {
        listArea.ww = widest;
        if (alignRight)
            listArea.x = area.x + std::trunc (area.ww) - widest;
    }

    if (backgroundTexture->IsEmpty())
    {
        // The share of the full width that the list takes. The shade is strongest on the list's
        // side and has faded out at twice its width: a left list with a share of 0.25 puts the
        // stops at 0, 25 and 50, a right one at 50, 75 and 100.
        const float f = area.ww > 0.0f ? listArea.ww / area.ww : 1.0f;
        backgroundTexture->SetScaleDivisor (8, 8);
        Gradient g;
        g.stopCount = 3;
        g.x1 = 0.0f;
        g.y1 = 0.5f;
        g.x2 = 1.0f;
        g.y2 = 0.5f;
        if (alignRight)
        {
            g.positions[0] = (uint8_t) (int) std::max (0.0f, 100.0f - 200.0f * f);
            g.positions[1] = (uint8_t) (int) std::min ((1.0f - f) * 100.0f, 100.0f);
            g.positions[2] = 100;
            g.colors[0] = Color (0x00000000);
            g.colors[1] = Color (0xdd000000);
            g.colors[2] = Color (0xff000000);
        }
        else
        {
            g.positions[0] = 0;
            g.positions[1] = (uint8_t) (int) (f * 100.0f);
            g.positions[2] = (uint8_t) (int) std::min (200.0f * f, 100.0f);
            g.colors[0] = Color (0xff000000);
            g.colors[1] = Color (0xdd000000);
            g.colors[2] = Color (0x00000000);
        }
        DrawList& layer = backgroundTexture->GetLayer (0);
        layer.SetGradient (g);
        layer.Rectangle (0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
        layer.SetUniform (0);
    }

    for (const auto& key : keys.presses)
    {
        const int code = key.keyCode;
        const bool plain = key.modifiers == 0;
        bool edited = false;
        if (plain && code == juce::KeyPress::escapeKey)
            continue; // Frame has closed the list already
        // Leaves at once, so later key presses of this frame are not handled and nothing is drawn.
        // Without a selection the key is swallowed.
        if (plain && code == juce::KeyPress::returnKey)
            return selectedItem >= 0 ? OnItemClicked (selectedItem, selectedColumn, 0.0f) : true;
        if (plain && code == juce::KeyPress::upKey)
            SelectItem (selectedItem - 1);
        else if (plain && code == juce::KeyPress::downKey)
            SelectItem (selectedItem + 1);
        else if (plain && code == juce::KeyPress::pageUpKey)
            SelectItem (selectedItem - rows);
        else if (plain && code == juce::KeyPress::pageDownKey)
            SelectItem (selectedItem + rows);
        else if (plain && code == juce::KeyPress::homeKey)
            SelectItem (0);
        else if (plain && code == juce::KeyPress::endKey)
            SelectItem (GetNumItems (selectedColumn) - 1);
        else if (plain && (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey))
        {
            typedText.clear();
            const int target = selectedColumn + (code == juce::KeyPress::leftKey ? -1 : 1);
            if (target >= 0 && target < columnCount && GetNumItems (target) > 0)
            {
                const int n = GetNumItems (target);
                // Keeps the selection on the same screen row. Item 12 in a column at position -5
                // is on row 7, and with the target at -20 that row shows item 27. The target
                // column is not centred, so the view stays still.
                const double row = (double) selectedItem + columns[selectedColumn].position - columns[target].position;
                selectedItem = std::clamp ((int) std::trunc (row), 0, n - 1);
                selectedColumn = target;
            }
            OnSelectionChanged (selectedItem, selectedColumn);
        }
        else if (typedCharacter (code) != 0)
        {
            typedText += (char) typedCharacter (code);
            edited = true;
        }
        else if (plain && code == juce::KeyPress::backspaceKey)
        {
            if (! typedText.empty())
                typedText.pop_back();
            edited = true;
        }

        if (edited && ! typedText.empty())
        {
            // The whole text typed so far is looked up again after each edit, starting from the
            // selected item. A miss leaves the selection and the text alone, but the selected item
            // is still brought into view.
            const int found = FindItemByText (selectedColumn, std::max (selectedItem, 0), typedText);
            if (found >= 0)
            {
                selectedItem = found;
                OnSelectionChanged (found, selectedColumn);
            }
            centreSelectedColumn();
        }
    }

    api.SetColor (ColorGrey (0.25f));
    // A click beside the list ends the draw before anything is painted.
    if (mouse.Click() && ! mouse.Over (listArea))
        return false;

    Sprite light = api.GetWindowSprite();
    light.kind = 4;
    light.x = 0.5f;
    light.y = -0.01f;
    light.ww = 0.5f;
    light.hh = 0.5f;
    api.AddTintedRecord (light);

    DrawTexture (area, backgroundTexture);

    if (panelTexture->IsEmpty())
    {
        DrawList& layer = panelTexture->GetLayer (0);
        layer.ColorRectangle (0.0f, 0.0f, 1.0f, 1.0f, 0.0f, Color (0xa0000000));
        layer.SetUniform (2);
    }

    const float share = 1.0f / (float) columnCount;
    bool result = true;
    // DrawColumn stands before && result, so a column is still drawn and scrolled after another
    // one has returned false.
    if (columnCount >= 2)
        result = DrawColumn (Sprite::TexturedAt (listArea, panelTexture, share, 0.0f, share, 1.0f), mouse, columns[1], 1) && result;
    result = DrawColumn (Sprite::TexturedAt (listArea, panelTexture, 0.0f, 0.0f, columnCount == 1 ? 1.0f : share, 1.0f), mouse, columns[0], 0) && result;
    if (columnCount == 3)
        result = DrawColumn (Sprite::TexturedAt (listArea, panelTexture, 2.0f * share, 0.0f, share, 1.0f), mouse, columns[2], 2) && result;

    // The search texture is rebuilt just when the text differs from what it shows.
    if (shownText != typedText)
    {
        searchTexture->Clear();
        searchTexture->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.1f, 0.0f, 0.2f);
        searchTexture->DrawText (typedText, { 0.0f, 0.0f, 1.0f, 1.0f }, 0.7f, 1, 1);
        shownText = typedText;
    }
    if (! typedText.empty())
        DrawTexture (listArea.Top (2.0f / (float) rows).SliceX (0.33f, 0.34f), searchTexture);

    return result;
}

int ListView::cacheEntryFor (Column& column, int item, bool& fresh)
{
    fresh = false;
    // A texture that already shows the item wins, then a free one, and last the one farthest from
    // view.
    for (int e = 0; e < column.count; ++e)
        if (column.rowCache[e] == item)
            return e;
    fresh = true;
    for (int e = 0; e < column.count; ++e)
        if (column.rowCache[e] == -1)
            return e;
    const int rounded = (int) std::floor (column.position + 0.5);
    const int half = column.numVisibleItems / 2;
    int farthest = 0;
    int distance = -1;
    for (int e = 0; e < column.count; ++e)
    {
        // Cached item plus position is the row it would stand on. With 20 rows at position -40,
        // item 35 is on row -5 and 15 away from the middle, while a visible row is at most 10
        // away, so item 35 gives up its texture first.
        const int d = std::abs (half - (column.rowCache[e] + rounded));
        if (d > distance)
        {
            distance = d;
            farthest = e;
        }
    }
    return farthest;
}

bool ListView::DrawColumn (const Sprite& area, const MouseState& mouse, Column& column, int index)
{
    const int n = GetNumItems (index);

    auto setLimits = [&] {
        // With 20 rows and 100 items the position runs from -83 to 6: item 0 can come down to row
        // 6, and the last item can rise to row 16 with three rows free below it. With 5 items the
        // two values are 12 and 6, so the list is fixed at 9, near the middle.
        const int g = rows - n - 3, h = rows / 3;
        if (g > h)
            column.low = column.high = (double) ((g + h) / 2);
        else
        {
            column.low = (double) g;
            column.high = (double) h;
        }
    };

    if (! column.initialised)
    {
        column.initialised = true;
        column.numVisibleItems = rows;
        setLimits();
        column.position = column.lastYield = std::clamp ((double) (rows / 2 - selectedItem), column.low, column.high);
        column.speed = 0.0;
        column.snap = false;
        // A partly scrolled list shows one row more than fits, so the two extra entries let the
        // visible rows keep their textures during a scroll.
        column.count = std::min (rows + 2, Column::maxEntries);
        for (int e = 0; e < column.count; ++e)
            if (column.rowTextures[e] == nullptr)
                column.rowTextures[e] = GetAPI()->CreateTexture (1);
    }
    setLimits();
    // The item count may have changed since the last frame, so the old position is fitted to the
    // new limits before it is used.
    column.position = std::clamp (column.position, column.low, column.high);

    // scrollColumn works on a copy because it clears justPressed; the click tests below need the
    // untouched state. Wheel and drag are zeroed when the pointer is elsewhere, so one column's
    // scroll does not move another.
    MouseState m = mouse;
    if (! mouse.Over (area))
    {
        m.wy = 0.0f;
        m.ddy = 0;
    }
    const double pos = scrollColumn (column, m, true, area);

    // With 20 rows and a position of -40.3 this covers items 40 to 60, both partly visible. A
    // positive position leaves blank rows at the top and gives a negative start, which the loop
    // raises to 0.
    const int first = (int) std::trunc (-pos);
    const int end = std::min (n, (int) std::trunc ((double) column.numVisibleItems - pos) + 1);
    // At least 2, so the held time below is not divided by zero.
    const float fps = (float) std::max (2, GetAPI()->GetWindowFPS());
    bool unhandled = false;
    bool overBand = false;
    for (int i = std::max (first, 0); i < end; ++i)
    {
        const Sprite band = Sprite::Sub (area, 0.0f, (float) (((double) i + pos) / column.numVisibleItems), 1.0f,
                                         1.0f / (float) column.numVisibleItems);
        bool fresh = false;
        const int entry = cacheEntryFor (column, i, fresh);
        Texture* texture = column.rowTextures[entry];
        if (fresh)
        {
            column.rowCache[entry] = i;
            texture->Clear();
            texture->GetLayer (0).SetChanged (true);
            DrawItem (texture, i, index, Color (0xf00fff00));
        }

        CanvasColor colour = CanvasColor::FromBytes (0, 0, 0, 255);
        if (ItemHint (i, colour))
            SetColor (colour);

        const bool dragOver = mouse.DragOver (band);
        if (dragOver)
        {
            const float x = band.RelativeMouse (mouse, true).x;
            if (mouse.Click())
            {
                // The selection is updated before the handler runs, so the handler already sees
                // the clicked item as selected.
                selectedColumn = index;
                selectedItem = i;
                if (! OnItemClicked (i, index, x))
                    unhandled = true;
            }
            if (mouse.pressed != 0)
                OnItemDragged (i, index, x, (float) mouse.timeHeld / fps);
        }

        DrawTexture (Sprite::TexturedAt (band, texture, 0.0f, 0.0f, 1.0f, 1.0f), texture);
        if (i == selectedItem && index == selectedColumn)
            DrawTexture (Sprite::TexturedAt (band, selectionTexture, 0.0f, 0.0f, 1.0f, 1.0f), selectionTexture);
        if (dragOver)
            DrawTexture (Sprite::TexturedAt (band, hoverTexture, 0.0f, 0.0f, 1.0f, 1.0f), hoverTexture);
        overBand = overBand || mouse.Over (band);
    }
    column.lastDrawnPosition = (float) pos;

    if (unhandled)
        return false;
    // A click inside the column that met no item, as in the blank rows above or below a short
    // list, returns false.
    return ! (mouse.Click() && mouse.Over (area) && ! overBand);
}

double ListView::scrollColumn (Column& c, MouseState& m, bool leftButton, const Sprite& area)
{
    const double old = c.position;
    const bool over = m.Over (area);
    const bool draggingVertically = m.IsDraggingVertically (leftButton);
    // Speed is a running mix of recent drag steps: a steady 10 pixels per frame gives 10, 15, 17.5
    // and nears 20. Without a drag it loses a tenth each frame, which makes the list glide to a
    // stop.
    if (over && draggingVertically)
        c.speed = c.speed * 0.5 + (double) m.ddy;
    else
        c.speed *= 0.9;

    // A press or wheel turn on a list in motion stops its glide; on a resting one it starts the
    // movement.
    if (over && (m.justPressed != 0 || m.wy != 0.0f))
    {
        m.justPressed = 0;
        if (c.active)
            c.speed = 0.0;
        else
            c.active = true;
    }

    if (c.active)
    {
        // With 20 rows over 600 pixels, a drag of 30 pixels moves the list by one row.
        const double rowsPerPixel = (double) c.numVisibleItems / (double) area.hh;
        if (m.dragRelease != 0)
        {
            if (over)
                c.position += (double) m.ddy * rowsPerPixel;
        }
        else if (m.wy != 0.0f)
            c.position += (double) m.wy;
        else if (over && draggingVertically)
            c.position += (double) m.ddy * rowsPerPixel;
        else
        {
            const float d = (float) (c.speed / (double) area.hh * (double) c.numVisibleItems);
            // Steps of 0.05 rows or less are dropped, which ends the glide.
            if (std::abs (d) > 0.05f)
                c.position += (double) d;
        }
        // The small overshoot is taken back by the clamp in DrawColumn on the next frame, which
        // puts the list exactly on its limit.
        c.position = std::clamp (c.position, c.low - 0.02, c.high + 0.02);
    }

    // The column comes to rest once no button is held and the position is within 0.001 of a whole
    // row. A yield is recorded if that row differs from the last one, so a movement that returns
    // to where it began reports nothing.
    if (c.active && m.pressed == 0 && std::abs (c.position - std::round (c.position)) <= 0.001)
    {
        c.active = false;
        c.speed = 0.0;
        c.position = std::round (c.position);
        if (c.position != c.lastYield)
        {
            c.hasYield = true;
            c.lastYield = c.position;
        }
    }

    c.moving = c.position != old;
    return c.position;
}
} // namespace strumvex
