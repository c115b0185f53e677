/*
 * Shows a copy of the engine's catalogue in three columns that drill down from left to right. The
 * constructor flattens four lists into one vector with a title row before each; a click in column
 * 0 copies the entry into selected, and a click in column 1 stores its row in detailRow.
 * GetNumItems and DrawItem derive columns 1 and 2 from those two members, which is why clicks are
 * followed by ResetItemCache.
 */
#include "screens/selector/PluginBrowserView.h"

#include "engine/OstinelEngine.h"
#include "modules/framework/api/PluginDisplayName.h"
#include "modules/framework/drawing/Texture.h"

#include <set>

namespace strumvex
{
namespace
{
// The trailing colon is all that marks a title when drawing and clicking, so each section text in
// the constructor has to end with one.
bool isTitle (const juce::String& name)
{
    return name.endsWith (":");
}

void text (Texture* texture, const juce::String& shown, float grey, Bounds band, int font)
{
    DrawList& layer = texture->GetLayer (0);
    layer.SetColor (ColorGrey (grey));
    layer.Text (shown.toRawUTF8(), band.x, band.y, band.w, band.h, 1, font);
}
} // namespace

const std::array<const char*, 11> PluginBrowserView::aspectChoices = { "1:1", "4:3", "3:2", "5:3", "2:1", "7:3",
                                                                       "5:2", "8:3 (default)", "17:6", "3:1", "19:6" };

PluginBrowserView::PluginBrowserView (ModuleAPI* api, OstinelEngine& engine) : ListView (api, 3, false)
{
    const std::pair<const char*, int> sections[] = { { "TRACKERS:", 6 }, { "MIDI MACHINES:", 3 }, { "SYNTHS:", 1 }, { "AUDIO FX:", 2 } };
    // Holds the indices of the title rows. They stay valid because rows are appended or replaced
    // in place, never inserted or removed: with two trackers the titles so far are at 0 and 3.
    std::set<size_t> titles;
    for (const auto& [title, list] : sections)
    {
        juce::PluginDescription heading;
        heading.name = heading.descriptiveName = title;
        titles.insert (types.size());
        types.push_back (heading);
        for (const auto& entry : engine.GetPluginList (list).getTypes())
        {
            // An entry the browser holds already (same file or identifier and ids) takes the new
            // texts in its place; titles never merge.
            bool merged = false;
            // The search covers earlier sections too, so an audio effect that is already listed as
            // a synth stays under SYNTHS with the newer texts and gets no second row.
            for (size_t i = 0; i < types.size() && ! merged; ++i)
                if (titles.count (i) == 0 && types[i].isDuplicateOf (entry))
                {
                    types[i] = entry;
                    merged = true;
                }
            if (! merged)
                types.push_back (entry);
        }
    }
}

int PluginBrowserView::GetNumItems (int column)
{
    // Column 1 has seven rows once an entry is picked and none after a click on a title. Column 2
    // follows detailRow: 11 rows for row 4, two for row 3, otherwise none.
    if (column == 0)
        return (int) types.size();
    if (column == 1)
        return selected.name.isNotEmpty() ? detailRows : 0;
    // clang-format off
    return detailRow == 4 ? (int) aspectChoices.size() : detailRow == 3 ? 2 : 0;
    // clang-format on
}

void PluginBrowserView::DrawItem (Texture* texture, int item, int column, CanvasColor)
{
    if (column == 0)
    {
        const bool inRange = item >= 0 && item < (int) types.size();
        const juce::String shown = inRange ? GetPluginDisplayName (types[(size_t) item]) : juce::String ("...");
        if (isTitle (shown))
        {
            text (texture, shown, 1.0f, { 0.15f, 0.0f, 0.85f, 1.0f }, 1);
            return;
        }
        // The text starts at 0.15 so that the left edge stays free for the rounded block.
        text (texture, shown, 0.9f, { 0.15f, 0.0f, 0.85f, 1.0f }, 0);
        texture->GetLayer (0).ColorRoundedRectangle (0.0f, 0.2f, 0.14f, 0.6f, 0.1f, 0.0f, ColorGrey (0.5f));
        return;
    }
    if (column == 1)
    {
        if (selected.name.isEmpty() || isTitle (selected.name))
            return;
        // Rows without a text of their own, which are 2, 5 and 6, show this mark.
        juce::String shown = "_";
        if (item == 0)
            shown = GetPluginDisplayName (selected);
        else if (item == 1)
            shown = selected.descriptiveName;
        else if (item == 3)
            shown = "ENABLED";
        else if (item == 4)
            shown = juce::String ("ASPECT ") + aspectChoices[9];
        text (texture, shown, 0.9f, { 0.0f, 0.0f, 1.0f, 1.0f }, 0);
        return;
    }
    if (detailRow == 4 && item >= 0 && item < (int) aspectChoices.size())
        text (texture, aspectChoices[(size_t) item], 0.9f, { 0.0f, 0.0f, 1.0f, 1.0f }, 0);
}

bool PluginBrowserView::OnItemClicked (int item, int column, float)
{
    if (column == 0)
    {
        // Copied rather than referred to by index, so selected is empty after a click on a title
        // or outside the list, and column 1 empties with it.
        if (item >= 0 && item < (int) types.size() && ! isTitle (types[(size_t) item].name))
            selected = types[(size_t) item];
        else
            selected = juce::PluginDescription();
        ResetItemCache();
    }
    else if (column == 1)
    {
        // A later pick in column 0 leaves this as it is, so column 2 stays on the same detail
        // while the user moves between entries.
        detailRow = item;
        ResetItemCache();
    }
    else if (column == 2)
        ResetItemCache();
    return true;
}

bool PluginBrowserView::OnSelectionChanged (int item, int column)
{
    // The x position passed here has no effect, as OnItemClicked does not read it.
    return OnItemClicked (item, column, 0.0f);
}
} // namespace strumvex
