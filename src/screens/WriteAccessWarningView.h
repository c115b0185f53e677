#pragma once
// The root screen while the terms folder of the data folder cannot be made or written: it says that
// the program may not write its data and shows the data folder. It has no button; Escape leaves it,
// and the main component then chooses the root screen again. Render thread only.
#include "ui/View.h"

namespace strumvex
{
class RenderComponentInterface;

class WriteAccessWarningView : public View
{
public:
    // clang-format off
    static constexpr const char* standaloneMessage
        = "Error: no permission given to Strumvex to access its data files. Please give Strumvex access to continue.";
    // clang-format on
    static constexpr const char* pluginMessage = "Error: The host application does not permit Strumvex access Strumvex's data "
                                                 "folder. Please give Strumvex access to continue.";

    WriteAccessWarningView (ModuleAPI* api, RenderComponentInterface* loop);

    bool _Draw (const Sprite& area, const MouseState& mouse, const KeyState& keys) override;

    RenderComponentInterface* GetLoop() const { return loop; }

private:
    RenderComponentInterface* loop;
    Texture* backdrop;
    Texture* message;
    Texture* folder;
};

// The record that lights the lit sprites drawn after it, placed at the pointer (with its drag offset)
// relative to the window, with the light's intensity and distance.
void AddPointerLight (ModuleAPI& api, const MouseState& mouse, float intensity = 0.25f, float distance = 0.25f);
// The dark, see-through texture that full-screen views lay over what is beneath them (0xd0000000).
Texture* CreateBackdrop (ModuleAPI& api);
} // namespace strumvex
