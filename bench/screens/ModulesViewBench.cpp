// One frame of the root view with the modules view (start patch of ten faces, ten cables swinging),
// as the OpenGL server runs it without OpenGL: the main component's update and the view's frame.
#include "screens/FaceFakes.h"
#include "screens/rack/Rack.h"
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
    test::AddTenCables (host.api, *host.player);
    host.driver.Frames (5);
    if (dynamic_cast<Rack*> (host.main.GetView (0)) == nullptr)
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
