// The dedicated input device: mounting and opening through a device type (here one without sound card),
// the rate fallbacks, unmounting on the message thread, and a dedicated-input tracker fed by the device's
// own thread while the engine's audio thread reads the device audio and the frames.
#include "engine/EngineTestSupport.h"
#include "engine/JuceOstinelQueue.h"
#include "engine/OstinelEngine.h"
#include "engine/platform/FakeAudioDeviceType.h"
#include "modules/framework/hosting/DirectInputThreadedOstinelModule.h"
#include "modules/common/ModuleHostFakes.h"

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace strumvex
{
namespace
{
using namespace std::chrono_literals;

// Runs the engine's dedicated input against fake sound cards, so that rates, threads and block
// counts are under the tests' control. A test builds a fixture, mounts the device "Box", prepares
// a DeviceTracker and then calls Pump to push device blocks through it. The thread that builds the
// fixture acts as both message thread and audio thread, while device blocks are analysed on
// another thread. Results come back through atomics, frame flags, observer messages and log lines.
// The last two tests leave the device out and check the queue's block read alone.
struct DeviceFixture
{
    // The observer is added first so that it hears the mounting messages, and the engine rate is
    // set before a mount because it is the first rate the device is opened at. The factory lambda
    // holds its own copy of specs, since it runs after this constructor has returned.
    explicit DeviceFixture (std::vector<FakeDeviceSpec> specs, int engineRate = 44100)
    {
        engine.AddObserver (&observer);
        engine.PrepareProcessing (engineRate);
        engine.SetDedicatedInputDeviceTypes ([this, specs] {
            DeviceTypeList types;
            types.push_back (std::make_unique<FakeAudioDeviceType> (specs, registry));
            return types;
        });
        // The host hands out real JuceOstinelQueue objects, so the overflow and underflow tests
        // meet the true queue capacity.
        host.services.engine.makeQueue = [] (int32_t channels) -> OstinelQueue* { return new JuceOstinelQueue (channels); };
    }
    // Unmounting reports to the observer, so it has to come before the observer is removed. The
    // observer is declared after the engine and is destroyed before it, so leaving it registered
    // would give the engine a dangling pointer.
    ~DeviceFixture()
    {
        engine.UnMountDedicatedInputDevice();
        engine.RemoveObserver (&observer);
    }

    // Matches a whole message, not a part of one.
    bool heard (const std::string& text) const
    {
        return std::find (observer.messages.begin(), observer.messages.end(), text) != observer.messages.end();
    }
    // Valid only while a device exists: Latest() is null after an unmount, as the message thread
    // test checks.
    FakeAudioDevice& device() { return *registry->Latest(); }

    // Declared first so that JUCE's message manager is set up before the engine and torn down
    // after it.
    juce::ScopedJuceInitialiser_GUI messageThread;
    test::KeepingLogger logger;
    OstinelEngine engine { logger };
    test::RecordingObserver observer { "devices" };
    std::shared_ptr<FakeDeviceRegistry> registry = std::make_shared<FakeDeviceRegistry>();
    test::TestHost host;
};

// An input-only device, with no output channels. The name must match the one the tests pass when
// mounting.
FakeDeviceSpec box (juce::Array<double> rates, int inputs = 1)
{
    FakeDeviceSpec spec;
    spec.name = "Box";
    spec.rates = rates;
    spec.inputs = inputs;
    spec.outputs = 0;
    return spec;
}

// Builds the channel mask from bit 0 upwards: a count of 1 sets bit 0, a count of 8 sets bits 0 to
// 7.
juce::BigInteger firstChannels (int count)
{
    juce::BigInteger bits;
    bits.setRange (0, count, true);
    return bits;
}

// A tracker that analyses 256-sample blocks and records where and at what rate it did.
class DeviceTracker : public DirectInputThreadedOstinelModule
{
public:
    DeviceTracker (ModuleAPI& api, DedicatedInputSource& source, int channels = 1)
        : DirectInputThreadedOstinelModule (api, source, kindThreadedTracker, channels, true)
    {
    }
    // Stop has to run here and not be left to a base destructor: by then this class's overrides
    // and members are gone, while a device or worker thread could still be calling them.
    ~DeviceTracker() override { Stop(); }

    int GetWorkerBlockSize() override { return workerBlock; }
    void PrepareWorker (int rate) override { preparedRate = rate; }
    // Both block sizes lead to analyse, so the count is in analysis blocks whatever workerBlock
    // says.
    OstinelFrame* ProcessBlock128 (AudioBus& block) override { return analyse (block); }
    OstinelFrame* ProcessBlock256 (AudioBus& block) override { return analyse (block); }

    int workerBlock = 256;
    int preparedRate = 0;
    // Atomic because the device's thread writes it while the test thread reads it.
    std::atomic<int> analysed { 0 };
    std::atomic<bool> offTheAudioThread { true };
    // The thread that constructs the tracker is taken as the audio thread, so construct it on the
    // thread that calls Process.
    std::thread::id audioThread = std::this_thread::get_id();

private:
    OstinelFrame* analyse (AudioBus&)
    {
        if (std::this_thread::get_id() == audioThread)
            offTheAudioThread = false;
        // Numbers the frames from 1, so a test can tell from flags which analysis a returned frame
        // belongs to.
        frame.flags = analysed.fetch_add (1) + 1;
        return &frame;
    }
    OstinelFrame frame;
};

int countLines (const std::vector<std::string>& lines, const std::string& text)
{
    return (int) std::count (lines.begin(), lines.end(), text);
}
} // namespace

TEST (DedicatedInputDevice, OpensAtTheEngineRateElseAt48000ElseAt44100)
{
    struct Case
    {
        int engineRate;
        juce::Array<double> deviceRates;
        // The order is engine rate, 48000, 44100, with no rate tried twice. An engine at 44100
        // with a 96000-only device therefore gives two attempts, not three, and the error text
        // names 48000 as the last one.
        juce::Array<double> attempts;
        int runningRate; // 0: the open fails
    } cases[] = {
        { 44100, { 44100.0, 48000.0 }, { 44100.0 }, 44100 },
        { 44100, { 48000.0 }, { 44100.0, 48000.0 }, 48000 },
        { 48000, { 44100.0 }, { 48000.0, 44100.0 }, 44100 },
        { 44100, { 96000.0 }, { 44100.0, 48000.0 }, 0 },
        { 96000, { 44100.0 }, { 96000.0, 48000.0, 44100.0 }, 44100 },
    };
    for (const auto& c : cases)
    {
        DeviceFixture f ({ box (c.deviceRates) }, c.engineRate);
        const bool mounted = f.engine.MountDedicatedInputDevice ("Box", firstChannels (1));
        EXPECT_EQ (mounted, c.runningRate > 0) << c.engineRate;
        EXPECT_EQ (f.device().GetOpenAttempts(), c.attempts) << c.engineRate;
        EXPECT_EQ (f.engine.GetDedicatedInputRate(), c.runningRate);
        // A device that could not be opened stays mounted under its name.
        EXPECT_EQ (f.engine.GetDedicatedInputDeviceName(), "Box");
        EXPECT_TRUE (f.heard ("Mounting dedicated input Box"));
        if (c.runningRate > 0)
            EXPECT_TRUE (f.heard ("Dedicated input Box " + std::to_string (c.runningRate) + " 128 1"));
        else
            EXPECT_TRUE (f.heard ("Error opening dedicated input device: Sample rate 48000 not supported by Box"));
    }
}

TEST (DedicatedInputDevice, OpenAnswersWhyItCannot)
{
    DeviceFixture f ({ box ({ 44100.0 }) });
    EXPECT_EQ (f.engine.OpenDedicatedInputDevice(), "No dedicated input device");
    ASSERT_TRUE (f.engine.MountDedicatedInputDevice ("Box", firstChannels (1)));
    // A second open is refused with a message and leaves the running device alone.
    EXPECT_EQ (f.engine.OpenDedicatedInputDevice(), "Already opened dedicated input device");

    DeviceFixture refused ({ box ({ 96000.0 }) });
    EXPECT_FALSE (refused.engine.MountDedicatedInputDevice ("Box", firstChannels (1)));
    // The failed mount left the device in place, so this open tries again and gets the general
    // error, not "No dedicated input device".
    EXPECT_EQ (refused.engine.OpenDedicatedInputDevice(), "Error opening dedicated input device");
}

TEST (DedicatedInputDevice, AnUnknownNameMountsNothing)
{
    DeviceFixture f ({ box ({ 44100.0 }) });
    EXPECT_FALSE (f.engine.MountDedicatedInputDevice ("Other", firstChannels (1)));
    EXPECT_FALSE (f.engine.HasDedicatedInputDevice());
    EXPECT_EQ (f.engine.GetDedicatedInputDeviceName(), "");
    EXPECT_EQ (f.registry->created, 0);

    // With no device types at all, mounting must fail in the ordinary way too.
    DeviceFixture none (std::vector<FakeDeviceSpec> {});
    none.engine.SetDedicatedInputDeviceTypes ([] { return DeviceTypeList {}; });
    EXPECT_FALSE (none.engine.MountDedicatedInputDevice ("Box", firstChannels (1)));
}

TEST (DedicatedInputDevice, MountAndUnMountFromAnotherThreadRunOnTheMessageThread)
{
    DeviceFixture f ({ box ({ 48000.0 }) });
    std::atomic<bool> mounted { false }, done { false };
    std::thread render ([&] {
        mounted = f.engine.MountDedicatedInputDevice ("Box", firstChannels (1));
        done = true;
    });
    // The mount call waits for work done on the message thread, which is this one. Joining without
    // running the dispatch loop first would deadlock, so the loop runs in 5 ms slices until done
    // is set.
    while (! done.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    render.join();
    EXPECT_TRUE (mounted.load());
    EXPECT_EQ (f.engine.GetDedicatedInputRate(), 48000);
    EXPECT_TRUE (f.registry->createdOnMessageThread);

    // Reset before the second thread starts; otherwise the loop below would end at once and the
    // join would block the message thread.
    done = false;
    std::thread other ([&] {
        f.engine.UnMountDedicatedInputDevice();
        done = true;
    });
    while (! done.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    other.join();
    EXPECT_FALSE (f.engine.HasDedicatedInputDevice());
    EXPECT_EQ (f.engine.GetDedicatedInputRate(), 0);
    // Unmounting destroys the device object and does not merely close it.
    EXPECT_EQ (f.registry->Latest(), nullptr);
    EXPECT_TRUE (f.heard ("Dedicated input unmounted"));
}

TEST (DedicatedInputModule, AnalysesInTheDeviceCallbackAtTheDeviceRate)
{
    DeviceFixture f ({ box ({ 48000.0 }) }, 44100);
    ASSERT_TRUE (f.engine.MountDedicatedInputDevice ("Box", firstChannels (1)));
    DeviceTracker tracker (f.host.api, f.engine);
    tracker.Prepare (false, 44100, 128);
    // The analysis is prepared for the device's 48000, not for the 44100 passed to Prepare,
    // because the blocks come straight from the device.
    EXPECT_EQ (tracker.preparedRate, 48000);
    EXPECT_TRUE (tracker.IsFedByDevice());
    EXPECT_TRUE (tracker.IsAttached());
    EXPECT_EQ (tracker.GetFeedLabel(), "Box");
    // While the device feeds the module, its callback does the analysis and no worker thread is
    // needed.
    EXPECT_FALSE (tracker.isThreadRunning());

    // Four 128-sample device blocks make two 256-sample analysis blocks, on the device's thread.
    ASSERT_TRUE (f.device().Pump (4));
    EXPECT_EQ (tracker.analysed.load(), 2);
    EXPECT_TRUE (tracker.offTheAudioThread.load());

    AudioBus bus;
    bus.sampleCount = 128;
    // A marker value, to show below that Process leaves the bus untouched when the rates differ.
    bus.MakeMono().samples[5] = 0.25f;
    const OstinelFrame* out = tracker.Process (bus, nullptr, nullptr);
    // Two frames were made but one Process call returns the second, so the reader gets the newest
    // frame and not the oldest.
    EXPECT_EQ (out->flags, 2);
    // The rates differ: the host bus is left as it came and nothing underflows.
    EXPECT_EQ (bus.mono->samples[5], 0.25f);
    EXPECT_TRUE (test::readLogLines (f.host.api).empty());

    // Unmounting stops the device; the module stays attached and simply gets no more blocks.
    f.engine.UnMountDedicatedInputDevice();
    EXPECT_EQ (f.engine.GetDedicatedInputRate(), 0);
    EXPECT_EQ (f.engine.GetDedicatedInputDevice().GetConsumer(), &tracker);
    EXPECT_EQ (tracker.analysed.load(), 2);
}

TEST (DedicatedInputModule, AtTheEngineRateTheAudioThreadReadsTheDeviceAudio)
{
    DeviceFixture f ({ box ({ 48000.0 }) }, 48000);
    ASSERT_TRUE (f.engine.MountDedicatedInputDevice ("Box", firstChannels (1)));
    DeviceTracker tracker (f.host.api, f.engine);
    // Must be set before Prepare to take effect there. With 128 samples each device block is one
    // analysis block, so two pumped blocks give two frames.
    tracker.workerBlock = 128;
    tracker.Prepare (false, 48000, 128);

    ASSERT_TRUE (f.device().Pump (2));
    EXPECT_EQ (tracker.analysed.load(), 2);
    AudioBus bus;
    bus.sampleCount = 128;
    bus.MakeMono();
    // Two blocks wait: one is read and one stays queued.
    tracker.Process (bus, nullptr, nullptr);
    // The fake device sends a ramp whose values equal the sample index, so block 0 holds 0 to 127
    // and the next block starts at 128.
    EXPECT_EQ (bus.mono->samples[0], 0.0f);
    EXPECT_EQ (bus.mono->samples[127], 127.0f);
    tracker.Process (bus, nullptr, nullptr);
    EXPECT_EQ (bus.mono->samples[0], 128.0f);
    EXPECT_TRUE (test::readLogLines (f.host.api).empty());

    tracker.Process (bus, nullptr, nullptr);
    // The queue is empty by now: the bus is filled with silence instead of keeping the old block,
    // and one underflow is logged.
    EXPECT_EQ (bus.mono->samples[0], 0.0f);
    EXPECT_EQ (countLines (test::readLogLines (f.host.api), "Dedicated input device underflow"), 1);

    // Nobody reads: the queue fills (63 blocks of 128 fit in 8191 samples) and the next block overflows.
    ASSERT_TRUE (f.device().Pump (64));
    // 63 blocks are 8064 samples; the 64th would make 8192, one more than fits, so exactly one
    // overflow is logged.
    EXPECT_EQ (countLines (test::readLogLines (f.host.api), "Dedicated input device overflow"), 1);
}

TEST (DedicatedInputModule, BlocksAtAnUnusedRateAreIgnoredEntirely)
{
    // Device and engine at 96000: the blocks arrive but are neither analysed nor queued.
    DeviceFixture f ({ box ({ 96000.0 }) }, 96000);
    ASSERT_TRUE (f.engine.MountDedicatedInputDevice ("Box", firstChannels (1)));
    DeviceTracker tracker (f.host.api, f.engine);
    tracker.Prepare (false, 96000, 128);
    ASSERT_TRUE (f.device().Pump (80));
    EXPECT_EQ (tracker.analysed.load(), 0);
    // 80 blocks are more than the 63 that fit, so an empty queue and no overflow line show that
    // the blocks were dropped before the queue.
    EXPECT_EQ (tracker.GetInputQueue()->GetNumReady(), 0);

    AudioBus bus;
    bus.sampleCount = 128;
    tracker.Process (bus, nullptr, nullptr);
    const auto lines = test::readLogLines (f.host.api);
    EXPECT_EQ (countLines (lines, "Dedicated input device overflow"), 0);
    EXPECT_EQ (countLines (lines, "Dedicated input device underflow"), 1);
}

TEST (DedicatedInputModule, PrepareNeverWaitsForTheDeviceLock)
{
    DeviceFixture f ({ box ({ 48000.0 }) }, 48000);
    ASSERT_TRUE (f.engine.MountDedicatedInputDevice ("Box", firstChannels (1)));

    // Another consumer keeps the device thread inside its hand-over (and so the device lock held).
    struct BlockingConsumer : DedicatedInput
    {
        void ProcessDedicatedInput (int, const float* const*, int, int) override
        {
            // Set before the wait, so that once the test sees it, the device thread is known to be
            // inside the callback.
            inside = true;
            release.wait (-1);
        }
        bool WantsDedicatedInput() const override { return true; }
        std::atomic<bool> inside { false };
        juce::WaitableEvent release;
    } blocking;
    f.engine.SetDedicatedInputConsumer (&blocking);
    std::thread pump ([&] { f.device().Pump (1); });
    // Prepare must not start before the device thread is inside the callback, or it could find the
    // lock free and the test would prove nothing.
    while (! blocking.inside.load())
        std::this_thread::sleep_for (100us);

    DeviceTracker tracker (f.host.api, f.engine);
    const auto start = std::chrono::steady_clock::now();
    tracker.Prepare (false, 48000, 128);
    // The blocking consumer is released only further down, so a Prepare that waited for the lock
    // would hang here. The 500 ms bound also catches a long timed wait.
    EXPECT_LT (std::chrono::steady_clock::now() - start, 500ms);
    // Being fed by the device is settled in Prepare, while the attach may still be pending.
    EXPECT_TRUE (tracker.IsFedByDevice());
    EXPECT_FALSE (tracker.IsAttached());

    // The pump thread is joined before Process, so the lock is free when the attach is retried.
    blocking.release.signal();
    pump.join();
    AudioBus bus;
    bus.sampleCount = 128;
    tracker.Process (bus, nullptr, nullptr); // the attach is tried again and goes through
    EXPECT_TRUE (tracker.IsAttached());
    ASSERT_TRUE (f.device().Pump (2));
    // Two blocks of 128 make one 256-sample analysis. The block pumped earlier went to the
    // blocking consumer and does not count.
    EXPECT_EQ (tracker.analysed.load(), 1);
}

TEST (DedicatedInputModule, StopDetachesOnlyItselfAndALateAttachNeverReturns)
{
    DeviceFixture f ({ box ({ 48000.0 }) }, 48000);
    ASSERT_TRUE (f.engine.MountDedicatedInputDevice ("Box", firstChannels (1)));
    DeviceTracker old (f.host.api, f.engine);
    old.Prepare (false, 48000, 128);
    DeviceTracker replacement (f.host.api, f.engine);
    // Preparing a second module takes over the single consumer slot; the first one is not told to
    // stop.
    replacement.Prepare (false, 48000, 128);
    EXPECT_EQ (f.engine.GetDedicatedInputDevice().GetConsumer(), &replacement);

    // Stop clears the slot only if it still holds the module being stopped. Clearing it regardless
    // would cut off the replacement.
    old.Stop();
    EXPECT_EQ (f.engine.GetDedicatedInputDevice().GetConsumer(), &replacement);
    replacement.Stop();
    EXPECT_EQ (f.engine.GetDedicatedInputDevice().GetConsumer(), nullptr);
    // A stopped module that retries its attach stays detached.
    EXPECT_TRUE (f.engine.TrySetDedicatedInputConsumer (&replacement));
    // The attempt above returned true although nothing is attached, so true does not mean that the
    // module is now the consumer.
    EXPECT_EQ (f.engine.GetDedicatedInputDevice().GetConsumer(), nullptr);
    ASSERT_TRUE (f.device().Pump (2));
    EXPECT_EQ (replacement.analysed.load(), 0);
}

TEST (DedicatedInputModule, AStringTrackerTakesEightDeviceChannels)
{
    DeviceFixture f ({ box ({ 48000.0 }, 8) }, 48000);
    ASSERT_TRUE (f.engine.MountDedicatedInputDevice ("Box", firstChannels (8)));
    DeviceTracker tracker (f.host.api, f.engine, 8);
    tracker.Prepare (false, 48000, 128);
    ASSERT_TRUE (f.device().Pump (2));
    EXPECT_EQ (tracker.analysed.load(), 1);

    AudioBus bus;
    bus.sampleCount = 128;
    tracker.Process (bus, nullptr, nullptr);
    ASSERT_EQ (bus.layout, AudioBus::kStrings);
    // The fake device adds 65536 per channel to the ramp, so swapped channels would show. The
    // largest value here, 7 * 65536 + 3 = 458755, is still exact in a float.
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ (bus.strings->Channel (c)[3], (float) (c * 65536 + 3)) << c;
}

TEST (DedicatedInputModule, WithoutARunningDeviceItIsAThreadedTracker)
{
    DeviceFixture f ({ box ({ 48000.0 }) });
    DeviceTracker tracker (f.host.api, f.engine);
    // Nothing is mounted, so the module falls back to its own worker thread and to the engine rate
    // given here.
    tracker.Prepare (false, 44100, 128);
    EXPECT_FALSE (tracker.IsFedByDevice());
    EXPECT_EQ (tracker.preparedRate, 44100);
    EXPECT_TRUE (tracker.isThreadRunning());
}

TEST (DedicatedInputModule, ARunningDeviceAndAnAudioThreadShareTheModule)
{
    // Both sides at full speed for a while; the sanitizer build checks the hand-over.
    FakeDeviceSpec spec = box ({ 48000.0 });
    // The device now delivers blocks from its own running thread instead of waiting for Pump.
    spec.stepped = false;
    DeviceFixture f ({ spec }, 48000);
    ASSERT_TRUE (f.engine.MountDedicatedInputDevice ("Box", firstChannels (1)));
    DeviceTracker tracker (f.host.api, f.engine);
    tracker.Prepare (false, 48000, 128);
    AudioBus bus;
    bus.sampleCount = 128;
    const auto end = std::chrono::steady_clock::now() + 200ms;
    int lastFlags = 0;
    while (std::chrono::steady_clock::now() < end)
    {
        const OstinelFrame* out = tracker.Process (bus, nullptr, nullptr);
        // Flags may repeat when no new analysis has finished, but must not go back, which would
        // mean an older frame was handed over after a newer one.
        EXPECT_GE (out->flags, lastFlags);
        lastFlags = out->flags;
        std::this_thread::sleep_for (2ms);
    }
    // The module detaches while the device is still running, so this also exercises Stop against a
    // live callback.
    tracker.Stop();
    f.engine.UnMountDedicatedInputDevice();
    EXPECT_GT (tracker.analysed.load(), 0);
}

TEST (OstinelQueueReadBlock, MonoReadsLeaveFewerThanTwoToTheShiftBlocks)
{
    struct Case
    {
        int queued;
        int shift;
        bool read;
        float first; // the first sample of the block the bus holds
        int leftBlocks;
    } cases[] = {
        { 3, 1, true, 128.0f, 1 },
        { 3, 0, true, 256.0f, 0 },
        { 1, 1, true, 0.0f, 0 },
        { 0, 1, false, 0.0f, 0 },
    };
    // With 3 blocks queued, shift 1 allows fewer than 2 to remain: block 0 is skipped, block 1 is
    // read (first sample 128) and one is left. Shift 0 allows none to remain, so blocks 0 and 1
    // are skipped and block 2 is read.
    for (const auto& c : cases)
    {
        JuceOstinelQueue queue (1);
        float block[128];
        for (int b = 0; b < c.queued; ++b)
        {
            for (int i = 0; i < 128; ++i)
                block[i] = (float) (b * 128 + i);
            queue.Write (block, 128);
        }
        AudioBus bus;
        bus.sampleCount = 128;
        // Starts with the wrong layout and a stale sample. Even a failed read must turn the bus to
        // mono and silence it.
        bus.MakeStereo().left[0] = 9.0f;
        EXPECT_EQ (queue.ReadBlock (bus, c.shift), c.read) << c.queued << "/" << c.shift;
        EXPECT_EQ (bus.layout, AudioBus::kMono);
        EXPECT_EQ (bus.mono->samples[0], c.first) << c.queued << "/" << c.shift;
        EXPECT_EQ (queue.GetNumReady(), c.leftBlocks * 128) << c.queued << "/" << c.shift;
    }
}

TEST (OstinelQueueReadBlock, AStringQueueNeedsAWholeBlockOfEveryChannel)
{
    JuceOstinelQueue queue (8);
    float block[128];
    std::fill_n (block, 128, 1.0f);
    // Seven writes of 128 samples are 896, short of the 1024 that one block of eight channels
    // needs.
    for (int c = 0; c < 7; ++c)
        queue.Write (block, 128);
    AudioBus bus;
    bus.sampleCount = 128;
    HexAudioBlock& hex = bus.MakeStrings();
    // Stale sample and gain values: a failed read must reset them to silence and unity, not leave
    // them for the next stage.
    hex.Channel (0)[0] = 5.0f;
    hex.channelGains[2] = 0.5f;
    EXPECT_FALSE (queue.ReadBlock (bus, 1));
    EXPECT_EQ (hex.Channel (0)[0], 0.0f);
    EXPECT_EQ (hex.channelGains[2], 1.0f);

    // Two writes are a full block for two channels, so the refusal here comes from the channel
    // count and not from missing samples.
    JuceOstinelQueue twoChannels (2);
    twoChannels.Write (block, 128);
    twoChannels.Write (block, 128);
    EXPECT_FALSE (twoChannels.ReadBlock (bus, 1));
}
} // namespace strumvex
