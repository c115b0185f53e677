#include "screens/rack/ChainLayouter.h"

#include "settings/PatchGraphNode.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
namespace
{
int rowCount (float rows)
{
    return std::max (1, (int) std::lround (rows));
}
} // namespace

float ChainLayouter::ContentWidth (const PatchGraphNode& graph, const SlotTable& slots, int32_t rows, float scale, bool gap)
{
    Walk walk;
    MeasureNode (graph, slots, std::max (1, rows), scale, gap, walk, 0);
    if (gap)
        CursorOf (walk, walk.row) += scale / 6.0f;
    return *std::max_element (walk.cursor.begin(), walk.cursor.end());
}

void ChainLayouter::MeasureNode (const PatchGraphNode& node, const SlotTable& slots, int rows, float scale, bool gap, Walk& walk, int depth)
{
    if (gap)
        CursorOf (walk, walk.row) += scale / 6.0f;
    const int count = depth == 0 ? std::min ((int) node.children.size(), rootChildren) : (int) node.children.size();
    for (int i = 0; i < count; ++i)
    {
        const PatchGraphNode& child = node.children[(size_t) i];
        const PluginSlotRecord* record = Find (slots, child.hostId);
        if (IsNamed (record, "Mixer"))
            walk.flag = 1;
        if (child.hostId == 0)
        {
            if (child.children.empty())
                continue;
            if (i >= 2)
                walk.row = (walk.row + 1) % rows;
            else if (rows == 3 && i == 1)
                walk.cursor[1] = walk.cursor[2] = walk.cursor[0];
            MeasureNode (child, slots, rows, scale, gap, walk, depth + 1);
            walk.flag = 0;
        }
        else if (record != nullptr)
        {
            CursorOf (walk, walk.row) += FaceUnits (*record, scale);
        }
    }
}

bool ChainLayouter::Place (const LayoutFrame& frame)
{
    if (frame.graph == nullptr || frame.slots == nullptr)
        return true;
    Walk walk;
    labelBand = Sprite();
    PlaceNode (*frame.graph, frame, walk, 0);
    return true;
}

void ChainLayouter::PlaceNode (const PatchGraphNode& node, const LayoutFrame& frame, Walk& walk, int depth)
{
    const int rows = rowCount (frame.rows);
    if (depth == 0)
        PlaceExtraModules (frame);
    if (frame.gap)
        CursorOf (walk, walk.row) += GapWidth (frame.band, frame.scale, frame.aspect);

    CanvasColor groupColour = OpaqueBlack();
    bool switchedOff = false;
    const int count = depth == 0 ? std::min ((int) node.children.size(), rootChildren) : (int) node.children.size();
    for (int i = 0; i < count; ++i)
    {
        const PatchGraphNode& child = node.children[(size_t) i];
        const PluginSlotRecord* record = Find (*frame.slots, child.hostId);
        if (i == 0 && IsNamed (record, "Chain"))
            switchedOff = IsSwitchedOff (*record);
        if (IsNamed (record, "Mixer"))
            walk.flag = 1;
        if (child.hostId == 0)
        {
            if (child.children.empty())
                continue;
            if (i >= 2)
            {
                walk.row = (walk.row + 1) % rows;
                AddRowLight (frame, walk.row);
            }
            else if (rows == 3 && i == 1)
            {
                walk.cursor[1] = walk.cursor[2] = walk.cursor[0];
            }
            PlaceNode (child, frame, walk, depth + 1);
            walk.flag = 0;
            continue;
        }
        if (record == nullptr)
            continue;
        const float units = FaceUnits (*record, frame.scale);
        float& cursor = CursorOf (walk, walk.row);
        const Sprite cell = Cell (frame.band, cursor, walk.row, CellWidth (frame.band, units, frame.aspect));
        if (i == walk.flag)
            labelBand = cell.SliceY (0.13f, 0.555f);
        TakeColour (*record, groupColour);
        const CanvasColor colour = switchedOff ? ColorGrey (0.15f) : groupColour;
        DrawFace (faces, *record, cell, labelBand.Row ((float) (i - walk.flag - 1), 6.0f), colour, frame, frame.faceScale);
        cursor += Advance (frame.band, units, frame.aspect);
    }
}
} // namespace strumvex
