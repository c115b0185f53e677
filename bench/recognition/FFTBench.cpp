// Our FFT against JUCE's and KISS FFT, size by size, with a table of time ratios after the run; and the
// harmonic salience of one frame.

#include "recognition/FFTCore.h"
#include "recognition/HarmonicSalience.h"
#include "recognition/PeakAnalysis.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#if STRUMVEX_BENCH_KISSFFT
  #include <kiss_fftr.h>
#endif

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using namespace strumvex;

std::vector<float> noise(size_t count)
{
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(count);
    for (auto& x : v)
        x = d(rng);
    return v;
}

struct AlignedFree
{
    void operator()(float* p) const { FFTCoreAlignedFree(p); }
};
using Aligned = std::unique_ptr<float[], AlignedFree>;
Aligned aligned(size_t floats) { return Aligned(static_cast<float*>(FFTCoreAlignedAlloc(floats * sizeof(float)))); }

void oursWith(benchmark::State& state, FFTCoreKernel kernel)
{
    const int N = (int) state.range(0);
    FFTCoreSetup* setup = FFTCoreNewSetup(N, 0, kernel);
    if (setup == nullptr)
    {
        state.SkipWithError("no setup");
        return;
    }
    const auto x = noise((size_t) N);
    auto in = aligned((size_t) N), out = aligned((size_t) N), work = aligned((size_t) N);
    std::copy(x.begin(), x.end(), in.get());
    for (auto _ : state)
    {
        FFTCoreTransformOrdered(setup, in.get(), out.get(), work.get(), 0);
        benchmark::DoNotOptimize(out.get());
        benchmark::ClobberMemory();
    }
    FFTCoreDestroySetup(setup);
}

void Ours(benchmark::State& state) { oursWith(state, FFTCoreKernel::preferred); }
void OursScalar(benchmark::State& state) { oursWith(state, FFTCoreKernel::scalar); }

void Juce(benchmark::State& state)
{
    const int N = (int) state.range(0);
    int order = 0;
    while ((1 << order) < N)
        ++order;
    juce::dsp::FFT fft(order);
    const auto x = noise((size_t) N);
    std::vector<float> data(2 * (size_t) N);
    for (auto _ : state)
    {
        std::copy(x.begin(), x.end(), data.begin());
        fft.performRealOnlyForwardTransform(data.data(), true);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
}

#if STRUMVEX_BENCH_KISSFFT
void Kiss(benchmark::State& state)
{
    const int N = (int) state.range(0);
    kiss_fftr_cfg cfg = kiss_fftr_alloc(N, 0, nullptr, nullptr);
    const auto x = noise((size_t) N);
    std::vector<kiss_fft_cpx> out((size_t) N / 2 + 1);
    for (auto _ : state)
    {
        kiss_fftr(cfg, x.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    kiss_fftr_free(cfg);
}
#endif

void Salience(benchmark::State& state)
{
    auto analysis = std::make_unique<PeakAnalysis>();
    const auto spectrum = noise(1024);
    std::vector<float> S(1024);
    for (size_t i = 0; i < S.size(); ++i)
        S[i] = std::abs(spectrum[i]);
    for (auto _ : state)
    {
        if (state.range(0) == 44100)
            harmonicSalience44k(*analysis, S.data());
        else
            harmonicSalience48k(*analysis, S.data());
        benchmark::DoNotOptimize(analysis->salience);
        benchmark::ClobberMemory();
    }
}

void sizes(benchmark::internal::Benchmark* b)
{
    for (int N = 512; N <= 32768; N *= 2)
        b->Arg(N);
}

BENCHMARK(Ours)->Apply(sizes);
BENCHMARK(OursScalar)->Apply(sizes);
BENCHMARK(Juce)->Apply(sizes);
#if STRUMVEX_BENCH_KISSFFT
BENCHMARK(Kiss)->Apply(sizes);
#endif
BENCHMARK(Salience)->Arg(44100)->Arg(48000);

// Prints the usual report and remembers the times, for the ratio table at the end.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
        {
            const std::string name = run.benchmark_name();
            const auto slash = name.find('/');
            if (slash == std::string::npos || run.iterations == 0)
                continue;
            times[std::stoi(name.substr(slash + 1))][name.substr(0, slash)] = run.GetAdjustedRealTime();
        }
    }

    void printRatios() const
    {
        std::printf("\nTime of the other transform divided by ours (above 1: ours is faster)\n");
        std::printf("%8s %12s %12s %12s %16s\n", "N", "ours (ns)", "JUCE/ours", "KISS/ours", "ours scalar/SSE");
        for (const auto& [N, byName] : times)
        {
            auto get = [&](const char* key) {
                const auto it = byName.find(key);
                return it == byName.end() ? 0.0 : it->second;
            };
            const double ours = get("Ours");
            if (ours <= 0.0 || N < 512)
                continue;
            std::printf("%8d %12.0f %12.2f %12.2f %16.2f\n", N, ours, get("Juce") / ours, get("Kiss") / ours,
                        get("OursScalar") / ours);
        }
    }

private:
    std::map<int, std::map<std::string, double>> times;
};
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
