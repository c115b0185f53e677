// "MIDI Instrument" with two MIDI ports sending at once while the worker drains their messages and a
// face thread draws. Run under ThreadSanitizer this is the race check of the shared message queue.
#include "modules/trackers/ExternalTrackerRig.h"

#include "ui/platform/FakeMidiInputDevices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace strumvex::test
{
// Two sender threads, a worker and a face thread share one module. Each port sends 200 rounds of 9
// messages, 3600 in all, and the test ends by checking that none is left queued and no voice still
// sounds.
TEST (ExternalTrackerModuleThreads, TwoPortsSendWhileTheWorkerDrains)
{
    FakeMidiInputDevices ports ({ "Strings 1-3", "Strings 4-6" });
    ExternalTrackerRig rig;
    rig.module->SelectDevice ("Any MIDI Controller");
    // Checked before a thread starts: a failed ASSERT returns from the test, and destroying a
    // std::thread that is still joinable ends the program.
    ASSERT_EQ (rig.module->CountOpenInputs(), 2);
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };

    std::thread worker ([&] {
        while (running.load())
        {
            (void) rig.module->ProcessBlock256 (rig.bus);
            // Counted after the block is finished, so the main thread can wait for whole passes of
            // the worker.
            blocks.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });
    std::thread face ([&] {
        const Sprite sprite (400, 300);
        while (running.load())
        {
            MouseState mouse;
            KeyState keys;
            rig.api.moduleApi.ClearDrawRecords();
            rig.module->DrawWithKeys (sprite, mouse, keys, nullptr);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });
    const auto sendFrom = [&] (const juce::String& port, int firstChannel) {
        for (int round = 0; round < 200; ++round)
        {
            std::vector<juce::MidiMessage> messages;
            for (int c = firstChannel; c < firstChannel + 3; ++c)
            {
                // The note-off repeats this note and channel within the same round: channel 1 in
                // round 7 plays 40 + 1 + 2 = 43 and releases 43.
                messages.push_back (juce::MidiMessage::noteOn (c, 40 + c + round % 5, (juce::uint8) 90));
                // Reaches 8192 + 1990 = 10182 in the last round, inside the 14-bit range that ends
                // at 16383.
                messages.push_back (juce::MidiMessage::pitchWheel (c, 8192 + 10 * round));
                messages.push_back (juce::MidiMessage::noteOff (c, 40 + c + round % 5));
            }
            ports.Send (port, messages);
        }
    };
    std::thread a ([&] { sendFrom ("Strings 1-3", 1); });
    std::thread b ([&] { sendFrom ("Strings 4-6", 4); });
    a.join();
    b.join();
    // The worker drains what is left.
    const int seen = blocks.load();
    // One block may have begun before the last message was sent. With seen at 10, block 11 may be
    // that one, but 12 and 13 start after both senders were joined.
    while (blocks.load() < seen + 3)
        std::this_thread::yield();
    running.store (false);
    // Joined before the checks, because the last of them calls ProcessBlock256 from this thread.
    worker.join();
    face.join();
    EXPECT_EQ (rig.module->GetQueuedMessages(), 0);
    EXPECT_EQ (rig.module->ProcessBlock256 (rig.bus)->numVoices, 0) << "every note had its note-off";
}
} // namespace strumvex::test
