/*
 * Wraps a modules view as a root view: each frame runs the inner view first, then looks at the key
 * presses, then passes the inner view's records on to this view's own API.
 */
#include "screens/ModuleFacesView.h"

#include "screens/MainComponent.h"
#include "screens/rack/ModulesView.h"

namespace strumvex
{
ModuleFacesView::ModuleFacesView (ModuleAPI* api, MainComponent* mainComponent) : View (api, 0), main (mainComponent)
{
    if (main != nullptr)
    {
        main->scroller1.SetLimits (0.0, 1.0);
        main->scroller1.SetPosition (0.0);
    }
    modules = std::make_unique<ModulesView> (GetAPI(), main, false, faceScale);
}

// Defined here because the header only forward-declares ModulesView, and a unique_ptr needs the
// full type to delete it.
ModuleFacesView::~ModuleFacesView() = default;

bool ModuleFacesView::_Draw (const Sprite& area, const MouseState& mouse, const KeyState& keys)
{
    const bool keep = modules->Frame (area, Sprite(), mouse, keys);
    // Read after the inner frame, so the key still counts in a frame whose result closes this
    // view.
    for (const auto& key : keys.presses)
        if (key.keyCode == 'p' && key.modifiers == 0 && main != nullptr)
            main->OpenViewOfKind (1, 0);
    ModuleAPI& own = *GetAPI();
    for (const Sprite& r : modules->GetDrawRecords())
        own.AddDrawRecord (r);
    for (const WidgetRecord& w : modules->GetAPI()->GetWidgetRecords())
        own.AddWidgetRecord (w);
    return keep;
}
} // namespace strumvex
