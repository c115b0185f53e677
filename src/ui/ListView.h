#pragma once
// The pop-up list behind every selector and browser: up to three side-by-side columns of items over a
// dark gradient. Columns scroll by dragging, by the wheel and by free-wheeling after a drag; items are
// chosen with the mouse or the keys, and typed letters jump to a matching item. Each visible item is
// rendered once into a texture of its own, which is kept while the item stays near the visible rows.
// A subclass supplies the items and reacts to clicks; the list closes when a click is not handled or
// lands outside it. Render thread only.
#include "ui/View.h"

#include <string>

namespace strumvex
{
class ListView : public View
{
public:
    struct Column
    {
        static constexpr int maxEntries = 100;

        bool initialised = false;
        int rowCache[maxEntries];         // the item each row texture holds, -1 free
        Texture* rowTextures[maxEntries]; // created on the column's first draw
        bool active = false;              // moving under the user's control or free-wheeling
        bool moving = false;              // the position changed in the last update
        bool hasYield = false;            // settled on a new whole position
        double lastYield = 0.0;
        double position = 0.0; // item i is drawn in row band i + position
        double speed = 0.0;    // free-wheel speed, pixels per frame
        double low = -10.0, high = 10.0;
        int numVisibleItems = 1;
        bool snap = true;
        bool nudgeUponClick = false;
        float lastDrawnPosition = 0.0f;
        int count = 0; // cache entries in use

        Column();
    };

    // columnCount is 1 to 3; alignRight makes the list hug the right edge.
    ListView (ModuleAPI* api, int columnCount, bool alignRight);

    bool _Draw (const Sprite& area, const MouseState& mouse, const KeyState& keys) override;
    // When it answers true, the colour it wrote draws the item's row and the records after it.
    virtual bool ItemHint (int item, CanvasColor& colour);
    // Renders the item into the just-cleared texture.
    virtual void DrawItem (Texture* texture, int item, int column, CanvasColor colour) = 0;
    // The item was clicked (or chosen with Enter, x = 0); x runs 0 to 1 across the row. False closes.
    virtual bool OnItemClicked (int item, int column, float x) = 0;
    // Every frame while the button is held with the dragged pointer over the item.
    virtual bool OnItemDragged (int item, int column, float x, float secondsHeld);
    // The keys or the typed search moved the selection.
    virtual bool OnSelectionChanged (int item, int column);
    // Scrolls and draws one column; false asks to close the list.
    virtual bool DrawColumn (const Sprite& area, const MouseState& mouse, Column& column, int index);
    virtual int GetNumItems (int column) = 0;
    // The index of an item matching text from start on, or -1; the list searches nothing itself.
    virtual int FindItemByText (int column, int start, const std::string& text);

    // Selects the item of the selected column (limited to its items) and centres the column on it.
    void SelectItem (int item);
    // Every visible row is rendered again on the next frame.
    void ResetItemCache();

    int GetRows() const { return rows; }
    int GetSelectedItem() const { return selectedItem; }
    int GetSelectedColumn() const { return selectedColumn; }
    const std::string& GetTypedText() const { return typedText; }
    const Column& GetColumn (int index) const { return columns[index]; }

protected:
    Texture* hoverTexture = nullptr;
    Texture* backgroundTexture = nullptr;
    Texture* panelTexture = nullptr;
    Texture* selectionTexture = nullptr;
    Texture* searchTexture = nullptr;
    Column columns[3];
    int columnCount;
    bool alignRight;
    int rows = 3;
    int selectedItem = -1;
    int selectedColumn = 0;
    std::string typedText;
    std::string shownText;

private:
    void centreSelectedColumn();
    static double scrollColumn (Column& column, MouseState& m, bool leftButton, const Sprite& area);
    static int cacheEntryFor (Column& column, int item, bool& fresh);
};
} // namespace strumvex
