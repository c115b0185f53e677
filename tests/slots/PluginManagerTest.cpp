/*
 * Drives one slot's manager through loads, replacements, failures, state restores and blocks of
 * audio, and checks which processor it holds afterwards. A load reports through its returned text,
 * where an empty string means success, so the tests compare the text first and then look at
 * GetProcessor(). A replaced processor passes to the engine, which gives it up in a later
 * Update(); one test follows that path with a processor that records its stops and its
 * destruction. Each test builds its own rig, so no slot state carries over.
 */
#include "SlotTestSupport.h"

#include "modules/effects/GainModule.h"
#include "modules/framework/hosting/BuiltInProcessors.h"
#include "modules/framework/hosting/ModuleHostProcessor.h"
#include "settings/TextTreeNode.h"

#include <gtest/gtest.h>

namespace strumvex::test
{
namespace
{
// Counts its stops and notes whether it still exists.
class TracingProcessor : public ModuleHostProcessor
{
public:
    TracingProcessor (ModuleAPI& api, std::atomic<int>* stopsSeen, std::atomic<bool>* alive)
        : ModuleHostProcessor (api, "Tracing", 5), stops (stopsSeen), living (alive)
    {
        living->store (true);
    }
    ~TracingProcessor() override { living->store (false); }
    void Stop() override { ++*stops; }
    // Succeeds only when a settings tree is passed, so a test picks the outcome of a state restore
    // by what it puts in LoadData.
    bool Load (const LoadData& data) override { return data.settings != nullptr; }

    std::atomic<int>* stops;
    std::atomic<bool>* living;
};
} // namespace

TEST (PluginManager, GainInstallsItsProcessorWhichIsPreparedOnceAndProcessesTheSlot)
{
    SlotRig rig;
    EXPECT_EQ (rig.load ("Gain"), "");
    auto processor = rig.manager.GetProcessor();
    ASSERT_NE (dynamic_cast<GainProcessor*> (processor.get()), nullptr);
    EXPECT_EQ (processor->GetName(), "Gain");
    EXPECT_TRUE (rig.manager.AcceptsStringAudio (3));
    EXPECT_TRUE (rig.manager.AcceptsDeepBuffer (3));
    EXPECT_FALSE (rig.manager.NeedsStringAudio (3));

    // Switched on, knob at 0.4: 50 * 0.4 - 40 = -20 dB, a target of 0.1 approached by smoothing.
    rig.setProcessingValue (3, GainModule::kEnable, 1.0f);
    rig.setProcessingValue (3, GainModule::kGain, 0.4f);
    OstinelFrame in;
    ASSERT_TRUE (in.AddVoice (77, -1, 52, 10.0f, false));
    MonoBus block;
    // Loading alone does not prepare the processor; the first Process call does, which is why the
    // flag is read on both sides of it.
    EXPECT_FALSE (processor->IsPrepared());
    OstinelFrame* out = rig.manager.Process (block.bus, 0, 48000, &in, nullptr);
    EXPECT_TRUE (processor->IsPrepared());
    ASSERT_NE (out, nullptr);
    EXPECT_NE (out, &in);
    ASSERT_EQ (out->numVoices, 1);
    // One smoothing step from gain 1 towards 0.1: 0.98 * 1 + 0.02 * 0.1 = 0.982. The voice's level
    // follows the square root of the gain, so 10 becomes about 9.91.
    const float g = 0.98f + 0.02f * 0.1f;
    EXPECT_NEAR (block.bus.mono->samples[100], g, 1e-5);
    EXPECT_NEAR (out->voices[0].GetNewestLevel(), 10.0f * std::sqrt (g), 1e-4);
    for (int i = 0; i < 500; ++i)
    {
        // The gain is applied in place, so the block is refilled with ones; otherwise each pass
        // would scale the result of the last one. After 501 steps the remaining distance to 0.1 is
        // about 0.9 * 0.98^501, or 0.00004, well inside the tolerance.
        block.fill (1.0f);
        rig.manager.Process (block.bus, i, 48000, &in, nullptr);
    }
    EXPECT_NEAR (block.bus.mono->samples[0], 0.1f, 1e-3);
}

TEST (PluginManager, AnUnavailableBuiltInGivesItsTextAndThePreviousProcessorKeepsRunning)
{
    SlotRig rig;
    ASSERT_EQ (rig.load ("Gain"), "");
    const auto before = rig.manager.GetProcessor();
    EXPECT_EQ (rig.load ("Pitch Filter"), "The Pitch Filter module isn't available in this version.");
    EXPECT_EQ (rig.load ("Keltpler"), "The Keltpler module isn't available in this version.");
    // Compares the pointers, so a fresh processor of the same kind would not pass. The failed
    // loads also retire nothing and leave the loading flag cleared.
    EXPECT_EQ (rig.manager.GetProcessor(), before);
    EXPECT_FALSE (rig.manager.IsLoading());
    EXPECT_EQ (rig.engine.GetNumRetiredProcessors(), 0);

    MonoBus block;
    OstinelFrame in;
    EXPECT_NE (rig.manager.Process (block.bus, 0, 44100, &in, nullptr), nullptr);
}

TEST (PluginManager, AReplacementStopsAndRetiresTheOldProcessorWhichDiesAtTheNextUpdate)
{
    SlotRig rig;
    std::atomic<int> stops { 0 };
    std::atomic<bool> alive { false };
    rig.manager.SetProcessor (std::make_shared<TracingProcessor> (rig.host.api, &stops, &alive));
    ASSERT_TRUE (alive.load());

    // A block on the audio thread still holds the old processor while the new one goes in.
    auto heldByBlock = rig.manager.GetProcessor();
    ASSERT_EQ (rig.load ("Gain"), "");
    EXPECT_EQ (stops.load(), 1);
    EXPECT_NE (rig.manager.GetProcessor(), heldByBlock);
    EXPECT_EQ (rig.engine.GetNumRetiredProcessors(), 1);

    // The engine drops a retired processor only once nobody else holds it. The first Update()
    // finds the block's reference and keeps it; the second, after the reset, destroys it on the
    // thread that calls Update().
    rig.engine.Update();
    EXPECT_TRUE (alive.load());
    heldByBlock.reset();
    EXPECT_TRUE (alive.load()); // letting go on the audio thread destroys nothing
    rig.engine.Update();
    EXPECT_FALSE (alive.load());
    EXPECT_EQ (rig.engine.GetNumRetiredProcessors(), 0);
    EXPECT_EQ (stops.load(), 1);
}

TEST (PluginManager, FailedLoadsAreWordedByWhatTheDescriptionHas)
{
    struct Case
    {
        const char* identifier;
        const char* name;
        const char* format;
        const char* text;
    };
    // With no identifier the text falls back to the name, and with neither to a general sentence.
    // Built-in failures and plug-in failures both quote the identifier, as "print('x')" shows
    // where the name is "Script". Lower-case "gain" misses the exact built-in name and so fails as
    // a VST3.
    const Case cases[] = {
        { "", "Some Module", "Quillmar", "Plugin Some Module could not be loaded" },
        { "", "", "Quillmar", "Plugin could not be loaded" },
        { "/nowhere/amp.txt", "", "Built-in", "The /nowhere/amp.txt module isn't available in this version." },
        { "1_0", "", "Built-in", "The 1_0 module isn't available in this version." },
        { "Synth MOD", "Synth MOD", "Built-in", "The Synth MOD module isn't available in this version." },
        { "gain", "gain", "VST3", "Could not load plugin: gain" },
        { "Old Thing", "Old Thing", "VST", "Could not load plugin: Old Thing" },
        { "print('x')", "Script", "Lua", "Could not load plugin: print('x')" },
    };
    SlotRig rig;
    for (const auto& c : cases)
    {
        juce::PluginDescription d;
        d.fileOrIdentifier = c.identifier;
        d.name = c.name;
        d.pluginFormatName = c.format;
        EXPECT_EQ (rig.manager.LoadPlugin (rig.host.api, rig.engine, d, LoadData(), 3), c.text) << c.identifier;
        EXPECT_EQ (rig.manager.GetProcessor(), nullptr);
    }
}

TEST (PluginManager, RefusesHostsOutsideTheRack)
{
    SlotRig rig;
    EXPECT_EQ (rig.load ("Gain", "Built-in", 100), "Host 100 does not exist");
    EXPECT_EQ (rig.load ("Gain", "Built-in", -1), "Host -1 does not exist");
    // Checked before the valid load below, which fills the slot. Index 99 is the last one
    // accepted.
    EXPECT_EQ (rig.manager.GetProcessor(), nullptr);
    EXPECT_EQ (rig.load ("Gain", "Built-in", 99), "");
}

TEST (PluginManager, RestoresStateThroughItsProcessor)
{
    SlotRig rig;
    EXPECT_EQ (rig.manager.LoadPluginState (LoadData()), "No plugin for loading state");
    std::atomic<int> stops { 0 };
    std::atomic<bool> alive { false };
    rig.manager.SetProcessor (std::make_shared<TracingProcessor> (rig.host.api, &stops, &alive));
    // A processor is present now, so the failure comes from its Load() returning false for the
    // missing tree, and the text differs from that of an empty slot.
    EXPECT_EQ (rig.manager.LoadPluginState (LoadData()), "Could not load plugin state");
    TextTreeNode root;
    LoadData withTree;
    withTree.settings = &root;
    EXPECT_EQ (rig.manager.LoadPluginState (withTree), "");
}

TEST (PluginManager, AnEmptySlotProcessesNothing)
{
    SlotRig rig;
    MonoBus block;
    OstinelFrame in;
    // A null frame tells the caller that no processor handled the block.
    EXPECT_EQ (rig.manager.Process (block.bus, 0, 48000, &in, nullptr), nullptr);
    EXPECT_FALSE (rig.manager.AcceptsDeepBuffer (3));
}
} // namespace strumvex::test
