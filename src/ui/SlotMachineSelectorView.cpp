/*
 * A single-column pop-up list that shows the items of a module's selector and runs the selector's
 * action for the clicked one. The base list does the scrolling, row caching and key handling and
 * calls back here for the item count, the row text, clicks and text search. Drawing passes through
 * the module link first, because the selector is held by reference and must not be touched once
 * the link is closed.
 */
#include "ui/SlotMachineSelectorView.h"

#include "modules/framework/drawing/Texture.h"
#include "settings/TextConversion.h"

namespace strumvex
{
SlotMachineSelectorView::SlotMachineSelectorView (ModuleAPI* api, OstinelModule::SlotMachineSelector& s,
                                                  std::shared_ptr<ModuleViewLink> viewLink)
    : ListView (api, 1, false), selector (s), link (std::move (viewLink))
{
    selectedItem = selector.SelectedIndex();
    selectedColumn = 0;
}

bool SlotMachineSelectorView::_Draw (const Sprite& area, const MouseState& mouse, const KeyState& keys)
{
    if (link == nullptr)
        return DrawLinked (area, mouse, keys);
    // Held until the list has finished drawing, so Close waits for it. The mutex is not recursive:
    // nothing called from the drawing may call Close, Add or Remove on this link. A closed link
    // answers false, which closes the list.
    const std::lock_guard<std::mutex> guard (link->Lock());
    return link->IsOpen() && DrawLinked (area, mouse, keys);
}

bool SlotMachineSelectorView::DrawLinked (const Sprite& area, const MouseState& mouse, const KeyState& keys)
{
    return ListView::_Draw (area, mouse, keys);
}

float SlotMachineSelectorView::Unit()
{
    // Pixels per inch divided by 2.54 gives pixels per centimetre, times the style's scale: 96 PPI
    // at scale 1 gives about 37.8.
    return GetAPI()->GetWindowPPI() * GetAPI()->GetStyle().scale / 2.54f;
}

void SlotMachineSelectorView::DrawItem (Texture* texture, int item, int column, CanvasColor)
{
    if (column != 0)
        return;
    const std::string name = selector.GetItemName (item);
    // Compared by name, not by index, so items that share the selected item's name are all drawn
    // bright. The shade is baked into the cached texture, hence the cache reset after a click.
    const float grey = name == selector.GetItemName (selector.SelectedIndex()) ? 1.0f : 0.4f;
    texture->DrawText (name, { 0.0f, 0.0f, 1.0f, 1.0f }, grey, 1, 1);
}

bool SlotMachineSelectorView::OnItemClicked (int item, int column, float)
{
    if (column == 0)
    {
        selector.DoAction (item);
        selector.initialised.exchange (false);
        ResetItemCache();
    }
    return false;
}

int SlotMachineSelectorView::GetNumItems (int column)
{
    return column == 0 ? selector.GetNumItems() : 0;
}

// Finds names that begin with the typed text, ignoring case, and wraps around: with 8 items and
// start 5 it tries 5 to 7, then 0 to 4. A start past the end leaves everything to the second loop.
// Items without a name never match.
int SlotMachineSelectorView::FindItemByText (int column, int start, const std::string& text)
{
    if (column != 0)
        return -1;
    const int n = selector.GetNumItems();
    const juce::String typed = ToJuceString (text).toUpperCase();
    auto matches = [&] (int i) {
        const juce::String name = ToJuceString (selector.GetItemName (i));
        return name.isNotEmpty() && name.toUpperCase().startsWith (typed);
    };
    for (int i = std::max (start, 0); i < n; ++i)
        if (matches (i))
            return i;
    for (int i = 0; i < std::min (start, n); ++i)
        if (matches (i))
            return i;
    return -1;
}
} // namespace strumvex
