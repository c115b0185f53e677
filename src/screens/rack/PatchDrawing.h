#pragma once
// What the two views of a patch (the modules view and the graph view) draw alike: light and texture
// records, embedded faces framed into their own records, the modulation cables hung between the
// widgets on screen, and the line of a cable being connected. Positions of cables are relative to a
// parent sprite (the views' band or graph area). Render thread only, under the player lock.
#include "modules/framework/api/ModuleAPI.h"
#include "screens/rack/CableRope.h"
#include "ui/View.h"

#include <memory>

namespace strumvex
{
namespace PatchDrawing
{
// A light record (kind 4) at x, y with the two light values.
void AddLight (ModuleAPI& api, float x, float y, float intensity, float distance);
// A copy of the record that tells its texture its size first.
void AddTextured (ModuleAPI& api, const Sprite& record);
// Frames the child view in the cell and appends its draw and widget records to api's.
void FrameChild (ModuleAPI& api, View& child, const Sprite& cell, const MouseState& mouse, const KeyState& keys);
// The middle of s in the parent's relative coordinates.
PointF CentreIn (const Sprite& parent, const Sprite& s);
// For every host below hosts and parameter below parameters fed by a cable: its rope between the
// two widgets' middles (made when missing, its ends moved otherwise); a parameter without a cable
// loses its rope. ropes holds hosts x parameters entries.
void HangModulationCables (ModuleAPI& api, std::unique_ptr<CableRope>* ropes, int hosts, int parameters, const Sprite& parent);
} // namespace PatchDrawing

// A cable being dragged from a parameter widget to another: the source is found on the first
// dragging frame, the pointer is claimed while it lasts, and releasing it over an accepted other
// widget connects the two.
struct CableConnection
{
    // One frame (pointer not claimed by anything else). True when line holds the two ends of the
    // line to draw this frame, relative to parent.
    bool Frame (ModuleAPI& api, MouseState& mouse, const Sprite& parent);

    int32_t sourceHost = -1, sourceParameter = -1, sourceKind = 0;
    PointF line[2] {};
};
} // namespace strumvex
