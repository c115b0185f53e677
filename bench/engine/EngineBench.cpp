// Cost of one engine block around an actor that does nothing, and throughput of the sample and
// MIDI queues with a producer thread on one end and the benchmark thread on the other.
#include "engine/JuceOstinelQueue.h"
#include "engine/MidiMessageFifo.h"
#include "engine/OstinelEngine.h"
#include "modules/framework/voice/AudioBus.h"

#include <benchmark/benchmark.h>
#include <atomic>
#include <thread>

namespace
{
using namespace strumvex;

// Measures the engine's own cost per block and the speed of two queues. The first benchmark gives
// the engine an actor with no programs, parameters or processing, so nearly all the time is the
// engine's. Each queue benchmark starts a producer thread that writes until an atomic flag is
// cleared, while the timed loop reads. A side that cannot go on yields and tries again, and the
// producer is joined before the queue is destroyed.
class EmptyActor : public OstinelActor
{
public:
    std::string GetName() override { return "empty"; }
    int GetNumPrograms() override { return 0; }
    std::string GetProgramName (int) override { return {}; }
    void SetCurrentProgram (int) override {}
    int GetNumParameters() override { return 0; }
    std::string GetParameterName (int) override { return {}; }
    double GetParameter (int) override { return 0.0; }
    void SetParameter (int, double) override {}
    int ProcessBlock (const AudioBus&, StereoBlock&, int, const ControllerChanges&, juce::AudioPlayHead*, int, int, int64_t,
                      int64_t, int) override
    {
        return 0;
    }
};

// Discards each message, so that log output does not add to the measured time.
class SilentLogger : public juce::Logger
{
    void logMessage (const juce::String&) override {}
};

void engineBlockWithEmptyActor (benchmark::State& state)
{
    // Declared before the engine, so it is destroyed after it.
    SilentLogger logger;
    OstinelEngine engine (logger);
    engine.AddActor (std::make_shared<EmptyActor>());
    engine.PrepareProcessing (48000);
    engine.StartTransport();
    AudioBus bus;
    bus.MakeMono();
    bus.sampleCount = 128;
    StereoBlock output;
    output.count = 128;
    const ControllerChanges controllers;
    for (auto _ : state)
    {
        engine.Process (bus, output, -1, controllers, nullptr, -1, -1, -1);
        benchmark::DoNotOptimize (output.left[0]);
    }
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (engineBlockWithEmptyActor);

// The benchmark thread reads 128-float blocks that a producer thread keeps writing.
void sampleQueueProducerConsumer (benchmark::State& state)
{
    auto queue = std::make_unique<JuceOstinelQueue> (1);
    // Relaxed loads are enough in the producer: the flag only tells it to stop and guards no other
    // data, and join does the final synchronizing.
    std::atomic<bool> running { true };
    std::thread producer ([&] {
        float block[128] {};
        while (running.load (std::memory_order_relaxed))
            if (! queue->Write (block, 128))
                std::this_thread::yield();
    });
    float block[128];
    for (auto _ : state)
    {
        // Waiting for a whole block means each iteration consumes exactly 128 floats, which the
        // item count below relies on.
        while (queue->GetNumReady() < 128)
            std::this_thread::yield();
        queue->Read (block, 128);
        benchmark::DoNotOptimize (block[0]);
    }
    running.store (false);
    producer.join();
    state.SetItemsProcessed (state.iterations() * 128);
}
// Uses wall time, since the CPU time of the reading thread alone would not show how long the data
// took to arrive.
BENCHMARK (sampleQueueProducerConsumer)->UseRealTime();

// MIDI messages pushed by a producer thread and read one at a time by the benchmark thread.
void midiQueueProducerConsumer (benchmark::State& state)
{
    MidiMessageFifo fifo (2000, MidiMessageFifo::Threads::separate);
    std::atomic<bool> running { true };
    // The producer pauses while more than 1900 messages wait, well short of the 2000 given above.
    // As the only writer it adds one at a time, so it stays clear of the point where old messages
    // would be dropped.
    std::thread producer ([&] {
        const auto message = juce::MidiMessage::controllerEvent (1, 7, 100);
        while (running.load (std::memory_order_relaxed))
            if (fifo.GetNumReady() > 1900 || ! fifo.PushDropOldest (message))
                std::this_thread::yield();
    });
    juce::MidiMessage out;
    for (auto _ : state)
    {
        // Read returns 0 while the queue is empty, so an iteration ends only with one message
        // taken.
        while (fifo.Read (&out, 1) == 0)
            std::this_thread::yield();
        benchmark::DoNotOptimize (out);
    }
    running.store (false);
    producer.join();
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (midiQueueProducerConsumer)->UseRealTime();
} // namespace
