/*
 * Drives an engine one block at a time and checks what its actor, its observers and its transport
 * record report afterwards. EngineFixture wires up one recording actor and one recording observer
 * and prepares the engine; the tests then call runBlocks, or Process when they need their own
 * arguments. The transport can be started directly, which the next block already plays with, or by
 * a posted command, which a processed block picks up and the block after it first shows. The last
 * test reads the transport records from one thread while another runs the blocks.
 */
#include "EngineTestSupport.h"
#include "modules/framework/modulation/EngineBeatClock.h"

#include <gtest/gtest.h>
#include <thread>

namespace strumvex::test
{
namespace
{
// Member order matters: the engine takes a reference to the logger, so the logger comes first, and
// the observer and its event list are destroyed before the engine. The destructor therefore
// unregisters the observer while it still exists, or the engine's farewell would reach a dead
// object.
struct EngineFixture
{
    explicit EngineFixture (int rate = 48000)
    {
        // Actor and observer go in before preparation, so that both get the rate: the actor as
        // preparedRate, the observer as a message.
        engine.AddActor (actor);
        engine.AddObserver (&observer);
        engine.PrepareProcessing (rate);
    }
    ~EngineFixture() { engine.RemoveObserver (&observer); }

    KeepingLogger logger;
    OstinelEngine engine { logger };
    std::shared_ptr<RecordingActor> actor = std::make_shared<RecordingActor>();
    std::vector<std::string> events;
    RecordingObserver observer { "o", &events };
};
} // namespace

TEST (OstinelEngine, ConstructionLogsAndPreparationAnnouncesTheRate)
{
    EngineFixture f (44100);
    EXPECT_EQ (f.logger.lines, juce::StringArray ({ "Initializing platform", "Initializing plugin formats", "Ostinel Engine is ready" }));
    EXPECT_EQ (f.observer.messages.back(), "Ostinel Engine processing 44100");
    EXPECT_EQ (f.actor->preparedRate, 44100);
    EXPECT_EQ (f.engine.GetSampleRate(), 44100);
    EXPECT_EQ (f.engine.GetBlockCounter(), 0);
    f.engine.SuspendProcessing();
    EXPECT_EQ (f.observer.messages.back(), "Ostinel Engine suspending 44100");
    EXPECT_EQ (f.actor->suspensions, 1);
    EXPECT_EQ (f.engine.GetSampleRate(), 44100);
}

TEST (OstinelEngine, ProcessesOnlyBlocksOfExactly128Samples)
{
    struct Case
    {
        int busSamples, outputCount;
        bool processed;
    };
    // Both lengths must be 128; a correct bus with a 64-sample output is refused too.
    const Case cases[] = { { 128, 128, true }, { 64, 128, false }, { 256, 128, false }, { 128, 64, false }, { 0, 0, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.busSamples << "/" << c.outputCount);
        EngineFixture f;
        EngineBlock block (c.busSamples, c.outputCount);
        // The 0.5 makes leftover output visible: a refused block has to be cleared to 0.0, not
        // merely left alone.
        std::fill (std::begin (block.output.left), std::end (block.output.left), 0.5f);
        f.engine.PostTransportCommand (1);
        f.engine.Process (block.bus, block.output, -1, block.controllers, nullptr, -1, -1, -1);

        EXPECT_EQ (f.actor->calls.size(), c.processed ? 1u : 0u);
        EXPECT_EQ (block.output.left[0], c.processed ? 1.0f : 0.0f);
        EXPECT_EQ (block.output.right[0], 0.0f);
        // The counter advances for every block; a command waits for a processed one.
        EXPECT_EQ (f.engine.GetBlockCounter(), c.processed ? 1 : 0);
        EXPECT_EQ (f.engine.IsPlaying(), c.processed);
    }
}

TEST (OstinelEngine, BeatClockRunsWhileStoppedAndRestartsAtFourOnStart)
{
    EngineFixture f (48000);
    // At the default 120 BPM two quarter notes pass per second, so a block covers 128 / 48000 * 2
    // = 0.005333 of a quarter.
    const double perBlock = 128.0 / 48000.0 * 2.0;

    runBlocks (f.engine, 3);
    EXPECT_NEAR (f.engine.GetTransportInfo().beatClock, 4.0 + 3 * perBlock, 1e-12);
    EXPECT_NEAR (perBlock, 0.005333, 1e-6);

    // The block that takes the command still runs stopped.
    f.engine.PostTransportCommand (1);
    runBlocks (f.engine, 1);
    EXPECT_FALSE (f.engine.GetTransportInfo().playing);
    EXPECT_EQ (f.events, (std::vector<std::string> { "o starting", "o started" }));

    for (int block = 0; block < 4; ++block)
    {
        runBlocks (f.engine, 1);
        const auto info = f.engine.GetTransportInfo();
        EXPECT_TRUE (info.playing);
        // Positions are those at the start of the block: the first playing block reports 0 and a
        // beat clock of 4.0, the fourth 3 * 0.005333 = 0.016.
        EXPECT_NEAR (info.ppqPosition, block * perBlock, 1e-9);
        EXPECT_NEAR (info.beatClock, 4.0 + block * perBlock, 1e-9);
        EXPECT_NEAR (CurrentTransport.Load().beatClock, info.beatClock, 1e-12);
        EXPECT_NEAR (GetEngineBeatClock(), info.beatClock, 1e-12);
    }
    EXPECT_EQ (f.engine.GetSamplePosition(), 4 * 128);

    // Tempo changes continue the quarter notes from where they were.
    const double before = f.engine.GetTransportInfo().ppqPosition;
    f.engine.SetTempo (60);
    runBlocks (f.engine, 1);
    // The step from the last block is taken at the new tempo: 0.016 + 0.002667 = 0.018667. Working
    // the position out anew from 512 samples at 60 BPM would give 0.010667 and jump back.
    EXPECT_NEAR (f.engine.GetTransportInfo().ppqPosition, before + 128.0 / 48000.0, 1e-9);
    EXPECT_EQ (f.engine.GetTransportInfo().tempo, 60);

    f.engine.PostTransportCommand (3);
    runBlocks (f.engine, 1);
    EXPECT_FALSE (f.engine.IsPlaying());
    EXPECT_EQ (f.engine.GetSamplePosition(), 0);
    EXPECT_EQ (f.events.back(), "o stopped");
}

TEST (OstinelEngine, ActorSeesItsOwnPlayHeadWithTheEnginePosition)
{
    EngineFixture f (48000);
    f.engine.StartTransport();
    runBlocks (f.engine, 3);
    ASSERT_EQ (f.actor->calls.size(), 3u);
    EXPECT_EQ (f.actor->calls[2].playHead, &f.engine.GetOwnPlayHead());
    EXPECT_EQ (f.actor->calls[2].blockIndex, 2);
    EXPECT_EQ (f.actor->calls[2].sampleRate, 48000);

    // After three blocks the play head still shows where the third one began, 2 * 128 = 256
    // samples.
    const auto position = f.engine.GetOwnPlayHead().getPosition();
    ASSERT_TRUE (position.hasValue());
    EXPECT_EQ (*position->getTimeInSamples(), 256);
    EXPECT_NEAR (*position->getPpqPosition(), 256.0 / 48000.0 * 2.0, 1e-12);
    EXPECT_EQ (*position->getBpm(), 120.0);
    EXPECT_TRUE (position->getIsPlaying());
    EXPECT_FALSE (position->getTimeSignature().hasValue());
}

TEST (OstinelEngine, ScrubMovesTheSamplePositionAndStopsAtZero)
{
    EngineFixture f (44100);
    // Forward while stopped, then back past zero.
    f.engine.SetScrubRate (0.01);
    runBlocks (f.engine, 2);
    EXPECT_EQ (f.engine.GetSamplePosition(), 882);
    f.engine.SetScrubRate (-0.01);
    runBlocks (f.engine, 1);
    EXPECT_EQ (f.engine.GetSamplePosition(), 441);
    // The first of these blocks lands exactly on 0; the second would give -441 and is held at 0.
    runBlocks (f.engine, 2);
    EXPECT_EQ (f.engine.GetSamplePosition(), 0);

    // While playing the block's own 128 samples still count.
    f.engine.SetScrubRate (0.0);
    f.engine.StartTransport();
    runBlocks (f.engine, 10);
    f.engine.SetScrubRate (-0.01);
    runBlocks (f.engine, 1);
    // Ten blocks give 1280; the next adds 128 and takes off 441, a net -313, which leaves 967.
    EXPECT_EQ (f.engine.GetSamplePosition(), 1280 - 313);
}

TEST (OstinelEngine, PlayingHostOverridesTempoSignatureAndQuarterNotes)
{
    EngineFixture f (48000);
    FixedPlayHead host;
    host.info.setIsPlaying (true);
    host.info.setBpm (98.7);
    host.info.setPpqPosition (16.0);
    host.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 7, 8 });
    runBlocks (f.engine, 1, &host);

    auto info = f.engine.GetTransportInfo();
    // The fraction of the host's tempo is cut off, not rounded: 98.7 becomes 98.
    EXPECT_EQ (info.tempo, 98);
    EXPECT_EQ (info.ppqPosition, 16.0);
    // The host's quarter notes are used as they are, without the 4.0 the engine adds to its own.
    EXPECT_EQ (info.beatClock, 16.0);
    EXPECT_EQ (info.numerator, 7);
    EXPECT_EQ (info.denominator, 8);
    EXPECT_TRUE (info.playing);
    EXPECT_EQ (f.actor->calls.back().playHead, &host);
    EXPECT_EQ (CurrentTransport.Load().beatClock, 16.0);

    // A recording host with no signature counts as 4/4.
    host.info = {};
    host.info.setIsRecording (true);
    runBlocks (f.engine, 1, &host);
    info = f.engine.GetTransportInfo();
    EXPECT_EQ (info.numerator, 4);
    EXPECT_EQ (info.denominator, 4);
    EXPECT_EQ (info.recording, 1);
    EXPECT_FALSE (info.playing);

    // A host that neither plays nor records leaves the engine's own position in charge.
    host.info = {};
    host.info.setBpm (200.0);
    runBlocks (f.engine, 1, &host);
    info = f.engine.GetTransportInfo();
    EXPECT_EQ (info.tempo, 120);
    EXPECT_EQ (f.actor->calls.back().playHead, &f.engine.GetOwnPlayHead());
    EXPECT_EQ (CurrentTransport.Load().beatClock, info.beatClock);
}

TEST (OstinelEngine, FilePositionSetsTheBlockCounter)
{
    EngineFixture f;
    EngineBlock block;
    f.engine.Process (block.bus, block.output, -1, block.controllers, nullptr, 12800, 44100, 40);
    // 12800 / 128 = 100 is the counter after the block; the actor was given one less.
    EXPECT_EQ (f.engine.GetBlockCounter(), 100);
    EXPECT_EQ (f.actor->calls.back().blockIndex, 99);
    EXPECT_EQ (f.actor->calls.back().regionKey, 40);
    EXPECT_EQ (f.actor->calls.back().fileLength, 44100);

    f.engine.SetBlockCounter (7);
    EXPECT_EQ (f.engine.GetBlockCounter(), 7);
    runBlocks (f.engine, 1);
    EXPECT_EQ (f.engine.GetBlockCounter(), 2);
}

TEST (OstinelEngine, NoActorOrTwoActorsGiveSilenceButTheTransportMoves)
{
    // -1 leaves the engine without an actor, 1 gives it two. With two, the first must not be
    // called either, although it was added properly.
    for (int extra : { -1, 1 })
    {
        KeepingLogger logger;
        OstinelEngine engine (logger);
        auto first = std::make_shared<RecordingActor>();
        if (extra > 0)
        {
            engine.AddActor (first);
            engine.AddActor (std::make_shared<RecordingActor>());
        }
        engine.PrepareProcessing (48000);
        engine.StartTransport();
        EngineBlock block;
        engine.Process (block.bus, block.output, -1, block.controllers, nullptr, -1, -1, -1);
        EXPECT_EQ (block.output.left[0], 0.0f);
        EXPECT_EQ (first->blocks.load(), 0);
        EXPECT_EQ (engine.GetSamplePosition(), 128);
    }
}

TEST (OstinelEngine, FlushDeliversTheNewest999QueuedMessagesAtPositionZero)
{
    EngineFixture f;
    juce::MidiBuffer queued;
    // Each message carries its own number i, split into controller i % 128 and value i / 128, so
    // the order can be checked: 202 arrives as controller 74 with value 1.
    for (int i = 1; i <= 1200; ++i)
        queued.addEvent (juce::MidiMessage::controllerEvent (1, i % 128, i / 128), 17);
    f.engine.QueueMidiOutput (queued);

    juce::MidiBuffer host;
    f.engine.FlushMidiOutput (host);
    ASSERT_EQ (host.getNumEvents(), 999);
    // Of 1200 messages the oldest 201 are dropped, so the first delivered is 202.
    int expected = 202;
    for (const auto event : host)
    {
        const auto message = event.getMessage();
        EXPECT_EQ (event.samplePosition, 0);
        EXPECT_EQ (message.getControllerNumber(), expected % 128);
        EXPECT_EQ (message.getControllerValue(), expected / 128);
        ++expected;
    }
    EXPECT_EQ (expected, 1201);

    juce::MidiBuffer empty;
    f.engine.FlushMidiOutput (empty);
    EXPECT_TRUE (empty.isEmpty());
}

TEST (OstinelEngine, DestructionStopsAndSaysGoodbye)
{
    // The observer is declared outside the block so that it outlives the engine, whose destructor
    // still calls it.
    std::vector<std::string> events;
    RecordingObserver observer ("o", &events);
    {
        KeepingLogger logger;
        OstinelEngine engine (logger);
        engine.AddObserver (&observer);
        engine.StartTransport();
    }
    EXPECT_EQ (observer.messages, (std::vector<std::string> { "Shutting down OSTINEL Engine...", "Engine stopped" }));
    EXPECT_EQ (events, (std::vector<std::string> { "o starting", "o started", "o stopping", "o stopped" }));
}

// Readers on other threads always see a whole record of one block.
TEST (OstinelEngine, TransportRecordsReadWhileTheAudioThreadWrites)
{
    EngineFixture f (48000);
    f.actor->recordCalls = false;
    f.engine.StartTransport();
    std::atomic<bool> done { false };
    std::atomic<bool> reading { false };
    std::thread audio ([&] {
        // The blocks start once the reader runs, so a loaded machine cannot finish them all first.
        while (! reading.load())
            std::this_thread::yield();
        runBlocks (f.engine, 20000);
        done.store (true);
    });
    int torn = 0;
    int reads = 0;
    reading.store (true);
    do
    {
        const auto info = f.engine.GetTransportInfo();
        // Both values come from one block's record, so while playing they differ by exactly 4.0; a
        // mix of two blocks would break the equality.
        if (info.playing && info.beatClock != info.ppqPosition + 4.0)
            ++torn;
        const auto shared = CurrentTransport.Load();
        if (shared.playing && shared.beatClock != shared.ppqPosition + 4.0)
            ++torn;
        const auto position = f.engine.GetOwnPlayHead().getPosition();
        // Seconds and samples must describe the same point; the small tolerance only covers
        // rounding in the division.
        if (position->getTimeInSamples().hasValue() && *position->getTimeInSamples() != 0
            && std::abs (*position->getTimeInSeconds() * 48000.0 - (double) *position->getTimeInSamples()) > 1e-6)
            ++torn;
        f.engine.SetTempo (reads % 2 == 0 ? 120 : 90);
        f.engine.PostTransportCommand (0);
        ++reads;
    } while (! done.load());
    audio.join();
    EXPECT_EQ (torn, 0);
    EXPECT_GT (reads, 0);
}
} // namespace strumvex::test
