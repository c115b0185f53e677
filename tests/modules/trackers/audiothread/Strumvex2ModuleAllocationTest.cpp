// The guitar tracker's audio-thread side allocates and frees nothing, also while the model, the lowest
// string, the rate and the gate change and the worker rebuilds its recognisers meanwhile. The
// resonator-bank trackers' block analysis allocates nothing either: it also runs in the dedicated input
// device's callback. A binary of its own: the counting operator new holds for the whole program.
#include "common/CountingAllocator.h"

#include "modules/trackers/Lowvane3Module.h"
#include "modules/trackers/ResonatorTrackerRig.h"
#include "modules/trackers/Strumvex31Module.h"
#include "modules/trackers/TrackerRig.h"

#include "common/material/PhraseBuilder.h"
#include "common/material/PluckedStringRenderer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace strumvex
{
TEST (Strumvex2ModuleAudioThread, ProcessAndPrepareWorkerAllocateNothingWhileEverythingChanges)
{
    const auto x = test::PluckedStringRenderer (5).render (test::PhraseBuilder (5).chords (4), 44100);
    test::TrackerRig rig;
    rig.module->Prepare (false, 44100, 128);
    rig.hostBus.sampleCount = 128;
    MonoBlock& mono = rig.hostBus.MakeMono();
    MouseState mouse;

    int audioAllocations = 0;
    size_t at = 0;
    const auto play = [&] (int blocks) {
        for (int b = 0; b < blocks; ++b, at = (at + 128) % (x.size() - 128))
        {
            std::copy_n (x.data() + at, 128, mono.samples);
            allocations = 0;
            counting = true;
            rig.module->Process (rig.hostBus, nullptr, nullptr);
            counting = false;
            audioAllocations += allocations;
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    };
    const auto waitForRebuild = [&] (int count) {
        for (int i = 0; i < 2000 && rig.module->GetRebuildCount() < count; ++i)
            play (1);
        return rig.module->GetRebuildCount();
    };

    play (50);
    EXPECT_EQ (waitForRebuild (1), 1);
    for (float model : { 0.0f, 0.5f, 1.0f })
    {
        const int before = rig.module->GetRebuildCount();
        rig.processRow()[Strumvex2Module::kModel].SetValue (model); // the player's hand-over
        EXPECT_EQ (waitForRebuild (before + 1), before + 1) << model;
        play (20);
    }

    int before = rig.module->GetRebuildCount();
    rig.module->SetStringNote (0, 38);
    EXPECT_EQ (waitForRebuild (before + 1), before + 1);

    before = rig.module->GetRebuildCount();
    allocations = 0;
    counting = true;
    rig.module->PrepareWorker (48000);
    counting = false;
    audioAllocations += allocations;
    EXPECT_EQ (waitForRebuild (before + 1), before + 1);

    rig.renderRow()[Strumvex2Module::kGate].SetValue (0.9f);
    rig.module->Draw (Sprite (400, 300), mouse, nullptr); // the face hands the gate on
    play (50);

    EXPECT_EQ (audioAllocations, 0);
    rig.module->Stop();
}
} // namespace strumvex

// Covered: a played phrase, a new rate (the banks are designed again), the bass tracker's lowest note
// turned both ways (the analysis reconfigures), both polyphony settings and stereo blocks; the host block
// side (Process, PrepareWorker) with them.
namespace strumvex
{
namespace
{
template <typename Module>
int allocationsWhilePlaying (test::ResonatorTrackerRig<Module>& rig, const std::vector<float>& x,
                             const std::function<void (int)>& change)
{
    AudioBus stereo;
    stereo.MakeStereo();
    stereo.MakeMono();
    rig.workerBus.MakeMono();
    rig.hostBlock(); // the test's host bus makes its buffer
    int total = 0;
    int block = 0;
    for (size_t s = 0; s + 128 <= x.size(); s += 128, ++block)
    {
        change (block);
        allocations = 0;
        counting = true;
        if (block % 50 == 7)
            rig.module->PrepareWorker (block % 100 == 7 ? 44100 : 48000);
        rig.hostBlock();
        if (block % 9 == 4)
        {
            stereo.sampleCount = 128;
            StereoBlock& b = stereo.MakeStereo();
            b.count = 128;
            std::copy_n (x.data() + s, 128, b.left);
            std::copy_n (x.data() + s, 128, b.right);
            rig.module->ProcessBlock128 (stereo);
        }
        else
            rig.analyse (x.data() + s);
        counting = false;
        total += allocations;
    }
    return total;
}
} // namespace

TEST (ResonatorTrackersAnalysis, BlocksAllocateNothingWhileRateLowestNoteAndPolyphonyChange)
{
    const auto x = test::PluckedStringRenderer (3).render (test::PhraseBuilder (3).singleNoteLine (8, 2), 48000);
    {
        test::ResonatorTrackerRig<Strumvex31Module> rig;
        rig.module->PrepareWorker (48000);
        EXPECT_EQ (allocationsWhilePlaying (rig, x, [] (int) {}), 0);
    }
    const auto bass = test::PluckedStringRenderer (4).render (test::PhraseBuilder (4).bassLine (8), 48000);
    test::ResonatorTrackerRig<Lowvane3Module> rig;
    rig.module->PrepareWorker (48000);
    const int n = allocationsWhilePlaying (rig, bass, [&] (int block) {
        if (block % 40 == 20)
            rig.module->GetLowestNoteSelector().DoAction ((block / 40) % 2);
        if (block % 30 == 10)
            rig.module->GetPolyphonySelector().DoAction ((block / 30) % 2);
    });
    EXPECT_EQ (n, 0);
}
} // namespace strumvex
