/*
 * Flows module faces into wrapped rows, in two passes over the same patch graph. PreferredRows
 * runs a trial with TryFlowNode and TryFlowFace, which place nothing and just report whether the
 * faces fit a given row count. Place then runs FlowNode and FlowFace, which compute the real cells
 * and hand them to the base class. Both passes carry a Flow holding the cursor and the row through
 * the recursion, and they must visit children, skip empty slots and insert the extra face in the
 * same order, or the trial would measure a different layout.
 */
#include "screens/rack/AdaptiveLayouter.h"

#include "screens/MainComponent.h"
#include "settings/PatchGraphNode.h"

#include <algorithm>

namespace strumvex
{
float AdaptiveLayouter::PreferredRows (const LayoutFrame& frame)
{
    // Without a graph or slots there is nothing to try, so the upper limit is returned, as it is
    // when no count fits.
    if (frame.graph == nullptr || frame.slots == nullptr)
        return 4.0f;
    const float margin = frame.withExtraFace ? 0.2f : 0.5f;
    // Tenths counted as integers, so the steps stay exact.
    for (int tenths = 10; tenths <= 40; ++tenths)
    {
        const float rows = (float) tenths / 10.0f;
        // The strip takes rows / (margin + rows) of the height. With margin 0.5 and 2 rows, m is
        // 0.4, so the strip starts at 0.08 and is 0.8 high.
        const float m = 1.0f / (margin + rows);
        const Sprite strip = Sprite::TexturedAt (frame.sprite, nullptr, 0.0f, 0.2f * m, 1.0f, m * rows);
        // A new Flow for every attempt, because a failed one stops with its cursor and row part
        // way.
        Flow flow;
        if (TryFlowNode (*frame.graph, frame, strip, rows, flow, 0))
            return rows;
    }
    return 4.0f;
}

bool AdaptiveLayouter::TryFlowNode (const PatchGraphNode& node, const LayoutFrame& frame, const Sprite& strip, float rows, Flow& flow, int depth)
{
    const int count = WalkedChildren (node, depth);
    for (int i = 0; i < count; ++i)
    {
        const PatchGraphNode& child = node.children[(size_t) i];
        // Host 0 marks a group: its children continue in the same flow, and an empty group takes
        // no room.
        if (child.hostId == 0)
        {
            if (! child.children.empty() && ! TryFlowNode (child, frame, strip, rows, flow, depth + 1))
                return false;
            continue;
        }
        const PluginSlotRecord* record = Find (*frame.slots, child.hostId);
        // A child without a slot record takes no room here, just as FlowNode skips it.
        if (record == nullptr)
            continue;
        if (! TryFlowFace (strip, *record, frame, rows, flow))
            return false;
        // Same condition and place in the order as in FlowNode, so that the extra face's width is
        // counted where it will appear.
        if (depth == 0 && i == 0 && frame.withExtraFace)
            if (const PluginSlotRecord* extra = GetAPI()->GetPluginSlot (extraHost))
                if (! TryFlowFace (strip, *extra, frame, rows, flow))
                    return false;
    }
    return true;
}

bool AdaptiveLayouter::TryFlowFace (const Sprite& strip, const PluginSlotRecord& record, const LayoutFrame& frame, float rows, Flow& flow)
{
    const float units = FaceUnits (record, frame.scale);
    // Captures flow by reference, so the second call sees the new row and cursor. A face's width
    // follows the row height, so more rows make narrower faces; the floor of 100 keeps the divisor
    // away from zero.
    auto cellAt = [&] {
        const Sprite row = strip.Row ((float) flow.row, rows);
        return Sprite::Sub (row, flow.cursor, 0.0f, (row.hh / frame.aspect) * units / std::max (row.ww, 100.0f), 1.0f);
    };
    Sprite cell = cellAt();
    if (cell.x + cell.ww > strip.x + strip.ww)
    {
        ++flow.row;
        flow.cursor = 0.0f;
        cell = cellAt();
    }
    // Checked again after the wrap: a face wider than a whole row, or a row below the strip, fails
    // this count. The 1.01 absorbs rounding at the bottom edge; a bottom at 800 accepts cells down
    // to 808.
    if (cell.x + cell.ww > strip.x + strip.ww || cell.y + cell.hh > (strip.y + strip.hh) * 1.01f)
        return false;
    const float rowHeight = strip.hh / rows;
    flow.cursor += (units / std::max (strip.ww, 100.0f)) * (rowHeight / frame.aspect);
    return true;
}

bool AdaptiveLayouter::Place (const LayoutFrame& frame)
{
    if (frame.graph == nullptr || frame.slots == nullptr)
        return true;
    Flow flow;
    FlowNode (*frame.graph, frame, flow, 0);
    return true;
}

Sprite AdaptiveLayouter::FlowFace (const PluginSlotRecord& record, const LayoutFrame& frame, Flow& flow)
{
    const float units = FaceUnits (record, frame.scale);
    const float width = CellWidth (frame.band, units, frame.aspect);
    Sprite cell = Cell (frame.band, flow.cursor, flow.row, width);
    // Wraps at most once and then places the face whatever its width; unlike the trial, it has no
    // bottom limit.
    if (cell.x + cell.ww > frame.sprite.x + frame.sprite.ww)
    {
        ++flow.row;
        flow.cursor = 0.0f;
        cell = Cell (frame.band, flow.cursor, flow.row, width);
    }
    flow.cursor += Advance (frame.band, units, frame.aspect);
    return cell;
}

void AdaptiveLayouter::FlowNode (const PatchGraphNode& node, const LayoutFrame& frame, Flow& flow, int depth)
{
    // Done once per layout, at the root; nested calls must not reset the label band.
    if (depth == 0)
    {
        PlaceExtraModules (frame);
        labelBand = Sprite();
    }
    CanvasColor groupColour = OpaqueBlack();
    bool switchedOff = false;
    const int count = WalkedChildren (node, depth);
    for (int i = 0; i < count; ++i)
    {
        const PatchGraphNode& child = node.children[(size_t) i];
        const PluginSlotRecord* record = Find (*frame.slots, child.hostId);
        // Runs before the skips below, so it also sees groups and children without a record. The
        // flag lives in flow and reaches into nested groups, while switchedOff starts afresh in
        // each node.
        ReadChild (i, record, switchedOff, flow.flag);
        if (child.hostId == 0)
        {
            if (child.children.empty())
                continue;
            AddRowLight (frame, flow.row);
            FlowNode (child, frame, flow, depth + 1);
            // Keeps a flag set inside the group from reaching the siblings after it.
            flow.flag = 0;
            continue;
        }
        if (record == nullptr)
            continue;
        PlaceFace (faces, *record, FlowFace (*record, frame, flow), i, flow.flag, groupColour, switchedOff, frame);
        if (depth == 0 && i == 0 && frame.withExtraFace)
            DrawExtraFace (frame, flow, groupColour);
    }
}

void AdaptiveLayouter::DrawExtraFace (const LayoutFrame& frame, Flow& flow, CanvasColor colour)
{
    const PluginSlotRecord* record = GetAPI()->GetPluginSlot (extraHost);
    if (record == nullptr)
        return;
    // Advances the flow even if no view can be made, so the following faces keep their places.
    const Sprite cell = FlowFace (*record, frame, flow);
    // Created on first use and kept for later layouts; without a main component creation waits.
    if (extraView == nullptr && frame.main != nullptr)
        extraView.reset (frame.main->CreateView (3, record->hostNumber.load()));
    // The negative index puts the label above the band: flag 0 gives row -1 of 6, flag 1 gives row
    // -2.
    if (extraView != nullptr)
        FrameFace (*extraView, *GetAPI(), cell.Scale (frame.faceScale), labelBand.Row ((float) (-flow.flag - 1), 6.0f), colour, frame);
}
} // namespace strumvex
