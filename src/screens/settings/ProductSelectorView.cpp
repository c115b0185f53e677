/*
 * Draws a screen of tracker tiles and loads the tracker whose tile is clicked. The constructor
 * renders the fixed texts and the tiles into textures once, and each _Draw only places them. The
 * row count comes from the "networking" preference, while TrackerChoice::DrawTiles does the hit
 * testing and fills the caption.
 */
#include "screens/settings/ProductSelectorView.h"

#include "screens/EULAView.h"
#include "screens/TrackerChoice.h"
#include "screens/WriteAccessWarningView.h"

namespace strumvex
{
ProductSelectorView::ProductSelectorView (ModuleAPI* api, RenderComponentInterface*) : View (api, 1)
{
    ModuleAPI& own = *GetAPI();
    backdrop = CreateBackdrop (own);
    introduction = own.CreateTexture (1);
    introduction->GetLayer (0).SetColor (ColorGrey (0.7f));
    introduction->GetLayer (0).Text (introductionText, 0.0f, 0.0f, 1.0f, 1.0f, 6, 1);
    caption = own.CreateTexture (1);
    question = own.CreateTexture (1);
    question->GetLayer (0).SetColor (ColorGrey (0.7f));
    question->GetLayer (0).Text (EULAView::questionText, 0.0f, 0.0f, 1.0f, 1.0f, 1, 1);
    // A tile and its row in TrackerChoice::Rows() share one index, so Rows() must hold at least as
    // many rows as there are tiles.
    for (size_t i = 0; i < tiles.size(); ++i)
    {
        tiles[i] = own.CreateTexture (1);
        TrackerChoice::Rows()[i].DrawTile (*tiles[i]);
    }
}

bool ProductSelectorView::_Draw (const Sprite& area, const MouseState& mouse, const KeyState&)
{
    ModuleAPI& api = *GetAPI();
    const std::string networking = api.GetPreference ("networking");
    // The preference is read on each draw, so a change to it shows without rebuilding the view.
    const int n = TrackerChoice::RowsShown (networking.c_str());

    AddPointerLight (api, mouse);
    DrawTexture (area, backdrop);
    const Sprite square = area.Scale (0.9f).FitAspect (1.0f);
    DrawTexture (square.SliceY (0.05f, 0.25f), introduction);
    DrawTexture (square.SliceY (0.3f, 0.2f), question);
    const Sprite band = square.SliceY (0.5f, 0.2f).FitAspect ((float) n);

    const auto frame = TrackerChoice::DrawTiles (*this, band, n, mouse, tiles, *caption, hoveredTracker, 0);
    // A negative index means no click in this frame. After a load, false ends the screen, so the
    // caption is not drawn.
    if (frame.clicked >= 0)
    {
        TrackerChoice::Rows()[(size_t) frame.clicked].Load (api);
        return false;
    }
    if (frame.over)
        DrawTexture (square.SliceY (0.8f, 0.1f), caption);
    return true;
}
} // namespace strumvex
