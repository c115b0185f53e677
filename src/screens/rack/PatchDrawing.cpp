/*
 * Builds the draw records of a patch view and works out where its modulation cables run. Both ends
 * of a cable are looked up among the widget records, which FrameChild extends with those of
 * embedded faces, so the faces have to be framed before cables are hung or dragged. Cable ends are
 * fractions of the parent sprite. CableConnection keeps the source of a drag from frame to frame.
 */
#include "screens/rack/PatchDrawing.h"

#include "screens/rack/ModulesView.h"

namespace strumvex
{
namespace PatchDrawing
{
void AddLight (ModuleAPI& api, float x, float y, float intensity, float distance)
{
    Sprite light;
    light.kind = 4;
    light.x = x;
    light.y = y;
    // A light has no size, so ww and hh carry its intensity and distance.
    light.ww = intensity;
    light.hh = distance;
    api.AddTintedRecord (light);
}

void AddTextured (ModuleAPI& api, const Sprite& record)
{
    Sprite copy = record;
    if (copy.kind == 0 && copy.texture != nullptr)
        copy.texture->SetSize (copy.ww, copy.hh);
    api.AddTintedRecord (copy);
}

void FrameChild (ModuleAPI& api, View& child, const Sprite& cell, const MouseState& mouse, const KeyState& keys)
{
    child.Frame (cell, Sprite(), mouse, keys);
    for (const Sprite& r : child.GetDrawRecords())
        api.AddDrawRecord (r);
    for (const WidgetRecord& w : child.GetAPI()->GetWidgetRecords())
        api.AddWidgetRecord (w);
}

PointF CentreIn (const Sprite& parent, const Sprite& s)
{
    const float cx = s.x + s.ww / 2.0f, cy = s.y + s.hh / 2.0f;
    // With a parent at x 100 and 400 wide, a sprite at x 180 and 40 wide has its middle at 200,
    // which gives 0.25. An axis without extent gives 0 instead of dividing by zero.
    return { parent.ww != 0.0f ? (cx - parent.x) / parent.ww : 0.0f, parent.hh != 0.0f ? (cy - parent.y) / parent.hh : 0.0f };
}

void HangModulationCables (ModuleAPI& api, std::unique_ptr<CableRope>* ropes, int hosts, int parameters, const Sprite& parent)
{
    const std::vector<WidgetRecord>& widgets = api.GetWidgetRecords();
    for (int j = 0; j < hosts; ++j)
    {
        const ModulationDesc* row = api.GetRenderModulations (j);
        for (int k = 0; k < parameters; ++k)
        {
            auto& rope = ropes[j * parameters + k];
            if (row == nullptr || row[k].kind != ModulationDesc::SOURCED)
            {
                rope.reset();
                continue;
            }
            const WidgetRecord* from = ModulesView::FindWidget (widgets, row[k].sourceHost, row[k].sourceParameter);
            const WidgetRecord* to = ModulesView::FindWidget (widgets, j, k);
            // A widget absent from this frame's records leaves an existing rope with its last
            // ends.
            if (from == nullptr || to == nullptr)
                continue;
            const PointF a = CentreIn (parent, from->sprite), b = CentreIn (parent, to->sprite);
            if (rope != nullptr)
                rope->SetEnds (a, b);
            else
                rope = std::make_unique<CableRope> (a, b);
        }
    }
}
} // namespace PatchDrawing

bool CableConnection::Frame (ModuleAPI& api, MouseState& mouse, const Sprite& parent)
{
    const std::vector<WidgetRecord>& widgets = api.GetWidgetRecords();
    const bool leftDrag = mouse.dragging != 0 && mouse.rightButton == 0;
    if (leftDrag && sourceHost < 0)
    {
        WidgetRecord source;
        if (ModulesView::FindCableSource (widgets, mouse, source))
        {
            sourceHost = source.host;
            sourceParameter = source.parameter;
            sourceKind = source.parameterType;
        }
    }
    // The source is forgotten when the drag ends or something else has claimed the pointer.
    if (! leftDrag || sourceHost < 0 || sourceParameter < 0 || mouse.mute)
    {
        sourceHost = sourceParameter = -1;
        return false;
    }
    mouse.mute = true;
    PointF end;
    WidgetRecord target;
    if (ModulesView::FindCableTarget (widgets, mouse, target, sourceKind))
    {
        // Needs the release frame to count as dragging still, or the check above has already
        // dropped the source.
        if (mouse.dragRelease != 0 && (target.host != sourceHost || target.parameter != sourceParameter))
            api.Connect (sourceHost, sourceParameter, target.host, target.parameter);
        end = PatchDrawing::CentreIn (parent, target.sprite);
    }
    else
    {
        end = { parent.ww != 0.0f ? ((float) (mouse.mx + mouse.dx) - parent.x) / parent.ww : 0.0f,
                parent.hh != 0.0f ? ((float) (mouse.my + mouse.dy) - parent.y) / parent.hh : 0.0f };
    }
    // Looked up anew each frame so the line follows a moving widget; without it the drag goes on
    // undrawn.
    const WidgetRecord* source = ModulesView::FindWidget (widgets, sourceHost, sourceParameter);
    if (source == nullptr)
        return false;
    line[0] = PatchDrawing::CentreIn (parent, source->sprite);
    line[1] = end;
    return true;
}
} // namespace strumvex
