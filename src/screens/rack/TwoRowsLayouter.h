#pragma once
// Faces in two rows: the first module of every group (the chain module) in the top row, the members
// of the chains in the bottom row, the mixer's group all in the top row. The two rows' cursors run
// independently. Render thread only.
#include "screens/rack/ChainLayouter.h"

namespace strumvex
{
class TwoRowsLayouter : public ChainLayouter
{
public:
    using ChainLayouter::ChainLayouter;

protected:
    void MeasureNode (const PatchGraphNode& node, const SlotTable& slots, int rows, float scale, bool gap, Walk& walk, int depth) override;
    void PlaceNode (const PatchGraphNode& node, const LayoutFrame& frame, Walk& walk, int depth) override;

private:
    // Its own faces; the inherited table serves the extra-module bands.
    FaceTable rowFaces;
};
} // namespace strumvex
