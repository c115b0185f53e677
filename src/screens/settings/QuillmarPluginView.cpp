/*
 * Draws a hosted module's face by letting the module draw itself through its host processor. The
 * base class draws first, then the module, and the draw and widget records it leaves are copied
 * into this view's own API.
 */
#include "screens/settings/QuillmarPluginView.h"

#include "modules/framework/hosting/ModuleHostProcessor.h"

namespace strumvex
{
QuillmarPluginView::QuillmarPluginView (ModuleAPI* api, RenderComponentInterface* renderLoop, std::shared_ptr<VSTHostProcessor> shown,
                                        int hostSlot)
    : PluginView (api, std::move (shown), hostSlot), main (renderLoop)
{
}

bool QuillmarPluginView::Draw (const Sprite& area, const Sprite& scratch, const MouseState& frameMouse, const KeyState& keys)
{
    // The cast also gives null for a processor of another kind. On this early return firstDraw
    // stays true, so the refresh is kept for the first draw that reaches the module.
    auto* moduleHost = dynamic_cast<ModuleHostProcessor*> (processor.get());
    if (moduleHost == nullptr || (! moduleHost->IsPrepared() && moduleHost->GetName() != "Patch Settings"))
        return true;
    if (firstDraw)
        moduleHost->RefreshFace();
    PluginView::_Draw (area, frameMouse, keys);

    ModuleAPI& own = *GetAPI();
    SecretModuleAPI& moduleApi = moduleHost->GetModuleAPI();
    moduleApi.SetColor (own.GetColor());
    MouseState mouse = frameMouse;
    // Only the presses are passed on from the frame's keys.
    moduleKeys.presses = keys.presses;
    moduleHost->DrawModule (area, scratch, mouse, moduleKeys, main);
    firstDraw = false;
    for (const Sprite& record : moduleApi.GetDrawRecords())
        own.AddDrawRecord (record);
    for (const WidgetRecord& widget : moduleApi.GetWidgetRecords())
        own.AddWidgetRecord (widget);
    return true;
}
} // namespace strumvex
