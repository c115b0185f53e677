// One keystroke of the plug-in selector's typed search over a large catalogue and many resource
// files: every list is walked once per keystroke (the limit is 4 ms).
#include "screens/selector/PluginSelectorView.h"

#include "screens/ScreenTestHost.h"
#include "settings/PatchGraphNode.h"

#include <benchmark/benchmark.h>

namespace strumvex
{
namespace
{
void PluginSelectorSearchKeystroke (benchmark::State& state)
{
    using Lists = DiscoveredResourceLists;
    test::ScreenHost host;
    // 2,000 catalogue entries over the four searched lists.
    for (int i = 0; i < 2000; ++i)
    {
        juce::PluginDescription d;
        d.pluginFormatName = "VST3";
        d.name = "Plugin " + juce::String (i) + (i % 7 == 0 ? " Gain" : " Echo");
        d.fileOrIdentifier = "/plugins/p" + juce::String (i) + ".vst3";
        host.services.engine.lists[(size_t) (i % 4)].add (d);
    }
    // 10,000 files over the four searched resource lists.
    const Lists::List fileLists[] = { Lists::NeuralAmpModelFiles, Lists::BackingTrackFiles, Lists::CabinetImpulseFiles, Lists::ReverbImpulseFiles };
    for (const auto list : fileLists)
    {
        Lists::Files files;
        for (int i = 0; i < 2500; ++i)
            files.push_back ("/home/user/Resources/Some Folder/file number " + std::to_string (i) + (i % 11 == 0 ? " gain.wav" : ".wav"));
        Lists::Shared().Replace (list, std::move (files));
    }

    DiscoverResourcesThread idle ([] (const Lists::Folders&, const std::function<double()>&, const std::function<bool()>&) {});
    idle.TakeFirstRun();
    PatchGraphNode chain;
    HeaderPluginSelectorView view (&host.api, &chain, 1, idle);
    const char* typed[] = { "G", "GA", "GAI", "GAIN" };
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize (view.FindItemByText (0, 0, typed[i++ % 4]));
    state.counters["rows"] = (double) view.GetRows (1).size();
    for (const auto list : fileLists)
        Lists::Shared().Replace (list, {});
}
BENCHMARK (PluginSelectorSearchKeystroke)->Unit (benchmark::kMillisecond);
} // namespace
} // namespace strumvex
