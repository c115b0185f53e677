/*
 * Shows a list of MIDI devices and, beside it, a panel of wheels for the picked one. A click or a
 * selection change in column 0 goes to pick(), which rebuilds the name and the three wheels;
 * DrawLinked() then draws the panel's content for as long as enabledWheel exists. Items 0 and 1
 * count as no device: they are drawn blank, and picking one empties the panel.
 */
#include "modules/midi/DeviceSelectorView.h"

#include "modules/framework/drawing/Texture.h"
#include "settings/TextConversion.h"

namespace strumvex
{
AbstractMIDIInputModule::DeviceSelectorView::DeviceSelectorView (ModuleAPI* api, DeviceSelector& deviceWheel,
                                                                 std::shared_ptr<ModuleViewLink> link)
    : SlotMachineSelectorView (api, deviceWheel, std::move (link)), wheel (deviceWheel)
{
    ModuleAPI& own = *GetAPI();
    nameTexture = own.CreateTexture (1);
    for (auto& t : wheelTextures)
        t = own.CreateTexture (1);
    panel = own.CreateTexture (1);
    // The panel's look is fixed, so it is drawn once here, while nameTexture is redrawn by each
    // pick().
    panel->GetLayer (0).ColorRectangle (0.0f, 0.0f, 1.0f, 1.0f, 0.0f, Color (0xd0000000));
}

void AbstractMIDIInputModule::DeviceSelectorView::DrawItem (Texture* texture, int item, int column, CanvasColor)
{
    if (column != 0)
        return;
    const std::string name = item <= 1 ? std::string (" ") : wheel.GetItemName (item);
    texture->DrawText (name, { 0.0f, 0.0f, 1.0f, 1.0f }, wheel.IsItemActive (item) ? 1.0f : 0.3f, 1, 0);
}

void AbstractMIDIInputModule::DeviceSelectorView::pick (int item)
{
    // The old wheels go first, so the early return below leaves none of the previous device's
    // wheels behind and HasSideWheels() turns false.
    enabledWheel.reset();
    programWheel.reset();
    channelWheel.reset();
    nameTexture->Clear();
    const std::string name = wheel.GetItemName (item);
    if (item <= 1 || name.empty())
    {
        pickedName = {};
        nameTexture->DrawText (" ", { 0.0f, 0.0f, 1.0f, 1.0f }, 1.0f, 1, 0);
        return;
    }
    pickedName = ToJuceString (name);
    auto& module = wheel.GetModule();
    enabledWheel = std::make_unique<DeviceEnabledSelector> (module, name, this);
    programWheel = std::make_unique<ProgramChangeSelector> (module, name);
    channelWheel = std::make_unique<ChannelSelector> (module, name, this);
    nameTexture->DrawText (name, { 0.0f, 0.0f, 1.0f, 1.0f }, 1.0f, 1, 0);
}

bool AbstractMIDIInputModule::DeviceSelectorView::OnItemClicked (int item, int column, float)
{
    if (column == 0)
        pick (item);
    // An item's brightness is taken from IsItemActive() when it is drawn, so cached items have to
    // be dropped before a change can show.
    ResetItemCache();
    return true;
}

bool AbstractMIDIInputModule::DeviceSelectorView::OnSelectionChanged (int item, int column)
{
    // OnItemClicked() ignores the x position, so 0 will do.
    return OnItemClicked (item, column, 0.0f);
}

Sprite AbstractMIDIInputModule::DeviceSelectorView::SidePanel (const Sprite& area)
{
    const float u = Unit();
    Sprite side = area;
    side.texture = nullptr;
    side.x = area.x + 8.0f * u;
    side.ww = 8.0f * u;
    // Half of the height left over goes before the panel: in an area 10 units high it starts 3
    // units from area.y.
    side.y = area.y + (area.hh - 4.0f * u) / 2.0f;
    side.hh = 4.0f * u;
    return side;
}

bool AbstractMIDIInputModule::DeviceSelectorView::DrawLinked (const Sprite& area, const MouseState& mouse, const KeyState& keys)
{
    DrawTexture (area, panel);
    const Sprite side = SidePanel (area);
    // A press on the side panel belongs to its wheels, not to the list.
    MouseState listMouse = mouse;
    if (mouse.Over (side))
        listMouse.clicks = 0;
    // The list itself, without the selector view's own drawing of it.
    const bool listOpen = ListView::_Draw (area, listMouse, keys); // NOLINT(bugprone-parent-virtual-call)
    if (enabledWheel != nullptr)
    {
        ModuleAPI& own = *GetAPI();
        const auto& style = own.GetStyle();
        // The wheels get their own copy, so what they change in it does not affect the test in the
        // return below.
        MouseState wheelMouse = mouse;
        // The panel has four rows: the name takes row 0 and wheel k takes row k + 1.
        DrawTexture (side.Row (0.0f, 4.0f), nameTexture);
        OstinelModule::SlotMachineSelector* wheels[3] = { enabledWheel.get(), programWheel.get(), channelWheel.get() };
        for (int k = 0; k < 3; ++k)
            wheels[k]->DrawSelector (own, side.Row ((float) k + 1.0f, 4.0f).Scale (0.9f), wheelTextures[(size_t) k], wheelMouse,
                                     style, -1);
    }
    // The mouse over the side area counts as open even when the list itself reports closed.
    return listOpen || mouse.Over (side);
}
} // namespace strumvex
