// Cost of one host block through the audio processor with the pass-through engine.
#include "app/Sv2AudioProcessor.h"
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>

namespace
{
void runBlocks (benchmark::State& state, double rate)
{
    const int samples = (int) state.range (0);
    // Declared before the processor so that JUCE's message manager exists when it is built and
    // outlives it on return.
    juce::ScopedJuceInitialiser_GUI gui;
    strumvex::Sv2AudioProcessor processor (1);
    processor.prepareToPlay (rate, samples);
    juce::AudioBuffer<float> buffer (2, samples);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        // processBlock writes its output into this same buffer, so the input is made anew for each
        // pass; the sines count towards the measured time.
        for (int s = 0; s < samples; ++s)
            buffer.setSample (0, s, std::sin (0.01f * (float) s));
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    // Items are samples per channel, so at 48 kHz a rate of 48000 items a second would just keep
    // up with real time.
    state.SetItemsProcessed (state.iterations() * samples);
    processor.releaseResources();
}

void processBlock (benchmark::State& state, double rate)
{
    // Keep the log file out of the user's own data folder.
    const auto home = juce::File::createTempFile ("strumvex-bench");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    // The processor lives and dies inside this call, after HOME is set and before the folder goes.
    runBlocks (state, rate);
    home.deleteRecursively();
}

void ProcessBlock48k (benchmark::State& state) { processBlock (state, 48000.0); }
void ProcessBlock96k (benchmark::State& state) { processBlock (state, 96000.0); }
} // namespace

// Both cases last 2.67 ms: 128 / 48000 and 256 / 96000.
BENCHMARK (ProcessBlock48k)->Arg (128);
BENCHMARK (ProcessBlock96k)->Arg (256);
