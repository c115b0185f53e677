#include "screens/rack/ModuleDrop.h"

#include "screens/PatchGraphEdits.h"
#include "settings/PatchGraphNode.h"

namespace strumvex
{
bool ModuleDrop::Frame (ModuleAPI& own, const MouseState& mouse, Sprite& face)
{
    int32_t announced = 0;
    const bool leftDrag = mouse.dragging != 0 && mouse.rightButton == 0;
    if (own.GetDraggedModule (announced, face) && leftDrag)
    {
        anchor = 0;
        position = 0;
        for (const WidgetRecord& w : own.GetWidgetRecords())
        {
            if (w.parameterType != chainPositionKind || ! mouse.DragOver (w.sprite))
                continue;
            const PluginSlotRecord* record = own.GetPluginSlot (w.host);
            if (record == nullptr || record->instanceId.load() == 0)
                continue;
            draggedModule = announced;
            anchor = record->instanceId.load();
            position = w.parameter;
            face.x = w.sprite.x;
            face.y = w.sprite.y;
        }
        face.meter = 1.0f;
        return true;
    }
    if (leftDrag)
        return false;
    // The announcement ends with its drag, so a later drag of anything else moves nothing.
    own.SetDraggedModule (0, Sprite());
    if (draggedModule == 0)
        return false;

    // The drag ended: the module goes to the chain position it was dropped on, or out of the patch.
    if (anchor == 0)
    {
        own.MovePlugin (draggedModule, nullptr, moveCommand);
    }
    else
    {
        PatchGraphNode* root = own.GetPatchGraph();
        PatchGraphNode* group = root != nullptr ? PatchGraphNode::FindParent (root, anchor) : nullptr;
        if (group == nullptr)
            return false; // tried again next frame
        own.MovePlugin (draggedModule, ChildAddedUnderPlayerLock (own, group, position), moveCommand);
    }
    draggedModule = anchor = position = 0;
    return false;
}
} // namespace strumvex
