// The module interface's operations that modules may call on the audio thread must neither allocate
// nor lock. This test binary runs them under the audio-thread guard; it is a binary of its own because
// the guard replaces the C library's allocator and locks for the whole program.
#include "modules/common/ModuleHostFakes.h"
#include "modules/framework/api/SecretModuleAPI.h"

#include "common/AudioThreadGuard.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
template <typename Calls>
int allocationsDuring (Calls&& calls)
{
    return test::OnAudioThread (calls);
}

TEST (AudioThreadCalls, DoNotAllocate)
{
    test::TestHost host;
    SecretModuleAPI module (&host.api, 12);
    ModuleAPI& api = module;
    const std::string line (300, 'x'); // longer than any small-string buffer
    MonoBlock block;
    float sink = 0.0f;

    const int counted = allocationsDuring ([&] {
        api.StartCpuTimer();
        api.Log (line, true);
        api.Log ("a line from the audio thread", true);
        api.Log ("not verbose", false);
        sink += api.IsVerbose() ? 1.0f : 0.0f;
        sink += (float) api.GetHost();
        sink += *api.GetCpuCounter (12);
        const TransportInfo transport = api.GetTransport();
        sink += (float) transport.tempo + (float) api.GetBlockCounter();
        api.PostTransportCommand (2);
        api.SetTempo (100.0, true);
        sink += api.GetRenderModulations (3)[4].scale + api.GetProcessModulations (3)[4].scale;
        sink += (float) api.GetParameterType (3, 4);
        api.SetInstrumentKind (17);
        api.SetInputGain (-3.0f);
        api.SetGate (0.2f);
        api.SetDynamics (0.5f);
        api.SetTrackingRange (40, 90);
        api.SetStringChannel (2, 4);
        api.SetStringTuning (2, 52);
        sink += (float) api.GetInstrumentKind() + api.GetInputGain() + api.GetGate() + api.GetDynamics();
        sink += (float) api.GetTrackingRange().highest + (float) api.GetStringChannel (2) + (float) api.GetStringTuning (2);
        api.SetInputChannel (1);
        api.GetInputBlock (block);
        api.StopCpuTimer();
    });
    EXPECT_EQ (counted, 0) << test::AudioThreadGuard::Report();
    EXPECT_EQ (block.samples[255], 255.0f);
    EXPECT_EQ (test::readLogLines (api).size(), 2u);

    // The count does see allocations.
    EXPECT_GT (allocationsDuring ([&] { api.SetPreference (line, line); }), 0);
    (void) sink;
}
} // namespace
} // namespace strumvex
