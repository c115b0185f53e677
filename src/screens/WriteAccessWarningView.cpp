/*
 * Shows a fixed message and the data folder's path, both written into textures once in the
 * constructor and only placed again each frame. The pointer light defined here is a free function
 * that other warning views use as well.
 */
#include "screens/WriteAccessWarningView.h"

#include "settings/AppDataFolder.h"

namespace strumvex
{
void AddPointerLight (ModuleAPI& api, const MouseState& mouse, float first, float second)
{
    const Sprite window = api.GetWindowSprite();
    const PointF at = window.RelativeMouse (mouse, true);
    // Starts as a copy of the window's sprite; ww and hh then carry the two light values instead
    // of a size.
    Sprite light = window;
    light.kind = 4;
    light.x = at.x;
    light.y = at.y;
    light.ww = first;
    light.hh = second;
    api.AddTintedRecord (light);
}

WriteAccessWarningView::WriteAccessWarningView (ModuleAPI* api, RenderComponentInterface* renderLoop) : View (api, 0), loop (renderLoop)
{
    ModuleAPI& own = *GetAPI();
    backdrop = own.CreateTexture (1);
    backdrop->GetLayer (0).ColorRectangle (0.0f, 0.0f, 1.0f, 1.0f, 0.0f, Color (0xee111111));

    message = own.CreateTexture (1);
    DrawList& text = message->GetLayer (0);
    text.SetColor (ColorGrey (0.8f));
    text.Text (own.IsStandalone() ? standaloneMessage : pluginMessage, 0.0f, 0.0f, 1.0f, 1.0f, 5, 1);

    folder = own.CreateTexture (1);
    DrawList& path = folder->GetLayer (0);
    path.SetColor (ColorGrey (0.8f));
    // The path is read once, so a view that is already open keeps showing the folder found when it
    // was made.
    const std::string line = "Data folder: " + GetAppDataPath ({});
    path.Text (line.c_str(), 0.0f, 0.0f, 1.0f, 1.0f, 5, 1);
}

bool WriteAccessWarningView::_Draw (const Sprite& area, const MouseState& mouse, const KeyState&)
{
    SetColor (Color (0xff004000));
    // Has to come before the textures, since the light acts on sprites drawn after it.
    AddPointerLight (*GetAPI(), mouse);
    DrawTexture (area, backdrop);
    const Sprite box = area.FitAspect (1.0f).FitAspect (1.6666666f);
    DrawTexture (box.At (0.05f, 0.1f, 0.8f, 0.25f), message);
    DrawTexture (box.At (0.05f, 0.4f, 0.8f, 0.1f), folder);
    return true;
}
} // namespace strumvex
