// The one-column list of a wheel's items: choosing runs the wheel's action and closes the list, typed
// letters find items from the selection on, and a list left open by a module that goes closes itself.
#include "ui/SlotMachineSelectorView.h"
#include "modules/midi/ViewTestKit.h"

#include "modules/common/ModuleHostFakes.h"
#include "modules/framework/api/SecretModuleAPI.h"
#include "modules/framework/drawing/Texture.h"
#include "modules/framework/drawing/drawlist/DrawListReader.h"

#include <gtest/gtest.h>

#include <utility>

namespace strumvex
{
namespace
{
// A wheel with five names that records each action instead of acting on it. Item 1, Beta, is
// selected unless a test changes it.
class NamedWheel : public OstinelModule::SlotMachineSelector
{
public:
    int GetNumItems() override { return (int) names.size(); }
    std::string GetItemName (int i) override { return i >= 0 && i < GetNumItems() ? names[(size_t) i] : std::string(); }
    void DoAction (int index) override { actions.push_back (index); }
    int SelectedIndex() override { return selected; }

    std::vector<std::string> names { "Alpha", "Beta", "alpine", "Gamma", "Delta" };
    std::vector<int> actions;
    int selected = 1;
};

struct SelectorFixture
{
    // The host must be declared before moduleApi, which takes the address of its api. The pixel
    // density is set here so that it is in place before any view is built or framed.
    SelectorFixture() : moduleApi (&host.api, 5) { host.services.ppi = test::kViewPpi; }
    // Passes no keys, so the mouse alone decides whether the list stays open.
    bool Frame (View& view, const MouseState& mouse) { return view.Frame (area, Sprite(), mouse, KeyState()); }

    test::TestHost host;
    SecretModuleAPI moduleApi;
    Sprite area { 1000, 700 };
};

TEST (SlotMachineSelectorView, AChoiceRunsTheActionAndClosesTheList)
{
    SelectorFixture f;
    NamedWheel wheel;
    // Set by hand so that the choice can be seen to clear it at the end of the test.
    wheel.initialised.store (true);
    SlotMachineSelectorView view (&f.moduleApi, wheel);
    EXPECT_EQ (view.GetSelectedItem(), 1);
    EXPECT_TRUE (f.Frame (view, test::MouseAt (100, 100)));
    // Five items sit in rows 9 to 13 of 20: item 3 in row 12.
    EXPECT_FALSE (f.Frame (view, test::ClickAt (100, 12 * 35 + 17)));
    // The click is at y = 12 * 35 + 17 = 437. With 700 / 20 = 35 pixels a row that is the middle
    // of row 12, and 12 - 9 gives item 3, Gamma.
    EXPECT_EQ (wheel.actions, std::vector<int> { 3 });
    EXPECT_FALSE (wheel.initialised.load());
}

TEST (SlotMachineSelectorView, ItemsAreNamedInTheInterfaceFontTheSelectedOneBright)
{
    SelectorFixture f;
    NamedWheel wheel;
    SlotMachineSelectorView view (&f.moduleApi, wheel);
    // Item 1 is the wheel's selection and gets full white; item 3 stands for the others.
    for (const auto& [item, grey] : { std::pair { 1, 1.0f }, std::pair { 3, 0.4f } })
    {
        Texture* row = f.moduleApi.CreateTexture (1);
        view.DrawItem (row, item, 0, Color (0xf00fff00));
        DrawListReader reader (row->GetLayer (0));
        DrawCommand c;
        // Holds the latest colour command, because a text is drawn in whatever colour was set
        // before it.
        CanvasColor colour;
        // Without this flag a row that draws no text would pass, as the checks sit inside the text
        // branch.
        bool named = false;
        while (reader.Next (c))
            if (c.Op() == DrawOp::SetColor)
                colour = c.Colour();
            else if (c.Op() == DrawOp::Text)
            {
                named = true;
                EXPECT_EQ (c.Text(), wheel.names[(size_t) item]);
                EXPECT_EQ (c.Font(), 1) << "the interface's own font, not the module font";
                EXPECT_EQ (colour, ColorGrey (grey)) << item;
            }
        EXPECT_TRUE (named) << item;
    }
}

TEST (SlotMachineSelectorView, TypedTextFindsItemsFromTheSelectionOnInAnyCase)
{
    SelectorFixture f;
    NamedWheel wheel;
    SlotMachineSelectorView view (&f.moduleApi, wheel);
    struct Case
    {
        int column, start;
        const char* text;
        int found;
    };
    // The search wraps round: "AL" from item 1 finds alpine at 2, but from item 3 it passes Gamma
    // and Delta and comes back to Alpha at 0. Column 1 finds nothing because the list has one
    // column.
    const Case cases[] = { { 0, 0, "AL", 0 }, { 0, 1, "AL", 2 }, { 0, 3, "AL", 0 }, { 0, 2, "d", 4 }, { 0, 0, "Z", -1 }, { 1, 0, "A", -1 } };
    for (const auto& c : cases)
        EXPECT_EQ (view.FindItemByText (c.column, c.start, c.text), c.found) << c.start << " " << c.text;

    // An item without a name is never found, not even by an empty text.
    wheel.names = { "Piano", "Pad", "" };
    const Case named[] = { { 0, 0, "PI", 0 }, { 0, 1, "PI", 0 }, { 0, 0, "Q", -1 }, { 0, 2, "", 0 } };
    for (const auto& c : named)
        EXPECT_EQ (view.FindItemByText (c.column, c.start, c.text), c.found) << c.start << " " << c.text;
}

TEST (SlotMachineSelectorView, AListWhoseModuleHasGoneClosesWithoutTouchingIt)
{
    SelectorFixture f;
    // On the heap so that it can be destroyed while the view still holds a reference to it.
    auto wheel = std::make_unique<NamedWheel>();
    auto link = std::make_shared<ModuleViewLink>();
    SlotMachineSelectorView view (&f.moduleApi, *wheel, link);
    EXPECT_TRUE (f.Frame (view, test::MouseAt (100, 100)));
    // The link has to close before the wheel goes, since it is how the view learns that its
    // reference is no longer usable.
    link->Close();
    wheel.reset();
    // The same click picks item 3 in the first test. Here it must not reach DoAction, which would
    // run on a destroyed wheel.
    EXPECT_FALSE (f.Frame (view, test::ClickAt (100, 12 * 35 + 17)));
}
} // namespace
} // namespace strumvex
