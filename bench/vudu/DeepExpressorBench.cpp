// The Duru Varozadov effect: one 128-sample block at 48 kHz with six sounding notes (six voice
// renderers of eight harmonics each, plus the residual path). "share" is the block's cost as a part of
// the 2.67 ms the block lasts.
#include "modules/vudu/DeepExpressorEffect.h"
#include "modules/vudu/ScriptedVODEffect.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
using namespace strumvex;
constexpr int kBlock = 128;
constexpr int kRate = 48000;

void SixNotes (benchmark::State& state)
{
    ScriptedVODEffect vod;
    DeepExpressorEffect effect;
    effect.Bind (vod.callbacks);
    vod.FillParameterNames();
    vod.callbacks.reset (vod.callbacks.context);
    // The benchmark argument is in tenths, because arguments are integers: 0 sets 0.0 and 10 sets
    // 1.0.
    vod.callbacks.setParameterValue (vod.callbacks.context, DeepExpressorEffect::kEdge, (double) state.range (0) / 10.0);
    vod.Prepare (kRate);

    OstinelFrame frame;
    const int notes[6] = { 40, 45, 50, 55, 59, 64 };
    for (int v = 0; v < 6; ++v)
        frame.voices[frame.numVoices++] = OstinelFrame::Voice (v + 1, notes[v], (float) notes[v], 100.0f, 0.5f, false, v);
    std::vector<float> input (kRate);
    for (size_t i = 0; i < input.size(); ++i)
    {
        double x = 0.0;
        // 6.875 Hz is the A six octaves below 440 Hz: note 69 gives 2^(72 / 12) = 64, times 6.875
        // = 440. Six sines of 0.05 keep the sum within 0.3.
        for (int n : notes)
            x += 0.05 * std::sin (2.0 * 3.141592653589793 * 6.875 * std::exp2 ((n + 3) / 12.0) * (double) i / kRate);
        input[i] = (float) x;
    }
    AudioBus bus;
    size_t at = 0;
    const auto block = [&] {
        MonoBlock& mono = bus.MakeMono();
        bus.layout = AudioBus::kMono;
        bus.sampleCount = kBlock;
        mono.count = kBlock;
        std::copy_n (input.data() + at, kBlock, mono.samples);
        // The modulus is 48000 - 128 = 47872, or 374 whole blocks, so the position stays a
        // multiple of 128 and the copy never runs past the end. The signal jumps where it wraps.
        at = (at + kBlock) % (input.size() - kBlock);
        effect.BeginBlock (nullptr);
        vod.ProcessBlock (bus, &frame);
        for (int v = 0; v < frame.numVoices; ++v)
            frame.voices[v].age += 1;
    };
    // Twenty untimed blocks, about 53 ms of sound, let the effect get past its start before the
    // measurement.
    for (int i = 0; i < 20; ++i)
        block();
    for (auto _ : state)
    {
        block();
        benchmark::DoNotOptimize (bus.stereo->left[0]);
    }
    // Iterations divided by 375 blocks per second is the sound rendered, in seconds. The rate flag
    // divides that by the measured time and the invert flag turns it over, leaving time spent per
    // second of sound: 0.267 ms a block shows as about 0.1.
    state.counters["share"] = benchmark::Counter ((double) state.iterations() / (kRate / (double) kBlock),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (SixNotes)->Arg (0)->Arg (10)->Unit (benchmark::kMicrosecond);
} // namespace
