// The grid machines, modulation sources and periphery neither allocate nor lock on the audio thread
// once their first block has run: sequencer, arpeggiator and shredder stepping on a running transport, the
// modulators and XY pad observing, the poly tuner measuring and the code module holding and releasing,
// with voices starting, bending and ending. A binary of its own: the audio-thread guard replaces the
// C library's allocator and locks.
#include "modules/common/MachineTestKit.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/machines/ArpeggiatorModule.h"
#include "modules/machines/CodeModule.h"
#include "modules/machines/ModulatorsModule.h"
#include "modules/machines/PolyTunerModule.h"
#include "modules/machines/SequencerModule.h"
#include "modules/machines/ShredderModule.h"
#include "modules/machines/XYPadModule.h"

#include "common/AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <deque>

namespace strumvex::test
{
namespace
{
TEST (GridAllocation, GridAndPeripheryModulesAllocateNothingAfterTheirFirstBlock)
{
    std::deque<MachineHost> hosts;
    const auto host = [&hosts]() -> MachineHost& {
        hosts.emplace_back (50 + (int32_t) hosts.size());
        hosts.back().setTransport (1000, true, 0.0);
        return hosts.back();
    };
    std::vector<std::unique_ptr<OstinelModule>> modules;
    modules.push_back (makeMachine<SequencerModule> (host(), "grid : [ [ [1,2,0,1],[0,1,1],[2,2,2,0,1] ], [ ], [ ], [ ] ]"));
    modules.push_back (makeMachine<ArpeggiatorModule> (host()));
    modules.push_back (makeMachine<ShredderModule> (host(), "grid : [ [ [1],[0,1],[0,0,1],[0],[0],[0],[0],[1,0,0,1],[0],[0],[0],[0],[0],[0],[0,0,0,0,1] ], [ ], [ ], [ ] ]"));
    modules.push_back (makeMachine<ModulatorsModule> (host()));
    modules.push_back (makeMachine<XYPadModule> (host()));
    modules.push_back (makeMachine<PolyTunerModule> (host()));
    auto& codeHost = host();
    modules.push_back (makeMachine<CodeModule> (codeHost, "kind : 0\nswitch : 1"));
    for (auto& m : modules)
        m->Prepare (false, 48000, 128);

    OstinelFrame in;
    in.durationInMs = 128.0f / 48.0f;
    int32_t nextId = 1;
    for (int i = 0; i < 8; ++i)
        addVoice (in, nextId++, 40 + 3 * i, 120.0f, i % 6);
    AudioBus bus;
    for (int block = 0; block < 800; ++block)
    {
        bus.MakeMono();
        bus.sampleCount = 128;
        const int events = test::OnAudioThread ([&] {
            for (auto& m : modules)
            {
                OstinelFrame* out = m->ProcessFrame (&in);
                out = m->Process (bus, out, nullptr);
                m->ObserveFrame (out);
            }
        });
        if (block > 0)
            ASSERT_EQ (events, 0) << "block " << block << "\n"
                                  << test::AudioThreadGuard::Report();
        for (auto& h : hosts)
            h.advanceBlock();
        stepVoices (in);
        if (block % 20 == 0 && in.numVoices > 0)
        {
            const int note = in.voices[0].note;
            in.RemoveVoiceAt (0);
            const int id = nextId++;
            addVoice (in, id, 40 + (note - 40 + 5) % 40, 100.0f, id % 6);
        }
        if (block % 200 == 100)
            codeHost.drawingRow()[CodeModule::kSwitch].SetValue (block % 400 == 100 ? 0.0f : 1.0f);
        for (auto& h : hosts)
            h.publishRows();
    }
}
} // namespace
} // namespace strumvex::test
