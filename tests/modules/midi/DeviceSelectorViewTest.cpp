// The device list view: picking a device shows its side panel and keeps the list open, the panel
// takes its own presses, and a press outside both closes the list.
#include "modules/midi/ControlTestKit.h"
#include "modules/midi/DeviceSelectorView.h"
#include "modules/midi/ViewTestKit.h"
#include "ui/platform/FakeMidiInputDevices.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
using test::ClickAt;
using test::MouseAt;

TEST (DeviceSelectorView, PickingADeviceShowsItsPanelAndOnlyAPressOutsideBothCloses)
{
    test::FakeMidiInputDevices ports ({ "Dev", "Keys" });
    test::ControlFixture f (juce::AudioProcessor::wrapperType_VST3);
    f.host.services.ppi = test::kViewPpi;
    auto& m = f.Make();
    AbstractMIDIInputModule::DeviceSelectorView view (&f.moduleApi, m.GetDeviceSelector());
    const Sprite area (1000, 700);
    auto frame = [&] (const MouseState& mouse) { return view.Frame (area, Sprite(), mouse, KeyState()); };

    const Sprite side = view.SidePanel (area);
    EXPECT_FLOAT_EQ (side.x, 280.0f);
    EXPECT_FLOAT_EQ (side.y, 280.0f);
    EXPECT_FLOAT_EQ (side.ww, 280.0f);
    EXPECT_FLOAT_EQ (side.hh, 140.0f);

    // Five items in rows 9 to 13: "Dev" (item 3) in row 12.
    EXPECT_TRUE (frame (ClickAt (100, 12 * 35 + 17)));
    EXPECT_EQ (view.GetPickedName(), "Dev");
    EXPECT_TRUE (view.HasSideWheels());
    EXPECT_EQ (m.CountOpenInputs(), 0);       // picking only shows the panel
    EXPECT_TRUE (frame (ClickAt (400, 300))); // on the panel
    EXPECT_EQ (view.GetPickedName(), "Dev");

    EXPECT_TRUE (frame (ClickAt (100, 9 * 35 + 17))); // "No MIDI Controller": no panel
    EXPECT_EQ (view.GetPickedName(), "");
    EXPECT_FALSE (view.HasSideWheels());
    EXPECT_FALSE (frame (ClickAt (900, 650)));
}
} // namespace
} // namespace strumvex
