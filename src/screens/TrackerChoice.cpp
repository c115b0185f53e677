/*
 * Holds the table of tracker tiles and draws, lights and hit-tests them for the screens that show
 * them. A caller first draws each row's icon into a texture, then passes those textures to the
 * tile drawing every frame together with its own record of the hovered id. The result names a row
 * by index, and loading that row's tracker is a separate step left to the caller.
 */
#include "screens/TrackerChoice.h"

#include "modules/framework/api/ModuleAPI.h"
#include "modules/framework/drawing/Texture.h"
#include "settings/PatchGraphNode.h"
#include "ui/View.h"

namespace strumvex
{
const std::array<TrackerChoice, TrackerChoice::count>& TrackerChoice::Rows()
{
    // The order matters: a row's index also picks its texture and is what a click reports. The
    // networked row has to stay last, at networkRow, because RowsShown hides it by leaving out the
    // final row.
    static const std::array<TrackerChoice, count> rows { {
        { 10, 0xff903050, 1, { 0.1f, 0.18f, -1.0f, -0.78f }, "STRUMVEX 3", 3, "Strumvex 3" },
        { 17, 0xff905030, 1, { 0.1f, 0.18f, -1.0f, -0.78f }, "STRUMVEX 3 HEX", 4, "Strumvex 3 HEX" },
        { 20, 0xff305090, 20, { 0.1f, 0.18f, -1.0f, 0.78f }, "LOWVANE 3", 3, "Lowvane 3" },
        { 30, 0xff509030, 2, { 0.3f, 0.18f, 0.4f, -0.78f }, "ARCVANE/BOWVANE 3", 3, "Arcvane 3" },
        { networkId, 0xff404040, 1, { 0.1f, 0.18f, -1.0f, -0.78f }, "STRUMVEX over NETWORK", 3, "Strumvex Network" },
    } };
    return rows;
}

TrackerChoice::TilesFrame TrackerChoice::DrawTiles (View& view, const Sprite& box, int n, const MouseState& mouse,
                                                    const std::array<Texture*, count>& tiles, Texture& caption, int& hoveredTracker, int litId)
{
    TilesFrame frame;
    for (int i = 0; i < n && i < count; ++i)
    {
        const TrackerChoice& row = Rows()[(size_t) i];
        view.SetColor (Color (row.colour));
        Sprite tile = box.Column (i, n).Scale (0.9f);
        const bool over = mouse.Over (tile);
        // The network row lights only under the pointer, even if litId equals its id of 100.
        const bool lit = over || (i != networkRow && row.id == litId);
        tile.meter = lit ? 1.0f : 0.0f;
        view.DrawTexture (tile, tiles[(size_t) i]);
        if (! over)
            continue;
        frame.over = true;
        // The id lives with the caller between frames, so the caption texture is redrawn only on a
        // change. Leaving the tiles does not reset it: coming back to the same tile reuses the
        // caption already drawn.
        if (hoveredTracker != row.id)
        {
            row.DrawCaption (caption);
            hoveredTracker = row.id;
        }
        if (mouse.Click())
        {
            frame.clicked = i;
            // Tiles to the right of the clicked one are not drawn in this frame: a click on index
            // 1 of 4 leaves out 2 and 3.
            break;
        }
    }
    return frame;
}

void TrackerChoice::DrawCaption (Texture& texture) const
{
    texture.Clear();
    DrawList& layer = texture.GetLayer (0);
    layer.SetColor (ColorGrey (0.7f));
    layer.Text (caption, 0.0f, 0.0f, 1.0f, 1.0f, captionJustification, 1);
}

void TrackerChoice::Load (ModuleAPI& api) const
{
    if (PatchGraphNode* graph = api.GetPatchGraph())
    {
        graph->EnsureChild (0);
        api.LoadPluginResource (&graph->children[0], commandLoadPluginOrResource, tracker);
    }
}

int TrackerChoice::RowsShown (const char* networkingPreference)
{
    return networkingPreference != nullptr && networkingPreference[0] != '\0' ? count : count - 1;
}

const char* TrackerChoice::IconPath (int32_t kind)
{
    switch (kind)
    {
        // A six-string guitar lying on its side: the body's two bouts, the neck and the head.
        case 1:
            return "M 4 50 C 4 30 22 26 32 34 C 40 28 52 30 56 40 L 84 44 L 96 42 L 96 58 L 84 56 L 56 60 "
                   "C 52 70 40 72 32 66 C 22 74 4 70 4 50 Z M 26 50 A 6 6 0 1 0 38 50 A 6 6 0 1 0 26 50 Z";
        // A bass: a longer neck and a slimmer, offset body.
        case 20:
            return "M 4 50 C 4 34 18 28 28 36 C 34 30 44 32 46 42 L 86 45 L 96 43 L 96 57 L 86 55 L 46 58 "
                   "C 44 68 34 70 28 64 C 18 72 4 66 4 50 Z";
        // A bowed string instrument upright: the body with its waist, the f-holes and the scroll.
        case 2:
            return "M 50 2 A 6 6 0 1 1 49 2 L 53 30 C 70 30 74 44 64 52 C 76 60 74 92 50 96 C 26 92 24 60 36 52 "
                   "C 26 44 30 30 47 30 Z M 40 62 L 42 76 M 60 62 L 58 76";
        default: return "";
    }
}

// Uses greys only; the row's own colour is set by DrawTiles just before it draws the finished
// texture. The panel goes into the layer before the icon, so that the icon lies on top of it.
void TrackerChoice::DrawTile (Texture& texture) const
{
    DrawList& colourLayer = texture.GetLayer (0);
    colourLayer.ColorRoundedRectangle (0.0f, 0.0f, 1.0f, 1.0f, 0.1f, 0.0f, ColorGrey (0.2f));
    colourLayer.SetColor (ColorGrey (0.5f));
    colourLayer.SvgPath (IconPath (iconKind), iconBox[0], iconBox[1], iconBox[2], iconBox[3]);
    texture.GetLayer (2).LightRectangle (0.0f, 0.0f, 1.0f, 1.0f, 0.5f);
}
} // namespace strumvex
