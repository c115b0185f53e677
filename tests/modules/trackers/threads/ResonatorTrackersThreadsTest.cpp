// The resonator-bank trackers under their three threads at once: the audio thread plays a phrase (and, as
// the player does, hands the knob values over into the processing row), the worker analyses it, and a
// face thread draws the face and turns the wheels and knobs. Run under ThreadSanitizer this is the race
// check of every hand-over between them.
#include "modules/trackers/Lowvane3Module.h"
#include "modules/trackers/ResonatorTrackerRig.h"
#include "modules/trackers/Strumvex31Module.h"

#include "common/material/PhraseBuilder.h"
#include "common/material/PluckedStringRenderer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace strumvex
{
namespace
{
struct Result
{
    int frames = 0;
    int faceFrames = 0;
};

// turn(frame): what the face thread does besides drawing, every 10th frame.
template <typename Module, typename Turn>
Result runThreeThreads (const std::vector<float>& x, Turn turn)
{
    test::ResonatorTrackerRig<Module> rig;
    std::atomic<float> gain { 0.5f }, gate { 0.0f };
    std::atomic<bool> running { true };
    std::atomic<int> frames { 0 }, faceFrames { 0 };

    std::thread audio ([&] {
        rig.module->Prepare (false, 48000, 128);
        AudioBus bus;
        bus.sampleCount = 128;
        MonoBlock& mono = bus.MakeMono();
        size_t at = 0;
        while (running.load())
        {
            rig.processRow()[2].SetValue (gain.load());
            rig.processRow()[6].SetValue (gate.load());
            std::copy_n (x.data() + at, 128, mono.samples);
            at = (at + 128) % (x.size() - 128);
            if (rig.module->Process (bus, nullptr, nullptr) != nullptr)
                frames.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });
    std::thread face ([&] {
        const Sprite sprite (400, 300);
        int frame = 0;
        while (running.load())
        {
            MouseState mouse;
            rig.moduleApi.ClearDrawRecords();
            rig.module->RenderFace ("tracker");
            rig.module->Draw (sprite, mouse, nullptr);
            if (frame % 10 == 0)
            {
                turn (*rig.module, frame / 10);
                rig.renderRow()[6].SetValue ((float) (frame % 100) / 100.0f);
                gate.store ((float) rig.renderRow()[6].Value());
                gain.store ((float) ((frame / 10) % 3) / 2.0f);
            }
            faceFrames.store (++frame);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });
    std::this_thread::sleep_for (std::chrono::milliseconds (1500));
    running.store (false);
    audio.join();
    face.join();
    rig.module->Stop();
    return { frames.load(), faceFrames.load() };
}
} // namespace

TEST (ResonatorTrackersThreads, Strumvex31FaceDrawsWhileTheAudioThreadPlaysAndTheWorkerAnalyses)
{
    const auto x = test::PluckedStringRenderer (9).render (test::PhraseBuilder (9).singleNoteLine (6, 1), 48000);
    const Result r = runThreeThreads<Strumvex31Module> (x, [] (Strumvex31Module&, int) {});
    EXPECT_GT (r.frames, 10);
    EXPECT_GT (r.faceFrames, 10);
}

TEST (ResonatorTrackersThreads, Lowvane3FaceTurnsWheelsAndKnobsWhileTheWorkerAnalyses)
{
    const auto x = test::PluckedStringRenderer (10).render (test::PhraseBuilder (10).bassLine (6), 48000);
    const Result r = runThreeThreads<Lowvane3Module> (x, [] (Lowvane3Module& module, int turn) {
        module.GetLowestNoteSelector().DoAction (turn % 2);
        module.GetPolyphonySelector().DoAction ((turn / 2) % 2);
        (void) module.GetDisplay();
    });
    EXPECT_GT (r.frames, 10);
    EXPECT_GT (r.faceFrames, 10);
}
} // namespace strumvex
