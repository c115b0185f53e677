// The receiver under two threads: the audio thread reads and plays datagrams while the face opens the
// socket once the port is free and another thread stops the module. Run under ThreadSanitizer this is
// the race check of the socket's opening and closing against the reads, and of the face's published
// values.
#include "NetworkRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace strumvex::test
{
TEST (FarvaneModuleThreads, FaceOpensAndStopClosesWhileTheAudioThreadReads)
{
    const auto note = NoteBytes (OneVoice (21, 1, 55.0f, 1));
    const auto audio = AudioBytes (1, 0.25f);
    for (int round = 0; round < 20; ++round)
    {
        PortHolder holder (FarvaneModule::kPort);
        ASSERT_TRUE (holder.bound);
        ReceiverRig rig;
        ASSERT_FALSE (rig.receiver.IsConnected());
        std::atomic<bool> running { true };
        std::atomic<int> voiced { 0 };

        std::thread audioThread ([&] {
            while (running.load())
            {
                SendTo (FarvaneModule::kPort, note);
                SendTo (FarvaneModule::kPort, audio);
                if (rig.receiver.Process (rig.bus, &rig.incoming, nullptr)->numVoices > 0)
                    voiced.fetch_add (1);
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        });
        std::thread face ([&] {
            const Sprite sprite (300, 300);
            while (running.load())
            {
                rig.receiver.Rebind();
                MouseState mouse;
                rig.api.moduleApi.ClearDrawRecords();
                rig.receiver.Draw (sprite, mouse, nullptr);
                (void) rig.receiver.GetDisplay();
                (void) rig.receiver.GetLatency();
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            }
        });
        holder.Release();
        // Received on the socket the face opened, then stopped at a moment that differs per round.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (2);
        while (voiced.load() == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        std::this_thread::sleep_for (std::chrono::microseconds (137 * round));
        rig.receiver.Stop();
        running.store (false);
        audioThread.join();
        face.join();
        EXPECT_GT (voiced.load(), 0) << round;
        EXPECT_FALSE (rig.receiver.IsConnected()) << round;
        PortHolder again (FarvaneModule::kPort);
        EXPECT_TRUE (again.bound) << "the stopped receiver gave the port back, round " << round;
    }
}
} // namespace strumvex::test
