// Loading a neural amp model file: a WaveNet of one 1024-channel layer with kernel 1 (2,102,273
// weights), laid out the way a JSON writer puts a list of numbers. Case 0 writes every weight as "0"
// (6.3 MB); case 1 gives each seven significant digits (25 MB). Each run loads the file from disk
// and frees the model. Counters: the text's bytes per second, the process's peak resident memory
// during the load ("peak_MB") and what the load added to the memory resident before it ("load_MB");
// the peak is reset before each load through /proc/self/clear_refs, so each figure is one load's.
#include "dsp/nam/NamActivations.h"
#include "dsp/nam/NamModelLoader.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace
{
std::string BigWaveNetText (bool digits)
{
    constexpr int C = 1024;
    const size_t count = (size_t) C + (size_t) (C * C + C + C + C * C + C) + (size_t) C + 1;
    std::string text = "{\"version\": \"0.5.4\", \"architecture\": \"WaveNet\", \"config\": {\"layers\": [{\"input_size\": 1, "
                       "\"condition_size\": 1, \"head_size\": 1, \"channels\": 1024, \"kernel_size\": 1, \"dilations\": [1], "
                       "\"activation\": \"Tanh\", \"gated\": false, \"head_bias\": false}], \"head\": null, \"head_scale\": 0.02}, "
                       "\"weights\": [";
    std::mt19937 random (3);
    std::uniform_real_distribution<double> weight (-0.04, 0.04);
    char number[32];
    for (size_t i = 0; i < count; ++i)
    {
        if (i > 0)
            text += ", ";
        if (digits)
        {
            std::snprintf (number, sizeof (number), "%.7g", weight (random));
            text += number;
        }
        else
            text += '0';
    }
    return text + "], \"sample_rate\": 48000}";
}

// Peak resident memory since the last reset, in bytes.
double PeakResident()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_maxrss * 1024.0;
}

// Returns freed heap to the system and restarts the peak at what is resident now (Linux 4.0 on);
// gives that figure.
double RestartPeak()
{
    malloc_trim (0);
    std::ofstream ("/proc/self/clear_refs") << "5";
    return PeakResident();
}

void BM_NamModelLoad (benchmark::State& state)
{
    nam::activations::Activation::UseFastTanh();
    const std::filesystem::path path = std::filesystem::temp_directory_path()
                                       / ("strumvex-bench-" + std::to_string (getpid()) + ".nam");
    std::ofstream (path, std::ios::binary) << BigWaveNetText (state.range (0) != 0);
    const auto bytes = (int64_t) std::filesystem::file_size (path);
    double peak = 0.0, added = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const double before = RestartPeak();
        state.ResumeTiming();
        {
            auto model = nam::LoadModelFile (path);
            benchmark::DoNotOptimize (model.get());
            state.PauseTiming();
            peak = std::max (peak, PeakResident());
            added = std::max (added, PeakResident() - before);
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed ((int64_t) state.iterations() * bytes);
    state.counters["file_MB"] = (double) bytes / 1e6;
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["load_MB"] = added / 1e6;
    std::filesystem::remove (path);
}
BENCHMARK (BM_NamModelLoad)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (5);
} // namespace
