// Cost of one 128-sample block at 48 kHz (2.67 ms; 5 % of one core is about 133 us, 20 % about
// 533 us): each keyboard engine with all 32 voices sounding, and "Test Synth" with eight held voices.
// Also the time the pad synth takes to build its 64 wavetables when it is made.
#include "modules/common/ModuleHostFakes.h"
#include "modules/framework/hosting/ModuleHostProcessor.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/synths/StringsModule.h"
#include "modules/synths/engines/PianoEngine.h"
#include "modules/synths/engines/mdaEPiano.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
using namespace strumvex;

// Sets up each instrument before its timed loop, then renders one block per iteration; only the
// pad tables are built inside the loop. The keyboard engines are driven directly with notes, while
// the pad module runs in a host and reads its voices from a frame. Each loop passes a result to
// DoNotOptimize, so the compiler cannot drop the work.
template <typename Engine>
void thirtyTwoVoiceBlock (benchmark::State& state)
{
    Engine engine;
    engine.SetSampleRate (48000.0f);
    // Steps of two give 32 different notes, 36 to 98, at velocities 60 to 91.
    for (int v = 0; v < 32; ++v)
        engine.HandleNote (36 + 2 * v, 60 + v);
    // Every voice sounds for the whole run.
    for (auto& voice : engine.voices)
        voice.decay = 1.0f;
    float left[128], right[128];
    const juce::MidiBuffer none;
    for (auto _ : state)
    {
        engine.RenderBlock (left, right, 128, none);
        benchmark::DoNotOptimize (left[127]);
    }
    // Read after the run, so the report shows whether all 32 voices were still active.
    state.counters["voices"] = (double) engine.activeVoices;
    // The library multiplies 2.67 ms by the iterations, divides by the time taken and inverts: 133
    // us per block gives about 0.05.
    state.counters["core_share"] = benchmark::Counter (128.0 / 48000.0, benchmark::Counter::kIsIterationInvariantRate
                                                                            | benchmark::Counter::kInvert);
}

void pianoThirtyTwoVoices (benchmark::State& state)
{
    thirtyTwoVoiceBlock<PianoEngine> (state);
}
void ePianoThirtyTwoVoices (benchmark::State& state)
{
    thirtyTwoVoiceBlock<mdaEPiano> (state);
}

void testSynthEightVoices (benchmark::State& state)
{
    test::TestHost host;
    host.services.engine.sampleRate = 48000;
    ModuleHostProcessor processor (host.api, "Test Synth", 5);
    auto* module = new StringsModule (processor.GetModuleAPI(), LoadData());
    processor.SetModule (module);
    std::copy_n (host.services.player.tables.GetRow (5), 100, &host.services.player.processing[500]);
    module->Prepare (false, 48000, 128);

    OstinelFrame frame;
    for (int v = 0; v < 8; ++v)
        frame.voices[frame.numVoices++] = OstinelFrame::Voice (v + 1, 40 + 4 * v, 40.0f + 4 * v, 70.0f, 0.5f, false, v % 6);
    AudioBus bus;
    bus.sampleCount = 128;
    // An untimed first block takes in the eight new voices, so the loop measures held ones.
    module->Process (bus, &frame, nullptr);
    int b = 0;
    for (auto _ : state)
    {
        for (int v = 0; v < 8; ++v)
        {
            // Each pitch swings 0.3 either side of its note, one cycle in about 25 blocks (2 pi /
            // 0.25); adding v keeps the voices out of step.
            const float pitch = 40.0f + 4 * v + 0.3f * std::sin (0.25f * (float) b + (float) v);
            frame.voices[v].Update (pitch, pitch, 70.0f, 0.5f);
        }
        benchmark::DoNotOptimize (module->Process (bus, &frame, nullptr));
        benchmark::DoNotOptimize (bus.stereo->left[127]);
        ++b;
    }
    state.counters["core_share"] = benchmark::Counter (128.0 / 48000.0, benchmark::Counter::kIsIterationInvariantRate
                                                                            | benchmark::Counter::kInvert);
}

void padTablesBuild (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (StringsModule::TablesFor (48000)->samples[1000]);
}
} // namespace

BENCHMARK (pianoThirtyTwoVoices);
BENCHMARK (ePianoThirtyTwoVoices);
BENCHMARK (testSynthEightVoices)->Unit (benchmark::kMicrosecond);
// A fixed count of two keeps the library from repeating the build to fill its minimum time.
BENCHMARK (padTablesBuild)->Unit (benchmark::kMillisecond)->Iterations (2);
