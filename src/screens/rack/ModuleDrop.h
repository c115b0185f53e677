#pragma once
// A module dragged out of its chain position by its face (the face announces it with
// ModuleAPI::SetDraggedModule) and dropped on a chain position of the patch screens, or away from
// every position to take it out of the patch. The modules view and the graph view share it.
// Render thread only; the views call it under the player lock.
#include "modules/framework/api/ModuleAPI.h"
#include "modules/framework/drawing/MouseState.h"

#include <cstdint>

namespace strumvex
{
struct ModuleDrop
{
    static constexpr int32_t chainPositionKind = 8;
    static constexpr int32_t moveCommand = 7;

    // One frame. While the left button drags an announced module: the chain position (a widget of
    // kind 8 whose host holds a module) under the dragged point becomes the target, the last such
    // widget winning, and face is the announced face (moved onto the target, lit); answers true, the
    // face to be drawn. Once the drag has ended the announcement ends too, and a module that had
    // passed a target moves there (or leaves the patch without one). A target whose group is gone
    // keeps the drop for the next frame.
    bool Frame (ModuleAPI& api, const MouseState& mouse, Sprite& face);

    int32_t draggedModule = 0, anchor = 0, position = 0;
};
} // namespace strumvex
