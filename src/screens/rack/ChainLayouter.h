#pragma once
// Faces in up to three rows, the chains of the patch spread over them: with three rows the chains
// begin side by side behind the tracker, one per row, and the mixer's group follows the first chain;
// with one row everything follows in a line; with two rows the top-level groups from the third on
// alternate between rows 1 and 0. A rows value above three (only a patch file carries one) places
// rows 3 and up at their own heights on the third row's cursor. Render thread only.
#include "screens/rack/Layouter.h"

#include <array>

namespace strumvex
{
class ChainLayouter : public Layouter
{
public:
    using Layouter::Layouter;

    float ContentWidth (const PatchGraphNode& graph, const SlotTable& slots, int32_t rows, float scale, bool gap) override;
    bool Place (const LayoutFrame& frame) override;

protected:
    struct Walk
    {
        std::array<float, cursors> cursor {};
        int row = 0;
        int flag = 0; // 1 inside the mixer's group, after the mixer
    };
    static float& CursorOf (Walk& walk, int row) { return walk.cursor[(size_t) std::min (row, cursors - 1)]; }

    // A group at index i of its node: from the third child on the row moves on (answers true: a new
    // row begins); the second child in three rows aligns rows 1 and 2 with row 0.
    static bool EnterGroup (Walk& walk, int i, int rows);
    virtual void MeasureNode (const PatchGraphNode& node, const SlotTable& slots, int rows, float scale, bool gap, Walk& walk, int depth);
    virtual void PlaceNode (const PatchGraphNode& node, const LayoutFrame& frame, Walk& walk, int depth);
};
} // namespace strumvex
