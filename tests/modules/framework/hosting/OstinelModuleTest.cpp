// The defaults every built-in module inherits: stopping, offline processing, the worker loop over its
// input queue, the default face and the redraw test against the last rendered parameters.
#include "modules/framework/voice/AudioBus.h"
#include "modules/common/ModuleHostFakes.h"
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/hosting/OstinelQueue.h"
#include "modules/framework/api/SecretModuleAPI.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace strumvex
{
namespace
{
constexpr PluginHostID kOstinelHost = 7;

// Doubles every sample it processes; worker blocks are doubled on channels it accepts.
class DoublingModule : public OstinelModule
{
public:
    explicit DoublingModule (ModuleAPI& api) : OstinelModule (api, kindAudioEffect) {}

    // Scales the whole sample array whatever bus.sampleCount says, and hands back the frame it was
    // given. The count in blocks lets the offline test see how many blocks were cut from a buffer.
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t*) override
    {
        for (float& s : bus.MakeMono().samples)
            s *= 2.0f;
        ++blocks;
        return frame;
    }
    // Channel 1 is refused although its samples have already been doubled. That lets a test tell a
    // replaced block from one passed on: an input of 5.0 would come back as 10.0 if the answer
    // were ignored, and as 0.0 if silence took its place.
    bool ProcessWorkerBlock (int channel, MonoBlock& block) override
    {
        channels.push_back (channel);
        for (float& s : block.samples)
            s *= 2.0f;
        return channel != 1;
    }
    // Swaps the inherited pointer without deleting the queue that was there. The module deletes
    // the queue it holds when it is destroyed, so a queue on the stack has to be detached again
    // with a null pointer.
    void UseQueue (OstinelQueue* q) { inputQueue = q; }
    ModulationDesc* Row() { return modulations; }

    int blocks = 0;
    std::vector<int> channels;
    Apperance look;
    Apperance GetApperance() override { return look; }
};

// A stand-in for the engine's queue, locked so that the test thread can watch the worker.
class ListQueue : public OstinelQueue
{
public:
    explicit ListQueue (int n) : channelCount (n) {}
    bool Write (const float* s, int n) override
    {
        const std::lock_guard<std::mutex> l (lock);
        first.insert (first.end(), s, s + n);
        return n > 0;
    }
    bool Read (float* d, int n) override
    {
        const std::lock_guard<std::mutex> l (lock);
        return take (first, d, n);
    }
    bool Write2 (const float* s, int n) override
    {
        const std::lock_guard<std::mutex> l (lock);
        second.insert (second.end(), s, s + n);
        return n > 0;
    }
    bool Read2 (float* d, int n) override
    {
        const std::lock_guard<std::mutex> l (lock);
        return take (second, d, n);
    }
    int GetNumReady() override
    {
        // Counted before the lock is taken and held in an atomic, so the idle test can use it to
        // see how often the worker looked for input.
        ++readyAsked;
        const std::lock_guard<std::mutex> l (lock);
        return (int) first.size();
    }
    int GetNumReady2() override
    {
        const std::lock_guard<std::mutex> l (lock);
        return (int) second.size();
    }
    // A constant answer: the deques grow as needed, so a writer is not held back for lack of room.
    int GetFreeSpace() override { return 8191; }
    int GetFreeSpace2() override { return 8191; }
    int GetNumChannels() override { return channelCount; }

    // Tests touch these directly, without the lock, only before the worker starts or after it has
    // been joined.
    std::deque<float> first, second;
    int channelCount;
    std::atomic<int> readyAsked { 0 };
    std::mutex lock;

private:
    // Callers must hold the lock. Pops up to n samples and answers true if there was at least one;
    // a short read leaves the rest of d untouched. With 3 samples queued and n = 128, d[0] to d[2]
    // are set and the answer is still true.
    static bool take (std::deque<float>& q, float* d, int n)
    {
        int i = 0;
        for (; i < n && ! q.empty(); ++i, q.pop_front())
            d[i] = q.front();
        return i > 0;
    }
};

// Member order matters: moduleApi points into host and module refers to moduleApi, so they are
// built in this order and destroyed in reverse.
struct ModuleFixture
{
    ModuleFixture() : moduleApi (&host.api, kOstinelHost), module (moduleApi) {}
    test::TestHost host;
    SecretModuleAPI moduleApi;
    DoublingModule module;
};

TEST (OstinelModule, StopAnswersWhetherItWasStoppedBefore)
{
    ModuleFixture f;
    EXPECT_FALSE (f.module.Stop());
    EXPECT_TRUE (f.module.Stop());
    EXPECT_TRUE (f.module.IsStopped());
}

TEST (OstinelModule, OfflineProcessingTouchesOnlyWholeBlocks)
{
    ModuleFixture f;
    std::vector<float> samples (300, 1.0f);
    // 300 samples hold one block of 256; the 44 left over stay at 1.0. The 200 samples further
    // down hold no whole block, so the count stays at 1.
    EXPECT_EQ (f.module.ProcessSamples (samples.data(), 300), nullptr);
    EXPECT_EQ (f.module.blocks, 1);
    EXPECT_EQ (samples[0], 2.0f);
    EXPECT_EQ (samples[255], 2.0f);
    EXPECT_EQ (samples[256], 1.0f);
    EXPECT_EQ (samples[299], 1.0f);

    std::vector<float> short_ (200, 1.0f);
    EXPECT_EQ (f.module.ProcessSamples (short_.data(), 200), nullptr);
    EXPECT_EQ (f.module.blocks, 1);
    EXPECT_EQ (short_[0], 1.0f);
}

TEST (OstinelModule, TheWorkerLoopReturnsAtOnceWithoutAQueue)
{
    ModuleFixture f;
    // The flag stays true for the whole test, so RunWorker can only come back because it refuses
    // the queue: first a missing one, then one with 3 channels. Entering the loop would hang the
    // test.
    const std::atomic<bool> running { true };
    EXPECT_TRUE (f.module.RunWorker (&running));
    ListQueue odd (3);
    f.module.UseQueue (&odd);
    EXPECT_TRUE (f.module.RunWorker (&running));
    f.module.UseQueue (nullptr);
}

TEST (OstinelModule, TheWorkerProcessesQueuedBlocksChannelByChannel)
{
    ModuleFixture f;
    auto* queue = new ListQueue (2); // the module owns its queue
    f.module.UseQueue (queue);
    // One block of 128 samples for each channel: the 1.0 samples go to channel 0 and the 5.0
    // samples to channel 1.
    for (int i = 0; i < 256; ++i)
        queue->first.push_back (i < 128 ? 1.0f : 5.0f);

    std::atomic<bool> running { true };
    std::thread worker ([&] { f.module.RunWorker (&running); });
    // An empty input only shows that the last block was taken, not that its answer was written.
    // The checks on the output therefore wait for join(), which lets the worker finish the block
    // in hand.
    while (queue->GetNumReady() > 0)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    running = false;
    worker.join();

    EXPECT_EQ (f.module.channels, (std::vector<int> { 0, 1 }));
    // Channel 1 answered false: silence goes back in its place, so the answers stay in step with the blocks.
    ASSERT_EQ (queue->second.size(), 256u);
    EXPECT_EQ (queue->second.front(), 2.0f);
    EXPECT_EQ (queue->second.back(), 0.0f);
}

TEST (OstinelModule, AnIdleWorkerSleepsUntilABlockIsSent)
{
    ModuleFixture f;
    auto* queue = new ListQueue (1);
    f.module.UseQueue (queue);
    std::atomic<bool> running { true };
    std::thread worker ([&] { f.module.RunWorker (&running); });
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    running = false;
    worker.join();
    // It looks again when woken or after a few milliseconds: a worker that polls looks a thousand times.
    EXPECT_GT (queue->readyAsked.load(), 0);
    // Fewer than 200 looks in about 200 ms means more than a millisecond between looks on average.
    EXPECT_LT (queue->readyAsked.load(), 200);
}

TEST (OstinelModule, TheDefaultFaceNeedsRoomAndATitle)
{
    ModuleFixture f;
    Sprite tiny;
    // One below the width of 10 that is enough further down; the generous height shows that width
    // alone can rule the face out.
    tiny.ww = 9;
    tiny.hh = 200;
    MouseState mouse;
    f.module.Draw (tiny, mouse, nullptr);
    EXPECT_TRUE (f.moduleApi.GetDrawRecords().empty());

    Sprite face;
    face.ww = 10;
    face.hh = 10;
    f.module.Draw (face, mouse, nullptr);
    EXPECT_EQ (f.moduleApi.GetDrawRecords().size(), 1u); // the empty title hides the face

    f.module.RenderFace ("Doubler");
    EXPECT_TRUE (f.module.GetTitleTexture()->ContainsText ("Doubler"));
    // Drops the record of the untitled drawing, so the three counted below all come from the next
    // Draw.
    f.moduleApi.ClearDrawRecords();
    f.module.look.mode = 2;
    f.module.Draw (face, mouse, nullptr);
    ASSERT_EQ (f.moduleApi.GetDrawRecords().size(), 3u);
    EXPECT_EQ (f.moduleApi.GetDrawRecords()[2].texture, f.module.GetParameterTexture (7));
    ASSERT_EQ (f.moduleApi.GetWidgetRecords().size(), 1u);
    EXPECT_EQ (f.moduleApi.GetWidgetRecords()[0].parameter, 7);
}

TEST (OstinelModule, AModuleOnTheHostSideOfTheInterfaceHasNoFaceButDoesNotFail)
{
    test::TestHost host;
    DoublingModule module (host.api); // the host side hands out no textures
    Sprite face;
    face.ww = 100;
    face.hh = 100;
    MouseState mouse;
    module.RenderFace ("Title");
    module.Draw (face, mouse, nullptr);
    EXPECT_EQ (module.GetTitleTexture(), nullptr);
}

TEST (OstinelModule, ParametersNeedRedrawWhenTheyDifferFromTheirLastRendering)
{
    ModuleFixture f;
    // Nothing rendered yet and nothing changed: the copies hold the defaults of the table.
    f.module.LocalCopy (4) = f.module.Row()[4];
    EXPECT_FALSE (f.module.ParameterNeedsRedraw (4));
    // Forces a redraw although the row itself has not changed.
    f.module.MarkLocalCopiesStale();
    EXPECT_TRUE (f.module.ParameterNeedsRedraw (4));
    f.module.LocalCopy (4) = f.module.Row()[4];
    // NaN compares unequal even to itself, so a row and its copy that both hold NaN still count as
    // different.
    f.module.Row()[4].curve = std::numeric_limits<float>::quiet_NaN();
    f.module.LocalCopy (4).curve = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE (f.module.ParameterNeedsRedraw (4));
    f.module.Row()[4].kind = ModulationDesc::SINE;
    EXPECT_TRUE (f.module.ParameterNeedsRedraw (4));
}
} // namespace
} // namespace strumvex
