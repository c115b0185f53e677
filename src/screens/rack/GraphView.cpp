/*
 * Draws the patch graph as a grid of name boxes joined by ropes, framed by the faces of fixed
 * hosts and of the clicked module. _Draw copies the input into members, takes the player lock
 * where there is one, and calls drawLocked, which copies the graph, fills the slot table and lets
 * drawNode walk the graph recursively. The walk hangs tree and mixer cables and marks them as
 * seen; unmarked ones are dropped before drawCables steps and draws the rest. A click found in the
 * walk sets selectedHost, for which the next frame makes a missing face.
 */
#include "screens/rack/GraphView.h"

#include "screens/MainComponent.h"
#include "screens/rack/PatchDrawing.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace strumvex
{
namespace
{
constexpr int faceHosts[3] = { 32, 33, 34 };

} // namespace

GraphView::GraphView (ModuleAPI* api, MainComponent* mainComponent, bool, float)
    : View (api, 1), main (mainComponent)
{
    ModuleAPI& own = *GetAPI();
    for (auto& box : boxes)
    {
        box = own.CreateTexture (1);
        if (box != nullptr)
            box->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.1f, 0.0f, 0.2f);
    }
    areaTexture = own.CreateTexture (1);
    if (const CurrentPatchRecord* patch = own.GetCurrentPatchRecord())
    {
        // drawLocked compares these three with the current record each frame. patchRows stays
        // unclamped here, because it is compared with the record's raw value.
        patchName = patch->name;
        patchSerial = patch->serialNumber;
        patchRows = patch->rows;
    }
    frameKeys.presses.reserve (16);
}

GraphView::~GraphView() = default;

int GraphView::CountMixerCables() const
{
    return (int) std::count_if (mixerCables_.begin(), mixerCables_.end(), [] (const auto& c) { return c != nullptr; });
}

// The light follows the pointer only in the dark style: a pointer sum of 0 gives 0.475, one equal
// to the sprite's width gives 0.625. Without a width it falls back to 0.5 and avoids the division.
float GraphView::lightX() const
{
    const bool pointerLight = main != nullptr && main->GetStyle().dark;
    if (! pointerLight || sprite.ww == 0.0f)
        return 0.5f;
    return 0.475f + 0.15f * (float) (frameMouse.mx + frameMouse.dx) / sprite.ww;
}

void GraphView::addLight (float x, float y, float intensity, float distance)
{
    PatchDrawing::AddLight (*GetAPI(), x, y, intensity, distance);
}

void GraphView::addRecord (const Sprite& record)
{
    PatchDrawing::AddTextured (*GetAPI(), record);
}

void GraphView::frameFace (View& view, const Sprite& cell)
{
    PatchDrawing::FrameChild (*GetAPI(), view, cell, frameMouse, frameKeys);
}

void GraphView::hangCable (std::unique_ptr<CableRope>& cable, PointF a, PointF b, bool tree)
{
    // A rope that already hangs is kept and only gets new ends. Its tree flag is set when it is
    // made and picks the thickness in drawCables.
    if (cable != nullptr)
        cable->SetEnds (a, b);
    else
    {
        cable = std::make_unique<CableRope> (a, b);
        cable->tree = tree;
    }
}

bool GraphView::_Draw (const Sprite& area, const MouseState& mouse, const KeyState& keys)
{
    frameMouse = mouse;
    frameKeys.presses = keys.presses;
    juce::CriticalSection* lock = GetAPI()->GetPlayerLock();
    if (lock == nullptr)
        return drawLocked (area, frameMouse, frameKeys);
    if (! lock->tryEnter())
        return true;
    const bool keep = drawLocked (area, frameMouse, frameKeys);
    lock->exit();
    return keep;
}

bool GraphView::drawLocked (const Sprite& S, MouseState& mouse, const KeyState& keys)
{
    ModuleAPI& own = *GetAPI();
    sprite = S;

    // 2. Another patch or rows choice: a new view.
    if (const CurrentPatchRecord* patch = own.GetCurrentPatchRecord())
        if (patch->rows != patchRows || patch->name != patchName || patch->serialNumber != patchSerial)
            return false;

    // 3. The graph of this frame.
    if (const PatchGraphNode* root = own.GetPatchGraph())
        graph = *root;
    else
        graph = PatchGraphNode();

    // 4. 't' slides the page.
    OstinelModule::Scroller* page = main != nullptr ? &main->scroller1 : nullptr;
    for (const auto& key : keys.presses)
        if (key.extra == 't' && page != nullptr)
        {
            const Sprite window = own.GetWindowSprite();
            page->Scroll ((page->GetPosition() > 0.5 ? -0.25 : 0.25) * window.hh, window);
        }

    // 5. Rows: 0 counts as 1; a patch file's larger values are held to the limit.
    rows = (float) std::clamp (patchRows, 1, maxRows);
    // Without a page the position is 0, so the branch below, which uses page untested, is entered
    // only when there is one.
    const double position = page != nullptr ? page->GetPosition() : 0.0;

    // 6. With the page slid down, a click on the bottom strip brings it back.
    if (position > 0.5 && ! mouse.mute && mouse.Over (S.Bottom (1.0f / (10.0f * rows))) && mouse.clicks > 0)
    {
        const Sprite window = own.GetWindowSprite();
        page->Scroll (-0.25 * window.hh, window);
        return true;
    }

    // 7. Geometry.
    float m, t, e;
    // The heights fill the view: rows x m + t + e = 1. One row gives m = 0.667, t = 0.133 and e =
    // 0.2; four rows give m = t = e = 1/6.
    if (rows < 4.0f)
    {
        m = 1.0f / (rows + 0.5f);
        t = 0.2f * m;
        e = 0.3f * m;
    }
    else
        m = t = e = 1.0f / (rows + 2.0f);
    // Position 0 puts the area right below the margin t, position 1 moves it down by 1 - e: with
    // one row from 0.133 to 0.933 of the view's height.
    graphArea = Sprite::TexturedAt (S, areaTexture, 0.0f, (float) position * (1.0f - e) + t, 1.0f, m);

    // 8. Face views, made once per host.
    for (int host = 0; host < hosts; ++host)
    {
        // The entry is stored even when no view came back, so a host is asked only once and the
        // users of faces must test the pointer.
        if (host != 32 && host != 33 && host != 34 && host != selectedHost)
            continue;
        const PluginSlotRecord* record = own.GetPluginSlot (host);
        if (record != nullptr && record->instanceId.load() != 0 && faces.find (host) == faces.end())
            faces[host].reset (main != nullptr ? main->CreateView (3, host) : nullptr);
    }

    // 9. Slots.
    slots.clear();
    own.GetPluginSlotIds (slots);
    if (page != nullptr)
        page->SetLimits (0.0, 1.0);

    // 10. Light.
    addLight (lightX(), -0.5f, 1.0f, 0.075f);

    // 11. Faces of the header, the MIDI control and the keyboard.
    const Sprite strip = graphArea.SliceY (rows, 0.3f);
    // The strip is cut from graphArea and slides with the page; host 34 is cut from S and stays at
    // the top of the view.
    for (const int host : faceHosts)
    {
        const auto it = faces.find (host);
        if (it == faces.end() || it->second == nullptr)
            continue;
        Sprite cell;
        if (host == 32)
        {
            cell = strip;
            cell.x = S.x;
            cell.ww = 0.33f * S.ww;
        }
        else if (host == 33)
        {
            cell = strip;
            cell.x = S.x + 0.33f * S.ww;
            cell.ww = 0.66f * S.ww;
            addLight (0.3f, std::pow (1.2f, 1.0f / rows), 1.0f, 0.35f / rows);
        }
        else
        {
            cell = S.Top (t);
            addLight (0.5f, -0.3f / rows, 1.0f, 0.075f);
        }
        frameFace (*it->second, cell);
    }

    // 12. The diagram, in a grid of 8 rows and 14 columns that takes the room from the graph area's
    // top down to where the selected module's face begins (half the view's height), or the graph
    // area where that is taller. The first module hangs from the area's top-left corner, so its cable
    // slides with the page.
    treeSeen.fill (false);
    mixerSeen.fill (false);
    diagram = graphArea;
    // With one row the area's 0.667 exceeds 0.5 - 0.133. With two rows 0.5 - 0.08 = 0.42 exceeds
    // 0.4, so the diagram ends at half the view's height.
    diagram.hh = std::max (graphArea.hh, (0.5f - t) * S.hh);
    Walk walk;
    std::optional<Sprite> last;
    Sprite corner (10, 10);
    corner.x = graphArea.x;
    corner.y = graphArea.y;
    drawNode (graph, corner, walk, last);
    // Cables of modules that left the graph would hang between stale ends: they go with the module.
    for (int h = 0; h < hosts; ++h)
        if (! treeSeen[(size_t) h])
            treeCables[(size_t) h].reset();
    for (int k = 0; k < mixerCables; ++k)
        if (! mixerSeen[(size_t) k])
            mixerCables_[(size_t) k].reset();

    // 13. The face of the selected module.
    if (selectedHost > 0)
    {
        // A module first clicked in this frame's walk may have no entry yet; step 8 of the next
        // frame makes it.
        const auto it = faces.find (selectedHost);
        if (it != faces.end() && it->second != nullptr)
        {
            it->second->SetColor (Color (selectedColour));
            frameFace (*it->second, S.Left (0.2f).SliceY (0.5f, 0.3f));
        }
    }

    // 14. A module dropped on a chain position.
    if (! mouse.mute)
    {
        Sprite face;
        if (drop.Frame (own, mouse, face))
            own.AddDrawRecord (face);
    }

    // 15, 16. Modulation cables, then every cable drawn.
    drawCables();

    // 17. A cable being connected.
    if (! mouse.mute)
        dragCable();

    // 18. Scrubbing and the page.
    if (! mouse.mute)
    {
        if (position >= 0.5)
            own.SetShuttleSpeed (std::abs (mouse.wx) > std::abs (mouse.wy) ? mouse.wx : 0.0f, true);
        if (page != nullptr)
        {
            MouseState noWheel = mouse;
            noWheel.wy = 0.0f;
            page->Drag (noWheel, false, graphArea.Top (rows), false);
        }
    }
    return true;
}

// A group starts a new row at column 1 and is walked by recursion; a module takes the next column.
// All levels share walk, so the row only grows, while previous belongs to one level: it begins as
// the box the group hangs from and moves on with each module placed.
void GraphView::drawNode (const PatchGraphNode& node, const Sprite& previousIn, Walk& walk, std::optional<Sprite>& lastBox)
{
    ModuleAPI& own = *GetAPI();
    Sprite previous = previousIn;
    addLight (lightX(), -0.01f, 1.0f, 0.075f);

    // The last box each child placed; a module or a group that placed none has nothing to cable.
    std::vector<std::optional<Sprite>> childBoxes;
    childBoxes.reserve (node.children.size());
    for (const PatchGraphNode& child : node.children)
    {
        // Skipped children get an entry too, so the index stays the child's own. Only groups fill
        // theirs, through the recursion; a module writes to lastBox instead.
        childBoxes.emplace_back();
        if (child.children.empty() && child.hostId == 0)
            continue;
        if (! child.children.empty())
        {
            walk.column = 1;
            walk.row += 1;
            drawNode (child, previous, walk, childBoxes.back());
            if (walk.mixerBox.x > 0.0f)
            {
                // The group just walked held the mixer, so the earlier groups are cabled into it.
                // Entry 0 and the mixer's own group, the last entry, are left out: with five
                // entries k runs from 1 to 3.
                for (size_t k = 1; k + 1 < childBoxes.size() && k < (size_t) mixerCables; ++k)
                {
                    if (! childBoxes[k].has_value())
                        continue;
                    hangCable (mixerCables_[k], graphArea.RelativeCenter (childBoxes[k]->Right (0.1f)),
                               graphArea.RelativeCenter (walk.mixerBox.Left (0.1f)), true);
                    mixerSeen[k] = true;
                }
                walk.mixerBox = Sprite (10, 10);
            }
        }

        Sprite cell = diagram.Row ((float) walk.row, 8.0f);
        cell = cell.Column (walk.column, 14).FitAspect (2.0f).Scale (0.9f);
        Sprite background = cell;
        // A group gets this empty box as well, after the modules of its walk, and then stops:
        // previous is not moved, so the next group hangs from the same box as this one.
        background.texture = boxes[0];
        addRecord (background);

        const auto found = child.children.empty() ? slots.find (child.hostId) : slots.end();
        if (found == slots.end() || found->second == nullptr)
            continue;
        const PluginSlotRecord& record = *found->second;
        const int32_t host = record.hostNumber.load();
        const int32_t id = record.instanceId.load();
        if (! frameMouse.mute && frameMouse.clicks > 0 && frameMouse.Over (cell))
            selectedHost = host;
        lastBox = cell;

        const bool drawn = host >= 0 && host < hosts;
        if (drawn && shownIds[(size_t) host] != id && boxes[(size_t) host] != nullptr)
        {
            Texture* box = boxes[(size_t) host];
            box->Clear();
            box->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.1f, 0.0f, 0.5f);
            box->DrawText (record.loadedName, { 0.0f, 0.0f, 1.0f, 1.0f }, 0.9f, 1, 1);
            shownIds[(size_t) host] = id;
        }
        // previous later takes the shifted cell, so the cables on both sides of a dragged box
        // follow the pointer.
        if (frameMouse.dragging != 0 && frameMouse.rightButton == 0 && frameMouse.Over (cell))
        {
            cell.x += (float) frameMouse.dx;
            cell.y += (float) frameMouse.dy;
        }
        if (drawn)
        {
            Sprite face = cell;
            face.texture = boxes[(size_t) host];
            addRecord (face);
            // The mixer gets no tree cable. Its box is left in walk, where the level above finds
            // it after the recursion and cables the earlier groups into it.
            const PluginSlotRecord* named = own.FindPluginSlot (id);
            if (named != nullptr && named->loadedName == "Mixer")
                walk.mixerBox = cell;
            else
            {
                hangCable (treeCables[(size_t) host], graphArea.RelativeCenter (previous.Right (0.1f)),
                           graphArea.RelativeCenter (cell.Left (0.1f)), true);
                treeSeen[(size_t) host] = true;
            }
        }
        previous = cell;
        walk.column += 1;
    }
}

void GraphView::drawCables()
{
    PatchDrawing::HangModulationCables (*GetAPI(), modulationCables.data(), hosts, parameters, graphArea);

    SetColor (Color (0x80a0a0a0));
    const auto draw = [this] (std::unique_ptr<CableRope>& cable) {
        if (cable == nullptr)
            return;
        // Each rope is stepped once per frame, just before it is drawn. Its ends were given
        // relative to graphArea, so that must be the parent here too.
        cable->Step();
        Sprite parent = graphArea;
        parent.texture = nullptr;
        DrawCurve (parent, 2, cable->p.data(), CableRope::points, (cable->tree ? 0.03f : 0.01f) / rows, 0.0f, 1.0f);
    };
    for (auto& c : modulationCables)
        draw (c);
    for (auto& c : treeCables)
        draw (c);
    for (auto& c : mixerCables_)
        draw (c);
}

void GraphView::dragCable()
{
    if (! connection.Frame (*GetAPI(), frameMouse, graphArea))
        return;
    SetColor (Color (0xffffffff));
    Sprite parent = graphArea;
    parent.texture = nullptr;
    DrawCurve (parent, 2, connection.line, 2, 0.01f / rows, 0.0f, 1.0f);
}
} // namespace strumvex
