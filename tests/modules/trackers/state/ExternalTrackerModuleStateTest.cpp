// "MIDI Instrument"'s settings text: one quoted "device" line per open input; an unquoted name
// selects nothing.
#include "modules/trackers/ExternalTrackerRig.h"

#include "ui/platform/FakeMidiInputDevices.h"
#include "settings/ByteBuffer.h"
#include "settings/TextTreeNode.h"
#include "settings/TextTreeParser.h"

#include <gtest/gtest.h>

namespace strumvex::test
{
namespace
{
// Wraps the body in a named node with braces, so that its lines are read as that node's settings.
// The caller has to hold the returned node for as long as a LoadData points at it.
std::unique_ptr<TextTreeNode> parse (const std::string& body)
{
    const std::string text = "tracker : Tracker\n{\n" + body + "}\n";
    TextTreeParser parser (text.data(), (int) text.size());
    return parser.ParseNode();
}
} // namespace

TEST (ExternalTrackerModuleState, OpenDevicesAreSavedAndQuotedNamesReopen)
{
    FakeMidiInputDevices ports ({ "Keys", "Pads" });
    std::string saved;
    {
        // This rig is gone before the cases build theirs, so only the saved text carries the
        // selection over.
        ExternalTrackerRig rig;
        rig.module->SelectDevice ("Any MIDI Controller");
        ByteBuffer text;
        ASSERT_TRUE (rig.module->Save (text, nullptr));
        saved = text.ToText();
    }
    EXPECT_EQ (saved, "device : \"Keys\"\ndevice : \"Pads\"\n");

    const struct
    {
        std::string body;
        std::vector<juce::String> open;
    } cases[] { { saved, { "Keys", "Pads" } },
                { "device : \"Pads\"\n", { "Pads" } },
                { "device : Pads\n", {} },
                { "device : Keys\ndevice : \"Pads\"\n", { "Pads" } },
                { "device : \"Nowhere\"\n", {} } };
    // An unquoted line is passed over without ending the read: "device : Keys" followed by a
    // quoted "Pads" still opens Pads. A quoted name that no port has opens nothing.
    for (const auto& c : cases)
    {
        const auto settings = parse (c.body);
        LoadData load;
        // LoadData gets a raw pointer, so the node stays owned by the local above while the rig is
        // built.
        load.settings = settings.get();
        ExternalTrackerRig rig (load);
        EXPECT_EQ (rig.module->GetOpenInputNames(), c.open) << c.body;
        EXPECT_FALSE (rig.module->IsFromHost());
        EXPECT_EQ (rig.module->GetTrackingChoice(), 0);
    }
}
} // namespace strumvex::test
