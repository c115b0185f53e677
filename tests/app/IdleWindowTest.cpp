// The program's window left alone with an audio device running: the start-up patch's faces, meters
// and dials on the rack, the real audio processor run by JUCE's processor player on a device that
// keeps time, and the OpenGL server under an X server (Mesa renders in software).
#include "AppTestSupport.h"
#include "app/RenderSwitchComponent.h"
#include "app/StrumvexInterface.h"
#include "app/Sv2AudioProcessor.h"
#include "common/XDisplay.h"
#include "engine/platform/FakeAudioDeviceType.h"
#include "screens/EULAView.h"
#include "settings/TextConversion.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <juce_audio_utils/juce_audio_utils.h>

namespace strumvex
{
namespace
{
// Frames an idle window may still draw over the measured span: the frame-rate readout settling.
constexpr int64_t idleDrawnFrames = 3;
constexpr double measuredSeconds = 2.0;
// Spans measured at most, for one that passes while the machine's load leaves the CPU dial alone.
constexpr int measuredSpans = 5;
// How long (in steps of 100 ms) the settled window is given to reach the idle pace.
constexpr int settleTries = 150;

void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

TEST (IdleWindow, WithADeviceRunningAnUnchangedRackDrawsNoFramesAndSlowsItsPace)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs an X server: run under xvfb-run -a";
    juce::ScopedJuceInitialiser_GUI gui;
    test::ignoreXErrors();
    test::ScopedDataFolder data;
    EULAView::GetMarkerFile (juce::File (ToJuceString (GetAppDataPath (MainComponent::termsFolder))))
        .replaceWithText ("EULA accepted earlier");

    Sv2AudioProcessor processor (1);
    StrumvexInterface& iface = processor.GetInterface();
    FakeDeviceSpec spec;
    spec.name = "Box";
    spec.stepped = false;
    auto registry = std::make_shared<FakeDeviceRegistry>();
    // The player outlives the device manager, which tells it the device stopped as it goes.
    juce::AudioProcessorPlayer player;
    juce::AudioDeviceManager devices;
    devices.addAudioDeviceType (std::make_unique<FakeAudioDeviceType> (std::vector<FakeDeviceSpec> { spec }, registry));
    devices.setCurrentAudioDeviceType ("Fake", true);
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = "Box";
    setup.sampleRate = 48000.0;
    setup.bufferSize = 256;
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();
    ASSERT_EQ (devices.setAudioDeviceSetup (setup, true), "");
    player.setProcessor (&processor);
    devices.addAudioCallback (&player);

    {
        RenderSwitchComponent window (iface);
        window.setSize (1000, 700);
        window.addToDesktop (0);
        window.setVisible (true);
        // The first showing tick queues the start-up patch, the next one starts rendering.
        for (int i = 0; i < 500 && ! window.IsRendering(); ++i)
            pump (20);
        ASSERT_TRUE (window.IsRendering());
        for (int i = 0; i < 1000 && ! (iface.IsCommandQueueIdle() && ! iface.currentPatch.name.empty()); ++i)
            pump (20);
        ASSERT_FALSE (iface.currentPatch.name.empty()) << "no start-up patch";
        // The faces come up and the readouts settle; on a loaded machine the faces may take longer to
        // come up, so the window is given until it has slowed to the idle pace.
        pump (3000);
        ASSERT_GT (registry->Latest()->GetBlocksDone(), 100) << "the device runs";

        const GLServer* server = window.GetServer();
        ASSERT_NE (server, nullptr);
        for (int i = 0; i < settleTries && ! server->IsIdle(); ++i)
            pump (100);
        ASSERT_TRUE (server->IsIdle()) << "an unchanged rack never slows to the idle pace";
        // The CPU dial follows the audio callback's real load, which on a busy machine moves by a
        // step now and then and rightly draws a frame: a span is measured again, up to measuredSpans
        // times, until one passes with the rack unchanged. A rack that redraws every frame never does.
        int64_t fewestDrawn = -1;
        for (int span = 0; span < measuredSpans && ! (fewestDrawn >= 0 && fewestDrawn <= idleDrawnFrames); ++span)
        {
            const int64_t drawn = server->GetDrawnFrames();
            pump ((int) (measuredSeconds * 1000.0));
            const int64_t spanDrawn = server->GetDrawnFrames() - drawn;
            fewestDrawn = fewestDrawn < 0 ? spanDrawn : std::min (fewestDrawn, spanDrawn);
        }
        EXPECT_LE (fewestDrawn, idleDrawnFrames) << "an unchanged rack keeps drawing frames";
        EXPECT_TRUE (server->IsIdle());
        window.removeFromDesktop();
    }
    devices.removeAudioCallback (&player);
    player.setProcessor (nullptr);
    devices.closeAudioDevice();
}
} // namespace
} // namespace strumvex
