// The hosted plug-in module with a plug-in living in the test program: the main switch's crossfade,
// channel layouts, silence for plug-ins it cannot run, the scratch channels, the knobs' way to the
// plug-in's parameters, and program changes.
#include "modules/midi/ExternalVSTModule.h"
#include "modules/midi/FakePlugin.h"

#include "modules/common/ModuleHostFakes.h"
#include "modules/framework/api/SecretModuleAPI.h"
#include "modules/framework/voice/AudioBus.h"

#include <gtest/gtest.h>

#include <thread>

namespace strumvex
{
namespace
{
using test::FakePlugin;

constexpr PluginHostID kExternalVstHost = 6;

struct ModuleRig
{
    explicit ModuleRig (int channels, float gain = 0.5f) : plugin (channels, gain)
    {
        module = std::make_unique<ExternalVSTModule> (api, kExternalVstHost, nullptr, juce::PluginDescription(), &plugin, channels,
                                                      channels, true, true, true, nullptr);
        module->Prepare (false, 48000, 128);
        Publish();
    }

    // The player's hand-over of the render row to the audio thread.
    void Publish()
    {
        const ModulationDesc* render = api.GetRenderModulations (kExternalVstHost);
        for (int p = 0; p < 100; ++p)
            Processing (p) = render[p];
    }
    ModulationDesc& Processing (int p) { return testHost.services.player.processing[(size_t) (kExternalVstHost * 100 + p)]; }
    ModulationDesc& Render (int p) { return api.GetRenderModulations (kExternalVstHost)[p]; }

    OstinelFrame* Block (AudioBus& bus, OstinelFrame& in)
    {
        OstinelFrame* handed = module->ProcessFrame (&in);
        return module->Process (bus, handed, nullptr);
    }

    test::TestHost testHost;
    SecretModuleAPI api { &testHost.api, kExternalVstHost };
    FakePlugin plugin;
    std::unique_ptr<ExternalVSTModule> module;
};

void FillStereo (AudioBus& bus, float left, float right)
{
    auto& stereo = bus.MakeStereo();
    bus.sampleCount = 128;
    stereo.count = 128;
    std::fill (std::begin (stereo.left), std::end (stereo.left), left);
    std::fill (std::begin (stereo.right), std::end (stereo.right), right);
}

TEST (ExternalVSTModule, TheMainSwitchCrossfadesTheSlotIntoThePluginsOutput)
{
    struct Case
    {
        int channels;
        float mix;
        int layout;
        float left, right;
    };
    // Input 0.6 left, 0.2 right; the plug-in halves what it gets.
    const Case cases[] = {
        { 2, 0.0f, AudioBus::kStereo, 0.6f, 0.2f },
        { 2, 1.0f, AudioBus::kStereo, 0.3f, 0.1f },
        { 2, 0.5f, AudioBus::kStereo, 0.45f, 0.15f },
        // A mono plug-in turns the slot mono (left + right).
        { 1, 1.0f, AudioBus::kMono, 0.4f, 0.4f },
        { 1, 0.0f, AudioBus::kMono, 0.8f, 0.8f },
        { 3, 1.0f, AudioBus::kStereo, 0.3f, 0.1f },
    };
    for (const auto& c : cases)
    {
        ModuleRig rig (c.channels);
        rig.Processing (0).SetValue (c.mix);
        AudioBus bus;
        FillStereo (bus, 0.6f, 0.2f);
        OstinelFrame in;
        rig.Block (bus, in);
        EXPECT_EQ (rig.plugin.blocks, 1) << c.channels << " " << c.mix;
        EXPECT_EQ (rig.plugin.handedChannels, c.channels);
        ASSERT_EQ (bus.layout, c.layout);
        const float* left = c.layout == AudioBus::kMono ? bus.mono->samples : bus.stereo->left;
        const float* right = c.layout == AudioBus::kMono ? bus.mono->samples : bus.stereo->right;
        EXPECT_FLOAT_EQ (left[127], c.left) << c.channels << " " << c.mix;
        EXPECT_FLOAT_EQ (right[0], c.right) << c.channels << " " << c.mix;
    }
}

TEST (ExternalVSTModule, APluginWithoutAudioChannelsOrWithTooManyIsNeverRunAndItsSlotIsSilent)
{
    for (const int channels : { 0, 128 })
    {
        ModuleRig rig (channels);
        AudioBus bus;
        FillStereo (bus, 0.6f, 0.2f);
        bus.MakeMono();
        OstinelFrame in;
        in.voices[in.numVoices++] = OstinelFrame::Voice (1, 60, 60.0f, 80.0f, 0.5f, false, 0);
        const OstinelFrame* out = rig.Block (bus, in);
        EXPECT_EQ (rig.plugin.blocks, 0) << channels;
        EXPECT_EQ (bus.layout, AudioBus::kMono);
        EXPECT_EQ (bus.mono->samples[5], 0.0f);
        EXPECT_EQ (bus.stereo->left[5], 0.0f);
        // What comes back is the encoded MIDI itself: the voice returns.
        ASSERT_NE (out, nullptr);
        ASSERT_EQ (out->numVoices, 1);
        EXPECT_EQ (out->voices[0].note, 60);
    }
}

// Channels beyond the slot's two carry nothing into the plug-in: what it left there in one block is
// gone by the next.
TEST (ExternalVSTModule, ExtraChannelsComeInSilentEveryBlock)
{
    ModuleRig rig (4);
    AudioBus bus;
    OstinelFrame in;
    for (int block = 0; block < 3; ++block)
    {
        FillStereo (bus, 0.5f, 0.5f);
        rig.Block (bus, in);
        EXPECT_EQ (rig.plugin.extraInput, 0.0f) << block;
    }
}

// A bus that has never held the plug-in's layout gets a block made beforehand: silent, of the block's
// length.
TEST (ExternalVSTModule, ABusWithoutAMonoBlockGetsASilentOne)
{
    ModuleRig rig (1);
    AudioBus bus;
    bus.sampleCount = 128;
    OstinelFrame in;
    rig.Block (bus, in);
    ASSERT_NE (bus.mono, nullptr);
    EXPECT_EQ (bus.layout, AudioBus::kMono);
    EXPECT_EQ (bus.mono->count, 128);
    EXPECT_EQ (bus.mono->samples[0], 0.0f);
}

TEST (ExternalVSTModule, KnobsReachThePluginThroughTheQueueOrEveryBlockThroughACable)
{
    ModuleRig rig (2);
    rig.module->AssignParameter (0, 1, "cutoff \"lo\"", 0.25f);
    EXPECT_EQ (rig.module->GetMapping (0), 1);
    ASSERT_NE (rig.module->GetKnob (0), nullptr);
    // Upper case, ten characters, no quote that would end the state text's quoted caption.
    EXPECT_EQ (rig.module->GetKnob (0)->caption, "CUTOFF LO");
    EXPECT_FLOAT_EQ (rig.Render (10).scale, 0.25f);

    // A moved knob: one queued value; indexes the plug-in does not have are skipped.
    auto& queue = rig.module->GetParameterQueue();
    ASSERT_TRUE (queue.Push (1, 0.75f));
    ASSERT_TRUE (queue.Push (7, 0.5f));
    AudioBus bus;
    FillStereo (bus, 0.0f, 0.0f);
    OstinelFrame in;
    rig.Block (bus, in);
    EXPECT_FLOAT_EQ (rig.plugin.getParameters()[1]->getValue(), 0.75f);
    rig.plugin.getParameters()[1]->setValue (0.1f);
    rig.Block (bus, in);
    EXPECT_FLOAT_EQ (rig.plugin.getParameters()[1]->getValue(), 0.1f);

    // A cable on the knob sets the parameter every block from the loudest voice.
    ModulationDesc source (ModulationDesc::STRIKE);
    rig.Processing (10).kind = ModulationDesc::SOURCED;
    rig.Processing (10).source = &source;
    in.voices[in.numVoices++] = OstinelFrame::Voice (1, 60, 60.0f, 127.0f, 0.5f, false, 0);
    rig.Block (bus, in);
    const float first = rig.plugin.getParameters()[1]->getValue();
    EXPECT_GT (first, 0.0f);
    rig.plugin.getParameters()[1]->setValue (0.0f);
    rig.Block (bus, in);
    EXPECT_FLOAT_EQ (rig.plugin.getParameters()[1]->getValue(), first);

    // Controllers: "CC <n>", mapping -n; out-of-range controllers and slots change nothing.
    rig.module->AssignController (1, 74);
    EXPECT_EQ (rig.module->GetMapping (1), -74);
    EXPECT_EQ (rig.module->GetKnob (1)->caption, "CC 74");
    rig.module->AssignController (2, 128);
    rig.module->AssignController (4, 7);
    rig.module->AssignParameter (2, -1, "x", 0.5f);
    EXPECT_EQ (rig.module->GetMapping (2), AbstractMIDIOutputModule::kNoMapping);
    EXPECT_EQ (rig.module->GetKnob (2), nullptr);
}

// On a 400 x 300 face the knob of slot 0 is centred at (155, 132). Held for the window's frame rate
// (10 frames here) the knob empties its slot; a shorter hold leaves it.
TEST (ExternalVSTModule, HoldingALearnedKnobEmptiesItsSlot)
{
    for (const int held : { 9, 10 })
    {
        ModuleRig rig (2);
        rig.module->AssignParameter (0, 1, "Cutoff", 0.6f);
        MouseState mouse;
        mouse.mx = 155;
        mouse.my = 132;
        mouse.pressed = 1;
        mouse.timeHeld = held;
        rig.module->Draw (Sprite (400, 300), mouse, nullptr);
        const bool emptied = held == 10;
        EXPECT_EQ (rig.module->GetKnob (0) == nullptr, emptied) << held;
        EXPECT_EQ (rig.module->GetMapping (0), emptied ? AbstractMIDIOutputModule::kNoMapping : 1) << held;
        if (emptied)
            EXPECT_FLOAT_EQ (rig.Render (10).scale, 0.0f);
    }
}

TEST (ExternalVSTModule, AFullParameterQueueKeepsTheNewestValueAndTheOrderWritten)
{
    ExternalVSTModule::ParameterQueue queue;
    ExternalVSTModule::ParameterQueue::Entry entry;
    std::vector<std::pair<int, float>> seen;
    auto drain = [&] {
        while (queue.Pop (entry))
            seen.emplace_back (entry.index, entry.value);
    };
    // A stalled reader: the queue fills, then the box keeps only the newest entry.
    for (int i = 0; i < 150; ++i)
        ASSERT_TRUE (queue.Push (i % 7, float (i) * 0.01f));
    // Written while the box is taken: follows the box, never overtakes it through the queue.
    ASSERT_TRUE (queue.Push (3, -0.5f));
    drain();
    ASSERT_EQ (seen.size(), 100u);
    EXPECT_EQ (seen.front(), std::make_pair (0, 0.0f));
    EXPECT_EQ (seen[98], std::make_pair (98 % 7, float (98) * 0.01f));
    EXPECT_EQ (seen.back(), std::make_pair (3, -0.5f));
    // Once taken, the queue is used again.
    seen.clear();
    ASSERT_TRUE (queue.Push (5, 0.25f));
    ASSERT_TRUE (queue.Push (6, 0.75f));
    drain();
    EXPECT_EQ (seen, (std::vector<std::pair<int, float>> { { 5, 0.25f }, { 6, 0.75f } }));
}

TEST (ExternalVSTModule, TheProgramWheelListsTheProgramsAndSwitchesOnTheMessageThread)
{
    juce::MessageManager::getInstance();
    ModuleRig rig (2);
    auto& wheel = rig.module->GetProgramSelector();
    ASSERT_EQ (wheel.GetNumItems(), 3);
    EXPECT_EQ (wheel.GetItemName (2), "Program 3");

    // The wheel turns on the render thread; the plug-in switches on the message thread.
    std::thread render ([&wheel] { wheel.DoAction (2); });
    render.join();
    EXPECT_EQ (wheel.SelectedIndex(), 2);
    EXPECT_EQ (rig.plugin.programChanges.load(), 0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (rig.plugin.programChanges.load(), 1);
    EXPECT_EQ (rig.plugin.program, 2);
    EXPECT_TRUE (rig.plugin.programThreadIsMessageThread.load());

    // A change still waiting when the module goes never reaches the plug-in.
    wheel.DoAction (1);
    rig.module.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (rig.plugin.programChanges.load(), 1);
}
} // namespace
} // namespace strumvex
