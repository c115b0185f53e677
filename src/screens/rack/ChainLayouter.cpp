/*
 * Spreads the chains of a patch over rows, keeping a separate cursor for each so that they grow
 * side by side. ContentWidth and Place walk the graph in the same order and share EnterGroup for
 * the row changes. The first adds up face units and returns the longest row, the second turns the
 * units into cells of the band and places the faces. A change to the order, the gaps or the
 * skipping in one walk has to be made in the other too.
 */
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
    // Rounds to the nearest whole row, so 2.4 gives 2, and never below 1, because EnterGroup takes
    // a remainder by it.
    return std::max (1, (int) std::lround (rows));
}
} // namespace

float ChainLayouter::ContentWidth (const PatchGraphNode& graph, const SlotTable& slots, int32_t rows, float scale, bool gap)
{
    Walk walk;
    MeasureNode (graph, slots, std::max (1, rows), scale, gap, walk, 0);
    // The closing gap, on the row where the walk ended. In one row with two filled groups under
    // the root this makes four gaps: one for the root, two for the groups and this one.
    if (gap)
        CursorOf (walk, walk.row) += scale / 6.0f;
    return *std::max_element (walk.cursor.begin(), walk.cursor.end());
}

void ChainLayouter::MeasureNode (const PatchGraphNode& node, const SlotTable& slots, int rows, float scale, bool gap, Walk& walk, int depth)
{
    if (gap)
        CursorOf (walk, walk.row) += scale / 6.0f;
    const int count = WalkedChildren (node, depth);
    for (int i = 0; i < count; ++i)
    {
        const PatchGraphNode& child = node.children[(size_t) i];
        const PluginSlotRecord* record = Find (slots, child.hostId);
        if (IsNamed (record, "Mixer"))
            walk.flag = 1;
        if (child.hostId == 0)
        {
            // An empty group is skipped before EnterGroup, so it changes no row, though it still
            // counts in the index i.
            if (child.children.empty())
                continue;
            EnterGroup (walk, i, rows);
            MeasureNode (child, slots, rows, scale, gap, walk, depth + 1);
            walk.flag = 0;
        }
        else if (record != nullptr)
        {
            CursorOf (walk, walk.row) += FaceUnits (*record, scale);
        }
    }
}

bool ChainLayouter::EnterGroup (Walk& walk, int i, int rows)
{
    // With three rows, groups at indices 1 to 4 go to rows 0, 1, 2 and 0. With one row the
    // remainder stays 0, yet the answer is still true.
    if (i >= 2)
    {
        walk.row = (walk.row + 1) % rows;
        return true;
    }
    // With three rows the first chain's group starts the other two rows at the same place.
    if (rows == 3 && i == 1)
        walk.cursor[1] = walk.cursor[2] = walk.cursor[0];
    return false;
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
    // Added on entering each node, on the row that EnterGroup has just chosen.
    if (frame.gap)
        CursorOf (walk, walk.row) += GapWidth (frame.band, frame.scale, frame.aspect);

    CanvasColor groupColour = OpaqueBlack();
    bool switchedOff = false;
    const int count = WalkedChildren (node, depth);
    for (int i = 0; i < count; ++i)
    {
        const PatchGraphNode& child = node.children[(size_t) i];
        const PluginSlotRecord* record = Find (*frame.slots, child.hostId);
        // Comes before the skips so that groups and children without a record are read too.
        ReadChild (i, record, switchedOff, walk.flag);
        if (child.hostId == 0)
        {
            if (child.children.empty())
                continue;
            if (EnterGroup (walk, i, rows))
                AddRowLight (frame, walk.row);
            PlaceNode (child, frame, walk, depth + 1);
            walk.flag = 0;
            continue;
        }
        if (record == nullptr)
            continue;
        const float units = FaceUnits (*record, frame.scale);
        // Fetched anew for each face, since a group before it may have left the walk on another
        // row; EnterGroup's row is not restored afterwards.
        float& cursor = CursorOf (walk, walk.row);
        PlaceFace (faces, *record, Cell (frame.band, cursor, walk.row, CellWidth (frame.band, units, frame.aspect)), i, walk.flag, groupColour,
                   switchedOff, frame);
        // Moves on after placing, so the face starts at the old cursor and the next one behind it.
        cursor += Advance (frame.band, units, frame.aspect);
    }
}
} // namespace strumvex
