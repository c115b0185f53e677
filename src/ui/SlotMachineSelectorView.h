#pragma once
// The one-column list of all items of a slot-machine wheel, opened over the screen when a wheel in a
// module face is clicked; choosing an item runs the wheel's action and closes the list. The device
// list and the controller curve view of the MIDI input modules derive from it.
//
// The view draws only while holding its module's ModuleViewLink and closes itself once the module
// has gone. Render thread.
#include "modules/framework/hosting/OstinelModule.h"
#include "ui/ModuleViewLink.h"
#include "ui/ListView.h"

#include <memory>
#include <string>

namespace strumvex
{
class SlotMachineSelectorView : public ListView
{
public:
    // link may be null for a selector that lives as long as the interface.
    SlotMachineSelectorView (ModuleAPI* api, OstinelModule::SlotMachineSelector& selector,
                             std::shared_ptr<ModuleViewLink> link = nullptr);

    // Draws through DrawLinked while the module is there; closes once it is gone.
    bool _Draw (const Sprite& area, const MouseState& mouse, const KeyState& keys) final;
    void DrawItem (Texture* texture, int item, int column, CanvasColor colour) override;
    bool OnItemClicked (int item, int column, float x) override;
    int GetNumItems (int column) override;
    int FindItemByText (int column, int start, const std::string& text) override;

protected:
    // The frame's drawing, with the module known to be there.
    virtual bool DrawLinked (const Sprite& area, const MouseState& mouse, const KeyState& keys);
    // One unit of the interface: a centimetre at style scale 1, in pixels.
    float Unit();

    OstinelModule::SlotMachineSelector& selector;

private:
    std::shared_ptr<ModuleViewLink> link;
};
} // namespace strumvex
