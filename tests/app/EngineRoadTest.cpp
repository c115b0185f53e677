// The road from the host's block through the audio processor and the interface into the engine
// and back, with the real engine, at the rates a host commonly runs.
#include "AppTestSupport.h"
#include "LoopbackActor.h"
#include "app/Sv2AudioProcessor.h"
#include "engine/ExternalAudioSystem.h"
#include "engine/OstinelEngine.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
// Drives the real audio processor with blocks of a known ramp and checks what returns as audio,
// MIDI and engine state at three host rates. Road builds the processor, optionally swaps in a
// loopback actor, then prepares it. Each call to block() feeds the next stretch of the ramp and
// leaves the returned MIDI in the shared buffer. The sample position carries on from block to
// block, so expected values can be computed from it. The tests cover a silent run, the actor's
// round trip and an input file dropped on a transport command.
struct Rate
{
    double host;
    int engine;
};
constexpr Rate rates[] = { { 44100.0, 44100 }, { 48000.0, 48000 }, { 96000.0, 48000 } };
// Holds a whole number of 128-sample engine blocks at each rate: two at 44.1 and 48 kHz, one at 96
// kHz, where 256 host samples become 128.
constexpr int hostBlock = 256;

// Each value is a multiple of 1/512, which a float holds exactly, so a delayed copy can be
// compared for equality.
float ramp (long long index) { return (float) (index % 512) / 512.0f; }

struct Road
{
    explicit Road (double rate, bool withActor)
    {
        if (withActor)
        {
            actor = std::make_shared<test::LoopbackActor> (engine());
            // In the player's place.
            engine().ClearActors();
            // The actor joins before prepareToPlay, and the tests read the rate it was prepared
            // with.
            engine().AddActor (actor);
        }
        processor.prepareToPlay (rate, hostBlock);
    }

    OstinelEngine& engine() { return processor.GetInterface().GetEngine().GetOstinelEngine(); }

    // The midi member goes in as host input and comes back as the plug-in's output. It is not
    // cleared here, so events returned by one block are fed into the next.
    juce::AudioBuffer<float> block()
    {
        juce::AudioBuffer<float> buffer (2, hostBlock);
        for (int s = 0; s < hostBlock; ++s)
        {
            buffer.setSample (0, s, ramp (position + s));
            // The right input stays silent, so a ramp on the right output can only have come from
            // the left input.
            buffer.setSample (1, s, 0.0f);
        }
        // Once block() returns, position is the first sample of the next block, so the block just
        // played starts at position - hostBlock.
        position += hostBlock;
        processor.processBlock (buffer, midi);
        return buffer;
    }

    // Members are destroyed in reverse order, so the processor goes before the data folder and the
    // JUCE initialiser.
    juce::ScopedJuceInitialiser_GUI gui;
    test::ScopedDataFolder data;
    Sv2AudioProcessor processor { 1 };
    std::shared_ptr<test::LoopbackActor> actor;
    juce::MidiBuffer midi;
    long long position = 0;
};

bool hasNotification (StrumvexInterface& iface, const juce::String& text)
{
    for (const auto& note : iface.GetNotifications())
        if (note.text == text)
            return true;
    return false;
}
} // namespace

TEST (EngineRoad, WithoutAPlayerTheEngineRunsItsTransportOnSilence)
{
    for (const auto& rate : rates)
    {
        Road road (rate.host, false);
        auto& iface = road.processor.GetInterface();
        EXPECT_EQ (road.engine().GetSampleRate(), rate.engine);
        EXPECT_TRUE (hasNotification (iface, "Ostinel Engine processing " + juce::String (rate.engine))) << rate.host;

        constexpr int blocks = 20;
        for (int b = 0; b < blocks; ++b)
        {
            road.midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 3);
            road.midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 90), 4);
            const auto out = road.block();
            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < hostBlock; ++s)
                    ASSERT_EQ (out.getSample (ch, s), 0.0f) << rate.host << " block " << b;
            ASSERT_TRUE (road.midi.isEmpty()) << "host MIDI is not passed through; the engine sends none";
        }
        // Every engine block advanced the stopped transport's clock.
        const int engineBlocks = blocks * hostBlock / (rate.host > 48000 ? 256 : 128);
        const auto transport = road.engine().GetTransportInfo();
        EXPECT_EQ (transport.blockCounter, engineBlocks) << rate.host;
        // The clock starts at 4 and gains two beats a second. At 96 kHz, 20 engine blocks give 4 +
        // 20 * 128 / 48000 * 2, about 4.107.
        EXPECT_NEAR (transport.beatClock, 4.0 + engineBlocks * 128.0 / rate.engine * 2.0, 1e-9) << rate.host;

        // The host's channel counts reach the interface through the engine's tick.
        iface.timerCallback();
        EXPECT_TRUE (hasNotification (iface, "Number of audio channels: 1/2")) << rate.host;
    }
}

TEST (EngineRoad, AnActorHearsTheInputAndItsMidiReachesTheHost)
{
    for (const auto& rate : rates)
    {
        Road road (rate.host, true);
        auto& actor = *road.actor;
        EXPECT_EQ (actor.preparedRate, rate.engine);
        juce::MidiBuffer notes;
        notes.addEvent (juce::MidiMessage::noteOn (2, 64, (juce::uint8) 90), 40);
        notes.addEvent (juce::MidiMessage::noteOff (2, 64), 90);
        actor.midiToSend[5] = notes;
        road.processor.getParameters()[1]->setValue (1.0f);

        const bool halfRate = rate.host > 48000;
        const int enginePerHost = halfRate ? 1 : 2;
        // The MIDI of engine block 5 comes the reported latency after the block's first input sample.
        const int latency = road.processor.getLatencySamples();
        // Engine block 5 starts at host sample 640, or 1280 at 96 kHz, before the latency is
        // added. With a latency of 128 at 48 kHz, the notes would be due at 768, the start of host
        // block 3.
        const int dueAt = 5 * 128 * (halfRate ? 2 : 1) + latency;
        juce::AudioBuffer<float> out;
        double lastPeriodSum = 0.0; // the last 512 samples, one period of the ramp
        for (int b = 0; b < 12; ++b)
        {
            out = road.block();
            if (b >= 10)
                for (int s = 0; s < hostBlock; ++s)
                    lastPeriodSum += out.getSample (0, s);
            const bool due = b == dueAt / hostBlock;
            // The block after the due one is handed the two returned notes as input, so its count
            // of 0 also shows that incoming MIDI is removed.
            ASSERT_EQ (road.midi.getNumEvents(), due ? 2 : 0) << rate.host << " host block " << b;
            if (due)
            {
                const int position = dueAt % hostBlock;
                auto event = road.midi.begin();
                EXPECT_TRUE ((*event).getMessage().isNoteOn());
                EXPECT_EQ ((*event).samplePosition, position) << rate.host;
                EXPECT_TRUE ((*++event).getMessage().isNoteOff());
                // The notes were sent at offsets 40 and 90 in the engine block, yet both are
                // expected at the block's start, still on before off.
                EXPECT_EQ ((*event).samplePosition, position) << rate.host;
            }
        }
        ASSERT_EQ ((int) actor.blockIndexes.size(), 12 * enginePerHost);
        // Indexes running up from 0 show that no engine block was skipped or repeated.
        for (size_t i = 0; i < actor.blockIndexes.size(); ++i)
        {
            EXPECT_EQ (actor.blockIndexes[i], (int) i);
            EXPECT_EQ (actor.rates[i], rate.engine);
        }
        EXPECT_EQ (actor.controllers, (ControllerChanges { { 2, 127 } }));

        // The input comes back on both sides: exactly at the host rate, through the halfband
        // filters (their delay and ripple) at 96 kHz.
        if (! halfRate)
        {
            for (int s = 0; s < hostBlock; ++s)
            {
                ASSERT_EQ (out.getSample (0, s), ramp (road.position - hostBlock + s - latency)) << rate.host;
                ASSERT_EQ (out.getSample (1, s), out.getSample (0, s));
            }
        }
        else
        {
            // A sum over a whole period is the same wherever it starts, so the filter delay does
            // not matter. The ramp's mean is 255.5 / 512, about 0.499.
            EXPECT_NEAR (lastPeriodSum / 512.0, 0.5, 0.01);
        }
    }
}

TEST (EngineRoad, TheInterfaceRegistersTheExternalAudioSystemWithTheEngine)
{
    // The engine's transport stop drops an input file through the system the interface made.
    Road road (48000.0, true);
    auto& system = road.processor.GetInterface().GetExternalAudioSystem();
    test::TempFolder folder;
    const auto wav = folder.child ("tone.wav");
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::FileOutputStream (wav), 48000.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        // The three blocks played below use 768 of these 1000 samples, so the file does not run
        // out before the transport command.
        juce::AudioBuffer<float> tone (1, 1000);
        for (int s = 0; s < 1000; ++s)
            tone.setSample (0, s, 0.25f);
        // The writer is destroyed at the end of this scope, which completes the file before
        // SetInputFile opens it.
        writer->writeFromAudioSampleBuffer (tone, 0, 1000);
    }
    ASSERT_TRUE (system.SetInputFile (wav));
    road.block();
    // The file replaced the live ramp: the actor heard the file's level.
    const auto out = road.block();
    // The tolerance leaves room for the rounding of 16-bit samples.
    EXPECT_NEAR (out.getSample (0, 10), 0.25f, 1e-3f);
    // The command is only posted here; a block has to run before its effect is checked.
    road.engine().PostTransportCommand (2);
    road.block();
    EXPECT_FALSE (system.HasInputFile());
}
} // namespace strumvex
