// A recording put on a function key, all the way through the program: the window's key, the
// interface's external audio system, the real audio processor run by JUCE's processor player on an
// audio device, the start-up patch's tracker and synth, and the patch header's play switch.
#include "AppTestSupport.h"
#include "app/PatchService.h"
#include "app/RenderSwitchComponent.h"
#include "app/StrumvexInterface.h"
#include "app/Sv2AudioProcessor.h"
#include "engine/ExternalAudioSystem.h"
#include "engine/OstinelEngine.h"
#include "engine/platform/FakeAudioDeviceType.h"
#include "screens/EULAView.h"
#include "screens/FrameDriver.h"
#include "screens/rack/PatchSettingsModule.h"
#include "settings/TextConversion.h"

#include <gtest/gtest.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <cmath>

namespace strumvex
{
namespace
{
constexpr double deviceRate = 48000.0;
constexpr int deviceBlock = 512;
// Well above what rounding leaves in a silent output, well below what the patch's synth plays.
constexpr float heardPeak = 0.01f;

// Runs the processor player and keeps the loudest output sample since the last reset.
class OutputPeak : public juce::AudioIODeviceCallback
{
public:
    explicit OutputPeak (juce::AudioIODeviceCallback& inner) : player (inner) {}

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override
    {
        player.audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, numOutputs, numSamples, context);
        float loudest = peak.load();
        for (int c = 0; c < numOutputs; ++c)
            for (int s = 0; s < numSamples; ++s)
                loudest = std::max (loudest, std::abs (outputs[c][s]));
        peak.store (loudest);
    }
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override { player.audioDeviceAboutToStart (device); }
    void audioDeviceStopped() override { player.audioDeviceStopped(); }

    std::atomic<float> peak { 0.0f };

private:
    juce::AudioIODeviceCallback& player;
};

// A plucked low A: a few harmonics dying away over a second, twice.
void writePluck (const juce::File& file)
{
    const int length = (int) deviceRate;
    juce::AudioBuffer<float> pluck (1, 2 * length);
    for (int s = 0; s < pluck.getNumSamples(); ++s)
    {
        const double t = (double) (s % length) / deviceRate;
        double v = 0.0;
        for (int k = 1; k <= 5; ++k)
            v += std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * k * t) / k;
        pluck.setSample (0, s, (float) (0.3 * v * std::exp (-3.0 * t)));
    }
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.release(), deviceRate, 1, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (pluck, 0, pluck.getNumSamples());
}

TEST (RecordingPlayback, AFunctionKeyRecordingIsHeardThroughTheDeviceAndThePlaySwitchShowsIt)
{
    juce::ScopedJuceInitialiser_GUI gui;
    test::ScopedDataFolder data;
    EULAView::GetMarkerFile (juce::File (ToJuceString (GetAppDataPath (MainComponent::termsFolder))))
        .replaceWithText ("EULA accepted earlier");
    data.file ("Recordings").createDirectory();
    writePluck (data.file ("Recordings/pluck.wav"));

    Sv2AudioProcessor processor (1);
    StrumvexInterface& iface = processor.GetInterface();

    // A device with outputs only, as the program opens it: the recording is the only input.
    FakeDeviceSpec spec;
    spec.name = "Box";
    spec.bufferSizes = { deviceBlock };
    auto registry = std::make_shared<FakeDeviceRegistry>();
    // The player outlives the device manager, which tells it the device stopped as it goes.
    juce::AudioProcessorPlayer player;
    juce::AudioDeviceManager devices;
    devices.addAudioDeviceType (std::make_unique<FakeAudioDeviceType> (std::vector<FakeDeviceSpec> { spec }, registry));
    devices.setCurrentAudioDeviceType ("Fake", true);
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = "Box";
    setup.sampleRate = deviceRate;
    setup.bufferSize = deviceBlock;
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();
    setup.useDefaultOutputChannels = true;
    ASSERT_EQ (devices.setAudioDeviceSetup (setup, true), "");
    player.setProcessor (&processor);
    OutputPeak output (player);
    devices.addAudioCallback (&output);
    FakeAudioDevice* device = registry->Latest();
    ASSERT_NE (device, nullptr);
    // The start-up patch, loaded once the device runs as in the program.
    iface.GetModuleAPI().RefreshPluginLists();
    juce::String error;
    ASSERT_TRUE (iface.GetPatchService().LoadPatch ("INTRODUCTION", error)) << error;

    RenderSwitchComponent window (iface);
    MainComponent& main = window.GetMainComponent();
    test::FrameDriver driver (main);
    // Blocks and frames as the program runs them, the face of the header drawn by the rack.
    const auto run = [&] (int rounds) {
        for (int i = 0; i < rounds; ++i)
        {
            ASSERT_TRUE (device->Pump (2));
            driver.Frame();
            juce::Thread::sleep (20);
        }
    };
    run (10);
    EXPECT_LT (output.peak.load(), heardPeak) << "nothing sounds before the key";
    const ModulationDesc* header = iface.GetModuleAPI().GetRenderModulations (34);
    ASSERT_NE (header, nullptr);
    EXPECT_LT (header[PatchSettingsModule::kPlay].Value(), 0.5);

    EXPECT_TRUE (window.HandleShortcutKey (juce::KeyPress (juce::KeyPress::F1Key)));
    run (60);
    EXPECT_TRUE (iface.GetExternalAudioSystem().HasInputFile()) << "the recording was dropped";
    EXPECT_TRUE (iface.GetEngine().GetOstinelEngine().IsPlaying());
    EXPECT_GT (output.peak.load(), heardPeak) << "the recording is not heard";
    EXPECT_GT (header[PatchSettingsModule::kPlay].Value(), 0.5) << "the play switch does not show it playing";

    devices.removeAudioCallback (&output);
    player.setProcessor (nullptr);
    devices.closeAudioDevice();
}
} // namespace
} // namespace strumvex
