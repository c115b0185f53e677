// The synth modules neither allocate nor lock on the audio thread after their first block: eight
// voices that start, glide, end and restart block after block, with the face choosing programs in
// between. This binary runs them under the audio-thread guard; it is a binary of its own because the
// guard replaces the C library's allocator and locks for the whole program.
#include "modules/HostedModuleSupport.h"
#include "modules/synths/DX10SynthModule.h"
#include "modules/synths/EPianoSynth.h"
#include "modules/synths/JX10SynthModule.h"
#include "modules/synths/PianoSynth.h"
#include "modules/synths/StringsModule.h"
#include "modules/synths/sampler/SamplerPlayback.h"
#include "modules/synths/sampler/LoopingSampleGroup.h"
#include "modules/synths/sampler/SamplerModuleSupport.h"

#include "common/AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <cmath>

namespace strumvex
{
namespace
{
// Block b: eight voices on strings 0..5; every third block voice b % 8 restarts under a new id.
void ScriptBlock (OstinelFrame& frame, int b, std::array<int, 8>& ids, int& nextId)
{
    if (b % 3 == 2)
        ids[(size_t) (b % 8)] = nextId++;
    frame.Clear();
    for (int v = 0; v < 8; ++v)
    {
        const int note = 40 + 4 * v;
        const float pitch = (float) note + 0.3f * std::sin (0.2f * (float) b + (float) v);
        auto& voice = frame.voices[frame.numVoices++];
        voice = OstinelFrame::Voice (ids[(size_t) v], note, pitch, 60.0f, 0.5f, false, v % 6);
        voice.age = b + 1;
    }
}

// Blocks 1 to count - 1 of the script (every tenth one empty), with between (b) before each; process ()
// runs under the guard.
template <typename Between, typename Process>
void CountScriptedBlocks (int count, OstinelFrame& frame, std::array<int, 8>& ids, int& nextId, Between between,
                          Process process)
{
    for (int b = 1; b < count; ++b)
    {
        between (b);
        ScriptBlock (frame, b, ids, nextId);
        if (b % 10 == 0)
            frame.Clear();
        const int events = test::OnAudioThread (process);
        ASSERT_EQ (events, 0) << "block " << b << "\n"
                              << test::AudioThreadGuard::Report();
    }
}

// A hosted module through blocks 0 to count - 1 of the script, with between (module, b) before each
// counted block; returns the next unused voice id.
template <typename Module, typename Between>
int ExpectModuleAllocatesNothingAfterItsFirstBlock (int count, Between between)
{
    test::HostedModule<Module> h;
    h.module->Prepare (false, 48000, 128);
    h.Sync();
    AudioBus bus;
    bus.sampleCount = 128;
    OstinelFrame frame;
    frame.controllers.reserve (128);
    std::array<int, 8> ids { 1, 2, 3, 4, 5, 6, 7, 8 };
    int nextId = 9;
    ScriptBlock (frame, 0, ids, nextId);
    h.module->Process (bus, &frame, nullptr);
    CountScriptedBlocks (
        count, frame, ids, nextId, [&] (int b) { between (*h.module, b); },
        [&] { h.module->Process (bus, &frame, nullptr); });
    return nextId;
}

template <typename Module>
void ExpectNoAllocationAfterTheFirstBlock()
{
    ExpectModuleAllocatesNothingAfterItsFirstBlock<Module> (96, [] (Module& module, int b) {
        if (b % 16 == 0)
            module.SelectProgram (b / 16);
    });
}
} // namespace

TEST (SynthAllocation, JX10ModuleAllocatesNothingAfterItsFirstBlock)
{
    ExpectNoAllocationAfterTheFirstBlock<JX10SynthModule>();
}

TEST (SynthAllocation, DX10ModuleAllocatesNothingAfterItsFirstBlock)
{
    ExpectNoAllocationAfterTheFirstBlock<DX10SynthModule>();
}
} // namespace strumvex

namespace strumvex
{
namespace
{
// The keyboards: voices churn as above while programs, values and states change between blocks; the
// edits are taken at block starts.
template <typename Keyboard>
void ExpectKeyboardAllocatesNothingAfterItsFirstBlock()
{
    Keyboard synth ("Keyboard", "");
    AudioBus bus;
    bus.sampleCount = 128;
    OstinelFrame frame;
    frame.controllers.reserve (128);
    std::array<int, 8> ids { 1, 2, 3, 4, 5, 6, 7, 8 };
    int nextId = 9;
    ScriptBlock (frame, 0, ids, nextId);
    ProcessHostBlock (synth, bus, &frame, nullptr, 48000);
    juce::MemoryBlock state;
    synth.GetState (state);

    CountScriptedBlocks (
        200, frame, ids, nextId, [&] (int b) {
        if (b % 16 == 0)
            synth.SetCurrentProgram (b / 16 % synth.GetNumPrograms());
        if (b % 7 == 0)
            synth.SetParameter (b % 12, 0.1 * (b % 10));
        if (b % 50 == 0)
            // clang-format off
            synth.SetState (state.getData(), state.getSize());
    }, [&] { ProcessHostBlock (synth, bus, &frame, nullptr, 48000); });
    // clang-format on
}
} // namespace

TEST (SynthAllocation, PianoAllocatesNothingAfterItsFirstBlock)
{
    ExpectKeyboardAllocatesNothingAfterItsFirstBlock<PianoSynth>();
}

TEST (SynthAllocation, EPianoAllocatesNothingAfterItsFirstBlock)
{
    ExpectKeyboardAllocatesNothingAfterItsFirstBlock<EPianoSynth>();
}

TEST (SynthAllocation, TestSynthAllocatesNothingAfterItsFirstBlock)
{
    // More voices start and end than the generator pool holds: ended voices are reused.
    const int nextId = ExpectModuleAllocatesNothingAfterItsFirstBlock<StringsModule> (150, [] (StringsModule&, int) {});
    EXPECT_GT (nextId, 9 + BaseMOD::kPoolSize);
}
// The sampler's block allocates nothing: eight looping voices that start, end and restart under new
// ids across all three layers, with released voices fading out.
TEST (SamplerAllocation, BlocksAllocateNothing)
{
    SamplerPlayback playback;
    for (int layer = 0; layer < 3; ++layer)
        playback.SetLayerGroup (layer, LoopingSampleGroup (36 + layer, 6, 20000, 48000.0f));
    ModulationDesc strike, pressure, brightness, glide, balance;
    strike.SetValue (0.7f);
    pressure.SetValue (0.8f);
    brightness.SetValue (0.6f);
    glide.SetValue (0.5f);
    balance.SetValue (0.5f);
    const SamplerParameters parameters { &strike, &pressure, &brightness, &glide, &balance, 0.0f };
    AudioBus bus;
    bus.sampleCount = 128;
    OstinelFrame frame;
    std::array<int, 8> ids {};
    int nextId = 1;
    for (auto& id : ids)
        id = nextId++;
    for (int b = 0; b < 400; ++b)
    {
        ScriptBlock (frame, b, ids, nextId);
        if (b % 10 == 0)
            frame.Clear();
        const int events = test::OnAudioThread ([&] { playback.Process (bus, frame, parameters, 48000.0); });
        if (b > 0)
            ASSERT_EQ (events, 0) << "block " << b << "\n"
                                  << test::AudioThreadGuard::Report();
    }
    EXPECT_GT (nextId, 100);
}

// The sampler module's block allocates nothing either: its processing row, the beat clock and the
// playback of its three layers (groups loaded from a real instrument file).
TEST (SamplerAllocation, ModuleBlocksAllocateNothing)
{
    test::SamplerRig rig;
    rig.module->GetLayer (1).groupSelector.DoAction (2);
    rig.module->GetLayer (2).groupSelector.DoAction (3);
    rig.module->Prepare (true, 44100, 128);
    rig.Sync();
    AudioBus bus;
    OstinelFrame frame;
    std::array<int, 8> ids {};
    int nextId = 1;
    for (auto& id : ids)
        id = nextId++;
    for (int b = 0; b < 200; ++b)
    {
        ScriptBlock (frame, b, ids, nextId);
        if (b % 10 == 0)
            frame.Clear();
        bus.sampleCount = 128;
        const int events = test::OnAudioThread ([&] { rig.module->Process (bus, &frame, nullptr); });
        if (b > 0)
            ASSERT_EQ (events, 0) << "block " << b << "\n"
                                  << test::AudioThreadGuard::Report();
    }
    EXPECT_NE (rig.module->Playback().GetLayerGroup (2), nullptr);
}
} // namespace strumvex
