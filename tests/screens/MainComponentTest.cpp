#include "engine/OstinelEngine.h"
#include "engine/OstinelPlayer.h"
#include "engine/PluginManager.h"
#include "modules/framework/api/MotherModuleAPI.h"
#include "modules/framework/hosting/ModuleHostProcessor.h"
#include "screens/EULAView.h"
#include "screens/MainComponent.h"
#include "screens/rack/ModulesView.h"
#include "screens/rack/Rack.h"
#include "settings/AppDataFolder.h"
#include "ui/View.h"

#include "common/TestSupport.h"
#include "modules/common/ModuleHostFakes.h"
#include "screens/FaceFakes.h"
#include "screens/ScreenTestHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace strumvex
{
namespace
{
using test::FakeWindow;

struct MainComponentTest : ::testing::Test
{
    MainComponentTest()
    {
        services.player = player.get();
        window.player = player.get();
        // Terms accepted: the root is the rack.
        const juce::File terms (juce::String (GetAppDataPath (MainComponent::termsFolder)));
        EULAView::GetMarkerFile (terms).replaceWithText ("EULA accepted");
    }

    // The start patch's modules in the player, with their slot records and graph.
    void installStartPatch()
    {
        test::AddStartPatchModules (api, *player);
        player->GetPatchGraphRoot() = test::StartPatchGraph();
    }

    // One frame as the OpenGL server drives it: update, frame every view, then the queues.
    std::vector<Sprite> frame (bool stable = true)
    {
        main.Update (800, 500, true, stable);
        std::vector<Sprite> records;
        for (int i = (int) main.GetViewCount() - 1; i >= 0; --i)
        {
            auto& drawn = main.FrameView (area, main.GetView (i), {});
            records.insert (records.end(), drawn.begin(), drawn.end());
            main.GetView (i)->TakeRedrawFlag();
        }
        main.ProcessViewQueues();
        main.AdvanceFrame();
        return records;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    test::DataFolderScope data;
    test::QuietLogger logger;
    OstinelEngine engine { logger };
    test::PlayerServices services;
    MotherModuleAPI api { &services, "Strumvex 3", 6 };
    std::shared_ptr<OstinelPlayer> player = std::make_shared<OstinelPlayer> (api, &engine);
    FakeWindow window;
    MainComponent main { &api, &window };
    Sprite area { 800, 500 };
};
} // namespace

TEST_F (MainComponentTest, RootViewWaitsForAStableFrameAndAnIdleCommandQueue)
{
    window.idleQueue = false;
    for (int i = 0; i < 3; ++i)
        frame();
    EXPECT_EQ (main.GetViewCount(), 0u);

    window.idleQueue = true;
    frame (false);
    EXPECT_EQ (main.GetViewCount(), 0u) << "a display change is no time to open the root view";
    frame();
    ASSERT_EQ (main.GetViewCount(), 1u);
    EXPECT_NE (dynamic_cast<Rack*> (main.GetView (0)), nullptr);

    // Escape closes it; the next frames choose it anew.
    main.QueueKey ({ 27, 0, 27 });
    main.Update (800, 500, true, true);
    KeyState keys;
    main.TakeQueuedKeys (keys);
    main.FrameView (area, main.GetView (0), keys);
    main.ProcessViewQueues();
    EXPECT_EQ (main.GetViewCount(), 0u);
    frame();
    EXPECT_EQ (main.GetViewCount(), 1u);
}

TEST_F (MainComponentTest, TheRootShowsThePatchAsModuleFacesAndIsRebuiltForAnotherPatch)
{
    installStartPatch();
    frame(); // opens the root view
    const auto records = frame();
    std::set<int> hosts;
    for (const auto& r : records)
        if (r.kind == 0 && r.texture == nullptr && r.meter >= 1.0f)
            hosts.insert ((int) r.meter);
    EXPECT_EQ (hosts, (std::set<int> { 1, 5, 6, 7, 12, 13, 19, 20, 26, 31 }));

    // Another patch: the root closes itself and the next frame makes a new one.
    View* before = main.GetView (0);
    services.patch.serialNumber += 1;
    frame();
    EXPECT_EQ (main.GetViewCount(), 0u);
    frame();
    ASSERT_EQ (main.GetViewCount(), 1u);
    EXPECT_NE (dynamic_cast<Rack*> (main.GetView (0)), nullptr);
    (void) before;
}

TEST_F (MainComponentTest, FramesTakeTheMouseEventsOnceAndKeepWhatCameLater)
{
    // A press and release without movement: one frame sees the click, the next does not.
    main.EditInputMouse ([] (MouseState& m) { m.mx = 10; m.my = 20; m.pressed = 1; m.justPressed = 1; });
    frame();
    EXPECT_EQ (main.GetFrameMouse().justPressed, 1);
    main.EditInputMouse ([] (MouseState& m) { m.clicks = 1; m.pressed = 0; });
    frame();
    EXPECT_TRUE (main.GetFrameMouse().Click());
    EXPECT_EQ (main.GetFrameMouse().justPressed, 0);
    frame();
    EXPECT_FALSE (main.GetFrameMouse().Click());

    // A drag: the release frame still shows the offset; the next rests the pointer at the end.
    main.EditInputMouse ([] (MouseState& m) { m.pressed = 1; m.dragging = 1; m.dx = 30; m.dy = -5; });
    frame();
    main.EditInputMouse ([] (MouseState& m) { m.dx = 35; m.dy = -4; });
    frame();
    EXPECT_EQ (main.GetFrameMouse().ddx, 5);
    EXPECT_EQ (main.GetFrameMouse().ddy, 1);
    main.EditInputMouse ([] (MouseState& m) { m.dragRelease = 1; m.pressed = 0; });
    frame();
    EXPECT_EQ (main.GetFrameMouse().dragRelease, 1);
    EXPECT_EQ (main.GetFrameMouse().mx, 10);
    frame();
    const MouseState rested = main.GetFrameMouse();
    EXPECT_EQ (rested.dragRelease, 0);
    EXPECT_EQ (rested.dragging, 0);
    EXPECT_EQ (rested.mx, 45);
    EXPECT_EQ (rested.my, 16);
    EXPECT_EQ (rested.dx, 0);
    EXPECT_EQ (rested.dy, 0);

    // Wheel movement is delivered once; what arrives after the snapshot comes in the next frame.
    main.EditInputMouse ([] (MouseState& m) { m.wy += 1.5f; });
    frame();
    main.EditInputMouse ([] (MouseState& m) { m.wy += 0.25f; });
    EXPECT_FLOAT_EQ (main.GetFrameMouse().wy, 1.5f);
    frame();
    EXPECT_FLOAT_EQ (main.GetFrameMouse().wy, 0.25f);
    EXPECT_FLOAT_EQ (main.GetFrameMouse().lastwy, 1.5f);
    frame();
    EXPECT_FLOAT_EQ (main.GetFrameMouse().wy, 0.0f);
}

TEST_F (MainComponentTest, HoldTimeCountsFramesAndRestartsAfterAFarDrag)
{
    struct Case
    {
        int dx, dy;
        int seenInFourthFrame;
    };
    // Views see the count of the frames before; 99 px away (squared 9801) keeps counting, 100 px
    // (10,000) holds it at 0.
    const Case cases[] = { { 0, 0, 3 }, { 70, 70, 3 }, { 99, 0, 3 }, { 60, 79, 3 }, { 60, 80, 0 }, { 100, 0, 0 }, { 0, -120, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.dx << "," << c.dy);
        main.EditInputMouse ([&] (MouseState& m) {
            m = MouseState();
            m.pressed = 1;
            m.dragging = c.dx != 0 || c.dy != 0 ? 1 : 0;
            m.dx = c.dx;
            m.dy = c.dy;
        });
        for (int i = 0; i < 4; ++i)
            frame();
        EXPECT_EQ (main.GetFrameMouse().timeHeld, c.seenInFourthFrame);
        main.EditInputMouse ([] (MouseState& m) { m = MouseState(); });
        frame();
        frame();
    }
}

TEST_F (MainComponentTest, FacesSeeTheFrameMouseAndKeysGoThroughTheWindowShortcutsFirst)
{
    installStartPatch();
    frame();
    main.EditInputMouse ([] (MouseState& m) { m.pressed = 1; });
    frame();
    auto* tracker = dynamic_cast<test::FaceModule*> (player->GetPluginManager (1)->GetProcessor().get());
    ASSERT_NE (tracker, nullptr);
    EXPECT_EQ (tracker->sawPressed, 1);

    const juce::KeyPress ctrlS ('S', juce::ModifierKeys::commandModifier, 0);
    EXPECT_TRUE (main.KeyPressed (ctrlS));
    ASSERT_EQ (window.shortcuts.size(), 1u);
    EXPECT_EQ (window.shortcuts[0], ctrlS);
    KeyState keys;
    main.TakeQueuedKeys (keys);
    ASSERT_EQ (keys.presses.size(), 1u) << "the key reaches the views whatever the shortcut did";
    EXPECT_EQ (keys.presses[0].keyCode, 'S');
}
} // namespace strumvex

namespace strumvex
{
TEST_F (MainComponentTest, ClicksFromTheMessageThreadReachExactlyOneFrameEach)
{
    // The window's events and the frames run on two threads; every click must be seen by one
    // frame, never lost between the snapshot and the consumption, never seen twice.
    constexpr int clicksSent = 2000;
    std::atomic<bool> sending { true }, stop { false };
    std::thread window ([&] {
        for (int i = 0; i < clicksSent && ! stop; ++i)
        {
            // The next click waits until the frames have taken the last one.
            while (main.LoadIncomingMouse().clicks != 0 && ! stop)
                std::this_thread::yield();
            main.EditInputMouse ([] (MouseState& m) { m.clicks = 1; });
        }
        sending = false;
    });
    int seen = 0;
    // A click never consumed would keep the window waiting: the frames then give up after a minute
    // (far beyond what the clicks need), having seen it many times over.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while ((sending || main.LoadIncomingMouse().clicks != 0) && std::chrono::steady_clock::now() < giveUp)
    {
        main.Update (800, 500, true, true);
        seen += main.GetFrameMouse().clicks;
        std::this_thread::yield();
    }
    stop = true;
    window.join();
    EXPECT_EQ (seen, clicksSent);
}
} // namespace strumvex

namespace strumvex
{
TEST_F (MainComponentTest, WindowEventsThroughTheHandOverEndADragWhereThePointerWas)
{
    main.MouseMoved (100, 200);
    main.MousePressed (false);
    frame();
    main.MouseDragged (60, 10);
    main.MouseMoved (500, 500); // moves during a drag leave the press point alone
    frame();
    EXPECT_EQ (main.GetFrameMouse().mx, 100);
    EXPECT_EQ (main.GetFrameMouse().dx, 60);
    main.MouseReleased (false);
    frame();
    EXPECT_EQ (main.GetFrameMouse().dragRelease, 1);
    EXPECT_FALSE (main.GetFrameMouse().Click()) << "a drag's release is no click";
    frame();
    EXPECT_EQ (main.GetFrameMouse().mx, 160);
    EXPECT_EQ (main.GetFrameMouse().my, 210);
    EXPECT_EQ (main.GetFrameMouse().dx, 0);
    EXPECT_EQ (main.GetFrameMouse().dragging, 0);
    EXPECT_EQ (main.GetInputMouseState().mx, 160);
}

TEST_F (MainComponentTest, TheHeldKeyIsReleasedOnlyByTheSameKey)
{
    const juce::KeyPress shiftA ('a', juce::ModifierKeys::shiftModifier, 'A');
    struct Case
    {
        juce::KeyPress key;
        bool releases;
    };
    const Case cases[] = {
        { juce::KeyPress ('a', juce::ModifierKeys::shiftModifier, 'B'), false }, // another character
        { juce::KeyPress ('a', 0, 'A'), false },                                 // other modifiers
        { juce::KeyPress ('b', juce::ModifierKeys::shiftModifier, 'A'), false }, // another code
        { juce::KeyPress ('a', juce::ModifierKeys::shiftModifier, 0), true },    // no character to compare
        { shiftA, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key.getTextDescription());
        main.KeyPressed (shiftA);
        EXPECT_EQ (main.ReleaseHeldKey (c.key), c.releases);
        EXPECT_EQ (main.GetHeldKey().keyCode, c.releases ? 0 : 'a');
    }
    main.ReleaseHeldKey (shiftA);
    EXPECT_FALSE (main.ReleaseHeldKey (juce::KeyPress (0, 0, 0))) << "nothing held: no key matches";
    EXPECT_FALSE (main.ReleaseHeldKey (juce::KeyPress()));
}

TEST_F (MainComponentTest, KeysAndPointerEventsFromTheMessageThreadWhileFramesRun)
{
    // Run under the thread sanitizer: the held key, the input mouse and the key queue are written on
    // the window's thread while the frames read and consume them.
    std::atomic<bool> running { true };
    std::thread window ([&] {
        for (int i = 0; i < 2000; ++i)
        {
            main.MouseMoved (i % 800, i % 500);
            main.MousePressed (false);
            main.MouseDragged (i % 50, 1);
            main.MouseReleased (false);
            main.MouseWheel (0.0f, 0.5f);
            const juce::KeyPress key ('a' + i % 26, 0, (juce::juce_wchar) ('a' + i % 26));
            main.KeyPressed (key);
            main.ReleaseHeldKey (key);
        }
        running = false;
    });
    int frames = 0;
    while (running || frames < 10)
    {
        frame();
        KeyState keys;
        main.TakeQueuedKeys (keys);
        ++frames;
    }
    window.join();
    EXPECT_GE (frames, 10);
}
} // namespace strumvex
