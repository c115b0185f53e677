#include "screens/settings/ProductSelectorView.h"

#include "screens/EULAView.h"
#include "screens/TrackerChoice.h"
#include "screens/WriteAccessWarningView.h"

namespace strumvex
{
ProductSelectorView::ProductSelectorView (ModuleAPI* api, RenderComponentInterface* renderLoop) : View (api, 1), loop (renderLoop)
{
    ModuleAPI& own = *GetAPI();
    backdrop = own.CreateTexture (1);
    backdrop->GetLayer (0).ColorRectangle (0.0f, 0.0f, 1.0f, 1.0f, 0.0f, Color (0xd0000000));
    introduction = own.CreateTexture (1);
    introduction->GetLayer (0).SetColor (ColorGrey (0.7f));
    introduction->GetLayer (0).Text (introductionText, 0.0f, 0.0f, 1.0f, 1.0f, 6, 1);
    caption = own.CreateTexture (1);
    question = own.CreateTexture (1);
    question->GetLayer (0).SetColor (ColorGrey (0.7f));
    question->GetLayer (0).Text (EULAView::questionText, 0.0f, 0.0f, 1.0f, 1.0f, 1, 1);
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
    const int n = TrackerChoice::RowsShown (networking.c_str());

    AddPointerLight (api, mouse);
    DrawTexture (area, backdrop);
    const Sprite square = area.Scale (0.9f).FitAspect (1.0f);
    DrawTexture (square.SliceY (0.05f, 0.25f), introduction);
    DrawTexture (square.SliceY (0.3f, 0.2f), question);
    const Sprite band = square.SliceY (0.5f, 0.2f).FitAspect ((float) n);

    bool overAny = false;
    for (int i = 0; i < n; ++i)
    {
        const TrackerChoice& row = TrackerChoice::Rows()[(size_t) i];
        SetColor (Color (row.colour));
        Sprite tile = band.Column (i, n).Scale (0.9f);
        const bool over = mouse.Over (tile);
        tile.meter = over ? 1.0f : 0.0f;
        DrawTexture (tile, tiles[(size_t) i]);
        if (! over)
            continue;
        overAny = true;
        if (hoveredTracker != row.id)
        {
            row.DrawCaption (*caption);
            hoveredTracker = row.id;
        }
        if (mouse.Click())
        {
            row.Load (api);
            return false;
        }
    }
    if (overAny)
        DrawTexture (square.SliceY (0.8f, 0.1f), caption);
    return true;
}
} // namespace strumvex
