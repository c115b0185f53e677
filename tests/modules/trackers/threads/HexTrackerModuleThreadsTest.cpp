// "Strumvex 3 HEX" under its three threads at once: the audio thread plays six strings, the worker
// analyses them, and a face thread draws the face, retunes a string, moves channels and turns the gate.
// Run under ThreadSanitizer this is the race check of the settings, channels, display and statistics
// hand-overs.
#include "modules/trackers/HexTrackerRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace strumvex
{
TEST (HexTrackerModuleThreads, FaceRetunesAndRoutesWhileTheWorkerAnalyses)
{
    test::HexTrackerRig rig;
    test::Phrase phrase;
    phrase.duration = 2.0;
    for (int s = 0; s < 6; ++s)
        phrase.notes.push_back ({ 0.05, 1.9, test::kOpenStrings[s] + 2, 0.8f, s, {} });
    rig.Render (phrase);
    // The engine's hand-over of the parameters to the processing row.
    rig.api.host.services.player.PublishRow (1);
    std::atomic<bool> running { true };
    std::atomic<int> framesWithVoices { 0 }, faceFrames { 0 };

    std::thread audio ([&] {
        rig.module->Prepare (false, 44100, 128);
        AudioBus bus;
        bus.sampleCount = 128;
        bus.MakeStrings();
        size_t at = 0;
        while (running.load())
        {
            HexAudioBlock& block = bus.MakeStrings();
            block.frames = 128;
            for (int c = 0; c < 8; ++c)
                std::copy_n (rig.channels[(size_t) c].data() + at, 128, block.Channel (c));
            at = (at + 128) % (rig.channels[0].size() - 128);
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
            rig.api.moduleApi.ClearDrawRecords();
            rig.module->Draw (sprite, mouse, nullptr);
            if (frame % 10 == 0)
            {
                rig.module->GetTuningSelector (5).DoAction (41 + (frame / 10) % 2);
                rig.module->GetChannelSelector (4).DoAction (4);
                rig.module->ResetStatistics();
            }
            (void) rig.module->GetDisplay();
            (void) rig.module->GetCoverageFigure();
            (void) rig.module->GetStringLevel (0);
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
