// Modules chosen in the plug-in selector for an empty place of a chain, all the way through the
// program: the window's main component and its rack, the interface's command queue and player 0,
// then the modules view drawing the new module's face.
#include "LoadedInterface.h"
#include "app/RenderSwitchComponent.h"
#include "engine/PluginManager.h"
#include "modules/framework/hosting/ModuleHostProcessor.h"
#include "screens/FrameDriver.h"
#include "settings/PatchGraphNode.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
// A module with knobs, and one whose face is only its tuner strip, each with a text its face shows
// and the least area (in square pixels) of a record with that text: the level knob, the whole strip.
// The chain's own face lists every module's name in a small label, which counts for neither.
struct Choice
{
    const char* name;
    const char* caption;
    float faceArea;
};
constexpr Choice choices[] = { { "Gain", "GAIN", 1000.0f }, { "Poly Tuner", "Poly Tuner", 10000.0f } };

// The largest area of a record of the last frame that writes the text; 0 for none.
float largestWith (const test::FrameDriver& driver, const std::string& text)
{
    float largest = 0.0f;
    for (const auto& r : driver.Records())
        for (const auto& t : r.texts)
            if (t == text)
                largest = std::max (largest, r.sprite.ww * r.sprite.hh);
    return largest;
}

TEST (ChainSlotSelection, AModuleChosenForAnEmptyChainPlaceLoadsThereAndShowsItsFace)
{
    for (const Choice& choice : choices)
    {
        SCOPED_TRACE (choice.name);
        // The catalogue as a fresh start has it: built from the scan results on disk only once a
        // selector needs it.
        test::LoadedInterface program ("");
        StrumvexInterface& iface = program.iface;
        MotherModuleAPI& api = program.api;
        OstinelPlayer& player = program.player;
        auto runBlock = [&] { ASSERT_TRUE (program.Block()); };

        // The new patch's second chain: its Chain module, then an empty place.
        PatchGraphNode& chain = player.GetPatchGraphRoot().children.at (2);
        ASSERT_GE (chain.children.size(), 2u);
        ASSERT_EQ (chain.children[1].hostId, 0);

        RenderSwitchComponent window (iface);
        MainComponent& main = window.GetMainComponent();
        test::FrameDriver driver (main);
        runBlock();
        driver.Frames (3);
        ASSERT_EQ (main.GetViewCount(), 1u) << "the rack";
        EXPECT_EQ (driver.FindText (choice.caption), nullptr) << "no face of the patch has the caption yet";

        main.OpenPluginSelector (api, &chain, 1);
        driver.Frames (2);
        ASSERT_TRUE (driver.ClickText ("Essentials"));
        driver.Frame(); // the category's column is drawn before its row can be clicked
        ASSERT_TRUE (driver.ClickText (choice.name));
        driver.Frame();
        EXPECT_EQ (main.GetViewCount(), 1u) << "the selector closed";

        // The interface's tick, by hand, until the queued load has run on its own thread.
        bool idle = false;
        for (int i = 0; i < 500 && ! idle; ++i)
        {
            iface.timerCallback();
            idle = iface.IsCommandQueueIdle();
            if (! idle)
                juce::Thread::sleep (5);
        }
        ASSERT_TRUE (idle);

        // The place holds a host of its own with the chosen module.
        const int32_t id = chain.children[1].hostId;
        ASSERT_NE (id, 0);
        const PluginSlotRecord* record = api.FindPluginSlot (id);
        ASSERT_NE (record, nullptr);
        EXPECT_EQ (record->loadedName, choice.name);
        const int host = record->hostNumber.load();
        auto processor = std::dynamic_pointer_cast<ModuleHostProcessor> (player.GetPluginManager (host)->GetProcessor());
        ASSERT_NE (processor, nullptr);
        EXPECT_EQ (processor->GetName(), choice.name);
        EXPECT_NE (processor->GetModule(), nullptr);
        EXPECT_EQ (chain.children[0].hostId, player.GetSlotRecord (12).instanceId.load()) << "the Chain module stays first";

        // Once a block has prepared it, the rack draws its face.
        runBlock();
        EXPECT_TRUE (processor->IsPrepared());
        driver.Frames (2);
        EXPECT_GE (largestWith (driver, choice.caption), choice.faceArea) << "the module has no face of its own in the rack";
    }
}
} // namespace
} // namespace strumvex
