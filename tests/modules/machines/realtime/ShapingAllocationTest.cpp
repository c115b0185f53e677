// The voice-shaping machines neither allocate nor lock on the audio thread once their first block has
// run: the dynamics, vibrato, legato and sustain chain and the five note filters, with voices
// starting, bending, stealing, lingering and ending. This binary runs them under the audio-thread
// guard; it is a binary of its own because the guard replaces the C library's allocator and locks.
#include "modules/common/MachineTestKit.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/machines/BassFilterModule.h"
#include "modules/machines/ChromaticModule.h"
#include "modules/machines/DynamicsModule.h"
#include "modules/machines/LegatoModule.h"
#include "modules/machines/RangeFilterModules.h"
#include "modules/machines/StringFilterModule.h"
#include "modules/machines/SustainModule.h"
#include "modules/machines/VibratoModule.h"

#include "common/AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <deque>

namespace strumvex::test
{
namespace
{
// Eight voices that come and go: every 16th block one ends and a new one starts a few semitones
// away, and the others bend a little.
void advance (OstinelFrame& in, int block, int32_t& nextId)
{
    stepVoices (in);
    for (int i = 0; i < in.numVoices; ++i)
        bendVoice (in, in.voices[i].id, (float) in.voices[i].note + 0.3f * (float) ((block + i) % 3));
    if (block % 16 == 0 && in.numVoices > 0)
    {
        const int note = in.voices[0].note;
        in.RemoveVoiceAt (0);
        const int id = nextId++;
        addVoice (in, id, 40 + (note - 40 + 5) % 40, 100.0f + (float) (block % 50), id % 6);
    }
}

TEST (ShapingAllocation, TheChainAndTheFiltersAllocateNothingAfterTheirFirstBlock)
{
    std::deque<MachineHost> hosts;
    const auto host = [&hosts]() -> MachineHost& {
        hosts.emplace_back (40 + (int32_t) hosts.size());
        hosts.back().setInstrumentKind (17);
        return hosts.back();
    };
    auto dynamics = makeMachine<DynamicsModule> (host());
    auto vibrato = makeMachine<VibratoModule> (host());
    auto& legatoHost = host();
    auto legato = makeMachine<LegatoModule> (legatoHost, "enable : 1\nstealing : 2\nextending : 25");
    auto& sustainHost = host();
    auto sustain = makeMachine<SustainModule> (sustainHost, "enabled : 1");
    auto chromatic = makeMachine<ChromaticModule> (host());
    std::vector<std::unique_ptr<OstinelModule>> filters;
    filters.push_back (makeMachine<StringFilterModule> (host(), "strings : [on,off,on,on,off,on]"));
    filters.push_back (makeMachine<OpenStringsFilterModule> (host()));
    filters.push_back (makeMachine<PitchFilterModule> (host(), "from : 45\nto : 70"));
    filters.push_back (makeMachine<ScaleFilterModule> (host(), "root : 4\nmode : 2"));
    filters.push_back (makeMachine<StrikeFilterModule> (host()));
    filters.push_back (makeMachine<AutoBassistModule> (host()));
    vibrato->Prepare (false, 48000, 128);

    OstinelFrame in;
    in.durationInMs = 128.0f / 48.0f;
    int32_t nextId = 1;
    for (int i = 0; i < 8; ++i)
        addVoice (in, nextId++, 40 + 3 * i, 120.0f, i % 6);
    const uint8_t chain = 1;
    AudioBus deepBus, stringBus;

    for (int block = 0; block < 600; ++block)
    {
        // The player makes the bus anew each block; its buffers are kept.
        deepBus.MakeMono();
        deepBus.sampleCount = 128;
        stringBus.MakeStrings().frames = 128;
        stringBus.sampleCount = 128;
        // The sustain kind changes now and then, as the face would change it.
        if (block % 200 == 100)
            sustain->SetKind ((block / 200) % 3);
        const int events = test::OnAudioThread ([&] {
            OstinelFrame* f = dynamics->ProcessFrame (&in);
            f = vibrato->ProcessFrame (f);
            vibrato->Process (stringBus, f, nullptr);
            f = legato->ProcessFrame (f);
            f = chromatic->ProcessFrame (f);
            chromatic->ProcessAudio (deepBus, f, &chain);
            f = sustain->ProcessFrame (f);
            sustain->ProcessAudio (deepBus, f, &chain);
            for (auto& filter : filters)
            {
                filter->ProcessFrame (f);
                filter->Process (stringBus, f, nullptr);
            }
        });
        if (block > 0)
            ASSERT_EQ (events, 0) << "block " << block << "\n"
                                  << test::AudioThreadGuard::Report();
        advance (in, block, nextId);
    }
}
} // namespace
} // namespace strumvex::test
