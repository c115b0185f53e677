// Whether the running patch changed since it was loaded or saved, on the real interface, patch loader
// and player, with the window's main component and its rack drawing the patch: the save questions
// come only for a changed patch.
#include "LoadedInterface.h"
#include "app/RenderSwitchComponent.h"
#include "screens/FrameDriver.h"
#include "screens/patches/WarningView.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
// The player slot of the start-up patch's transposer.
constexpr int transposerSlot = 7;
TEST (PatchEdited, TheQuitQuestionComesOnlyForAPatchChangedSinceItWasLoadedOrSaved)
{
    test::LoadedInterface program ("INTRODUCTION");
    StrumvexInterface& iface = program.iface;
    MotherModuleAPI& api = program.api;
    const test::ScopedDataFolder& data = program.data;
    RenderSwitchComponent window (iface);
    MainComponent& main = window.GetMainComponent();
    test::FrameDriver driver (main);
    // Blocks and frames as the program runs them, the faces drawn by the rack.
    const auto run = [&] (int rounds) {
        for (int i = 0; i < rounds; ++i)
        {
            program.Block();
            driver.Frame();
        }
    };
    const auto quitAsks = [&] {
        main.AskBeforeQuitting();
        driver.Frames (2);
        const bool asked = driver.FindText (SaveWarningView::quittingQuestionText) != nullptr;
        main.CloseAllViews();
        driver.Frames (2);
        return asked;
    };
    run (10);
    ASSERT_EQ (main.GetViewCount(), 1u) << "the rack";
    EXPECT_FALSE (iface.IsPatchEdited()) << "a patch just loaded and drawn";
    EXPECT_FALSE (quitAsks());

    // The rows wheel turned (the patch keeps its rows).
    api.SetRows (2);
    run (2);
    EXPECT_TRUE (iface.IsPatchEdited());
    EXPECT_TRUE (quitAsks());

    // Saved: unchanged again, until the next turn.
    ASSERT_TRUE (iface.GetPatchService().SavePatchToFile (data.file ("Patches/Turned.patch")));
    run (2);
    EXPECT_FALSE (iface.IsPatchEdited()) << "a patch just saved";
    EXPECT_FALSE (quitAsks());
    // A knob of the transposer turned.
    const PluginSlotRecord* transposer = api.GetPluginSlot (transposerSlot);
    ASSERT_NE (transposer, nullptr);
    ASSERT_EQ (transposer->loadedName, "Transposer");
    ModulationDesc* knobs = api.GetRenderModulations (transposer->hostNumber.load());
    ASSERT_NE (knobs, nullptr);
    for (int k = 0; k < 4; ++k)
        knobs[k].SetValue (0.75f);
    EXPECT_TRUE (iface.IsPatchEdited());

    // A new patch is unchanged too.
    juce::String error;
    ASSERT_TRUE (iface.GetPatchService().LoadPatch ("", error)) << error;
    run (5);
    EXPECT_FALSE (iface.IsPatchEdited()) << "a new patch";
}
} // namespace
} // namespace strumvex
