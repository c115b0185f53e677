#pragma once
// The preferences menu: a column of large buttons that open the settings screens (tracker choice,
// audio devices, plug-ins and folders, graphics, log console) or show the patches folder in the
// system's file browser. A click outside the menu closes it. Render thread only.
#include "ui/View.h"

#include <array>

namespace strumvex
{
class RenderComponentInterface;
class SettingsHost;

class PreferencesView : public View
{
public:
    static constexpr int consoleLines = 40;

    PreferencesView (ModuleAPI* api, RenderComponentInterface* loop, SettingsHost* host);

    bool _Draw (const Sprite& area, const MouseState& mouse, const KeyState& keys) override;

    // The menu box in a view of that area: the largest box of aspect 1.3, halved about its centre.
    static Sprite MenuBox (const Sprite& area);

private:
    ModuleAPI* hostApi; // what the views this one opens are made on (outlives this view)
    RenderComponentInterface* loop;
    SettingsHost* host;
    std::array<Texture*, 6> buttons {};
    Texture* backdrop;
};
} // namespace strumvex
