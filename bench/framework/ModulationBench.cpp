// Evaluating a full patch's modulation for one 128-sample block: 100 hosts x 24 parameters of mixed
// descriptors, read from the processing copy of the tables as the audio thread does.
#include "modules/framework/modulation/ModulationTables.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace strumvex
{
namespace
{
constexpr int kHosts = 100;
constexpr int kParameters = 24;
constexpr int kBlock = 128;

struct Patch
{
    std::vector<float> noise = std::vector<float> (ModulationDesc::kNoiseTableSize);
    float controllerHistory[64] {};
    ModulationTables tables;
    std::vector<ModulationDesc> processing = std::vector<ModulationDesc> (ModulationTables::kNumEntries);
    OstinelFrame frame;

    Patch()
    {
        for (size_t i = 0; i < noise.size(); ++i)
            noise[i] = (float) ((i * 7919) % 1000) / 1000.0f - 0.5f;
        controllerHistory[63] = 0.4f;

        for (int h = 0; h < kHosts; ++h)
            for (int p = 0; p < kParameters; ++p)
                tables.SetModulation (h, p, Make (h, p));
        // Every eighth parameter follows a parameter of the previous host.
        for (int h = 1; h < kHosts; ++h)
            for (int p = 7; p < kParameters; p += 8)
                tables.Connect (h - 1, p - 1, h, p);
        tables.PublishTo (processing.data());

        for (int v = 0; v < 6; ++v)
            frame.AddVoice (v + 1, v, 40 + 5 * v, 20.0f + 10.0f * v, false);
        frame.AgeVoices();
    }

    ModulationDesc Make (int h, int p)
    {
        static const int kinds[] = {
            ModulationDesc::ZERO,
            ModulationDesc::SINE,
            ModulationDesc::STRIKE,
            ModulationDesc::SAW,
            ModulationDesc::ADSR,
            ModulationDesc::WOBBLE,
            ModulationDesc::SQUARE,
            ModulationDesc::ZERO,
            ModulationDesc::PRESSURE,
            ModulationDesc::CONTROLLER,
            ModulationDesc::EXP_ENVELOPE,
            ModulationDesc::MUX,
            ModulationDesc::BRIGHTNESS,
            ModulationDesc::PITCH,
            ModulationDesc::INVERT,
            ModulationDesc::ZERO,
        };
        const int kind = kinds[(h + p) % 16];
        ModulationDesc d (kind, noise.data());
        if (kind == ModulationDesc::CONTROLLER)
            d.data = controllerHistory;
        if (kind == ModulationDesc::MUX && p > 0)
            d.lowInput = &tables.GetRow (h)[p - 1]; // an input: the previous parameter's source
        return d;
    }
};

Patch& ThePatch()
{
    static Patch patch;
    return patch;
}

// Per-block parameters are evaluated once, voice parameters for every sample of the block for the
// given number of voices.
void EvaluateBlock (benchmark::State& state)
{
    Patch& patch = ThePatch();
    const int voices = (int) state.range (0);
    float out[kBlock];
    float beat = 17.0f;
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int h = 0; h < kHosts; ++h)
        {
            const ModulationDesc* row = &patch.processing[(size_t) (h * ModulationTables::kNumParameters)];
            for (int p = 0; p < kParameters; ++p)
            {
                const ModulationDesc& d = row[p];
                if (! d.NeedsVoice())
                {
                    sum += d.Evaluate (beat);
                    continue;
                }
                for (int v = 0; v < voices; ++v)
                {
                    const auto& voice = patch.frame.voices[v];
                    if (d.EvaluateVoice (&voice, out, kBlock, voice.age * kBlock - kBlock, 44100.0f, beat))
                        sum += out[kBlock - 1];
                }
            }
        }
        benchmark::DoNotOptimize (sum);
        beat += 0.05f;
    }
    state.counters["parameters"] = kHosts * kParameters;
}
BENCHMARK (EvaluateBlock)->Arg (1)->Arg (6)->Unit (benchmark::kMicrosecond);

// The per-block frame work of a module that folds another stream's voices into its own.
void MergeFrame (benchmark::State& state)
{
    OstinelFrame source;
    for (int v = 0; v < 8; ++v)
        source.AddVoice (v + 1, v % 6, 40 + 3 * v, 30.0f, false);
    source.AgeVoices();
    std::vector<int> touched;
    touched.reserve (OstinelFrame::kMaxVoices);
    for (auto _ : state)
    {
        OstinelFrame own;
        touched.clear();
        own.MergeFrame (source, touched);
        own.RemoveVoicesNotIn (touched);
        benchmark::DoNotOptimize (own.numVoices);
    }
}
BENCHMARK (MergeFrame)->Unit (benchmark::kMicrosecond);
} // namespace
} // namespace strumvex
