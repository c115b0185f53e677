/*
 * Tests the FFT layer that turns real signals into magnitudes, fractional peak offsets and
 * half-complex spectra, and back. Most tests go through the factory; those that choose a kernel or
 * look at the raw spectrum construct PFFFT directly. Outputs are often filled with -1 beforehand,
 * so an entry the call did not write can be recognised. The longest tests compare shortcuts, such
 * as magnitudes without ordering or with a known zero tail, with the full computation bit for bit.
 */
#include "dsp/FFT.h"
#include "dsp/PFFFT.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace strumvex
{
namespace
{
// The caller owns what the factory returns; for an unsupported size the pointer is simply empty.
std::unique_ptr<FFT> create (int size, int kind = 0) { return std::unique_ptr<FFT> (FFT::Create (size, kind)); }

// The frequency is given in cycles per buffer and may be fractional. A whole number falls exactly
// on a bin, while 10.2 lies between bins 10 and 11.
void fillCosine (AlignedFloatBuffer& b, double bin, double amplitude)
{
    for (uint32_t i = 0; i < b.count; ++i)
        b.data[i] = (float) (amplitude * std::cos (2.0 * M_PI * bin * (double) i / (double) b.count));
}

void fillNoise (AlignedFloatBuffer& b, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    for (uint32_t i = 0; i < b.count; ++i)
        b.data[i] = d (rng);
}

TEST (FFT, BufferIsAlignedAndCleared)
{
    // Counts of 1 and 7 do not fill a group of four floats, yet alignment and clearing must hold
    // for them too.
    for (uint32_t count : { 1u, 7u, 4096u })
    {
        AlignedFloatBuffer b (count);
        EXPECT_EQ (reinterpret_cast<uintptr_t> (b.data) % 16, 0u);
        EXPECT_TRUE (b.owns);
        for (uint32_t i = 0; i < count; ++i)
            ASSERT_EQ (b.data[i], 0.0f);
    }
}

TEST (FFT, UnsupportedSizesGiveNoTransform)
{
    for (int size : { 0, -512, 16, 100, 160, 1000 })
        EXPECT_EQ (create (size), nullptr) << size;
    for (int size : { 32, 96, 512, 4096, 32768 })
        EXPECT_NE (create (size), nullptr) << size;
}

TEST (FFT, KindsGiveIdenticalMagnitudes)
{
    auto a = create (4096, 0), b = create (4096, 1);
    AlignedFloatBuffer x (4096);
    fillNoise (x, 1);
    std::vector<float> ma (2048), mb (2048);
    a->ForwardMagnitudes (x.data, ma.data(), 2048);
    b->ForwardMagnitudes (x.data, mb.data(), 2048);
    // Exact equality: the kind passed to the factory may not influence the result.
    EXPECT_EQ (ma, mb);
}

TEST (FFT, ConstantAndBinCosineMagnitudes)
{
    const int N = 2048;
    auto fft = create (N);
    AlignedFloatBuffer x (N);
    std::fill (x.data, x.data + N, 1.0f);
    std::vector<float> m (N / 2), offsets (N / 2);
    fft->ForwardMagnitudes (x.data, m.data(), N / 2);
    // Magnitudes are twice the raw spectrum value. A constant of one sums to N in bin 0 and so
    // reads 2N, here 4096.
    EXPECT_FLOAT_EQ (m[0], 2.0f * N);
    for (int k = 1; k < N / 2; ++k)
        ASSERT_NEAR (m[(size_t) k], 0.0f, 1e-2f) << k;

    for (int k : { 1, 10, 300, N / 2 - 1 })
    {
        fillCosine (x, k, 1.0);
        fft->ForwardMagnitudesAndOffsets (x, m.data(), offsets.data(), N / 2);
        // A cosine of amplitude 1 splits into N / 2 at its bin and its mirror image; doubled, the
        // bin reads N.
        EXPECT_NEAR (m[(size_t) k], (float) N, 0.05f) << k;
        EXPECT_NEAR (offsets[(size_t) k], 0.0f, 1e-3f) << k;
    }
}

TEST (FFT, OffsetsFindTheFractionalPeak)
{
    const int N = 4096;
    auto fft = create (N);
    AlignedFloatBuffer x (N);
    std::vector<float> offsets (N / 2);
    struct Case
    {
        double frequencyBins;
        int bin;
    };
    // Offsets are signed distances from the bin nearest the peak: 10.45 gives +0.45 at bin 10,
    // while 99.7 gives -0.3 at bin 100.
    for (const Case c : { Case { 10.2, 10 }, Case { 10.45, 10 }, Case { 99.7, 100 }, Case { 500.1, 500 } })
    {
        fillCosine (x, c.frequencyBins, 0.5);
        // Magnitudes are optional, so offsets can be requested alone.
        fft->ForwardMagnitudesAndOffsets (x, nullptr, offsets.data(), 1000);
        EXPECT_NEAR (offsets[(size_t) c.bin], c.frequencyBins - c.bin, 0.02) << c.frequencyBins;
    }
}

TEST (FFT, CountIsLimitedToHalfTheSize)
{
    const int N = 512;
    auto fft = create (N);
    AlignedFloatBuffer x (N);
    fillNoise (x, 2);
    // The outputs have room for N entries although only N / 2 may be written. Asking for N = 512
    // must leave entries 256 to 511 at -1.
    std::vector<float> m ((size_t) N, -1.0f), offsets ((size_t) N, -1.0f);
    fft->ForwardMagnitudesAndOffsets (x, m.data(), offsets.data(), N);
    for (int k = N / 2; k < N; ++k)
    {
        ASSERT_EQ (m[(size_t) k], -1.0f) << k;
        ASSERT_EQ (offsets[(size_t) k], -1.0f) << k;
    }
    // The first and last bins sit at the ends of the range and must still yield a number.
    EXPECT_FALSE (std::isnan (offsets[0]));
    EXPECT_FALSE (std::isnan (offsets[N / 2 - 1]));
    fft->ForwardMagnitudes (x.data, m.data(), -5); // nothing written, no crash

    // Without outputs the transform still runs into the spectrum buffer.
    PFFFT direct (N);
    AlignedFloatBuffer constant (N);
    std::fill (constant.data, constant.data + N, 1.0f);
    direct.ForwardMagnitudesAndOffsets (constant, nullptr, nullptr, N / 2);
    // The raw spectrum is not doubled, so a constant gives N here, not the 2N that the magnitudes
    // show.
    EXPECT_FLOAT_EQ (direct.orderedSpectrum()[0], (float) N);
}

// Magnitudes alone are taken from the core's internal layout, without ordering the bins: they must be the
// ordered spectrum's to the bit, for every kernel, size and count, and leave the entries past count alone.
TEST (FFT, MagnitudesAloneMatchTheOrderedSpectrumBitForBit)
{
    // The scalar kernel needs no processor support and so is tested everywhere; the others join
    // when available.
    std::vector<FFTCoreKernel> kernels { FFTCoreKernel::scalar };
    if (FFTCoreHasSse())
        kernels.push_back (FFTCoreKernel::sse);
    if (FFTCoreHasAvx())
        kernels.push_back (FFTCoreKernel::avx);
    for (const FFTCoreKernel kernel : kernels)
        for (const int N : { 32, 96, 192, 1024, 4096, 8192 })
            for (const int count : { 1, 3, 4, 5, N / 8 - 1, N / 8, N / 8 + 1, N / 4 + 2, N / 2 - 1, N / 2 })
            {
                // A new transform for each count keeps results of an earlier run out of the
                // comparison. The counts gather around N / 8 and N / 2 and include some that are
                // not multiples of four.
                PFFFT fft (N, kernel);
                ASSERT_TRUE (fft.valid()) << N;
                AlignedFloatBuffer x ((uint32_t) N);
                fillNoise (x, (unsigned) (N + count));
                x.data[N - 1] = 0.0f; // a zero tail as the windowed users give it
                std::vector<float> ordered ((size_t) N, -1.0f), alone ((size_t) N, -1.0f);
                // Passing a magnitude output without offsets still takes the ordered route, which
                // serves as the reference.
                fft.ForwardMagnitudesAndOffsets (x, ordered.data(), nullptr, count);
                fft.ForwardMagnitudes (x.data, alone.data(), count);
                // The loop runs to N rather than count, so a write past count shows as a changed
                // -1. Comparing bit patterns also tells 0 from -0, which a float comparison would
                // not.
                for (int k = 0; k < N; ++k)
                    ASSERT_EQ (std::bit_cast<uint32_t> (alone[(size_t) k]), std::bit_cast<uint32_t> (ordered[(size_t) k]))
                        << "kernel " << (int) kernel << ", N " << N << ", count " << count << ", bin " << k;
            }
}

// A zero-padded window's transform leaves out the zeros past the window, unread, and the bins past count:
// every magnitude must still be the whole transform's to the bit, for every kernel, for sizes of radix-2 and
// radix-4 passes and with a radix-3 pass, windows ending inside an element, on a column's
// edge or past the first pass's reach, and inputs holding infinities and not-a-number values (a value not a
// number in one is so in the other, whatever its sign).
TEST (FFT, MagnitudesOfAZeroPaddedWindowAreTheWholeTransformsBitForBit)
{
    std::vector<FFTCoreKernel> kernels { FFTCoreKernel::scalar };
    if (FFTCoreHasSse())
        kernels.push_back (FFTCoreKernel::sse);
    if (FFTCoreHasAvx())
        kernels.push_back (FFTCoreKernel::avx);
    struct Case
    {
        int N;
        uint32_t window;
    };
    // The windows run from 0, where the whole input is padding, to 4096 of 4096, where there is
    // none. The sizes 96 and 1536 are the ones with a factor 3.
    const Case cases[] = { { 8192, 0 }, { 8192, 1 }, { 8192, 7 }, { 8192, 9 }, { 8192, 1152 }, { 8192, 1253 }, { 8192, 2048 }, { 8192, 2049 }, { 8192, 2229 }, { 8192, 6000 }, { 8192, 8191 }, { 4096, 1019 }, { 4096, 2043 }, { 4096, 1024 }, { 4096, 4096 }, { 1024, 100 }, { 32, 5 }, { 96, 40 }, { 1536, 100 }, { 1536, 700 } };
    for (const FFTCoreKernel kernel : kernels)
        for (const Case c : cases)
            for (const int count : { 1, 5, c.N / 8, c.N / 8 + 1, c.N / 2 })
                for (const bool specials : { false, true })
                {
                    PFFFT fft (c.N, kernel);
                    ASSERT_TRUE (fft.valid()) << c.N;
                    AlignedFloatBuffer x ((uint32_t) c.N);
                    fillNoise (x, c.window + (uint32_t) count);
                    std::fill (x.data + std::min (c.window, (uint32_t) c.N), x.data + c.N, 0.0f);
                    // Three special values need three different places. With a window of 2,
                    // c.window / 2 and c.window - 1 would both be 1; with 5 they are 2 and 4, and
                    // sample 0 is the third.
                    if (specials && c.window > 2)
                    {
                        x.data[c.window / 2] = INFINITY;
                        x.data[c.window - 1] = -0.0f;
                        // Even windows get a not-a-number value directly; odd ones get an infinity
                        // opposite in sign to the one in the middle, so the two can cancel into
                        // one.
                        x.data[0] = c.window % 2 == 0 ? NAN : -INFINITY;
                    }
                    // The padding is not read: what another window left there changes nothing.
                    AlignedFloatBuffer left ((uint32_t) c.N);
                    std::copy (x.data, x.data + c.N, left.data);
                    // Reading even one of these would spread not-a-number through the sums, so an
                    // accidental read cannot go unnoticed.
                    std::fill (left.data + std::min (c.window, (uint32_t) c.N), left.data + c.N, NAN);
                    std::vector<float> whole ((size_t) c.N, -1.0f), padded ((size_t) c.N, -1.0f);
                    // The reference run is given no window and all N / 2 bins; the shortened run
                    // on the next line is told both its count and its window.
                    fft.ForwardMagnitudes (x.data, whole.data(), c.N / 2);
                    fft.ForwardMagnitudes (left.data, padded.data(), count, c.window);
                    for (int k = 0; k < c.N; ++k)
                    {
                        // Past count the padded output must still hold its -1, whatever the whole
                        // transform has there.
                        const float expected = k < count ? whole[(size_t) k] : -1.0f;
                        if (std::isnan (expected)) // not a number either way; its sign follows the order of the sums
                        {
                            ASSERT_TRUE (std::isnan (padded[(size_t) k])) << c.N << " " << c.window << " " << count << " " << k;
                            continue;
                        }
                        ASSERT_EQ (std::bit_cast<uint32_t> (padded[(size_t) k]), std::bit_cast<uint32_t> (expected))
                            << "kernel " << (int) kernel << ", N " << c.N << ", window " << c.window << ", count "
                            << count << (specials ? ", with specials" : "") << ", bin " << k;
                    }
                }
}

TEST (FFT, UnalignedInputGivesTheAlignedResult)
{
    const int N = 1024;
    auto fft = create (N);
    // The buffer itself is aligned, so starting at its second float puts the input 4 bytes off.
    AlignedFloatBuffer x (N + 1);
    fillNoise (x, 3);
    AlignedFloatBuffer copy (N);
    std::copy (x.data + 1, x.data + 1 + N, copy.data);
    std::vector<float> a (N / 2), b (N / 2);
    fft->ForwardMagnitudes (copy.data, a.data(), N / 2);
    fft->ForwardMagnitudes (x.data + 1, b.data(), N / 2);
    EXPECT_EQ (a, b);
}

TEST (FFT, HalfComplexOfAnImpulseIsOnTheCommonScale)
{
    struct Case
    {
        int N;
        float expected;
    };
    // The scale is 8192 / N, so an impulse reads 1 at 8192, 2 at 4096 and 0.5 at 16384.
    for (const Case c : { Case { 8192, 1.0f }, Case { 4096, 2.0f }, Case { 16384, 0.5f } })
    {
        auto fft = create (c.N);
        AlignedFloatBuffer x ((uint32_t) c.N), out ((uint32_t) c.N);
        x.data[0] = 1.0f;
        fft->ForwardHalfComplex (x, out);
        // Real parts fill entries 0 to N / 2 and imaginary parts the remaining N / 2 - 1. An
        // impulse at sample 0 has equal real parts and no imaginary ones.
        for (int k = 0; k <= c.N / 2; ++k)
            ASSERT_FLOAT_EQ (out.data[k], c.expected) << c.N << " " << k;
        for (int k = c.N / 2 + 1; k < c.N; ++k)
            ASSERT_NEAR (out.data[k], 0.0f, 1e-6f) << c.N << " " << k;
    }
}

TEST (FFT, InverseHalfComplexUndoesTheForward)
{
    for (int N : { 8192, 2048 })
    {
        auto fft = create (N);
        AlignedFloatBuffer x ((uint32_t) N), spectrum ((uint32_t) N), back ((uint32_t) N);
        fillNoise (x, (unsigned) N);
        fft->ForwardHalfComplex (x, spectrum);
        fft->InverseHalfComplex (spectrum, back);
        // The inverse leaves the forward scale in place: at 2048 the signal comes back four times
        // as large, so the tolerance grows with it.
        const float scale = (float) (8192.0 / N);
        for (int i = 0; i < N; ++i)
            ASSERT_NEAR (back.data[i], x.data[i] * scale, 1e-5f * scale) << N << " " << i;
    }
}

TEST (FFT, ShortBuffersAreIgnored)
{
    auto fft = create (1024);
    AlignedFloatBuffer shortInput (512), out (1024);
    // An input of 512 is too short for a transform of 1024. The call must return before it reads
    // or writes, which the -1 in the outputs reveals.
    std::vector<float> m (512, -1.0f);
    fft->ForwardMagnitudesAndOffsets (shortInput, m.data(), nullptr, 512);
    EXPECT_EQ (m[0], -1.0f);
    out.data[0] = -1.0f;
    fft->ForwardHalfComplex (shortInput, out);
    EXPECT_EQ (out.data[0], -1.0f);
}

} // namespace
} // namespace strumvex
