// A slot whose processor is replaced while a block runs: the block that held the old processor last
// does not destroy it on the audio thread, also in a slot that has no engine to retire it to.
#include "engine/PluginManager.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/framework/voice/OstinelFrame.h"

#include "common/AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace strumvex
{
namespace
{
// Holds its block until the other side has replaced it, spinning (the guard counts no spin).
class HeldProcessor : public VSTHostProcessor
{
public:
    HeldProcessor (std::atomic<int>& stepToUse, std::atomic<bool>& destroyedToUse) : step (stepToUse), destroyed (destroyedToUse)
    {
        contents = std::make_unique<int[]> (64);
    }
    ~HeldProcessor() override { destroyed.store (true); }

    OstinelFrame* Process (AudioBus&, OstinelFrame* frame, const uint8_t*) override
    {
        step.store (1);
        while (step.load() != 2)
        {
        }
        return frame;
    }

    std::string GetName() override { return "Held"; }
    int GetNumPrograms() override { return 0; }
    std::string GetProgramName (int) override { return {}; }
    void SetCurrentProgram (int) override {}
    int GetNumParameters() override { return 0; }
    std::string GetParameterName (int) override { return {}; }
    double GetParameter (int) override { return 0.0; }
    void SetParameter (int, double) override {}
    bool SetState (const void*, size_t) override { return false; }
    int GetNumInputChannels() override { return 2; }
    int GetNumOutputChannels() override { return 2; }

private:
    std::atomic<int>& step;
    std::atomic<bool>& destroyed;
    std::unique_ptr<int[]> contents; // something of its own to free
};
} // namespace

TEST (SlotProcessorRelease, AProcessorReplacedDuringItsBlockIsNotDestroyedOnTheAudioThread)
{
    if (! test::AudioThreadGuard::Counts())
        GTEST_SKIP() << "the sanitizer's runtime owns the allocator";
    std::atomic<int> step { 0 };
    std::atomic<bool> destroyed { false };
    auto manager = std::make_unique<PluginManager>(); // no engine set
    {
        auto held = std::make_shared<HeldProcessor> (step, destroyed);
        held->MarkPrepared();
        manager->SetProcessor (held);
    }
    // The loading side replaces the slot's processor while its block runs.
    std::thread loader ([&] {
        while (step.load() != 1)
        {
        }
        manager->SetProcessor (nullptr);
        step.store (2);
    });
    AudioBus bus;
    bus.MakeStereo();
    bus.sampleCount = 128;
    OstinelFrame frame;
    const int events = test::OnAudioThread ([&] { manager->Process (bus, 0, 48000, &frame, nullptr); });
    loader.join();
    EXPECT_EQ (events, 0) << test::AudioThreadGuard::Report();
    EXPECT_FALSE (destroyed.load()) << "kept until the slot lets it go off the audio thread";
    manager.reset();
    EXPECT_TRUE (destroyed.load());
}
} // namespace strumvex
