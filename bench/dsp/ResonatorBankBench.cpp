// The 384-band resonator bank over one 128-sample block at 48 kHz (step, then read with offsets), with the
// vector code and its portable twin, as a share of the block's 2.67 ms; and its resynthesis of a block
// with every band sounding, on each of its code paths.

#include "dsp/ResonatorBank.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using namespace strumvex;

// Times one 128-sample block through a 384-band bank in two ways: stepping it and reading it back,
// and resynthesizing the block. Both templates take their bank and noise from DesignedBank, so the
// code paths being compared work on the same data. The template argument picks the path at compile
// time, and build macros remove the calls a build does not have. main runs everything through
// ShareReporter, which stores each time as it is reported and prints it at the end as a share of
// the block.
std::vector<double> Centres()
{
    std::vector<double> centres (384);
    // The exponent runs from 0 to 1, so neighbouring centres keep a constant ratio of 300^(1/383),
    // about 1.015. Band 0 lies at 60 Hz and band 383 at 60 * 300 = 18000 Hz, below the 24 kHz
    // Nyquist limit.
    for (int i = 0; i < 384; ++i)
        centres[(size_t) i] = 60.0 * std::pow (300.0, (double) i / 383.0);
    return centres;
}

// A bank designed on 384 log-spaced centres, and a block of white noise.
std::unique_ptr<ResonatorBank<384>> DesignedBank (std::vector<float>& block)
{
    auto bank = std::make_unique<ResonatorBank<384>>();
    bank->Design (Centres().data(), 384, 3, 48000.0f);
    // The fixed seed repeats the same noise on every call, which keeps the paths comparable.
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> d (-0.5f, 0.5f);
    block.resize (128);
    for (auto& v : block)
        v = d (rng);
    return bank;
}

template <bool vector>
void StepAndRead (benchmark::State& state)
{
    std::vector<float> x, out (768), offsets (384);
    auto bank = DesignedBank (x);
    for (auto _ : state)
    {
#if STRUMVEX_RESONATOR_SSE
        // Without the SSE macro this test and its else are gone, so StepAndRead<true> steps the
        // portable code too, and Vector and Portable then time the same work.
        if (vector)
            bank->StepSse (x.data(), 128);
        else
#endif
            bank->StepPortable (x.data(), 128);
        bank->Read (out.data(), 384, offsets.data());
        benchmark::DoNotOptimize (out.data());
        benchmark::DoNotOptimize (offsets.data());
        benchmark::ClobberMemory();
    }
}

void Vector (benchmark::State& state) { StepAndRead<true> (state); }
void Portable (benchmark::State& state) { StepAndRead<false> (state); }

BENCHMARK (Vector);
BENCHMARK (Portable);

enum class Path
{
    portable,
    sse,
    avx2
};

template <Path path>
void Resynthesis (benchmark::State& state)
{
    std::vector<float> x;
    auto bank = DesignedBank (x);
    const auto centres = Centres();
    std::vector<float> decay (384, 0.999f), attack (384, 0.9f), frequency (384), lock (384, 0.3f), target (384, 0.01f);
    std::vector<int32_t> noise (384, 10);
    // Frequencies are in cycles per sample: 60 Hz becomes 0.00125 and 18000 Hz becomes 0.375.
    for (int i = 0; i < 384; ++i)
        frequency[(size_t) i] = (float) (centres[(size_t) i] / 48000.0);
    // Checked at run time, because a build can contain AVX2 code that the processor cannot
    // execute. The return leaves before the timed loop starts.
    if (path == Path::avx2 && ! ResonatorBankHasAvx2())
    {
        state.SkipWithError ("no AVX2 path on this build or processor");
        return;
    }
    for (auto _ : state)
    {
        // std::apply unpacks this one tuple into whichever variant is chosen, so the paths get
        // identical arguments.
        const auto args = std::make_tuple (x.data(), 128, decay.data(), attack.data(), frequency.data(), lock.data(),
                                           target.data(), noise.data(), 1.0f, 384, 0.12f);
        if constexpr (path == Path::portable)
            std::apply ([&] (auto... a) { bank->ResynthesizePortable (a...); }, args);
#if STRUMVEX_RESONATOR_SSE
        if constexpr (path == Path::sse)
            std::apply ([&] (auto... a) { bank->ResynthesizeSse (a...); }, args);
#endif
#if STRUMVEX_RESONATOR_AVX2
        if constexpr (path == Path::avx2)
            std::apply ([&] (auto... a) { bank->ResynthesizeAvx2 (a...); }, args);
#endif
        benchmark::DoNotOptimize (bank->outputA);
        benchmark::ClobberMemory();
    }
}

void ResynthesisPortable (benchmark::State& state) { Resynthesis<Path::portable> (state); }
BENCHMARK (ResynthesisPortable);
#if STRUMVEX_RESONATOR_SSE
void ResynthesisSse (benchmark::State& state)
{
    Resynthesis<Path::sse> (state);
}
BENCHMARK (ResynthesisSse);
#endif
// Registered on every build, unlike the SSE version; where AVX2 is not available, the check in
// Resynthesis turns it into a skipped run.
void ResynthesisAvx2 (benchmark::State& state)
{
    Resynthesis<Path::avx2> (state);
}
BENCHMARK (ResynthesisAvx2);

class ShareReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        // A run without iterations has no time to show and is left out. Times are keyed by name,
        // so a later run of the same name replaces the earlier one.
        for (const auto& run : runs)
            if (run.iterations > 0)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }

    void printShares() const
    {
        // No benchmark here sets a unit, so the times are in the default nanoseconds. A block is
        // 2666667 ns, so 26667 ns prints as 26.7 us and 1.00 %.
        for (const auto& [name, ns] : times)
            std::printf ("ResonatorBank<384> %s, 128 samples: %.1f us, %.2f %% of the block\n",
                         name.c_str(), ns / 1000.0, 100.0 * ns / (128.0 / 48000.0 * 1e9));
    }

private:
    std::map<std::string, double> times;
};
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    ShareReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printShares();
    benchmark::Shutdown();
    return 0;
}
