// Frames of the screens allocate nothing once their first frames have run: the terms screen while
// it scrolls, and the rack over the modules view with faces and cables while the pointer moves over it. This binary
// counts the calling thread's allocations; it is a binary of its own because the counting operator
// new replaces the program's. The patch header's processing step is counted here too, with blocks
// in which cables change the tempo, start the transport and step the patch.
#include "screens/FaceFakes.h"
#include "screens/rack/Rack.h"
#include "screens/rack/ModulesView.h"
#include "screens/ScreenTestHost.h"
#include "screens/rack/PatchSettingsModule.h"

#include "common/CountingAllocator.h"
#include "modules/framework/api/SecretModuleAPI.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
// A frame as the OpenGL server runs it, with the key list kept between frames.
void serverFrame (MainComponent& main, KeyState& keys)
{
    main.Update (1000, 700, true, true);
    keys.presses.clear();
    main.TakeQueuedKeys (keys);
    const Sprite area (1000, 700);
    for (int i = (int) main.GetViewCount() - 1; i >= 0; --i)
    {
        main.FrameView (area, main.GetView (i), keys);
        keys.presses.clear();
    }
    main.ProcessViewQueues();
    main.AdvanceFrame();
}

int countFrames (test::ScreenHost& host, int frames, int moveStep)
{
    KeyState keys;
    keys.presses.reserve (16);
    serverFrame (host.main, keys);
    allocations = 0;
    counting = true;
    for (int i = 0; i < frames; ++i)
    {
        host.main.MouseMoved (100 + (i * moveStep) % 800, 350 + (i * 7) % 300);
        host.services.engine.transport.blockCounter += 3; // blocks keep arriving
        serverFrame (host.main, keys);
    }
    counting = false;
    return allocations;
}
} // namespace

TEST (FrameAllocation, TheTermsScreenScrollingAndHovering)
{
#ifdef STRUMVEX_SANITIZER_OWNS_NEW
    GTEST_SKIP() << "the sanitizer owns operator new";
#endif
    test::ScreenHost host;
    host.driver.Frames (3);
    ASSERT_NE (dynamic_cast<EULAView*> (host.main.GetView (0)), nullptr);
    const auto* tile = host.driver.FindColour (0xff903050).empty() ? nullptr : host.driver.FindColour (0xff903050).front();
    ASSERT_NE (tile, nullptr);
    host.driver.ClickAt ((int) (tile->sprite.x + 5), (int) (tile->sprite.y + 5));
    host.driver.Frames (2);
    // Every caption and the terms drawn once before counting.
    for (int i = 0; i < 200; ++i)
    {
        host.main.MouseMoved (100 + (i * 13) % 800, 350 + (i * 7) % 300);
        host.driver.Frame();
    }
    EXPECT_EQ (countFrames (host, 100, 13), 0);
}

TEST (FrameAllocation, TheRackOverTheModulesViewWithFacesAndCables)
{
#ifdef STRUMVEX_SANITIZER_OWNS_NEW
    GTEST_SKIP() << "the sanitizer owns operator new";
#endif
    test::ScreenHost host;
    // A healthy audio path: the rack has no status text to show.
    host.services.engine.hostBlockSize = 128;
    host.services.engine.bufferingEstimate = 0;
    host.services.engine.transport.blockCounter = 1000;
    host.AcceptTerms();
    test::AddStartPatchModules (host.api, *host.player);
    host.player->GetPatchGraphRoot() = test::StartPatchGraph();
    const auto targets = test::AddTenCables (host.api, *host.player);
    host.driver.Frames (5);
    auto* root = dynamic_cast<Rack*> (host.main.GetView (0));
    ASSERT_NE (root, nullptr);
    for (int p = 0; p < 10; ++p)
        ASSERT_NE (dynamic_cast<ModulesView*> (root->GetSubView())->GetRope (targets[(size_t) p], p), nullptr) << p;
    EXPECT_EQ (countFrames (host, 100, 17), 0);
}

TEST (PatchSettingsProcessAllocation, BlocksWithCablesAllocateNothing)
{
#ifdef STRUMVEX_SANITIZER_OWNS_NEW
    GTEST_SKIP() << "the sanitizer owns operator new";
#endif
    struct
    {
        test::TestHost host;
        SecretModuleAPI api { &host.api, 34 };
        void publishRows() { host.services.player.tables.PublishTo (host.services.player.processing.data()); }
    } host;
    auto module = std::make_unique<PatchSettingsModule> (host.api, LoadData {});
    ASSERT_TRUE (host.host.api.Connect (5, 3, 34, PatchSettingsModule::kBPM));
    ASSERT_TRUE (host.host.api.Connect (5, 4, 34, PatchSettingsModule::kPatchDown));
    ASSERT_TRUE (host.host.api.Connect (5, 5, 34, PatchSettingsModule::kPlay));
    ModulationDesc* source = host.host.api.GetRenderModulations (5);
    AudioBus bus;
    OstinelFrame frame;

    allocations = 0;
    counting = true;
    for (int block = 0; block < 1000; ++block)
    {
        source[3].SetValue ((float) (block % 300) / 300.0f);
        source[4].SetValue ((block / 7) % 2 == 0 ? 0.0f : 1.0f);
        source[5].SetValue ((block / 50) % 2 == 0 ? 0.0f : 1.0f);
        host.publishRows();
        module->Process (bus, &frame, nullptr);
        module->ObserveFrame (&frame);
    }
    counting = false;
    EXPECT_EQ (allocations, 0);
    host.host.api.QueueRequestedPatchSteps();
    EXPECT_GT (host.host.services.commands.size(), 60u) << "the rises were requested";
    EXPECT_NE (host.host.services.engine.transportCommand, 0);
}
} // namespace strumvex
