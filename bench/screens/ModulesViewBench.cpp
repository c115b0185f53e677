// One frame of the root view with the modules view (start patch of ten faces, ten cables swinging),
// as the OpenGL server runs it without OpenGL: the main component's update and the view's frame.
#include "screens/FaceFakes.h"
#include "screens/ModuleFacesView.h"
#include "screens/ScreenTestHost.h"

#include <benchmark/benchmark.h>

namespace strumvex
{
namespace
{
void ModulesViewFrameWithTenCables (benchmark::State& state)
{
    test::ScreenHost host;
    host.AcceptTerms();
    test::AddStartPatchModules (host.api, *host.player);
    host.player->GetPatchGraphRoot() = test::StartPatchGraph();
    const int targets[] = { 6, 7, 13, 20, 31 };
    auto* tracker = dynamic_cast<test::FaceModule*> (host.player->GetPluginManager (1)->GetProcessor().get());
    for (int p = 0; p < 10; ++p)
    {
        tracker->widgets.push_back ({ p, 0, { 0.1f * (float) p, 0.0f, 0.08f, 0.2f } });
        auto* target = dynamic_cast<test::FaceModule*> (host.player->GetPluginManager (targets[p % 5])->GetProcessor().get());
        target->widgets.push_back ({ p, 1, { 0.1f * (float) (p / 5), 0.5f, 0.08f, 0.2f } });
        host.api.Connect (1, p, targets[p % 5], p);
    }
    host.driver.Frames (5);
    if (dynamic_cast<ModuleFacesView*> (host.main.GetView (0)) == nullptr)
    {
        state.SkipWithError ("no modules view");
        return;
    }

    KeyState keys;
    const Sprite area (1000, 700);
    int i = 0;
    for (auto _ : state)
    {
        host.main.MouseMoved (100 + (i++ * 17) % 800, 400);
        host.main.Update (1000, 700, true, true);
        benchmark::DoNotOptimize (host.main.FrameView (area, host.main.GetView (0), keys).data());
        host.main.ProcessViewQueues();
        host.main.AdvanceFrame();
    }
}
BENCHMARK (ModulesViewFrameWithTenCables)->Unit (benchmark::kMicrosecond);
} // namespace
} // namespace strumvex
