#pragma once
// A modulation cable drawn as a hanging rope of 30 points: Verlet steps under gravity, each followed
// by six relaxation passes that pull the segments towards their length. Point 0 is the source end and
// point 29 the target end; both are held where the caller puts them. Coordinates are fractions of the
// band the cables are drawn in. Render thread only.
#include "modules/framework/drawing/drawlist/DrawList.h"

#include <array>

namespace strumvex
{
struct CableRope
{
    static constexpr int points = 30;

    // A taut rope from a to b: its segments are far shorter than a thirtieth of the distance, so
    // gravity never makes it sag far.
    CableRope (PointF a, PointF b);

    void SetEnds (PointF a, PointF b);
    void Step();
    void Relax();

    bool tree = false; // drawn three times as thick (the graph view's tree and mixer cables)
    std::array<PointF, points> p {};
    std::array<PointF, points> previous {};
    float segmentLength = 0.0f;
    float gravity = 1.0f;
};
} // namespace strumvex
