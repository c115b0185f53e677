// Cost of one 128-sample block of the MIDI input modules' processing halves: the MIDI Control
// processor (ten rows, two 128 x 64 history shifts, a few controllers and a program change per
// block, learning and the patch controllers) and the MIDI Device processor (held notes coming and
// going, controllers, learning). Both should stay under 1 % of a block at 48 kHz (26.7 us).
#include "modules/midi/MIDIControlModule.h"
#include "modules/midi/MIDIDeviceModule.h"

#include <benchmark/benchmark.h>

#include <array>

namespace
{
using namespace strumvex;

int64_t benchNow = 0;
int64_t BenchClock()
{
    return benchNow;
}

void midiControlBlock (benchmark::State& state)
{
    std::array<ModulationDesc, 100> rows;
    MIDIControlModule::Processor processor (rows.data());
    processor.SetClock (&BenchClock);
    for (int r = 0; r < 10; ++r)
        rows[(size_t) r] = r == 3 ? MakeLearnRow() : MakeControllerRow (processor.History (r + 1), r + 1, r % 2 == 0, 0.0f, 0.5f, 0.2f);
    OstinelFrame frame;
    frame.controllers.reserve (8);
    int b = 0;
    for (auto _ : state)
    {
        benchNow += 3;
        processor.Push (juce::MidiMessage::controllerEvent (1, 1 + b % 20, b % 128));
        processor.Push (juce::MidiMessage::controllerEvent (1, 15, (b / 50) % 2 == 0 ? 127 : 0));
        if (b % 16 == 0)
            processor.Push (juce::MidiMessage::programChange (1, b % 128));
        frame.controllers.assign ({ { 7, b % 128 } });
        benchmark::DoNotOptimize (processor.Process (&frame, true));
        TimedValue events[16];
        benchmark::DoNotOptimize (processor.patchSteps.Read (events, 16));
        benchmark::DoNotOptimize (processor.programChanges.Read (events, 16));
        LearnedRow learned[10];
        benchmark::DoNotOptimize (processor.learnedRows.Read (learned, 10));
        ++b;
    }
}
BENCHMARK (midiControlBlock);

void midiDeviceBlock (benchmark::State& state)
{
    std::array<ModulationDesc, 100> rows;
    MIDIDeviceModule::Processor processor (rows.data());
    for (int r = 0; r < 10; ++r)
        rows[(size_t) r] = r == 2 ? MakeLearnRow() : MakeControllerRow (processor.History (r + 1), r + 1, false, 0.0f, 0.5f, 0.0f);
    OstinelFrame input;
    int b = 0;
    for (auto _ : state)
    {
        // Eight notes held in turn: one starts and one ends every block.
        const int note = 48 + b % 8;
        processor.Push (juce::MidiMessage::noteOff (1, note));
        processor.Push (juce::MidiMessage::noteOn (1, note, (juce::uint8) (60 + b % 60)));
        processor.Push (juce::MidiMessage::controllerEvent (1, 64, (b / 20) % 2 == 0 ? 127 : 0));
        benchmark::DoNotOptimize (processor.ProcessFrame (&input));
        LearnedRow learned;
        while (processor.learnedRows.Read (&learned, 1) == 1)
            benchmark::DoNotOptimize (learned);
        ++b;
    }
}
BENCHMARK (midiDeviceBlock);
} // namespace
