/*
 * Checks the FFT core against references that are slow but simple: a directly summed DFT, a
 * directly summed circular convolution, and spectra known in advance. The parameterised tests run
 * over the sizes from allSizes, real and complex, and compare ordered with unordered layouts and
 * vector kernels with the scalar one. Forward and backward transforms are both unscaled, so a
 * round trip multiplies by N and the tests divide it out. Where two paths should do the same
 * arithmetic the comparison is exact; tolerances appear only against the references and after
 * round trips.
 */
#include "dsp/FFTCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <vector>

namespace strumvex
{
namespace
{
// Lets unique_ptr release a setup through the core's own function, also when an assertion leaves
// the test early.
struct SetupDeleter
{
    void operator() (FFTCoreSetup* s) const { FFTCoreDestroySetup (s); }
};
using CoreSetup = std::unique_ptr<FFTCoreSetup, SetupDeleter>;

struct AlignedDeleter
{
    void operator() (float* p) const { FFTCoreAlignedFree (p); }
};
using Buffer = std::unique_ptr<float[], AlignedDeleter>;

Buffer buffer (size_t floats)
{
    Buffer b (static_cast<float*> (FFTCoreAlignedAlloc (floats * sizeof (float))));
    // The tests count on cleared memory: an impulse is made by setting one sample, and the
    // convolution output starts from zero.
    std::fill (b.get(), b.get() + floats, 0.0f);
    return b;
}

// A fixed seed gives the same signal on each run, so a failing bin can be reproduced.
std::vector<float> noise (size_t count, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    std::vector<float> v (count);
    for (auto& x : v)
        x = d (rng);
    return v;
}

// Bin k of the ordered spectrum.
std::complex<double> orderedBin (const float* X, int N, int kind, int k)
{
    // A complex spectrum is plain interleaved pairs, with bin k at floats 2k and 2k + 1.
    if (kind == 1)
        return { X[2 * k], X[2 * k + 1] };
    // For real input, bins 0 and N / 2 have no imaginary part, so they share the first pair. That
    // way N floats hold N / 2 + 1 bins: with N = 32, bins 1 to 15 fill floats 2 to 31, and floats
    // 0 and 1 hold bins 0 and 16.
    if (k == 0)
        return { X[0], 0.0 };
    if (k == N / 2)
        return { X[1], 0.0 };
    return { X[2 * k], X[2 * k + 1] };
}

std::complex<double> naiveBin (const std::vector<float>& x, int N, int kind, int k)
{
    std::complex<double> sum = 0.0;
    for (int t = 0; t < N; ++t)
    {
        const std::complex<double> v = kind == 0 ? std::complex<double> (x[(size_t) t], 0.0)
                                                 : std::complex<double> (x[2 * (size_t) t], x[2 * (size_t) t + 1]);
        // Taking k * t modulo N keeps the angle below one turn, so the reference does not lose
        // precision at large k and t. The negative sign makes this the forward transform.
        sum += v * std::polar (1.0, -2.0 * M_PI * (double) ((long long) k * t % N) / (double) N);
    }
    return sum;
}

struct SizeCase
{
    int kind; // 0 real, 1 complex
    int N;
};

std::vector<SizeCase> allSizes()
{
    std::vector<SizeCase> cases;
    for (int N = 32; N <= 32768; N *= 2)
        cases.push_back ({ 0, N });
    for (int N : { 96, 192, 384, 1536, 6144, 24576 })
        cases.push_back ({ 0, N });
    // Complex setups start at 16, half the smallest real size, and 144 and 576 need the factor 3
    // twice.
    for (int N : { 16, 32, 48, 64, 96, 144, 192, 256, 576, 1024, 4096, 8192, 12288 })
        cases.push_back ({ 1, N });
    return cases;
}

class FFTCoreSizes : public ::testing::TestWithParam<SizeCase>
{
};

TEST_P (FFTCoreSizes, AgreesWithNaiveDftAndRoundTrips)
{
    const auto [kind, N] = GetParam();
    CoreSetup setup (FFTCoreNewSetup (N, kind));
    ASSERT_NE (setup, nullptr);
    // A complex sample takes two floats, so the buffers are twice as long for that kind.
    const size_t floats = kind == 0 ? (size_t) N : 2 * (size_t) N;
    const auto x = noise (floats, (unsigned) N + (unsigned) kind);
    auto in = buffer (floats), out = buffer (floats), back = buffer (floats), work = buffer (floats);
    std::copy (x.begin(), x.end(), in.get());
    FFTCoreTransformOrdered (setup.get(), in.get(), out.get(), work.get(), 0);

    // Every bin for small sizes, a spread of bins above (the reference costs N operations per bin).
    const int bins = kind == 0 ? N / 2 + 1 : N;
    // For real N = 8192 the stride is 33 over 4097 bins. The regular steps end at bin 4092, and
    // the loop then moves by 4 instead, so that the last bin, 4096, is compared as well.
    const int stride = N <= 4096 ? 1 : N / 256 + 1;
    // The bins of a noise signal grow with the square root of N and rounding builds up with the
    // number of passes, hence both factors. For N = 4096 the limit is 2e-6 * 64 * 12, about
    // 0.0015.
    const double tolerance = 2e-6 * std::sqrt ((double) N) * std::log2 ((double) N);
    for (int k = 0; k < bins; k += (k + stride < bins ? stride : std::max (1, bins - 1 - k)))
    {
        const auto expected = naiveBin (x, N, kind, k);
        ASSERT_LT (std::abs (orderedBin (out.get(), N, kind, k) - expected), tolerance) << "bin " << k;
        if (k == bins - 1)
            break;
    }

    // A null work buffer is accepted here, where the forward call above passed its own. The
    // spectrum in out must survive, as the in-place result is compared with it below.
    FFTCoreTransformOrdered (setup.get(), out.get(), back.get(), nullptr, 1);
    for (size_t i = 0; i < floats; ++i)
        ASSERT_NEAR (back[i] / (float) N, x[i], 1e-5f) << i;

    // In place, forward and backward through the same buffer.
    FFTCoreTransformOrdered (setup.get(), in.get(), in.get(), nullptr, 0);
    // Exact equality: working in place, and without a caller's work buffer, must not change a
    // single value.
    for (size_t i = 0; i < floats; ++i)
        ASSERT_EQ (in[i], out[i]) << i;
    FFTCoreTransformOrdered (setup.get(), in.get(), in.get(), nullptr, 1);
    for (size_t i = 0; i < floats; ++i)
        ASSERT_NEAR (in[i] / (float) N, x[i], 1e-5f) << i;
}

TEST_P (FFTCoreSizes, UnorderedLayoutReordersToTheOrderedOne)
{
    const auto [kind, N] = GetParam();
    CoreSetup setup (FFTCoreNewSetup (N, kind));
    ASSERT_NE (setup, nullptr);
    const size_t floats = kind == 0 ? (size_t) N : 2 * (size_t) N;
    const auto x = noise (floats, 7);
    auto ordered = buffer (floats), unordered = buffer (floats), converted = buffer (floats), back = buffer (floats);
    // Both layouts are made from the same input, so they hold the same values in different places.
    FFTCoreTransformOrdered (setup.get(), x.data(), ordered.get(), nullptr, 0);
    FFTCoreTransformUnordered (setup.get(), x.data(), unordered.get(), nullptr, 0);

    // Direction 0 goes from the internal layout to the ordered one and direction 1 goes back. The
    // exact comparisons mean that reordering may move values but not alter them.
    FFTCoreReorder (setup.get(), unordered.get(), converted.get(), 0);
    for (size_t i = 0; i < floats; ++i)
        ASSERT_EQ (converted[i], ordered[i]) << i;
    FFTCoreReorder (setup.get(), ordered.get(), converted.get(), 1);
    for (size_t i = 0; i < floats; ++i)
        ASSERT_EQ (converted[i], unordered[i]) << i;
    // The backward transform has to be given the layout its forward partner wrote; an ordered
    // spectrum here would be read with its bins in the wrong places.
    FFTCoreTransformUnordered (setup.get(), unordered.get(), back.get(), nullptr, 1);
    for (size_t i = 0; i < floats; ++i)
        ASSERT_NEAR (back[i] / (float) N, x[i], 1e-5f) << i;
}

// The vector kernels give the plain path's bits: SSE, and SSE with the radix passes on AVX.
TEST_P (FFTCoreSizes, VectorKernelsGiveTheScalarResults)
{
    const auto [kind, N] = GetParam();
    const size_t floats = kind == 0 ? (size_t) N : 2 * (size_t) N;
    const auto x = noise (floats, 11);
    CoreSetup scalar (FFTCoreNewSetup (N, kind, FFTCoreKernel::scalar));
    ASSERT_NE (scalar, nullptr);
    // Availability is asked at run time, so a kernel the processor lacks is skipped rather than
    // failed.
    const struct
    {
        FFTCoreKernel kernel;
        const char* name;
        bool available;
    } kernels[] = { { FFTCoreKernel::sse, "SSE", FFTCoreHasSse() }, { FFTCoreKernel::avx, "AVX", FFTCoreHasAvx() } };
    for (const auto& k : kernels)
    {
        if (! k.available)
            continue;
        CoreSetup vector (FFTCoreNewSetup (N, kind, k.kernel));
        ASSERT_NE (vector, nullptr) << k.name;
        auto a = buffer (floats), b = buffer (floats);
        // Direction 1 gets the same noise as if it were a spectrum. That is enough here, since
        // only agreement between the kernels is tested.
        for (int direction = 0; direction < 2; ++direction)
            for (int ordered = 0; ordered < 2; ++ordered)
            {
                auto run = ordered ? FFTCoreTransformOrdered : FFTCoreTransformUnordered;
                run (vector.get(), x.data(), a.get(), nullptr, direction);
                run (scalar.get(), x.data(), b.get(), nullptr, direction);
                // Exact equality binds the kernels to the same operations in the same order. A
                // fused multiply-add in just one of them, for example, rounds once instead of
                // twice and would show up here.
                for (size_t i = 0; i < floats; ++i)
                    ASSERT_EQ (a[i], b[i]) << k.name << " direction " << direction << " ordered " << ordered << " at " << i;
            }
    }
}

TEST_P (FFTCoreSizes, ConvolvingWithAnImpulseGivesTheSignalBack)
{
    const auto [kind, N] = GetParam();
    CoreSetup setup (FFTCoreNewSetup (N, kind));
    ASSERT_NE (setup, nullptr);
    const size_t floats = kind == 0 ? (size_t) N : 2 * (size_t) N;
    const auto x = noise (floats, 3);
    auto impulse = buffer (floats), a = buffer (floats), b = buffer (floats), ab = buffer (floats), y = buffer (floats);
    // A one at sample 0 has a spectrum of ones in every bin, so the product is the spectrum of x
    // itself.
    impulse[0] = 1.0f;
    FFTCoreTransformUnordered (setup.get(), x.data(), a.get(), nullptr, 0);
    FFTCoreTransformUnordered (setup.get(), impulse.get(), b.get(), nullptr, 0);
    // The factor 1 / N makes up for the unscaled backward transform that follows. Both spectra
    // stay in the unordered layout, so no reordering is needed on the way.
    FFTCoreConvolveAccumulate (setup.get(), a.get(), b.get(), ab.get(), 1.0f / (float) N);
    FFTCoreTransformUnordered (setup.get(), ab.get(), y.get(), nullptr, 1);
    for (size_t i = 0; i < floats; ++i)
        ASSERT_NEAR (y[i], x[i], 1e-5f) << i;
}

INSTANTIATE_TEST_SUITE_P (AllowedSizes, FFTCoreSizes, ::testing::ValuesIn (allSizes()),
                          [] (const auto& info) {
                              // Test names must be unique and free of punctuation; kind and size
                              // together give names such as real4096.
                              return std::string (info.param.kind == 0 ? "real" : "complex") + std::to_string (info.param.N);
                          });

TEST (FFTCore, ConvolutionOfTwoSignalsIsCircular)
{
    const int N = 64;
    CoreSetup setup (FFTCoreNewSetup (N, 0));
    const auto x = noise (N, 5), h = noise (N, 6);
    auto a = buffer (N), b = buffer (N), ab = buffer (N), y = buffer (N);
    FFTCoreTransformUnordered (setup.get(), x.data(), a.get(), nullptr, 0);
    FFTCoreTransformUnordered (setup.get(), h.data(), b.get(), nullptr, 0);
    FFTCoreConvolveAccumulate (setup.get(), a.get(), b.get(), ab.get(), 1.0f / N);
    FFTCoreTransformUnordered (setup.get(), ab.get(), y.get(), nullptr, 1);
    for (int t = 0; t < N; ++t)
    {
        // The index wraps around the block: t = 0 and j = 1 read h[63]. N is added first because
        // the remainder of a negative number is negative in C++.
        double expected = 0.0;
        for (int j = 0; j < N; ++j)
            expected += (double) x[(size_t) j] * h[(size_t) ((t - j + N) % N)];
        ASSERT_NEAR (y[(size_t) t], expected, 1e-4) << t;
    }
}

// Pins how a setup stores its factors: ifac[0] is N / 4, ifac[1] the number of factors, and the
// factors follow from ifac[2]. Their product is N / 4, as in 2 * 4 * 4 * 4 * 4 * 4 = 2048 for
// 8192. The order depends on the kind: 96 gives 2, 4, 3 when real and 2, 3, 4 when complex.
TEST (FFTCore, FactorListsFollowTheTrialOrder)
{
    struct Case
    {
        int N, kind;
        std::vector<int> factors;
    };
    const Case cases[] = {
        { 8192, 0, { 2, 4, 4, 4, 4, 4 } },
        { 96, 0, { 2, 4, 3 } },
        { 32, 0, { 2, 4 } },
        { 4096, 0, { 4, 4, 4, 4, 4 } },
        { 48, 1, { 3, 4 } },
        { 96, 1, { 2, 3, 4 } },
    };
    for (const auto& c : cases)
    {
        CoreSetup setup (FFTCoreNewSetup (c.N, c.kind));
        ASSERT_NE (setup, nullptr) << c.N;
        EXPECT_EQ (setup->ifac[0], c.N / 4);
        ASSERT_EQ (setup->ifac[1], (int) c.factors.size()) << c.N;
        for (size_t i = 0; i < c.factors.size(); ++i)
            EXPECT_EQ (setup->ifac[2 + i], c.factors[i]) << c.N << " factor " << i;
    }
}

TEST (FFTCore, ImpulseAndConstantGiveFlatAndSingleBinSpectra)
{
    const int N = 256;
    CoreSetup setup (FFTCoreNewSetup (N, 0));
    auto x = buffer (N), X = buffer (N);
    x[0] = 1.0f;
    FFTCoreTransformOrdered (setup.get(), x.get(), X.get(), nullptr, 0);
    EXPECT_NEAR (X[0], 1.0f, 1e-6f);
    // X[1] is the bin at half the rate, not an imaginary part, so an impulse gives 1 here too. The
    // loop over ordinary pairs therefore starts at bin 1.
    EXPECT_NEAR (X[1], 1.0f, 1e-6f);
    for (int k = 1; k < N / 2; ++k)
    {
        ASSERT_NEAR (X[2 * k], 1.0f, 1e-6f) << k;
        ASSERT_NEAR (X[2 * k + 1], 0.0f, 1e-6f) << k;
    }
    std::fill (x.get(), x.get() + N, 1.0f);
    FFTCoreTransformOrdered (setup.get(), x.get(), X.get(), nullptr, 0);
    // All energy of a constant lands in bin 0, which is the plain sum of 256 ones.
    EXPECT_FLOAT_EQ (X[0], (float) N);
    for (int i = 1; i < N; ++i)
        ASSERT_NEAR (X[i], 0.0f, 1e-4f) << i;
}

// Real 16 and 48 are refused although complex setups take both, so the kind decides the
// granularity. Real 160 and complex 80 contain the factor 5, and the last case has an unknown
// kind.
TEST (FFTCore, InvalidSizesGiveNoSetup)
{
    // clang-format off
    const SizeCase invalid[] = { { 0, 0 }, { 0, -64 }, { 0, 16 }, { 0, 48 }, { 0, 160 }, { 0, 100 },
                                 { 1, 8 },  { 1, 20 },  { 1, 80 }, { 2, 64 } };
    // clang-format on
    for (const auto& c : invalid)
        EXPECT_EQ (FFTCoreNewSetup (c.N, c.kind), nullptr) << c.kind << " " << c.N;
}

TEST (FFTCore, UnalignedBuffersGiveTheSameSpectrum)
{
    const int N = 512;
    CoreSetup setup (FFTCoreNewSetup (N, 0));
    const auto x = noise (N, 9);
    auto aligned = buffer (N), reference = buffer (N);
    std::copy (x.begin(), x.end(), aligned.get());
    FFTCoreTransformOrdered (setup.get(), aligned.get(), reference.get(), nullptr, 0);
    // The extra floats leave room to start one or three floats into the vectors, which shifts
    // input and work by 4 bytes and output by 12.
    std::vector<float> in (N + 1), out (N + 3), work (N + 1);
    std::copy (x.begin(), x.end(), in.begin() + 1);
    FFTCoreTransformOrdered (setup.get(), in.data() + 1, out.data() + 3, work.data() + 1, 0);
    for (int i = 0; i < N; ++i)
        ASSERT_EQ (out[(size_t) i + 3], reference[(size_t) i]) << i;
}

TEST (FFTCore, AlignedAllocationAndSelfCheck)
{
    // Sizes such as 1 and 63 show that the 64-byte alignment does not depend on the size being a
    // multiple of it.
    for (size_t bytes : { 1, 63, 64, 1000, 65536 })
    {
        void* p = FFTCoreAlignedAlloc (bytes);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (reinterpret_cast<uintptr_t> (p) % 64, 0u);
        FFTCoreAlignedFree (p);
    }
    FFTCoreAlignedFree (nullptr);
    EXPECT_EQ (FFTCoreSimdWidth(), 4);

    // Capturing has to begin before the check prints, and fetching the text ends it. The expected
    // lines follow from lanes numbered 0 to 15: VMADD's second lane, for instance, is 5 * 9 + 1 =
    // 46.
    testing::internal::CaptureStdout();
    FFTCoreSimdCheck();
    EXPECT_EQ (testing::internal::GetCapturedStdout(),
               "VZERO=[ 0  0  0  0]\n"
               "VADD(4:7,8:11)=[12 14 16 18]\n"
               "VMUL(4:7,8:11)=[32 45 60 77]\n"
               "VMADD(4:7,8:11,0:3)=[32 46 62 80]\n"
               "INTERLEAVE2(4:7,8:11)=[ 4  8  5  9] [ 6 10  7 11]\n"
               "UNINTERLEAVE2(4:7,8:11)=[ 4  6  8 10] [ 5  7  9 11]\n"
               "LD_PS1(15)=[15 15 15 15]\n"
               "VSWAPHL(4:7,8:11)=[ 8  9  6  7]\n"
               "VTRANSPOSE4(0:3,4:7,8:11,12:15)=[ 0  4  8 12] [ 1  5  9 13] [ 2  6 10 14] [ 3  7 11 15]\n");
}

} // namespace
} // namespace strumvex
