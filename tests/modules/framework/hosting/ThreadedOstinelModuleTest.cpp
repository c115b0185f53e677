// Threaded tracker modules: blocks go into the sample rings on the audio thread, the worker turns every
// whole analysis block into a frame, and the audio thread hands each on a fixed delay after its block
// ended (waiting for it when the host renders non-real-time), keeping the newest. Underruns and overruns are
// logged through the module API, and the worker is stopped cooperatively.
#include "modules/framework/voice/AudioBus.h"
#include "modules/common/ModuleHostFakes.h"
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/framework/api/SecretModuleAPI.h"
#include "modules/framework/hosting/ThreadedOstinelModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <climits>
#include <thread>

namespace strumvex
{
namespace
{
using namespace std::chrono_literals;

// A tracker whose analysis numbers its frames (in `flags`) and waits at a gate that the test opens, so
// that the test decides when each frame can be ready.
class GatedTracker : public ThreadedOstinelModule
{
public:
    GatedTracker (ModuleAPI& api, int channels, bool threaded, int workerBlock)
        : ThreadedOstinelModule (api, kindThreadedTracker, channels, threaded), blockSize (workerBlock)
    {
    }
    ~GatedTracker() override { Stop(); }

    int GetWorkerBlockSize() override { return blockSize.load(); }
    void PrepareWorker (int rate) override { preparedRate = rate; }
    OstinelFrame* ProcessBlock128 (AudioBus& block) override { return analyse (block); }
    OstinelFrame* ProcessBlock256 (AudioBus& block) override { return analyse (block); }
    // The knob goes to the analysis beside the samples; each block notes the value it was given.
    bool MirrorBlockParameters (BlockParameters& values) override
    {
        values[0] = knob.load();
        return true;
    }
    void ApplyBlockParameters (const BlockParameters& values) override { applied = values[0]; }
    bool RouteStringAudio (AudioBus&) override
    {
        ++routed;
        return false;
    }

    int Waiting() const { return frameFifo.GetNumReady(); }
    int64_t Analysed() const { return analysedSamples.load(); }

    std::atomic<int> blockSize;
    std::atomic<int> allowed { INT_MAX };
    std::atomic<int> produced { 0 };
    std::atomic<int> lingerMs { 0 };
    std::atomic<bool> entered { false };
    std::atomic<bool> finishedLinger { false };
    std::atomic<int> routed { 0 };
    std::atomic<float> lastFirstSample { 0.0f };
    std::atomic<float> lastChannel5Sample { 0.0f };
    std::atomic<float> knob { 0.0f };
    std::array<std::atomic<float>, 16> knobOfBlock {};
    int preparedRate = 0;

private:
    OstinelFrame* analyse (AudioBus& block)
    {
        entered = true;
        while (produced.load() >= allowed.load() && ! threadShouldExit())
            std::this_thread::sleep_for (100us);
        if (lingerMs.load() > 0)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (lingerMs.load()));
            finishedLinger = true;
        }
        if (block.layout == AudioBus::kStrings)
        {
            lastFirstSample = block.strings->Channel (0)[0];
            lastChannel5Sample = block.strings->Channel (5)[0];
        }
        else
            lastFirstSample = block.mono->samples[0];
        if (const int k = produced.load(); k < (int) knobOfBlock.size())
            knobOfBlock[(size_t) k] = applied;
        frame.flags = produced.fetch_add (1) + 1;
        return &frame;
    }

    OstinelFrame frame;
    float applied = -1.0f; // worker thread only
};

int countLines (const std::vector<std::string>& lines, const std::string& text)
{
    return (int) std::count (lines.begin(), lines.end(), text);
}

template <typename Condition>
bool waitFor (Condition condition)
{
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (100us);
    }
    return true;
}

void fillMono (AudioBus& bus, int samples, float first)
{
    bus.sampleCount = samples;
    MonoBlock& mono = bus.MakeMono();
    mono.count = samples;
    for (int i = 0; i < samples; ++i)
        mono.samples[i] = first + (float) i;
}
} // namespace

TEST (ThreadedOstinelModule, SteadyInputGivesAFrameEvery256SamplesWithoutUnderrun)
{
    struct Case
    {
        int hostBlock;
    } cases[] = { { 64 }, { 128 }, { 256 } };

    for (const auto& c : cases)
    {
        test::TestHost host;
        GatedTracker tracker (host.api, 1, true, 256);
        tracker.allowed = 0;
        tracker.Prepare (false, 44100, c.hostBlock);
        EXPECT_EQ (tracker.preparedRate, 44100);

        AudioBus bus;
        int fed = 0, lastSeen = 0;
        std::vector<int> framesPerBlock;
        for (int block = 0; block < 48; ++block)
        {
            fillMono (bus, c.hostBlock, (float) fed);
            const OstinelFrame* out = tracker.Process (bus, nullptr, nullptr);
            ASSERT_NE (out, nullptr);
            framesPerBlock.push_back (out->flags - lastSeen);
            lastSeen = out->flags;
            fed += c.hostBlock;
            // The frame of a completed analysis block is let through only after this block, as with a
            // worker that needs the time it has.
            tracker.allowed = fed / 256;
            ASSERT_TRUE (waitFor ([&] { return tracker.produced.load() == fed / 256 && tracker.Waiting() == fed / 256 - lastSeen; }));
            if (block == 8)
                test::readLogLines (host.api); // the start of the stream may underrun: forget it
        }
        EXPECT_EQ (countLines (test::readLogLines (host.api), "Tracking underrun"), 0) << c.hostBlock;
        // A frame comes with the first call that begins at or after the end of its block.
        const auto due = [&] (int call) { return call * c.hostBlock / 256; };
        for (int b = 9; b < (int) framesPerBlock.size(); ++b)
            EXPECT_EQ (framesPerBlock[(size_t) b], due (b) - due (b - 1)) << "host block " << c.hostBlock << ", block " << b;
        // Every analysis block carried the host audio in order.
        EXPECT_EQ (tracker.lastFirstSample.load(), (float) ((fed / 256 - 1) * 256));
    }
}

TEST (ThreadedOstinelModule, ALateWorkerUnderrunsThenCatchesUpWithOneOverrun)
{
    test::TestHost host;
    GatedTracker tracker (host.api, 1, true, 256);
    tracker.allowed = 0; // the worker is stuck in its first analysis block
    tracker.Prepare (false, 48000, 128);

    AudioBus bus;
    for (int block = 0; block < 8; ++block)
    {
        fillMono (bus, 128, 0.0f);
        tracker.Process (bus, nullptr, nullptr);
    }
    auto lines = test::readLogLines (host.api);
    EXPECT_GE (countLines (lines, "Tracking underrun"), 4);
    EXPECT_EQ (countLines (lines, "Tracking Overrun"), 0);
    EXPECT_LT (tracker.GetUnderrunIndicator(), 0);
    // The eighth block began at sample 896: the blocks ending at 256, 512 and 768 were due and missed.
    EXPECT_EQ (tracker.GetMissedBlocks(), 3);

    // Four analysis blocks wait; the worker runs them in one pass. The next call, which begins where the
    // fourth ended, hands on the three missed ones late and the fourth on time.
    tracker.allowed = 4;
    ASSERT_TRUE (waitFor ([&] { return tracker.Waiting() == 4; }));
    fillMono (bus, 128, 0.0f);
    const OstinelFrame* out = tracker.Process (bus, nullptr, nullptr);
    EXPECT_EQ (out->flags, 4); // only the newest is kept
    EXPECT_EQ (tracker.Waiting(), 0);
    lines = test::readLogLines (host.api);
    EXPECT_EQ (countLines (lines, "Tracking Overrun"), 1);
    EXPECT_EQ (countLines (lines, "Tracking underrun"), 0);
    EXPECT_EQ (tracker.GetMissedBlocks(), 3);
}

TEST (ThreadedOstinelModule, EachFrameComesWithTheCallAfterItsBlockEndedHoweverFastTheWorker)
{
    // Real time with a worker that has finished before each next call, and non-real-time with a slow
    // worker the test never waits for: the same frame at every call, and nothing missed.
    struct Case
    {
        const char* name;
        bool nonRealtime;
        int lingerMs;
        bool waitAfterEachCall;
    } cases[] = { { "real time, worker done early", false, 0, true }, { "non-real-time, slow worker", true, 3, false } };
    for (const int hostBlock : { 128, 256 })
        for (const int workerBlock : { 128, 256 })
        {
            std::vector<int> expected;
            for (const auto& c : cases)
            {
                SCOPED_TRACE (std::string (c.name) + ", host block " + std::to_string (hostBlock) + ", worker block "
                              + std::to_string (workerBlock));
                test::TestHost host;
                host.services.engine.nonRealtime = c.nonRealtime;
                GatedTracker tracker (host.api, 1, true, workerBlock);
                tracker.lingerMs = c.lingerMs;
                tracker.Prepare (false, 48000, hostBlock);
                AudioBus bus;
                std::vector<int> seen;
                int fed = 0;
                for (int block = 0; block < 24; ++block)
                {
                    fillMono (bus, hostBlock, (float) fed);
                    seen.push_back (tracker.Process (bus, nullptr, nullptr)->flags);
                    fed += hostBlock;
                    if (c.waitAfterEachCall)
                        ASSERT_TRUE (waitFor ([&] { return tracker.Analysed() == fed / workerBlock * workerBlock; }));
                }
                // The frame numbered k comes with the first call that begins at or after the end of
                // block k.
                for (size_t b = 0; b < seen.size(); ++b)
                    EXPECT_EQ (seen[b], (int) b * hostBlock / workerBlock) << "call " << b;
                if (expected.empty())
                    expected = seen;
                EXPECT_EQ (seen, expected);
                EXPECT_EQ (tracker.GetMissedBlocks(), 0);
            }
        }
}

TEST (ThreadedOstinelModule, AParameterChangeLandsOnTheBlockWhereItBeganHoweverLateTheWorker)
{
    // The worker is held at its first block while eight calls of 128 samples come; the knob turns at
    // the calls that begin at samples 384 (in block 1) and 768 (block 3).
    test::TestHost host;
    GatedTracker tracker (host.api, 1, true, 256);
    tracker.allowed = 0;
    tracker.Prepare (false, 48000, 128);
    AudioBus bus;
    const float knobs[8] = { 0.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f };
    for (int call = 0; call < 8; ++call)
    {
        tracker.knob = knobs[call];
        fillMono (bus, 128, 0.0f);
        tracker.Process (bus, nullptr, nullptr);
    }
    tracker.allowed = INT_MAX;
    ASSERT_TRUE (waitFor ([&] { return tracker.produced.load() == 4; }));
    tracker.Stop();
    const float expected[4] = { 0.0f, 0.5f, 0.5f, 1.0f };
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ (tracker.knobOfBlock[(size_t) b].load(), expected[b]) << "block " << b;
}

TEST (ThreadedOstinelModule, AModuleThatGoesLiveLateCutsTheSameAnalysisBlocksFromTheStream)
{
    // Each input sample is its stream position plus one, so a block's first sample tells where in the
    // stream the block began (0: the silence before the module went live). Whenever the module goes
    // live, its blocks begin at multiples of 256 of the stream.
    const struct
    {
        int64_t live;
        float firstBlockStart;
        int blocks;
        float lastBlockStart;
    } cases[] = {
        { 0, 1.0f, 3, 513.0f },
        { 128, 0.0f, 3, 513.0f },
        { 384, 0.0f, 3, 769.0f },
        { 512, 513.0f, 3, 1025.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("live at " + std::to_string (c.live));
        test::TestHost host;
        host.services.engine.streamPosition = c.live;
        GatedTracker tracker (host.api, 1, true, 256);
        tracker.Prepare (false, 48000, 128);
        AudioBus bus;
        for (int call = 0; call < 6; ++call)
        {
            fillMono (bus, 128, (float) (c.live + 128 * call + 1));
            tracker.Process (bus, nullptr, nullptr);
            if (call == 1)
            {
                ASSERT_TRUE (waitFor ([&] { return tracker.produced.load() >= 1; }));
                EXPECT_EQ (tracker.lastFirstSample.load(), c.firstBlockStart);
            }
        }
        ASSERT_TRUE (waitFor ([&] { return tracker.produced.load() >= c.blocks; }));
        std::this_thread::sleep_for (20ms);
        EXPECT_EQ (tracker.produced.load(), c.blocks);
        EXPECT_EQ (tracker.lastFirstSample.load(), c.lastBlockStart);
    }
}

TEST (ThreadedOstinelModule, AFullRingDropsWholeAnalysisBlocksSoTheBlocksAfterItKeepTheStreamsPhase)
{
    // Each input sample is its stream position plus one. The worker is stuck in its first block while the
    // host plays on: the ring fills and the calls after that do not fit. However many samples did not fit,
    // the blocks the worker cuts once it runs again begin at multiples of 256 of the stream.
    for (const int stuckCalls : { 66, 67, 69, 70 })
    {
        SCOPED_TRACE (std::to_string (stuckCalls) + " calls of 128 while the worker is stuck");
        test::TestHost host;
        GatedTracker tracker (host.api, 1, true, 256);
        tracker.allowed = 0;
        tracker.Prepare (false, 48000, 128);
        AudioBus bus;
        int64_t fed = 0;
        const auto play = [&] (int calls) {
            for (int call = 0; call < calls; ++call)
            {
                fillMono (bus, 128, (float) (fed + 1));
                tracker.Process (bus, nullptr, nullptr);
                fed += 128;
            }
        };
        play (stuckCalls);
        tracker.allowed = INT_MAX;
        // The worker catches up while the host plays on, each call taking the frames that came.
        for (int call = 0; call < 80; ++call)
        {
            play (1);
            std::this_thread::sleep_for (1ms);
        }
        // Until the worker has analysed every whole block it was given.
        int produced = -1;
        ASSERT_TRUE (waitFor ([&] {
            const int now = tracker.produced.load();
            const bool settled = now == produced;
            produced = now;
            std::this_thread::sleep_for (5ms);
            return settled;
        }));
        const float first = tracker.lastFirstSample.load();
        EXPECT_GT (first, (float) (stuckCalls * 128)) << "the last block is one played after the ring filled";
        EXPECT_EQ (std::fmod (first - 1.0f, 256.0f), 0.0f) << "the last block began at stream sample " << first - 1.0f;
    }
}

TEST (ThreadedOstinelModule, WithoutTheThreadedFlagTheFirstBlockStartsTheWorkerAndGivesTheEmptyFrame)
{
    test::TestHost host;
    GatedTracker tracker (host.api, 1, false, 256);
    tracker.Prepare (false, 44100, 256);
    EXPECT_EQ (tracker.GetFeed(), ThreadedOstinelModule::Feed::inThread);
    EXPECT_EQ (tracker.GetFeedLabel(), "In-thread");
    EXPECT_FALSE (tracker.isThreadRunning());

    AudioBus bus;
    fillMono (bus, 256, 1.0f);
    const OstinelFrame* first = tracker.Process (bus, nullptr, nullptr);
    EXPECT_EQ (first->numVoices, 0);
    EXPECT_EQ (first->flags, 0);
    EXPECT_TRUE (tracker.isThreadRunning());
    EXPECT_TRUE (test::readLogLines (host.api).empty());

    ASSERT_TRUE (waitFor ([&] { return tracker.Waiting() == 1; }));
    // The next call begins where the block ended: it hands the frame on, even with no samples of its own.
    AudioBus empty;
    fillMono (empty, 0, 0.0f);
    EXPECT_EQ (tracker.Process (empty, nullptr, nullptr)->flags, 1);
    EXPECT_EQ (tracker.lastFirstSample.load(), 1.0f);
}

TEST (ThreadedOstinelModule, TheFaceLabelSaysHowTheModuleIsFed)
{
    struct Case
    {
        int wrapperType;
        bool threaded;
        const char* label;
    } cases[] = {
        { juce::AudioProcessor::wrapperType_VST3, true, "Input from DAW" },
        { juce::AudioProcessor::wrapperType_Standalone, true, "" },
        { juce::AudioProcessor::wrapperType_VST3, false, "In-thread" },
    };
    for (const auto& c : cases)
    {
        test::TestHost host (c.wrapperType);
        SecretModuleAPI moduleApi (&host.api, 1);
        GatedTracker tracker (moduleApi, 1, c.threaded, 256);
        tracker.Prepare (false, 44100, 128);
        ASSERT_NE (tracker.GetLabelTexture(), nullptr);
        // The label is drawn by the face (frame thread), not by the audio thread that prepared the module.
        EXPECT_TRUE (tracker.GetLabelTexture()->IsEmpty());
        MouseState mouse;
        tracker.Draw (Sprite(), mouse, nullptr);
        EXPECT_EQ (tracker.GetFeedLabel(), c.label);
        if (*c.label != 0)
            EXPECT_TRUE (tracker.GetLabelTexture()->ContainsText (c.label)) << c.label;
        EXPECT_FALSE (tracker.GetLabelTexture()->IsEmpty());
    }
}

TEST (ThreadedOstinelModule, AStringTrackerTakesOnlyStringAudio)
{
    test::TestHost host;
    GatedTracker tracker (host.api, 8, true, 256);
    tracker.Prepare (false, 44100, 128);

    // A mono bus writes nothing into the rings: the tracker underruns but still routes the bus.
    AudioBus mono;
    for (int block = 0; block < 4; ++block)
    {
        fillMono (mono, 128, 0.0f);
        tracker.Process (mono, nullptr, nullptr);
    }
    EXPECT_EQ (tracker.routed.load(), 4);
    EXPECT_EQ (tracker.produced.load(), 0);
    EXPECT_GE (countLines (test::readLogLines (host.api), "Tracking underrun"), 1);

    // Two 128-sample string blocks make one analysis block with every channel in its place.
    AudioBus strings;
    strings.sampleCount = 128;
    for (int block = 0; block < 2; ++block)
    {
        HexAudioBlock& hex = strings.MakeStrings();
        for (int c = 0; c < 8; ++c)
            std::fill_n (hex.Channel (c), 128, (float) (c * 10 + block));
        tracker.Process (strings, nullptr, nullptr);
    }
    ASSERT_TRUE (waitFor ([&] { return tracker.produced.load() == 1; }));
    EXPECT_EQ (tracker.lastFirstSample.load(), 0.0f);
    EXPECT_EQ (tracker.lastChannel5Sample.load(), 50.0f);
}

TEST (ThreadedOstinelModule, AnUnsupportedWorkerBlockSizeIsNeverProcessed)
{
    test::TestHost host;
    GatedTracker tracker (host.api, 1, true, 64);
    tracker.Prepare (false, 44100, 128);
    AudioBus bus;
    for (int block = 0; block < 8; ++block)
    {
        fillMono (bus, 128, 0.0f);
        tracker.Process (bus, nullptr, nullptr);
    }
    std::this_thread::sleep_for (20ms);
    EXPECT_EQ (tracker.produced.load(), 0);
    // The worker is idle, not spinning: it ends as soon as it is asked.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE (tracker.Stop());
    EXPECT_LT (std::chrono::steady_clock::now() - start, 1s);
    EXPECT_FALSE (tracker.isThreadRunning());
}

TEST (ThreadedOstinelModule, StopWaitsForTheAnalysisInProgressAndNeverRestarts)
{
    test::TestHost host;
    GatedTracker tracker (host.api, 1, true, 256);
    tracker.lingerMs = 150;
    tracker.Prepare (false, 44100, 256);
    AudioBus bus;
    fillMono (bus, 256, 0.0f);
    tracker.Process (bus, nullptr, nullptr);
    ASSERT_TRUE (waitFor ([&] { return tracker.entered.load(); })); // the worker is inside its slow analysis

    EXPECT_TRUE (tracker.Stop());
    EXPECT_TRUE (tracker.finishedLinger.load()); // finished, not killed
    EXPECT_FALSE (tracker.isThreadRunning());

    tracker.Prepare (false, 44100, 256);
    tracker.Process (bus, nullptr, nullptr);
    EXPECT_FALSE (tracker.isThreadRunning());
}
} // namespace strumvex
