#include "SlotTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace strumvex::test
{
// The audio thread runs the slot block after block while a loading thread replaces, fails to
// replace and empties it, and the message thread frees what was retired. Run under the thread
// sanitizer too.
TEST (SlotReplacementThreads, ProcessorsChangeUnderARunningAudioThread)
{
    SlotRig rig;
    rig.setProcessingValue (3, 0, 1.0f);
    rig.setProcessingValue (3, 1, 0.8f);
    ASSERT_EQ (rig.load ("Gain"), "");

    std::atomic<bool> loading { true };
    std::atomic<int> blocks { 0 }, framesOut { 0 };
    std::thread audio ([&] {
        MonoBus block;
        OstinelFrame in;
        in.AddVoice (9, -1, 60, 5.0f, false);
        while (loading.load() || blocks.load() < 200)
        {
            block.fill (0.5f);
            if (rig.manager.Process (block.bus, blocks.load(), 48000, &in, nullptr) != nullptr)
                ++framesOut;
            rig.manager.AcceptsDeepBuffer (3);
            ++blocks;
        }
    });

    std::vector<juce::String> failures;
    std::thread loader ([&] {
        for (int i = 0; i < 150; ++i)
        {
            const auto text = rig.load (i % 3 == 1 ? "Pitch Filter" : "Gain");
            if (text.isNotEmpty() && text != "The Pitch Filter module isn't available in this version.")
                failures.push_back (text);
            if (i % 10 == 9)
                rig.manager.SetProcessor (nullptr);
        }
        loading = false;
    });

    while (loading.load())
    {
        rig.engine.Update();
        juce::Thread::sleep (1);
    }
    loader.join();
    audio.join();
    EXPECT_TRUE (failures.empty());
    EXPECT_GT (framesOut.load(), 0);

    // Once the audio thread has let go, the message thread frees every retired processor.
    rig.engine.Update();
    EXPECT_EQ (rig.engine.GetNumRetiredProcessors(), 0);
}
} // namespace strumvex::test
