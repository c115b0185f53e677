// The engine as the application shell owns it: the engine and its external audio path together.
#include "EngineTestSupport.h"
#include "common/TestSupport.h"
#include "engine/ExternalAudioSystem.h"
#include "engine/OstinelAudioEngine.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>
#include <thread>

namespace strumvex::test
{
namespace
{
// A MIDI-through actor: every controller it receives goes back to the host as a controller on channel 1.
class EchoActor : public RecordingActor
{
public:
    // Reserves room up front, so that adding events during a block need not allocate on the audio
    // thread.
    explicit EchoActor (OstinelEngine& e) : engine (e) { echo.ensureSize (1024); }
    int ProcessBlock (const AudioBus& input, StereoBlock& output, int programChange, const ControllerChanges& controllers,
                      juce::AudioPlayHead* playHead, int blockIndex, int rate, int64_t filePosition, int64_t fileLength,
                      int regionKey) override
    {
        // The base class still counts the block and fills the left output, so its usual checks
        // hold for this actor too.
        RecordingActor::ProcessBlock (input, output, programChange, controllers, playHead, blockIndex, rate, filePosition,
                                      fileLength, regionKey);
        // Without this, the controllers of earlier blocks would be queued again. Clearing keeps
        // the reserved memory.
        echo.clear();
        for (const auto& [number, value] : controllers)
            echo.addEvent (juce::MidiMessage::controllerEvent (1, number, value), 0);
        // Queued while the engine is processing; the events leave later through FlushMidiOutput.
        engine.QueueMidiOutput (echo);
        return 0;
    }
    OstinelEngine& engine;
    juce::MidiBuffer echo;
};
} // namespace

TEST (OstinelAudioEngine, OwnsTheEngineAndTheExternalPathThatFeedsIt)
{
    KeepingLogger logger;
    auto audioEngine = CreateAudioEngine (logger);
    auto& engine = audioEngine->GetOstinelEngine();
    RecordingObserver observer ("o");
    audioEngine->AddObserver (&observer);

    // One call prepares both the path and the engine, and observers hear the new rate.
    audioEngine->PrepareExternalAudio (48000);
    EXPECT_EQ (audioEngine->GetSampleRate(), 48000);
    EXPECT_EQ (engine.GetSampleRate(), 48000);
    EXPECT_EQ (observer.messages.back(), "Ostinel Engine processing 48000");

    // The engine's stop drops the input file of the path it was given.
    TempFolder folder;
    const auto wav = folder.child ("take.wav");
    {
        // The inner scope destroys the writer, and so finishes the file, before the path opens it.
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (wav.createOutputStream().release(), 48000.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> silence (1, 256);
        silence.clear();
        writer->writeFromAudioSampleBuffer (silence, 0, 256);
    }
    auto& path = audioEngine->GetExternalAudioSystem();
    ASSERT_TRUE (path.SetInputFile (wav));
    // Stop is called on the engine and not on the path, which shows that the owner has linked the
    // two.
    engine.Stop();
    EXPECT_FALSE (path.HasInputFile());

    // Host figures reach the engine's tick.
    audioEngine->SetHostFigures (256, 1, 2);
    audioEngine->Update();
    EXPECT_EQ (observer.messages.back(), "Number of audio channels: 1/2");
    EXPECT_EQ (audioEngine->figures.hostBlockSize.load(), 256);

    // A rate of 0 stops the path, as a release does: blocks no longer reach the engine.
    audioEngine->PrepareExternalAudio (0);
    EXPECT_EQ (audioEngine->GetSampleRate(), 0);
    EXPECT_EQ (engine.GetBlockCounter(), 0);
    // The message names the rate that was in use, not the new rate of 0.
    EXPECT_EQ (observer.messages.back(), "Ostinel Engine suspending 48000");
    // The observer is unregistered before the engine goes, so the shutdown sends it nothing.
    audioEngine->RemoveObserver (&observer);

    // Destroying it stops the engine first, then the path; nothing is left to call back.
    audioEngine.reset();
    EXPECT_TRUE (logger.lines.contains ("Ostinel Engine is ready"));
}

TEST (OstinelAudioEngine, BlocksRunWhileTheMessageThreadTicks)
{
    KeepingLogger logger;
    auto audioEngine = CreateAudioEngine (logger);
    auto& engine = audioEngine->GetOstinelEngine();
    auto actor = std::make_shared<EchoActor> (engine);
    // The audio thread would otherwise store 2000 calls.
    actor->recordCalls = false;
    engine.AddActor (actor);
    audioEngine->PrepareExternalAudio (44100);

    constexpr int blocks = 2000;
    std::atomic<bool> done { false };
    // Written by the audio thread alone and read after the join, so it need not be atomic.
    int echoed = 0;
    std::thread audio ([&] {
        juce::AudioBuffer<float> input (1, 128);
        input.clear();
        juce::MidiBuffer midi, host;
        midi.ensureSize (1024);
        host.ensureSize (1024 * 8);
        StereoBlock output;
        for (int b = 0; b < blocks; ++b)
        {
            audioEngine->SetHostFigures (128, 1, 2);
            // The loop never clears midi itself. It relies on the block emptying it, as leftover
            // controllers would be echoed again and push echoed above blocks.
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, b % 128), 0);
            output.count = 128;
            audioEngine->ProcessExternalBlock (input, output, midi, nullptr);
            host.clear();
            // Flushed after every block on the same thread, so the queue holds one controller at
            // most and nothing is dropped.
            audioEngine->FlushMidiOutput (host);
            echoed += host.getNumEvents();
        }
        done.store (true);
    });
    int ticks = 0;
    // The second condition guarantees at least one tick, even if the audio thread is done before
    // this loop starts.
    while (! done.load() || ticks == 0)
    {
        audioEngine->Update();
        // Alternates commands 1 and 2, so the transport keeps changing state while blocks run.
        engine.PostTransportCommand (ticks % 2 == 0 ? 1 : 2);
        (void) engine.GetTransportInfo();
        ++ticks;
    }
    audio.join();
    // Transport changes must not cost a block: the actor sees all 2000, and each returns its one
    // controller.
    EXPECT_EQ (actor->blocks.load(), blocks);
    EXPECT_EQ (echoed, blocks);
}
} // namespace strumvex::test

#include "media/ResourceLocation.h"
#include "modules/framework/api/MotherModuleAPI.h"

namespace strumvex::test
{
TEST (OstinelAudioEngine, ResourceLocationsLendTheEnginesAudioFormats)
{
    KeepingLogger logger;
    auto audioEngine = CreateAudioEngine (logger);
    // The factory's result is cast because CreateResourceLocation is called on the concrete class.
    auto* engine = dynamic_cast<OstinelAudioEngine*> (audioEngine.get());
    ASSERT_NE (engine, nullptr);
    MotherModuleAPI api (nullptr, "Strumvex 3", 6);
    // The call returns a bare pointer that the caller owns.
    std::unique_ptr<WindowsResourceLocation> location (engine->CreateResourceLocation ("reverbs", api));
    ASSERT_NE (location, nullptr);
    EXPECT_EQ (location->GetPath(), ""); // no preference of that name
    // Comparing addresses shows that the engine's own manager is lent and not copied. The location
    // must therefore not outlive the engine; here it is declared later and destroyed first.
    EXPECT_EQ (&location->GetAudioFormatManager(), &engine->GetOstinelEngine().GetAudioFormatManager());
    EXPECT_NE (location->GetAudioFormatManager().findFormatForFileExtension ("wav"), nullptr);
}
} // namespace strumvex::test
