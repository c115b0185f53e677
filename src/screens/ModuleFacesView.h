#pragma once
// The root view until the patch rack comes: the module faces of the player's occupied slots, each
// drawn by its host processor (DrawModule) into one cell of a grid filling the window, in slot order.
// Every face is refreshed (RefreshFace) when the view is first drawn and whenever a slot gets another
// processor or is emptied (the cells move, so every texture is placed afresh); the faces' draw and
// widget records are copied, in order, into the view's own list.
// Render thread only.
#include "modules/framework/hosting/VSTHostProcessor.h"
#include "ui/View.h"

#include <array>
#include <memory>

namespace strumvex
{
class OstinelPlayer;
class RenderComponentInterface;

class ModuleFacesView : public View
{
public:
    static constexpr int numSlots = 100;

    // player may be null: the view then shows nothing.
    ModuleFacesView (ModuleAPI* api, OstinelPlayer* player, RenderComponentInterface* render);

    bool _Draw (const Sprite& area, const MouseState& mouse, const KeyState& keys) override;

    // The cell of the index-th of count faces in the area: a grid of ceil(sqrt(count)) columns.
    static Sprite FaceCell (const Sprite& area, int index, int count);

private:
    OstinelPlayer* player;
    RenderComponentInterface* render;
    // The processors drawn last frame, by slot: a slot whose processor changed is refreshed.
    std::array<std::shared_ptr<VSTHostProcessor>, numSlots> shown;
    KeyState faceKeys;
};
} // namespace strumvex
