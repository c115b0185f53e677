#pragma once
// The device list of a MIDI input module: every input with the ones in effect lit, and for the
// device picked in the list a side panel with its name and three wheels: enabled, program changes
// and channel. The list stays open until a press lands outside both the list and the panel.
// Render thread.
#include "ui/AbstractMIDIInputModule.h"
#include "ui/SlotMachineSelectorView.h"

#include <memory>

namespace strumvex
{
class AbstractMIDIInputModule::DeviceSelectorView : public SlotMachineSelectorView
{
public:
    DeviceSelectorView (ModuleAPI* api, DeviceSelector& wheel, std::shared_ptr<ModuleViewLink> link = nullptr);

    void DrawItem (Texture* texture, int item, int column, CanvasColor colour) override;
    bool OnItemClicked (int item, int column, float x) override;
    bool OnSelectionChanged (int item, int column) override;

    // The side panel of the view's area: 8 by 4 units, 8 units from the left, centred.
    Sprite SidePanel (const Sprite& area);
    const juce::String& GetPickedName() const { return pickedName; }
    bool HasSideWheels() const { return enabledWheel != nullptr; }

protected:
    bool DrawLinked (const Sprite& area, const MouseState& mouse, const KeyState& keys) override;

private:
    void pick (int item);

    DeviceSelector& wheel;
    juce::String pickedName;
    std::unique_ptr<DeviceEnabledSelector> enabledWheel;
    std::unique_ptr<ProgramChangeSelector> programWheel;
    std::unique_ptr<ChannelSelector> channelWheel;
    Texture* nameTexture;
    std::array<Texture*, 3> wheelTextures {};
    Texture* panel;
};
} // namespace strumvex
