// The MIDI output module: which device it opens in each build (the host's output at once, a port one
// second after creation), where each block's MIDI goes, the device wheel, its state line, and the
// hand-over of devices between the message thread and the audio thread.
#include "modules/midi/MIDIOutputModule.h"
#include "modules/midi/MidiTestFrames.h"
#include "ui/SlotMachineSelectorView.h"
#include "modules/midi/ViewTestKit.h"
#include "modules/midi/platform/FakeMidiOutputDevices.h"

#include "engine/OstinelEngine.h"
#include "modules/common/ModuleHostFakes.h"
#include "modules/framework/api/SecretModuleAPI.h"
#include "modules/framework/voice/AudioBus.h"
#include "settings/ByteBuffer.h"
#include "settings/TextTreeParser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace strumvex
{
namespace
{
using test::FakeMidiOutputDevices;
using test::FrameSequence;
using test::Hex;
using test::TestVoice;

constexpr PluginHostID kOutputHost = 14;
constexpr int kOutputVst3 = juce::AudioProcessor::wrapperType_VST3;
constexpr int kOutputStandalone = juce::AudioProcessor::wrapperType_Standalone;
constexpr int kAudioUnit = juce::AudioProcessor::wrapperType_AudioUnit;

class SilentLogger : public juce::Logger
{
    void logMessage (const juce::String&) override {}
};

std::unique_ptr<TextTreeNode> Parse (const std::string& text)
{
    const std::string slot = "MIDI Output : MIDIOutputProcessor\n{\n" + text + "\n}\n";
    TextTreeParser parser (slot.data(), (int) slot.size());
    return parser.ParseNode();
}

void RunMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

struct OutputFixture
{
    explicit OutputFixture (int wrapperType, const std::string& state = {})
        : host (wrapperType), moduleApi (&host.api, kOutputHost), engine (logger), tree (state.empty() ? nullptr : Parse (state))
    {
        load.settings = tree.get();
        module = std::make_unique<MIDIOutputModule> (moduleApi, kOutputHost, &engine, juce::PluginDescription(), &load);
        module->Prepare (false, 48000, 128);
        host.services.player.PublishRow (kOutputHost);
        bus.sampleCount = 128;
        bus.MakeStereo();
    }
    // One block: the module's frame and audio, then the host buffer the engine hands on.
    std::string Block (const std::vector<TestVoice>& voices)
    {
        input = sequence.Next (voices);
        module->ProcessFrame (&input);
        std::fill (std::begin (bus.stereo->left), std::end (bus.stereo->left), 0.5f);
        module->Process (bus, &input, nullptr);
        juce::MidiBuffer hostOutput;
        engine.FlushMidiOutput (hostOutput);
        return Hex (hostOutput);
    }
    std::string Saved()
    {
        ByteBuffer text;
        module->Save (text, nullptr);
        int depth = 0;
        return text.ToIndentedText (depth);
    }

    // This thread is the message thread; the timer thread ends with each test.
    juce::ScopedJuceInitialiser_GUI messageThread;
    test::TestHost host;
    SecretModuleAPI moduleApi;
    SilentLogger logger;
    OstinelEngine engine;
    std::unique_ptr<TextTreeNode> tree;
    LoadData load;
    std::unique_ptr<MIDIOutputModule> module;
    AudioBus bus;
    FrameSequence sequence;
    OstinelFrame input;
};

TEST (MIDIOutputModule, InAVst3TheHostsMidiOutputIsOpenFromTheFirstBlock)
{
    FakeMidiOutputDevices ports ({ "loopMIDI Port 1" });
    OutputFixture f (kOutputVst3);
    EXPECT_EQ (f.module->GetCurrentDeviceName(), "Direct MIDI output");
    // The first block, before the message loop ever ran (an export right after a restore), reaches
    // the host with the set-up burst ahead of its note.
    const std::string first = f.Block ({ { 1, 60, 60.0f, 0 } });
    EXPECT_EQ (first, Hex (f.module->GetProcessor()->Midi()));
    EXPECT_EQ (first.rfind (test::MpeBurst (48) + " | ", 0), 0u) << first;
    RunMessageLoop (1200);
    EXPECT_EQ (f.module->GetCurrentDeviceName(), "Direct MIDI output");
    EXPECT_EQ (f.module->GetDeviceNames(), (std::vector<std::string> { "No MIDI output", "Direct MIDI output", "loopMIDI Port 1" }));
    auto& wheel = f.module->GetDeviceSelector();
    EXPECT_EQ (wheel.DisplayName (wheel.SelectedIndex()), "Sending MIDI out to the track");
    Texture* item = f.moduleApi.CreateTexture (1);
    wheel.DrawItem (wheel.SelectedIndex(), 0.0f, item, f.moduleApi.GetStyle());
    const DrawList& drawn = item->GetLayer (0);
    const std::string bytes (reinterpret_cast<const char*> (drawn.GetData()), (size_t) drawn.GetSize());
    EXPECT_NE (bytes.find ("Sending MIDI out to the track"), std::string::npos);

    // The first tick opens nothing again: no second set-up burst; the slot's audio is silent.
    const std::string sent = f.Block ({ { 1, 60, 60.5f, 0 } });
    EXPECT_EQ (sent, Hex (f.module->GetProcessor()->Midi()));
    EXPECT_EQ (sent.find (test::MpeBurst (48)), std::string::npos) << sent;
    EXPECT_EQ (f.Block ({ { 1, 60, 60.5f, 0 } }), "");
    EXPECT_TRUE (f.module->IsSending());
    EXPECT_EQ (f.module->GetDisplayBeat(), -1.0f); // the sync switch never blinks
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ (f.bus.stereo->left[i], 0.0f) << i;
    EXPECT_TRUE (ports.Sent().empty());
}

TEST (MIDIOutputModule, TheFirstDeviceOpensByBuildAndPorts)
{
    struct Case
    {
        int wrapperType;
        std::vector<juce::String> ports;
        const char* opened;
    };
    const Case cases[] = {
        { kOutputStandalone, { "Some Synth", "loopmidi Port 1" }, "loopmidi Port 1" },
        { kOutputStandalone, { "LoopBe Internal MIDI" }, "LoopBe Internal MIDI" },
        { kOutputStandalone, { "Virtual MIDI Cable" }, "Virtual MIDI Cable" },
        { kOutputStandalone, { "virtual midi cable", "loopbe x" }, "No MIDI output" }, // letter case as written
        { kOutputStandalone, { "Some Synth" }, "No MIDI output" },
        { kAudioUnit, { "Some Synth" }, "No MIDI output" },
    };
    for (const auto& c : cases)
    {
        FakeMidiOutputDevices ports (c.ports);
        OutputFixture f (c.wrapperType);
        RunMessageLoop (1200);
        EXPECT_EQ (f.module->GetCurrentDeviceName(), c.opened) << c.ports[0];
        const auto names = f.module->GetDeviceNames();
        const bool offersDirect = std::find (names.begin(), names.end(), "Direct MIDI output") != names.end();
        EXPECT_EQ (offersDirect, c.wrapperType != kOutputStandalone) << c.ports[0];
    }
}

TEST (MIDIOutputModule, AnOpenPortGetsEveryBlockAndTheHostNothing)
{
    FakeMidiOutputDevices ports ({ "loopmidi Port 1" });
    OutputFixture f (kOutputStandalone);
    RunMessageLoop (1200);
    ASSERT_EQ (f.module->GetCurrentDeviceName(), "loopmidi Port 1");
    EXPECT_EQ (f.Block ({ { 1, 60, 60.0f, 0 } }), "");
    const auto sent = ports.Sent();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0], "loopmidi Port 1: " + Hex (f.module->GetProcessor()->Midi()));
    const auto log = test::readLogLines (f.moduleApi);
    EXPECT_NE (std::find (log.begin(), log.end(), "Opening MIDI output: loopmidi Port 1"), log.end());
}

TEST (MIDIOutputModule, APortThatOpensWithoutANameIsClosedAndNothingIsSent)
{
    FakeMidiOutputDevices ports ({ "loopmidi Port 1" }, { "" });
    OutputFixture f (kOutputStandalone);
    RunMessageLoop (1200);
    EXPECT_EQ (f.module->GetCurrentDeviceName(), "No MIDI output");
    EXPECT_EQ (ports.record.opened, 1);
    EXPECT_EQ (ports.record.closedOn.size(), 1u);
    f.Block ({ { 1, 60, 60.0f, 0 } });
    EXPECT_TRUE (ports.Sent().empty());
}

TEST (MIDIOutputModule, ASavedDeviceThatIsAbsentIsNeitherOpenedNorRetried)
{
    FakeMidiOutputDevices ports ({ "Some Synth" });
    OutputFixture f (kOutputStandalone, "device : \"Desk Port\"");
    EXPECT_EQ (f.module->GetPreferredDevice(), "Desk Port");
    RunMessageLoop (1200);
    EXPECT_EQ (f.module->GetCurrentDeviceName(), "No MIDI output");
    // The list follows the ports once a second, but the arrival opens nothing.
    ports.SetNames ({ "Some Synth", "Desk Port" });
    RunMessageLoop (1100);
    const auto names = f.module->GetDeviceNames();
    EXPECT_NE (std::find (names.begin(), names.end(), "Desk Port"), names.end());
    EXPECT_EQ (f.module->GetCurrentDeviceName(), "No MIDI output");
    EXPECT_EQ (ports.record.opened, 0);
}

TEST (MIDIOutputModule, TheDeviceLineFollowsTheChoiceOnTheWheel)
{
    FakeMidiOutputDevices ports ({ "Desk \"A\"\nPort" });
    OutputFixture f (kOutputStandalone, "device : \"Desk \"A\"\nPort\"");
    // A name with quotes or line breaks cannot come back from the settings text as it is.
    RunMessageLoop (1200);
    EXPECT_EQ (f.module->GetCurrentDeviceName(), "No MIDI output");
    EXPECT_EQ (f.Saved().find ("device"), std::string::npos);

    auto& wheel = f.module->GetDeviceSelector();
    wheel.DoAction (1);
    EXPECT_EQ (f.module->GetCurrentDeviceName(), "Desk \"A\"\nPort");
    EXPECT_NE (f.Saved().find ("device : \"Desk APort\"\n"), std::string::npos) << f.Saved();
    EXPECT_EQ (wheel.SelectedIndex(), 1);

    wheel.DoAction (0);
    EXPECT_EQ (f.module->GetCurrentDeviceName(), "No MIDI output");
    EXPECT_EQ (f.Saved().find ("device"), std::string::npos);
    wheel.DoAction (5); // beyond the list: nothing
    EXPECT_EQ (wheel.SelectedIndex(), 0);
}

TEST (MIDIOutputModule, AClickOnTheDeviceWheelOpensTheListOfDevices)
{
    FakeMidiOutputDevices ports ({ "Desk Port", "Stage Port" });
    OutputFixture f (kOutputStandalone);
    f.host.services.ppi = test::kViewPpi;
    RunMessageLoop (1200);
    test::KeepingRender render;
    // The wheel of a 400 x 400 face spans x 106-294, y 44-128.
    MouseState click = test::ClickAt (200, 80);
    f.module->Draw (Sprite (400, 400), click, &render);
    ASSERT_EQ (render.views.size(), 1u);
    auto& list = dynamic_cast<SlotMachineSelectorView&> (*render.views[0]);
    EXPECT_EQ (list.GetNumItems (0), 3);
    // Three items in rows 10 to 12: "Stage Port" in row 12; the choice reaches the message thread.
    EXPECT_FALSE (list.Frame (Sprite (1000, 700), Sprite(), test::ClickAt (100, 12 * 35 + 17), KeyState()));
    RunMessageLoop (50);
    EXPECT_EQ (f.module->GetCurrentDeviceName(), "Stage Port");
    f.module.reset();
    EXPECT_FALSE (list.Frame (Sprite (1000, 700), Sprite(), test::MouseAt (10, 10), KeyState()));
}

// The wheel is turned on the drawing thread: it must hand the choice over and go on, not wait for
// the message thread (which may itself be waiting for the drawing).
TEST (MIDIOutputModule, AChoiceFromTheDrawingThreadIsPostedWithoutWaiting)
{
    FakeMidiOutputDevices ports ({ "Desk Port" });
    OutputFixture f (kOutputStandalone);
    RunMessageLoop (1200);
    std::thread drawing ([&] { f.module->GetDeviceSelector().DoAction (1); });
    drawing.join();
    EXPECT_EQ (f.module->GetCurrentDeviceName(), "No MIDI output");
    RunMessageLoop (50);
    EXPECT_EQ (f.module->GetCurrentDeviceName(), "Desk Port");
}

// Devices change on the message thread while blocks run: a replaced port is closed only there, and
// only once no block holds it.
TEST (MIDIOutputModule, ReplacedPortsCloseOnTheMessageThreadOnly)
{
    FakeMidiOutputDevices ports ({ "Port A", "Port B" });
    OutputFixture f (kOutputStandalone);
    std::atomic<bool> running { true };
    std::thread audio ([&] {
        int b = 0;
        while (running.load())
            f.Block ({ { 1, 60 + (b++ / 10) % 12, 60.0f, 0 } });
    });
    for (int round = 0; round < 200; ++round)
        f.module->OpenOutputDevice (1 + round % 2);
    running.store (false);
    audio.join();
    f.module->OpenOutputDevice (0);
    RunMessageLoop (1200);
    EXPECT_EQ (f.module->GetNumRetiredDevices(), 0);
    const auto mainThread = std::this_thread::get_id();
    EXPECT_EQ (ports.record.closedOn.size(), (size_t) ports.record.opened);
    for (const auto& id : ports.record.closedOn)
        EXPECT_EQ (id, mainThread);

    // Stopping the module lets go of its device the same way.
    f.module->OpenOutputDevice (1);
    f.Block ({});
    f.module->Stop();
    EXPECT_EQ (f.module->GetCurrentDeviceName(), "No MIDI output");
    RunMessageLoop (1100);
    EXPECT_EQ (ports.record.closedOn.size(), (size_t) ports.record.opened);
}
} // namespace
} // namespace strumvex
