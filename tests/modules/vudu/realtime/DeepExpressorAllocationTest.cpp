// The Duru Varozadov module neither allocates nor locks on the audio thread: not in Prepare, not per
// block, not when notes start, not when knob changes arrive. Nor does the resynthesis equaliser per
// block. This binary runs them under the audio-thread guard; it is a binary of its own because the
// guard replaces the C library's allocator and locks for the whole program.
#include "modules/vudu/DeepExpressorModule.h"
#include "modules/framework/modulation/DeepBuffer.h"
#include "modules/vudu/ResynthEQ.h"

#include "modules/HostedModuleSupport.h"
#include "modules/vudu/VuduTestSupport.h"

#include "common/AudioThreadGuard.h"

#include <gtest/gtest.h>

namespace strumvex
{
TEST (DeepExpressorAllocation, NothingIsAllocatedPerBlockAlsoWhenNotesStart)
{
    test::HostedModule<DeepExpressorModule> hosted;
    DeepExpressorModule& module = *hosted.module;
    hosted.Sync();
    const auto input = test::eightHarmonicPluck (110.0, 1.0, 48000.0);
    AudioBus bus;
    OstinelFrame frame;
    // The bus's stereo block is made by its first use.
    test::fillMono (bus, input.data(), test::kVuduBlock);
    bus.MakeStereo();

    const int events = test::OnAudioThread ([&] {
        module.Prepare (false, 48000, 128);
    });
    EXPECT_EQ (events, 0) << "Prepare"
                          << "\n"
                          << test::AudioThreadGuard::Report();

    for (int block = 0; block < 300; ++block)
    {
        // Every 10 blocks the six voices are struck again on other notes; knobs turn in between.
        if (block % 10 == 0)
        {
            frame.Clear();
            for (int v = 0; v < 6; ++v)
                test::addVoice (frame, block + v + 1, 30 + (block / 10 * 7 + v * 5) % 90);
            module.SetParameterValue (DeepExpressorEffect::kDynamics, (block % 20) / 20.0);
        }
        test::fillMono (bus, input.data() + (size_t) (block % 300) * 128 % (input.size() - 128), test::kVuduBlock);
        const int events = test::OnAudioThread ([&] {
            module.Process (bus, &frame, nullptr);
        });
        ASSERT_EQ (events, 0) << "block " << block << "\n"
                              << test::AudioThreadGuard::Report();
        test::stepVoices (frame);
    }
    EXPECT_GT (module.GetNumRenderers(), 6);
}

TEST (ResynthEQAllocation, NothingIsAllocatedPerBlock)
{
    ResynthEQ eq (48000.0);
    DeepBuffer deep;
    deep.resynthesize = true;
    // Released tracks linger under a sustain floor (no voice starts a note), so the pool fills.
    deep.releaseLevel = 0.999;
    deep.sustainFloor = 0.01f;
    const auto input = test::eightHarmonicPluck (110.0, 1.0, 48000.0);
    OstinelFrame frame;
    StereoBlock out;
    float levels[2] {};
    int nextId = 1;
    for (int block = 0; block < 300; ++block)
    {
        // Every 2 blocks six new voices replace the old ones; some are legato continuations.
        if (block % 2 == 0)
        {
            frame.numVoices = 0;
            for (int v = 0; v < 6; ++v)
                frame.voices[frame.numVoices++] = OstinelFrame::Voice (nextId++, 30 + (block * 7 + v * 5) % 60, (float) (30 + (block * 7 + v * 5) % 60),
                                                                       80.0f, 0.5f, v % 2 == 0, -1);
            for (int v = 0; v < frame.numVoices; ++v)
                frame.voices[v].age = 2;
        }
        std::copy_n (input.data() + (size_t) (block * 128) % (input.size() - 128), 128, deep.block.samples);
        out.count = 128;
        const int events = test::OnAudioThread ([&] {
            eq.Process (deep.block, deep, frame, out, levels);
        });
        ASSERT_EQ (events, 0) << "block " << block << "\n"
                              << test::AudioThreadGuard::Report();
        ASSERT_LE ((int) eq.GetTracks().size(), ResynthEQ::kMaxTracks);
        for (int v = 0; v < frame.numVoices; ++v)
            frame.voices[v].Update (frame.voices[v].sourcePitch, frame.voices[v].GetPitch(), 80.0f, 0.5f);
    }
    EXPECT_EQ ((int) eq.GetTracks().size(), ResynthEQ::kMaxTracks) << "the pool filled and stayed bounded";
}
} // namespace strumvex
