/*
 * Walks the patch graph by one row rule in two passes: MeasureNode sums face widths in units,
 * PlaceNode puts the faces into cells of the real band. Both hand one Walk down the recursion, so
 * the two row cursors run on from group to group. A child with host id 0 is a group to descend
 * into; other children are modules, skipped when the slot table has no record of them. A change to
 * the row choice in one method belongs in the other too, or the measured widths stop matching the
 * placed faces.
 */
#include "screens/rack/TwoRowsLayouter.h"

#include "settings/PatchGraphNode.h"

#include <algorithm>

namespace strumvex
{
namespace
{
constexpr int topRow = 0, bottomRow = 1;
} // namespace

void TwoRowsLayouter::MeasureNode (const PatchGraphNode& node, const SlotTable& slots, int, float scale, bool gap, Walk& walk, int depth)
{
    // Falls to false after the first module unless that is the mixer, which sets walk.flag and so
    // keeps the rest of its group on top. With a Chain of 1 unit and members of 2 and 3, the top
    // cursor gains 1 and the bottom one 5.
    bool top = true;
    const int count = WalkedChildren (node, depth);
    for (int i = 0; i < count; ++i)
    {
        const PatchGraphNode& child = node.children[(size_t) i];
        const PluginSlotRecord* record = Find (slots, child.hostId);
        if (child.hostId == 0)
        {
            if (child.children.empty())
                continue;
            MeasureNode (child, slots, 2, scale, gap, walk, depth + 1);
            // The mixer's flag ends with its group, so the next group starts by the ordinary rule.
            walk.flag = 0;
            continue;
        }
        if (record == nullptr)
            continue;
        walk.cursor[(size_t) (top ? topRow : bottomRow)] += FaceUnits (*record, scale);
        if (walk.flag == 0)
        {
            if (IsNamed (record, "Mixer"))
                walk.flag = 1;
            else
                top = false;
        }
    }
    if (gap)
        walk.cursor[bottomRow] += scale / 6.0f;
}

void TwoRowsLayouter::PlaceNode (const PatchGraphNode& node, const LayoutFrame& frame, Walk& walk, int depth)
{
    if (depth == 0)
    {
        PlaceExtraModules (frame);
        labelBand = frame.sprite;
    }
    AddRowLight (frame, topRow);
    bool top = true;
    CanvasColor groupColour = OpaqueBlack();
    bool switchedOff = false;
    const int count = WalkedChildren (node, depth);
    for (int i = 0; i < count; ++i)
    {
        const PatchGraphNode& child = node.children[(size_t) i];
        const PluginSlotRecord* record = Find (*frame.slots, child.hostId);
        // The state of a leading Chain goes to PlaceFace for each module of this group; a nested
        // group works out its own.
        if (i == 0 && IsNamed (record, "Chain"))
            switchedOff = IsSwitchedOff (*record);
        if (child.hostId == 0)
        {
            if (child.children.empty())
                continue;
            if (i >= 2)
                AddRowLight (frame, topRow);
            PlaceNode (child, frame, walk, depth + 1);
            walk.flag = 0;
            continue;
        }
        if (record == nullptr)
            continue;
        const int row = top ? topRow : bottomRow;
        const float units = FaceUnits (*record, frame.scale);
        float& cursor = walk.cursor[(size_t) row];
        PlaceFace (rowFaces, *record, Cell (frame.band, cursor, row, CellWidth (frame.band, units, frame.aspect)), i, walk.flag, groupColour,
                   switchedOff, frame);
        cursor += Advance (frame.band, units, frame.aspect);
        if (walk.flag == 0)
        {
            if (IsNamed (record, "Mixer"))
                walk.flag = 1;
            else
            {
                AddRowLight (frame, topRow);
                top = false;
            }
        }
    }
    if (frame.gap)
        walk.cursor[bottomRow] += GapWidth (frame.band, frame.scale, frame.aspect);
}
} // namespace strumvex
