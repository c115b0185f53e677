// "Arcvane 3" under its three threads at once: the audio thread plays bowed notes, the worker analyses
// them, and a face thread draws the face, turns the lowest-note wheel and moves the gate. Run under
// ThreadSanitizer this is the race check of the range, gate, indicator, input level and display
// hand-overs.
#include "modules/trackers/BowedTrackerRig.h"

#include "common/material/BowedToneRenderer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace strumvex
{
TEST (BaseTrackerModuleThreads, FaceTurnsTheWheelAndGateWhileTheWorkerAnalyses)
{
    test::Phrase phrase;
    for (int i = 0; i < 4; ++i)
        phrase.notes.push_back ({ 0.1 + 0.6 * i, 0.6 + 0.6 * i, 45 + 5 * i });
    phrase.duration = 2.6;
    const auto x = test::BowedToneRenderer (5).render (phrase, 44100);
    test::BowedTrackerRig rig;
    std::atomic<bool> running { true };
    std::atomic<int> framesWithVoices { 0 }, faceFrames { 0 };

    std::thread audio ([&] {
        rig.module->Prepare (false, 44100, 128);
        AudioBus bus;
        bus.sampleCount = 128;
        MonoBlock& mono = bus.MakeMono();
        size_t at = 0;
        while (running.load())
        {
            std::copy_n (x.data() + at, 128, mono.samples);
            at = (at + 128) % (x.size() - 128);
            const OstinelFrame* frame = rig.module->Process (bus, nullptr, nullptr);
            if (frame != nullptr && frame->numVoices > 0)
                framesWithVoices.fetch_add (1);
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
            if (frame % 10 == 0)
            {
                rig.module->GetLowestNoteSelector().DoAction ((frame / 10) % 4);
                rig.module->SetGate ((float) (frame % 100) / 100.0f);
            }
            (void) rig.module->GetMeterLevel();
            (void) rig.module->GetDisplay();
            ++frame;
            faceFrames.store (frame);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (4);
    while (std::chrono::steady_clock::now() < end && (framesWithVoices.load() < 200 || faceFrames.load() < 50))
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    running.store (false);
    audio.join();
    face.join();
    rig.module->Stop();

    EXPECT_GT (framesWithVoices.load(), 20);
    EXPECT_GT (faceFrames.load(), 10);
}
} // namespace strumvex
