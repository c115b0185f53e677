// Our FFT (as the trackers run it, with the radix passes on AVX where the processor has it; on SSE alone; and
// on the plain path) against JUCE's, KISS FFT and FFTW, size by size, with a table of time ratios after the run; the
// harmonic salience of one frame; and the guitar front end with the peak analysis per 256-sample block at
// 48 kHz, as a share of the block's duration.

#include "dsp/FFTCore.h"
#include "recognition/GuitarSpectrumProcessor.h"
#include "recognition/HarmonicSalience.h"
#include "recognition/PeakAnalysis.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#if STRUMVEX_BENCH_KISSFFT
#include <kiss_fftr.h>
#endif
#if STRUMVEX_BENCH_FFTW
#include <fftw3.h>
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

std::vector<float> noise (size_t count)
{
    std::mt19937 rng (42);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    std::vector<float> v (count);
    for (auto& x : v)
        x = d (rng);
    return v;
}

struct AlignedFree
{
    void operator() (float* p) const { FFTCoreAlignedFree (p); }
};
using Aligned = std::unique_ptr<float[], AlignedFree>;
Aligned aligned (size_t floats) { return Aligned (static_cast<float*> (FFTCoreAlignedAlloc (floats * sizeof (float)))); }

void oursWith (benchmark::State& state, FFTCoreKernel kernel)
{
    const int N = (int) state.range (0);
    FFTCoreSetup* setup = FFTCoreNewSetup (N, 0, kernel);
    if (setup == nullptr)
    {
        state.SkipWithError ("no setup");
        return;
    }
    const auto x = noise ((size_t) N);
    auto in = aligned ((size_t) N), out = aligned ((size_t) N), work = aligned ((size_t) N);
    std::copy (x.begin(), x.end(), in.get());
    for (auto _ : state)
    {
        FFTCoreTransformOrdered (setup, in.get(), out.get(), work.get(), 0);
        benchmark::DoNotOptimize (out.get());
        benchmark::ClobberMemory();
    }
    FFTCoreDestroySetup (setup);
}

void Ours (benchmark::State& state) { oursWith (state, FFTCoreKernel::preferred); }
void OursSse (benchmark::State& state) { oursWith (state, FFTCoreKernel::sse); }
void OursScalar (benchmark::State& state) { oursWith (state, FFTCoreKernel::scalar); }

void Juce (benchmark::State& state)
{
    const int N = (int) state.range (0);
    int order = 0;
    while ((1 << order) < N)
        ++order;
    juce::dsp::FFT fft (order);
    const auto x = noise ((size_t) N);
    std::vector<float> data (2 * (size_t) N);
    for (auto _ : state)
    {
        std::copy (x.begin(), x.end(), data.begin());
        fft.performRealOnlyForwardTransform (data.data(), true);
        benchmark::DoNotOptimize (data.data());
        benchmark::ClobberMemory();
    }
}

#if STRUMVEX_BENCH_KISSFFT
void Kiss (benchmark::State& state)
{
    const int N = (int) state.range (0);
    kiss_fftr_cfg cfg = kiss_fftr_alloc (N, 0, nullptr, nullptr);
    const auto x = noise ((size_t) N);
    std::vector<kiss_fft_cpx> out ((size_t) N / 2 + 1);
    for (auto _ : state)
    {
        kiss_fftr (cfg, x.data(), out.data());
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    kiss_fftr_free (cfg);
}
#endif

#if STRUMVEX_BENCH_FFTW
void Fftw (benchmark::State& state)
{
    const int N = (int) state.range (0);
    float* in = fftwf_alloc_real ((size_t) N);
    fftwf_complex* out = fftwf_alloc_complex ((size_t) N / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d (N, in, out, FFTW_MEASURE);
    const auto x = noise ((size_t) N);
    std::copy (x.begin(), x.end(), in);
    for (auto _ : state)
    {
        fftwf_execute (plan);
        benchmark::DoNotOptimize (out);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan (plan);
    fftwf_free (out);
    fftwf_free (in);
}
#endif

// A strummed E major chord with a little noise, at 48 kHz.
std::vector<float> strum (size_t count)
{
    const double notes[] = { 82.41, 123.47, 164.81, 207.65, 246.94, 329.63 };
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> d (-0.01f, 0.01f);
    std::vector<float> x (count);
    for (size_t i = 0; i < count; ++i)
    {
        const double t = (double) i / 48000.0;
        double v = 0.0;
        for (double f : notes)
            for (int k = 1; k <= 8; ++k)
                v += std::exp (-t * (0.5 + 0.3 * k)) / k * std::sin (2.0 * M_PI * f * k * t);
        x[i] = (float) (0.1 * v) + d (rng);
    }
    return x;
}

// One 256-sample block through the front end (a frame every block at 48 kHz) and the peak analysis of the
// frame with the exponent of the polyphonic recogniser.
void FrontEndBlock (benchmark::State& state)
{
    auto frontEnd = GuitarSpectrumProcessor::Create (48000.0);
    auto analysis = std::make_unique<PeakAnalysis>();
    const auto x = strum (48000);
    std::vector<float> spectrum (1024), second (1024);
    double width = 0.0, secondWidth = 0.0;
    SpectrumFrameTiming timing;
    size_t at = 0;
    for (auto _ : state)
    {
        if (at + 256 > x.size())
            at = 0;
        if (frontEnd->GetSpectrum (x.data() + at, 256, 0.66f, spectrum.data(), second.data(), &width, &secondWidth,
                                   timing))
            analysePeaks (*analysis, spectrum.data(), 48000, (int) state.range (0), 1.5f);
        at += 256;
        benchmark::DoNotOptimize (analysis->normSpectrum);
        benchmark::ClobberMemory();
    }
}

void Salience (benchmark::State& state)
{
    auto analysis = std::make_unique<PeakAnalysis>();
    const auto spectrum = noise (1024);
    std::vector<float> S (1024);
    for (size_t i = 0; i < S.size(); ++i)
        S[i] = std::abs (spectrum[i]);
    for (auto _ : state)
    {
        if (state.range (0) == 44100)
            harmonicSalience44k (*analysis, S.data());
        else
            harmonicSalience48k (*analysis, S.data());
        benchmark::DoNotOptimize (analysis->salience);
        benchmark::ClobberMemory();
    }
}

void sizes (benchmark::internal::Benchmark* b)
{
    for (int N = 512; N <= 32768; N *= 2)
        b->Arg (N);
}

BENCHMARK (Ours)->Apply (sizes);
BENCHMARK (OursSse)->Apply (sizes);
BENCHMARK (OursScalar)->Apply (sizes);
BENCHMARK (Juce)->Apply (sizes);
#if STRUMVEX_BENCH_KISSFFT
BENCHMARK (Kiss)->Apply (sizes);
#endif
#if STRUMVEX_BENCH_FFTW
BENCHMARK (Fftw)->Apply (sizes);
#endif
BENCHMARK (Salience)->Arg (44100)->Arg (48000);
BENCHMARK (FrontEndBlock)->Arg (8)->Arg (18);

// Prints the usual report and remembers the times, for the ratio table at the end.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
        {
            // With repetitions every run of a size is reported and then its mean, median, deviation and
            // variation: the median stands for the size, else the mean of its runs.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || (run.run_type == Run::RT_Aggregate && ! median)
                || (run.run_type == Run::RT_Iteration && run.iterations == 0) || run.run_name.args.empty())
                continue;
            const std::string& base = run.run_name.function_name;
            const int arg = std::stoi (run.run_name.args);
            Time& time = base == "FrontEndBlock" ? frontEnd[arg] : times[arg][base];
            time.add (run.GetAdjustedRealTime(), median);
        }
    }

    void printRatios() const
    {
        std::printf ("\nTime of the other transform divided by ours (above 1: ours is faster)\n");
        std::printf ("%8s %12s %12s %12s %12s %12s %12s\n", "N", "ours (ns)", "JUCE/ours", "KISS/ours", "ours/FFTW",
                     "SSE/ours", "scalar/ours");
        for (const auto& [N, timesByName] : times)
        {
            const auto& byName = timesByName;
            auto get = [&] (const char* key) {
                const auto it = byName.find (key);
                return it == byName.end() ? 0.0 : it->second.value();
            };
            const double ours = get ("Ours");
            if (ours <= 0.0 || N < 512)
                continue;
            const double fftw = get ("Fftw");
            std::printf ("%8d %12.0f %12.2f %12.2f %12.2f %12.2f %12.2f\n", N, ours, get ("Juce") / ours, get ("Kiss") / ours,
                         fftw > 0.0 ? ours / fftw : 0.0, get ("OursSse") / ours, get ("OursScalar") / ours);
        }
        // A 256-sample block lasts 5.333 ms at 48 kHz.
        for (const auto& [exponent, time] : frontEnd)
        {
            const double ns = time.value();
            std::printf ("Front end and peak analysis (exponent %d): %.1f us per 256-sample block, %.2f %% of one core\n",
                         exponent, ns / 1000.0, 100.0 * ns / (256.0 / 48000.0 * 1e9));
        }
    }

private:
    // The time of one benchmark and size: its median when repeated, else the mean of its runs.
    struct Time
    {
        double sum = 0.0;
        int runs = 0;
        double median = -1.0;
        void add (double ns, bool isMedian)
        {
            if (isMedian)
                median = ns;
            else
            {
                sum += ns;
                ++runs;
            }
        }
        // clang-format off
        double value() const { return median >= 0.0 ? median : runs > 0 ? sum / runs : 0.0; }
        // clang-format on
    };
    std::map<int, std::map<std::string, Time>> times;
    std::map<int, Time> frontEnd;
};
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
