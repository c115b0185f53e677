// One 128-sample block of the voice-shaping chain (Dynamics, Vibrato, Legato, Sustainer) and the five
// note filters with eight sounding voices, switched on, through the tests' module host. A block lasts
// 2.67 ms at 48 kHz; this must stay under 2% of it (53 us). The allocation counter must read 0.
#include "modules/common/MachineTestKit.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/machines/DynamicsModule.h"
#include "modules/machines/LegatoModule.h"
#include "modules/machines/RangeFilterModules.h"
#include "modules/machines/StringFilterModule.h"
#include "modules/machines/SustainModule.h"
#include "modules/machines/VibratoModule.h"

#include "AllocationCount.h"

#include <benchmark/benchmark.h>

#include <deque>

namespace strumvex
{
namespace
{
void ShapingChainAndFiltersBlock (benchmark::State& state)
{
    // A deque keeps references to its elements valid when it grows at the end, and the modules are
    // made with such references. Declared before the modules, the hosts are also destroyed after
    // them.
    std::deque<test::MachineHost> hosts;
    const auto host = [&hosts]() -> test::MachineHost& {
        // The size is read before the element is added, so the nine hosts are numbered 40 to 48 in
        // the order the modules are made.
        hosts.emplace_back (40 + (int32_t) hosts.size());
        hosts.back().setInstrumentKind (17);
        return hosts.back();
    };
    auto dynamics = test::makeMachine<DynamicsModule> (host());
    auto vibrato = test::makeMachine<VibratoModule> (host());
    auto legato = test::makeMachine<LegatoModule> (host(), "enable : 1\nstealing : 0");
    auto sustain = test::makeMachine<SustainModule> (host(), "enabled : 1\nkind : piano");
    std::vector<std::unique_ptr<OstinelModule>> filters;
    filters.push_back (test::makeMachine<StringFilterModule> (host(), "strings : [on,off,on,on,on,on]"));
    filters.push_back (test::makeMachine<OpenStringsFilterModule> (host()));
    filters.push_back (test::makeMachine<PitchFilterModule> (host(), "from : 40\nto : 80"));
    filters.push_back (test::makeMachine<ScaleFilterModule> (host(), "root : 4\nmode : 1"));
    filters.push_back (test::makeMachine<StrikeFilterModule> (host()));
    vibrato->Prepare (false, 48000, 128);

    OstinelFrame in;
    in.durationInMs = 128.0f / 48.0f;
    const int notes[8] = { 40, 47, 52, 56, 59, 64, 67, 71 };
    for (int i = 0; i < 8; ++i)
        test::addVoice (in, 1 + i, notes[i], 100.0f, i % 6);
    AudioBus strings;
    strings.MakeStrings().frames = 128;
    strings.sampleCount = 128;

    // Each shaping stage receives the frame returned by the stage before it, so the order of these
    // calls is the order of the chain.
    const auto block = [&] {
        OstinelFrame* f = dynamics->ProcessFrame (&in);
        f = vibrato->ProcessFrame (f);
        vibrato->Process (strings, f, nullptr);
        f = legato->ProcessFrame (f);
        f = sustain->ProcessFrame (f);
        for (auto& filter : filters)
        {
            // The returned frame is dropped: each filter is handed the sustainer's frame, not the
            // result of the filter before it.
            filter->ProcessFrame (f);
            filter->Process (strings, f, nullptr);
        }
        // The input moves on only after the whole chain has finished with it for this block.
        test::stepVoices (in);
        return f;
    };
    // One block runs before the count is read, so allocations made on first use are left out, as
    // are those of the setup.
    block();

    const long before = bench::AllocationCount();
    for (auto _ : state)
        benchmark::DoNotOptimize (block());
    // This is the total over the whole loop, not an average per block, so even a single allocation
    // shows.
    state.counters["allocations"] = (double) (bench::AllocationCount() - before);
}
BENCHMARK (ShapingChainAndFiltersBlock);
} // namespace
} // namespace strumvex
