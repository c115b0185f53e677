// One 128-sample block of the patch header's processing step with its tempo, step and play cables.
#include "screens/rack/PatchSettingsModule.h"

#include "modules/common/MachineTestKit.h"

#include <benchmark/benchmark.h>

namespace strumvex
{
static void PatchSettingsBlockWithCables (benchmark::State& state)
{
    test::MachineHost host (34);
    auto module = test::makeMachine<PatchSettingsModule> (host, "BPM : 100\nRows : 2");
    host.host.api.Connect (5, 3, 34, PatchSettingsModule::kBPM);
    host.host.api.Connect (5, 4, 34, PatchSettingsModule::kPatchDown);
    host.host.api.Connect (5, 5, 34, PatchSettingsModule::kPlay);
    host.host.api.GetRenderModulations (5)[3].SetValue (0.4f);
    host.publishRows();
    AudioBus bus;
    OstinelFrame frame;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (module->Process (bus, &frame, nullptr));
        module->ObserveFrame (&frame);
    }
}
BENCHMARK (PatchSettingsBlockWithCables);
} // namespace strumvex
