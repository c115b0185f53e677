// The guitar tracker under its three threads at once: the audio thread plays a guitar phrase (and, as
// the player does, hands the model value over into the processing row), the worker analyses it and
// rebuilds its recognisers, and a face thread draws the face and turns the model, the lowest string and
// the gate. Run under ThreadSanitizer this is the race check of every hand-over between them.
#include "modules/trackers/TrackerRig.h"

#include "common/material/PhraseBuilder.h"
#include "common/material/PluckedStringRenderer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace strumvex
{
TEST (Strumvex2ModuleThreads, FaceTurnsControlsWhileTheAudioThreadPlaysAndTheWorkerRebuilds)
{
    const auto x = test::PluckedStringRenderer (9).render (test::PhraseBuilder (9).chords (3), 44100);
    test::TrackerRig rig;
    std::atomic<float> modelForPlayer { 1.0f };
    std::atomic<bool> running { true };
    std::atomic<int> faceFrames { 0 };

    std::thread audio ([&] {
        rig.module->Prepare (false, 44100, 128);
        AudioBus bus;
        bus.sampleCount = 128;
        MonoBlock& mono = bus.MakeMono();
        size_t at = 0;
        int block = 0;
        while (running.load())
        {
            rig.processRow()[Strumvex2Module::kModel].SetValue (modelForPlayer.load());
            std::copy_n (x.data() + at, 128, mono.samples);
            at = (at + 128) % (x.size() - 128);
            rig.module->Process (bus, nullptr, nullptr);
            if (++block % 400 == 0)
                rig.module->PrepareWorker (block % 800 == 0 ? 44100 : 48000);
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
            rig.module->Draw (sprite, mouse, nullptr);
            if (frame % 20 == 0)
            {
                const int item = (frame / 20) % 3;
                rig.module->GetPolyphonySelector().DoAction (item);
                modelForPlayer.store ((float) rig.renderRow()[Strumvex2Module::kModel].Value());
                rig.module->GetStringTuningSelector().DoAction ((frame / 20) % 5);
                rig.renderRow()[Strumvex2Module::kGate].SetValue ((float) (frame % 100) / 100.0f);
            }
            ++frame;
            faceFrames.store (frame);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (3);
    while (std::chrono::steady_clock::now() < end && rig.module->GetRebuildCount() < 6)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    running.store (false);
    audio.join();
    face.join();
    rig.module->Stop();

    EXPECT_GE (rig.module->GetRebuildCount(), 3);
    EXPECT_GT (faceFrames.load(), 10);
}
} // namespace strumvex
