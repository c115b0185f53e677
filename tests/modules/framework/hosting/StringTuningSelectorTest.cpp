/*
 * Checks that picking an item in the selector sets the tuning of its own string in the host, with
 * items beyond either end held to the range.
 */
#include "modules/framework/hosting/StringTuningSelector.h"

#include "modules/common/ModuleHostFakes.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
struct FourthStringSelector : StringTuningSelector
{
    using StringTuningSelector::StringTuningSelector;
    int GetNumItems() override { return 66; }
    std::string GetItemName (int i) override { return std::to_string (i); }
    int SelectedIndex() override { return 0; }
};

TEST (StringTuningSelector, PickingAnItemTunesItsStringWithinTheInstrumentsRange)
{
    test::TestHost host;
    FourthStringSelector selector (host.api, 3);
    struct Case
    {
        int item, note;
    };
    // The note is 23 plus the item, held to 23 to 88: item 29 gives 52, 70 gives 88 and -5 gives
    // 23.
    for (const Case c : { Case { 0, 23 }, Case { 65, 88 }, Case { 70, 88 }, Case { -5, 23 }, Case { 29, 52 } })
    {
        selector.DoAction (c.item);
        EXPECT_EQ (host.api.GetStringTuning (3), c.note) << c.item;
    }
    EXPECT_NE (host.api.GetStringTuning (2), 52) << "only its own string";
}
} // namespace
} // namespace strumvex
