// The 384-band resonator bank over one 128-sample block at 48 kHz (step, then read with offsets), with the
// vector code and its portable twin, as a share of the block's 2.67 ms.

#include "dsp/ResonatorBank.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using namespace strumvex;

template <bool vector>
void StepAndRead(benchmark::State& state)
{
    auto bank = std::make_unique<ResonatorBank<384>>();
    std::vector<double> centres(384);
    for (int i = 0; i < 384; ++i)
        centres[(size_t) i] = 60.0 * std::pow(300.0, (double) i / 383.0);
    bank->Design(centres.data(), 384, 3, 48000.0f);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> x(128), out(768), offsets(384);
    for (auto& v : x)
        v = d(rng);
    for (auto _ : state)
    {
#if STRUMVEX_RESONATOR_SSE
        if (vector)
            bank->StepSse(x.data(), 128);
        else
#endif
            bank->StepPortable(x.data(), 128);
        bank->Read(out.data(), 384, offsets.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(offsets.data());
        benchmark::ClobberMemory();
    }
}

void Vector(benchmark::State& state) { StepAndRead<true>(state); }
void Portable(benchmark::State& state) { StepAndRead<false>(state); }

BENCHMARK(Vector);
BENCHMARK(Portable);

class ShareReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (run.iterations > 0)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }

    void printShares() const
    {
        for (const auto& [name, ns] : times)
            std::printf("ResonatorBank<384> %s step and read of 128 samples: %.1f us, %.2f %% of the block\n",
                        name.c_str(), ns / 1000.0, 100.0 * ns / (128.0 / 48000.0 * 1e9));
    }

private:
    std::map<std::string, double> times;
};
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    ShareReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printShares();
    benchmark::Shutdown();
    return 0;
}
