/*
 * Checks where a plug-in's editor window appears, what it shows and when it goes away. The docked
 * bounds are computed from the display size, a scale and two flags, so a table covers them without
 * a display; the other tests open windows and skip themselves when there is no X server. Those
 * load a plug-in bundle in WindowRig's constructor and assert its stored result first. A scale of
 * 0 gives the window at its remembered position, and 1.5 gives the docked one.
 */
#include "SlotTestSupport.h"
#include "common/XDisplay.h"

#include <gtest/gtest.h>

namespace strumvex::test
{
TEST (PluginWindow, DockedWindowsAreSizedFromTheDisplayAndTheScale)
{
    struct Case
    {
        float scale;
        bool flagA, flagB;
        juce::Rectangle<int> bounds;
    };
    // Each result is centred across the display and touches its bottom edge. For the first, (1920
    // - 780) / 2 = 570 and 1040 - 520 = 520; for the last, 0.915 * 1040 is cut to 951, which
    // leaves 89 above it.
    const Case cases[] = {
        { 1.5f, false, false, { 570, 520, 780, 520 } },
        { 4.0f, false, true, { 0, 560, 1920, 480 } }, // 904 * 4 is wider than the display
        { 1.0f, true, false, { 484, 89, 951, 951 } }, // 0.915 of the height
    };
    for (const auto& c : cases)
        EXPECT_EQ (PluginManager::DockedWindowBounds (1920, 1040, c.scale, c.flagA, c.flagB), c.bounds) << c.scale;
}

#ifdef STRUMVEX_GAIN_ECHO_BUNDLE
namespace
{
// JUCE's GUI outlives the slot, whose plug-in instance still needs it while it goes.
struct GuiScope
{
    juce::ScopedJuceInitialiser_GUI gui;
};

// Bases are built in the order listed and destroyed in reverse, so GuiScope has to stay first.
struct WindowRig : GuiScope, SlotRig
{
    WindowRig()
    {
        ignoreXErrors();
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, juce::File (STRUMVEX_GAIN_ECHO_BUNDLE).getFullPathName());
        if (! found.isEmpty())
            loaded = manager.LoadPlugin (host.api, engine, *found[0], LoadData(), 3);
    }

    // Keeps this text when the scan finds nothing, so the tests' first assertion fails with the
    // reason; a successful load replaces it with an empty string.
    juce::String loaded = "no plug-in found";
};
} // namespace

TEST (PluginWindow, APositionedWindowShowsTheEditorAndReopensWhereItWasClosed)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs an X server: run under xvfb-run -a";
    WindowRig rig;
    ASSERT_EQ (rig.loaded, "");
    EXPECT_EQ (rig.manager.GetWindowPosition(), juce::Point<int> (100, 100));

    rig.manager.ShowPluginWindow (0.0f, false, false);
    auto* window = dynamic_cast<PluginManager::VSTPluginWindow*> (rig.manager.GetWindow());
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());
    ASSERT_NE (window->getContentComponent(), nullptr);
    EXPECT_EQ (window->getContentComponent()->getWidth(), 320);
    EXPECT_EQ (window->getPosition(), juce::Point<int> (100, 100));

    // Showing it again creates nothing.
    rig.manager.ShowPluginWindow (0.0f, false, false);
    EXPECT_EQ (rig.manager.GetWindow(), window);

    window->setTopLeftPosition (300, 200);
    window->closeButtonPressed();
    EXPECT_EQ (rig.manager.GetWindow(), nullptr);
    // The position comes from the manager, which no longer has a window, so it must have been
    // stored on closing for the next one to use.
    EXPECT_EQ (rig.manager.GetWindowPosition(), juce::Point<int> (300, 200));

    rig.manager.ShowPluginWindow (0.0f, false, false);
    ASSERT_NE (rig.manager.GetWindow(), nullptr);
    EXPECT_EQ (rig.manager.GetWindow()->getPosition(), juce::Point<int> (300, 200));
}

TEST (PluginWindow, ADockedWindowSitsAtTheBottomOfTheDisplayOnTop)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs an X server: run under xvfb-run -a";
    WindowRig rig;
    ASSERT_EQ (rig.loaded, "");
    rig.manager.ShowPluginWindow (1.5f, false, false);
    auto* window = rig.manager.GetWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isAlwaysOnTop());
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    EXPECT_EQ (window->getBounds(), PluginManager::DockedWindowBounds (display->userArea.getWidth(),
                                                                       display->userArea.getHeight(), 1.5f, false, false));
    EXPECT_NE (dynamic_cast<juce::DocumentWindow*> (window)->getContentComponent(), nullptr);
}

TEST (PluginWindow, AProcessorWithoutAnEditorGetsNoWindowAndAReplacedOneLosesItsWindow)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs an X server: run under xvfb-run -a";
    WindowRig rig;
    ASSERT_EQ (rig.loaded, "");
    rig.manager.ShowPluginWindow (0.0f, false, false);
    ASSERT_NE (rig.manager.GetWindow(), nullptr);

    ASSERT_EQ (rig.load ("Gain"), "");
    // The open window keeps the retired plug-in alive until it goes.
    rig.engine.Update();
    // Replacing the processor does not close its window. The next show request does, and since
    // Gain has no editor it opens none; only then can Update() release the plug-in.
    EXPECT_EQ (rig.engine.GetNumRetiredProcessors(), 1);
    rig.manager.ShowPluginWindow (0.0f, false, false);
    EXPECT_EQ (rig.manager.GetWindow(), nullptr);
    rig.engine.Update();
    EXPECT_EQ (rig.engine.GetNumRetiredProcessors(), 0);
}
#endif
} // namespace strumvex::test
