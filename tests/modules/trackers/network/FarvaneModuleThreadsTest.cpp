// The receiver under two threads: the audio thread drains datagrams and plays them while the face
// draws and binds new sockets, which reach the audio thread by exchange. Run under ThreadSanitizer this
// is the race check of the socket hand-over and the face's published values.
#include "NetworkRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace strumvex::test
{
TEST (FarvaneModuleThreads, FaceRebindsWhileTheAudioThreadReads)
{
    ReceiverRig rig;
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 }, rebinds { 0 };
    const auto note = NoteBytes (OneVoice (21, 1, 55.0f, 1));
    const auto audio = AudioBytes (1, 0.25f);

    std::thread audioThread ([&] {
        while (running.load())
        {
            SendTo (FarvaneModule::kPort, note);
            SendTo (FarvaneModule::kPort, audio);
            rig.receiver.Process (rig.bus, &rig.incoming, nullptr);
            blocks.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });
    std::thread face ([&] {
        const Sprite sprite (300, 300);
        while (running.load())
        {
            if (rig.receiver.Rebind())
                rebinds.fetch_add (1);
            MouseState mouse;
            rig.api.moduleApi.ClearDrawRecords();
            rig.receiver.Draw (sprite, mouse, nullptr);
            (void) rig.receiver.GetDisplay();
            (void) rig.receiver.GetLatency();
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (3);
    while (std::chrono::steady_clock::now() < end && (blocks.load() < 500 || rebinds.load() < 20))
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    running.store (false);
    audioThread.join();
    face.join();
    EXPECT_GT (rebinds.load(), 5);
    EXPECT_GT (blocks.load(), 50);
    // Still receiving on whichever socket it holds now.
    SendTo (FarvaneModule::kPort, note);
    EXPECT_EQ (rig.Block()->numVoices, 1);
}
} // namespace strumvex::test
