// The hexaphonic tracker's settings text: gate and dynamics as the host keeps them.
#include "modules/trackers/HexTrackerRig.h"

#include "settings/ByteBuffer.h"
#include "settings/TextTreeNode.h"
#include "settings/TextTreeParser.h"

#include <gtest/gtest.h>

namespace strumvex::test
{
// Saves once, then loads three texts into the same rig and compares both the shared values and the
// parameter row of module 1.
TEST (HexTrackerModule, GateAndDynamicsRoundTripThroughTheSettingsText)
{
    HexTrackerRig rig;
    rig.api.moduleApi.SetGate (0.3f);
    rig.api.moduleApi.SetDynamics (0.7f);
    ByteBuffer text;
    ASSERT_TRUE (rig.module->Save (text, nullptr));
    const std::string saved = text.ToText();
    EXPECT_EQ (saved, "gate : 0.30\ndynamics : 0.70\n");

    const struct
    {
        std::string text;
        // Values expected after Load: unreadable text such as "abc" or "a b" gives 0, and 2.5 is
        // held to 1.
        float gate, dynamics;
    } cases[] { { saved, 0.3f, 0.7f }, { "gate : abc\ndynamics : 2.5\n", 0.0f, 1.0f }, { "dynamics : a b\n", 0.3f, 0.0f } };
    for (const auto& c : cases)
    {
        // The rig is reused, so the gate is put back to 0.3 before each text; the last case has no
        // gate line and must leave it there. Dynamics needs no reset because each text sets it.
        rig.api.moduleApi.SetGate (0.3f);
        const std::string whole = "hex : Tracker\n{\n" + c.text + "}\n";
        TextTreeParser parser (whole.data(), (int) whole.size());
        const auto root = parser.ParseNode();
        LoadData load;
        load.settings = root.get();
        EXPECT_TRUE (rig.module->Load (load));
        EXPECT_FLOAT_EQ (rig.api.moduleApi.GetGate(), c.gate) << c.text;
        EXPECT_FLOAT_EQ (rig.api.moduleApi.GetDynamics(), c.dynamics) << c.text;
        const ModulationDesc* row = rig.api.host.services.player.GetRenderModulations (1);
        // Without a gate line only the shared gate is compared, not the row.
        if (c.text.find ("gate") != std::string::npos)
            EXPECT_FLOAT_EQ ((float) row[HexTrackerModule::kGate].Value(), c.gate) << c.text;
        EXPECT_FLOAT_EQ ((float) row[HexTrackerModule::kDynamics].Value(), c.dynamics) << c.text;
    }
    // With no settings node Load reports false.
    EXPECT_FALSE (rig.module->Load (LoadData {}));
}
} // namespace strumvex::test
