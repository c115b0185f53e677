// The MIDI Device module's state text: the device and the shown controller rows written and read
// back, damaged values, and device names that cannot break the text.
#include "modules/midi/DeviceTestKit.h"
#include "ui/platform/FakeMidiInputDevices.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
using test::FakeMidiInputDevices;
using DeviceStateFixture = test::DeviceFixture;

TEST (MIDIDeviceModuleState, StateKeepsTheDeviceAndTheShownControllerRows)
{
    FakeMidiInputDevices ports ({ "Keys" });
    {
        DeviceStateFixture f;
        f.module->SelectDevice ("Keys");
        f.module->SetControllerRow (0, 3, false);
        f.module->SetControllerRow (2, 9, true);
        f.module->SetLearnRow (1);
        f.module->SetControllerRow (5, 20, false); // not shown, not saved
        EXPECT_EQ (f.Saved(), "device:\"Keys\"\ncc1:Modulation\n{\ncc:3\n}\ncc3:Modulation\n{\ncc:9\nlatch:2\n}\n");
    }
    DeviceStateFixture loaded ("device : \"Keys\"\ncc1 : Modulation\n{\ncc : 3\n}\ncc3 : Modulation\n{\ncc : 9\nlatch : 2\n}\n"
                               "x : Modulation\n{\ncc : 300\n}\n");
    EXPECT_EQ (loaded.module->GetOpenInputNames(), (std::vector<juce::String> { "Keys" }));
    EXPECT_EQ (loaded.module->Row (0).dataCount, 3);
    EXPECT_EQ (loaded.module->Row (1).dataCount, 9); // the second block sets the second row
    EXPECT_EQ (loaded.module->Row (1).mode, 2);
    EXPECT_EQ (loaded.module->Row (2).dataCount, 2); // cc 300 keeps the row

    DeviceStateFixture unquoted ("device : Keys\ncc1 : Modulation\n{\ncc : x\nlatch : -2\n}\n");
    EXPECT_TRUE (unquoted.module->GetOpenInputNames().empty());
    EXPECT_EQ (unquoted.module->GetDeviceName(), "");
    EXPECT_EQ (unquoted.module->Row (0).dataCount, 64); // no number: the position 0, no controller, so kept
    EXPECT_EQ (unquoted.module->Row (0).mode, 0);

    FakeMidiInputDevices quoted ({ "A\"B" });
    DeviceStateFixture f;
    f.module->SelectDevice ("A\"B\nC");
    EXPECT_EQ (f.Saved().substr (0, 16), "device:\"ABC\"\ncc1");
}
} // namespace
} // namespace strumvex
