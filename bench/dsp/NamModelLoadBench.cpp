// Loading a neural amp model file: a WaveNet of one 1024-channel layer with kernel 1 (2,102,273
// weights), laid out the way a JSON writer puts a list of numbers. Case 0 writes every weight as "0"
// (6.3 MB); case 1 gives each seven significant digits (27 MB). Each run loads the file from disk
// and frees the model. Counters: the text's bytes per second, the process's peak resident memory
// during the load ("peak_MB") and what the load added to the memory resident before it ("load_MB");
// the peak is reset before each load through /proc/self/clear_refs, so each figure is one load's.
// The same loads through the whole document first (the file parsed into a JSON value, then built
// from it) follow, as "document_ms" and "document_MB", with their ratios to the loader's figures
// ("time_ratio", "MB_ratio": above 1, the loader is faster or smaller).
#include "dsp/nam/NamActivations.h"
#include "dsp/nam/NamModelLoader.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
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

struct LoadFigures
{
    double seconds = 0.0, peak = 0.0, added = 0.0;
};

std::unique_ptr<nam::DSP> LoadAsDocument (const std::filesystem::path& path)
{
    std::ifstream stream (path, std::ios::binary);
    nlohmann::json file;
    stream >> file;
    return nam::LoadModelJson (file);
}

void NamModelLoad (benchmark::State& state)
{
    nam::activations::Activation::UseFastTanh();
    const std::filesystem::path path = std::filesystem::temp_directory_path()
                                       / ("strumvex-bench-" + std::to_string (getpid()) + ".nam");
    std::ofstream (path, std::ios::binary) << BigWaveNetText (state.range (0) != 0);
    const auto bytes = (int64_t) std::filesystem::file_size (path);
    LoadFigures loader, document;
    for (auto _ : state)
    {
        state.PauseTiming();
        const double before = RestartPeak();
        state.ResumeTiming();
        {
            const auto start = std::chrono::steady_clock::now();
            auto model = nam::LoadModelFile (path);
            benchmark::DoNotOptimize (model.get());
            state.PauseTiming();
            loader.seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            loader.peak = std::max (loader.peak, PeakResident());
            loader.added = std::max (loader.added, PeakResident() - before);
        }
        state.ResumeTiming();
    }
    // After the timed loop: the same count of loads the earlier way.
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i)
    {
        const double before = RestartPeak();
        const auto start = std::chrono::steady_clock::now();
        auto model = LoadAsDocument (path);
        document.seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize (model.get());
        document.added = std::max (document.added, PeakResident() - before);
    }
    std::filesystem::remove (path);

    state.SetBytesProcessed ((int64_t) state.iterations() * bytes);
    state.counters["file_MB"] = (double) bytes / 1e6;
    state.counters["peak_MB"] = loader.peak / 1e6;
    state.counters["load_MB"] = loader.added / 1e6;
    state.counters["document_ms"] = 1e3 * document.seconds / (double) state.iterations();
    state.counters["document_MB"] = document.added / 1e6;
    state.counters["time_ratio"] = document.seconds / std::max (loader.seconds, 1e-9);
    state.counters["MB_ratio"] = document.added / std::max (loader.added, 1.0);
}
BENCHMARK (NamModelLoad)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (5);
} // namespace
