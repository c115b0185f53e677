/*
 * Runs an audio thread against the test's own thread to check how convolution processors change
 * hands while sound plays. One side publishes a processor with its seed, the other takes it
 * between blocks and plays it, and a tracking subclass records the thread its destructor ran on.
 * The second case drives the whole reverb module the same way, with drawing mixed in. Results
 * written by the audio thread are compared only after the join.
 */
#include "modules/effects/ResponseHandOver.h"
#include "modules/effects/ReverbModule.h"

#include "modules/effects/convolution/ConvolutionModuleSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace strumvex
{
namespace
{
// Records the thread each processor dies on.
struct Deaths
{
    std::mutex lock;
    std::vector<std::thread::id> threads;
};

class TrackedProcessor : public ConvolverProcessor
{
public:
    TrackedProcessor (const juce::AudioBuffer<float>& ir, Deaths& d) : ConvolverProcessor (ir, 48000), deaths (d)
    {
        // Two channels in and out at 48 kHz in blocks of 128, the same shape as the block the
        // audio thread plays below.
        setPlayConfigDetails (2, 2, 48000, 128);
        prepareToPlay (48000, 128);
    }
    ~TrackedProcessor() override
    {
        const std::lock_guard<std::mutex> guard (deaths.lock);
        deaths.threads.push_back (std::this_thread::get_id());
    }
    Deaths& deaths;
};
} // namespace

TEST (ResponseHandOver, ProcessorsDieOnTheDrawingThreadNeverOnTheAudioThread)
{
    juce::AudioBuffer<float> ir (2, 20000); // long enough for background tails
    juce::Random random (3);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < ir.getNumSamples(); ++i)
            ir.setSample (ch, i, (random.nextFloat() - 0.5f) * 0.01f);

    // Declared outside the block below so that it outlives the hand-over, which can still destroy
    // processors as it goes.
    Deaths deaths;
    std::thread::id audioId;
    std::atomic<bool> running { true };
    std::atomic<int> taken { 0 };
    {
        ResponseHandOver handOver;
        std::thread audio ([&] {
            audioId = std::this_thread::get_id();
            juce::AudioBuffer<float> block (2, 128);
            juce::MidiBuffer midi;
            uint64_t seed = 0;
            while (running.load())
            {
                if (handOver.Take (seed))
                    taken.fetch_add (1);
                if (auto* p = handOver.Active())
                {
                    block.clear();
                    block.setSample (0, 0, 1.0f);
                    p->processBlock (block, midi);
                }
            }
        });
        for (uint64_t i = 1; i <= 40; ++i)
        {
            // The pause of 2 ms gives the audio thread time to take some of the forty processors;
            // those it misses must be destroyed as well.
            handOver.Publish (std::make_unique<TrackedProcessor> (ir, deaths), i);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        running.store (false);
        audio.join();
    }
    EXPECT_GT (taken.load(), 1);
    // The hand-over is gone by now, so the count covers processors that were played, skipped or
    // still held at the end.
    ASSERT_EQ (deaths.threads.size(), 40u);
    for (const auto& id : deaths.threads)
        EXPECT_NE (id, audioId);
}

TEST (ResponseHandOver, ReverbSwitchesRoomsWhileTheAudioThreadPlays)
{
    test::ConvolutionHost<ReverbModule> r;
    r.Render()[ReverbModule::kDryWet].SetValue (0.5f);
    r.Sync();
    std::atomic<bool> running { true };
    std::thread audio ([&] {
        AudioBus bus;
        auto& block = bus.MakeStereo();
        bus.sampleCount = block.count = 128;
        OstinelFrame frame;
        while (running.load())
        {
            std::fill_n (block.left, 128, 0.1f);
            std::fill_n (block.right, 128, -0.1f);
            r.module->Process (bus, &frame, nullptr);
        }
    });
    for (int i = 0; i < 6; ++i)
    {
        r.module->SelectEntry (std::to_string (0x0430330000000000ull + (uint64_t) i));
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        MouseState still;
        r.module->Draw (Sprite (400, 400), still, nullptr);
    }
    running.store (false);
    audio.join();
    // Which of the six seeds was taken last depends on timing, so only the top 24 bits, which they
    // share, are compared.
    EXPECT_EQ (r.module->GetStoredSeed() >> 40, 0x043033u);
}
} // namespace strumvex
