/*
 * Holds the arithmetic and drawing steps shared by the layouters that place module faces in rows.
 * A placement reads the children of a node, works out cell and cursor as fractions of the band's
 * width, and passes each cell to PlaceFace, which settles label and colour before DrawFace finds
 * or makes the view and FrameFace copies its records. labelBand lives on between calls, so a
 * group's head has to be placed before its other modules.
 */
#include "screens/rack/Layouter.h"

#include "screens/MainComponent.h"
#include "settings/PatchGraphNode.h"

#include <algorithm>
#include <cstring>

namespace strumvex
{
Layouter::Layouter (ModuleAPI* api) : View (api, 1) {}

Layouter::~Layouter() = default;

float Layouter::FaceUnits (const PluginSlotRecord& record, float scale)
{
    const float width = record.appearance.width;
    return width == 0.0f ? 0.0f : width / 3.0f * scale;
}

const PluginSlotRecord* Layouter::Find (const SlotTable& slots, int32_t id)
{
    if (id == 0)
        return nullptr;
    const auto found = slots.find (id);
    return found != slots.end() ? found->second : nullptr;
}

// A node with eight children gives 5 at depth 0 and 8 at any other depth.
int Layouter::WalkedChildren (const PatchGraphNode& node, int depth)
{
    const int all = (int) node.children.size();
    return depth == 0 ? std::min (all, rootChildren) : all;
}

bool Layouter::IsNamed (const PluginSlotRecord* record, const char* name)
{
    return record != nullptr && record->loadedName == name;
}

// A chain without a modulation row counts as switched on.
bool Layouter::IsSwitchedOff (const PluginSlotRecord& chain)
{
    const ModulationDesc* row = GetAPI()->GetRenderModulations (chain.hostNumber.load());
    return row != nullptr && row[0].Value() < 0.5;
}

// With a band 1000 wide and 116.7 high, aspect 1.167 and 0.85 units, the result is 100 x 0.85 /
// 1000 = 0.085. Below a width of 100 the divisor stays at 100, which limits the cell in a very
// narrow band.
float Layouter::CellWidth (const Sprite& band, float units, float aspect)
{
    return (band.hh / aspect) * units / std::max (band.ww, 100.0f);
}

float Layouter::Advance (const Sprite& band, float units, float aspect)
{
    return band.ww != 0.0f ? (units / band.ww) * (band.hh / aspect) : 0.0f;
}

// The gap is a sixth of the width of a face whose editor width is 3.
float Layouter::GapWidth (const Sprite& band, float scale, float aspect)
{
    return band.ww != 0.0f ? (scale / 6.0f / band.ww) * (band.hh / aspect) : 0.0f;
}

Sprite Layouter::Cell (const Sprite& band, float cursor, int row, float width)
{
    return Sprite::Sub (band, cursor, (float) row, width, 1.0f);
}

CanvasColor Layouter::OpaqueBlack()
{
    return CanvasColor (0.0f, 0.0f, 0.0f, 1.0f);
}

// Black means that the module has no colour of its own; alpha is not looked at.
void Layouter::TakeColour (const PluginSlotRecord& record, CanvasColor& groupColour)
{
    const CanvasColor& own = record.appearance.colour;
    if (own.r != 0.0f || own.g != 0.0f || own.b != 0.0f)
        groupColour = own;
}

void Layouter::FrameFace (View& view, ModuleAPI& into, const Sprite& cell, const Sprite& label, CanvasColor colour, const LayoutFrame& frame)
{
    view.SetColor (colour);
    view.Frame (cell, label, *frame.mouse, *frame.keys);
    for (const Sprite& record : view.GetDrawRecords())
        into.AddDrawRecord (record);
    for (const WidgetRecord& widget : view.GetAPI()->GetWidgetRecords())
        into.AddWidgetRecord (widget);
}

void Layouter::DrawFace (FaceTable& table, const PluginSlotRecord& record, const Sprite& cell, const Sprite& label, CanvasColor colour,
                         const LayoutFrame& frame, float scale)
{
    const int32_t id = record.instanceId.load();
    // The key is the instance id, not the host, so another module on the same host gets a face of
    // its own.
    auto entry = table.find (id);
    if (entry == table.end())
    {
        // Made once: a slot that gives no view stays without a face while the layouter lives.
        View* made = frame.main != nullptr ? frame.main->CreateView (3, record.hostNumber.load()) : nullptr;
        entry = table.emplace (id, std::unique_ptr<View> (made)).first;
    }
    if (entry->second != nullptr)
        FrameFace (*entry->second, *GetAPI(), cell.Scale (scale), label, colour, frame);
}

void Layouter::PlaceFace (FaceTable& table, const PluginSlotRecord& record, const Sprite& cell, int i, int flag, CanvasColor& groupColour,
                          bool switchedOff, const LayoutFrame& frame)
{
    // The label rows count from the module after the head: with flag 1 the head is i = 1, and i =
    // 2 takes row 0 of 6.
    if (i == flag)
        labelBand = cell.SliceY (0.13f, 0.555f);
    TakeColour (record, groupColour);
    DrawFace (table, record, cell, labelBand.Row ((float) (i - flag - 1), 6.0f), switchedOff ? ColorGrey (0.15f) : groupColour, frame,
              frame.faceScale);
}

// Neither output is cleared here, so a caller has to reset both before it reads the next node.
void Layouter::ReadChild (int i, const PluginSlotRecord* record, bool& switchedOff, int& flag)
{
    if (i == 0 && IsNamed (record, "Chain"))
        switchedOff = IsSwitchedOff (*record);
    if (IsNamed (record, "Mixer"))
        flag = 1;
}

void Layouter::AddRowLight (const LayoutFrame& frame, int row)
{
    Sprite light;
    light.kind = 4;
    light.x = 0.5f;
    // The light stands a fifth of a band above the row's top edge.
    light.y = frame.sprite.hh != 0.0f ? (frame.band.y + ((float) row - 0.2f) * frame.band.hh) / frame.sprite.hh : 0.0f;
    light.ww = 1.0f;
    light.hh = 0.075f;
    GetAPI()->AddTintedRecord (light);
}

void Layouter::PlaceExtraModules (const LayoutFrame& frame)
{
    if (frame.band.y <= 0.5f * frame.sprite.ww || frame.graph == nullptr || (int) frame.graph->children.size() <= extraModulesChild)
        return;
    const PatchGraphNode& group = frame.graph->children[(size_t) extraModulesChild];
    const Sprite top = frame.sprite.Top (1.0f / 7.0f);
    for (size_t j = 0; j < group.children.size(); ++j)
    {
        const PluginSlotRecord* record = Find (*frame.slots, group.children[j].hostId);
        if (record == nullptr)
            continue;
        // The colour starts afresh for each module, so one module's own colour does not pass to
        // the next.
        CanvasColor colour = Color (0xff779922);
        TakeColour (*record, colour);
        DrawFace (faces, *record, Sprite::Sub (top, 0.0f, (float) j, 1.0f, 1.0f), Sprite(), colour, frame, 1.0f);
    }
}
} // namespace strumvex
