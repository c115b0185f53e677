// The learning view of a hosted plug-in's empty knob slot on a small parameter tree: learning from
// the plug-in's editor at the hundredth frame, groups, parameters and controllers picked with the
// mouse, captions, a view without a plug-in, and a view whose module goes first.
#include "modules/midi/FakePlugin.h"
#include "modules/midi/ParameterSelectorView.h"
#include "modules/midi/ViewTestKit.h"

#include "modules/common/ModuleHostFakes.h"
#include "modules/framework/api/SecretModuleAPI.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
using test::ClickAt;
using test::MouseAt;

constexpr PluginHostID kSelectorHost = 7;

// "Param 0" to "Param 2" (indexes 0-2), "Filter Cutoff Freq" (3) and a group "Env" holding "Attack"
// (4) and "Release" (5).
class TreePlugin : public test::FakePlugin
{
public:
    TreePlugin()
    {
        addParameter (new juce::AudioParameterFloat (juce::ParameterID ("cut", 1), "Filter Cutoff Freq", 0.0f, 1.0f, 0.25f));
        auto env = std::make_unique<juce::AudioProcessorParameterGroup> ("env", "Env", "|");
        env->addChild (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID ("att", 1), "Attack", 0.0f, 1.0f, 0.5f));
        env->addChild (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID ("rel", 1), "Release", 0.0f, 1.0f, 0.75f));
        addParameterGroup (std::move (env));
    }
};

struct Rig
{
    explicit Rig (bool withPlugin = true)
    {
        testHost.services.ppi = test::kViewPpi;
        module = std::make_unique<ExternalVSTModule> (api, kSelectorHost, nullptr, juce::PluginDescription(), withPlugin ? &plugin : nullptr, 2, 2,
                                                      true, true, true, nullptr);
    }
    // Clicks the face's empty knob slot; the view it opened.
    ExternalVSTModule::ParameterSelectorView& OpenFor (int slot)
    {
        const Sprite face (400, 400);
        const Sprite area = module->GetModuleWidth() == 3 ? face.SliceX (0.33f, 0.67f) : face.SliceX (0.25f, 0.5f);
        const Sprite grid = Sprite::Sub (area.ScaleX (0.9f), 0.0f, 0.33f, 1.0f, 0.44f);
        const Sprite cell = grid.Row ((float) (slot / 2), 2.0f).Column (slot % 2, 2);
        MouseState click = ClickAt ((int) (cell.x + cell.ww / 2), (int) (cell.y + cell.hh / 2));
        const size_t before = render.views.size();
        module->Draw (face, click, &render);
        EXPECT_EQ (render.views.size(), before + 1);
        EXPECT_EQ (module->GetLearnSlot(), slot);
        return dynamic_cast<ExternalVSTModule::ParameterSelectorView&> (*render.views.back());
    }
    bool Frame (View& view, int frameNumber, const MouseState& mouse = {})
    {
        render.frame = frameNumber;
        return view.Frame (Sprite (1000, 700), Sprite(), mouse, KeyState());
    }

    test::TestHost testHost;
    SecretModuleAPI api { &testHost.api, kSelectorHost };
    TreePlugin plugin;
    test::KeepingRender render;
    std::unique_ptr<ExternalVSTModule> module;
};

TEST (ParameterSelectorView, AControlTouchedInTheEditorIsTakenAtTheHundredthFrameAndCloses)
{
    Rig rig;
    auto& view = rig.OpenFor (1);
    EXPECT_TRUE (rig.Frame (view, 50));
    rig.plugin.getParameters()[3]->beginChangeGesture();
    rig.plugin.getParameters()[3]->endChangeGesture();
    EXPECT_EQ (view.GetLearnedIndex(), 3);
    EXPECT_TRUE (rig.Frame (view, 98));
    EXPECT_EQ (rig.module->GetMapping (1), ExternalVSTModule::kNoMapping);
    EXPECT_FALSE (rig.Frame (view, 199));
    EXPECT_EQ (rig.module->GetMapping (1), 3);
    ASSERT_NE (rig.module->GetKnob (1), nullptr);
    EXPECT_EQ (rig.module->GetKnob (1)->caption, "FILTER CUT");
}

TEST (ParameterSelectorView, ALearnedIndexPastTheParametersIsDroppedAndTheViewStillCloses)
{
    Rig rig;
    auto& view = rig.OpenFor (2);
    view.parameterGestureChanged (6, true);
    EXPECT_FALSE (rig.Frame (view, 99));
    EXPECT_EQ (rig.module->GetMapping (2), ExternalVSTModule::kNoMapping);
}

TEST (ParameterSelectorView, GroupsRefillTheParameterColumnAndAPickedParameterFillsTheSlot)
{
    Rig rig;
    auto& view = rig.OpenFor (0);
    EXPECT_EQ (view.GetNumItems (0), 2);
    EXPECT_EQ (view.GetNumItems (1), 4);
    EXPECT_EQ (view.GetNumItems (2), 128);
    // Columns of 280 pixels; column 0's two items in rows 10 and 11: "Env" in row 11.
    EXPECT_TRUE (rig.Frame (view, 1, ClickAt (100, 11 * 35 + 17)));
    EXPECT_EQ (view.GetNumItems (1), 2);
    EXPECT_FALSE (rig.Frame (view, 2, ClickAt (420, 11 * 35 + 17))); // "Release"
    EXPECT_EQ (rig.module->GetMapping (0), 5);
    EXPECT_EQ (rig.module->GetKnob (0)->caption, "RELEASE");
}

TEST (ParameterSelectorView, CaptionsAreTheFirstTenCharactersInCapitals)
{
    struct Case
    {
        const char* name;
        const char* caption;
    };
    const Case cases[] = { { "Filter Cutoff Freq", "FILTER CUT" }, { "Volume", "VOLUME" }, { "abcdefghij", "ABCDEFGHIJ" }, { "", "" } };
    for (const auto& c : cases)
    {
        juce::AudioParameterFloat p (juce::ParameterID ("x", 1), c.name, 0.0f, 1.0f, 0.0f);
        EXPECT_EQ (ExternalVSTModule::ParameterSelectorView::Caption (p), juce::String (c.caption)) << c.name;
    }
}

TEST (ParameterSelectorView, WithoutAPluginOnlyLearningAndControllersAndTheDashChangesNothing)
{
    Rig rig (false);
    auto& view = rig.OpenFor (3);
    EXPECT_EQ (view.GetNumItems (0), 1);
    EXPECT_EQ (view.GetNumItems (1), 0);
    // "LEARN PARAMETER FROM PLUGIN EDITOR" alone in row 11: asks for the plug-in's window, stays open.
    EXPECT_TRUE (rig.Frame (view, 1, ClickAt (100, 11 * 35 + 17)));
    ASSERT_EQ (rig.testHost.services.commands.size(), 1u);
    EXPECT_EQ (rig.testHost.services.commands[0].type, 0);
    EXPECT_EQ (rig.testHost.services.commands[0].host, kSelectorHost);
    // The controllers from row 6: "-" closes without a change, "CC 4" puts a controller knob in.
    EXPECT_FALSE (rig.Frame (view, 2, ClickAt (700, 6 * 35 + 17)));
    EXPECT_EQ (rig.module->GetMapping (3), ExternalVSTModule::kNoMapping);
    auto& again = rig.OpenFor (3);
    EXPECT_FALSE (rig.Frame (again, 3, ClickAt (700, 10 * 35 + 17)));
    EXPECT_EQ (rig.module->GetMapping (3), -4);
}

TEST (ParameterSelectorView, AViewWhoseModuleWentClosesAndHearsTheEditorNoMore)
{
    Rig rig;
    auto& view = rig.OpenFor (1);
    rig.module.reset();
    rig.plugin.getParameters()[3]->beginChangeGesture();
    rig.plugin.getParameters()[3]->endChangeGesture();
    EXPECT_EQ (view.GetLearnedIndex(), -1);
    EXPECT_FALSE (rig.Frame (view, 99));
    rig.render.views.clear(); // the view goes after its module: it touches nothing
}
} // namespace
} // namespace strumvex
