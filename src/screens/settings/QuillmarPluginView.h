#pragma once
// The face of a module host (a built-in or user code module): the module draws its own face into the
// view's sprite through its processor, and its draw and widget records are copied into the view's.
// Until the engine has prepared the processor only the patch header ("Patch Settings") draws. The
// first draw asks the module to redraw its whole face. Render thread only.
#include "screens/settings/PluginView.h"

namespace strumvex
{
class RenderComponentInterface;

class QuillmarPluginView : public PluginView
{
public:
    QuillmarPluginView (ModuleAPI* api, RenderComponentInterface* main, std::shared_ptr<VSTHostProcessor> processor, int host);

    bool Draw (const Sprite& area, const Sprite& scratch, const MouseState& mouse, const KeyState& keys) override;

private:
    RenderComponentInterface* main;
    bool firstDraw = true;
    KeyState moduleKeys;
};
} // namespace strumvex
