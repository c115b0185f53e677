#pragma once
// A bank of narrow complex one-pole resonators that splits a mono signal into N bands (N a multiple of 4;
// 256 and 384 are used) and gives, per band, a complex output and where the band's energy lies relative to
// its centre. Each band holds three sub-resonators, one on the band centre and one on each side a sixteenth
// of the band width away; reading combines them with the weights -0.5, 1, -0.5, and the same three values
// give the frequency offset.
//
// Storage is laid out for four-lane vectors: bands are grouped by four (lane = band mod 4) and each group
// keeps, per sub-resonator, a vector of real parts followed by one of imaginary parts. Step keeps a group's
// states in registers for a whole block. The SSE code and its portable twin give identical results; a build
// with STRUMVEX_DSP_SCALAR_ONLY has only the portable code.
//
// Plain numeric code: no JUCE, no threads. The object is large (about 40 KB for 384 bands), so owners keep
// it on the heap. Design, Step and Read allocate nothing; a bank belongs to one thread at a time.

#include "dsp/ComplexQuotient.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#if defined(__SSE2__) && ! STRUMVEX_DSP_SCALAR_ONLY
#include <emmintrin.h>
#define STRUMVEX_RESONATOR_SSE 1
#else
#define STRUMVEX_RESONATOR_SSE 0
#endif

// Resynthesis also has an eight-lane AVX2/FMA path, compiled per function and chosen at run time, so the
// binary still runs on processors without AVX2.
#if STRUMVEX_RESONATOR_SSE && defined(__x86_64__) && (defined(__clang__) || defined(__GNUC__))
#include <immintrin.h>
#define STRUMVEX_RESONATOR_AVX2 1
#define STRUMVEX_TARGET_AVX2_FMA __attribute__ ((target ("avx2,fma")))
#else
#define STRUMVEX_RESONATOR_AVX2 0
#endif

namespace strumvex
{

namespace resynthesis
{
// The white-noise counter shared by every oscillator group of every bank. Only banks that
// resynthesise advance it, and they all run on the audio thread, one after another.
inline uint32_t noiseCounter = 682500;

// floor for |x| < 2^31, without a library call.
inline float Floor (float x)
{
    const float t = (float) (int32_t) x;
    return t > x ? t - 1.0f : t;
}

// exp(x) in single precision from a polynomial for 2^f; +infinity from 88.376 up, 0 from -88.376 down.
inline float FastExp (float x)
{
    if (x >= 88.376f)
        return std::numeric_limits<float>::infinity();
    if (! (x > -88.376f))
        return x != x ? x : 0.0f;
    const float t = x * 1.44269504f;
    const float i = Floor (t);
    const float f = t - i;
    const float p = 1.0f + f * (0.69314718f + f * (0.24022651f + f * (0.05550411f + f * (0.00961813f + f * 0.00133336f))));
    const int e = std::max ((int) i, -126);
    uint32_t bits = (uint32_t) (e + 127) << 23;
    float scale;
    std::memcpy (&scale, &bits, sizeof scale);
    return p * scale;
}

// atan2(y, x) from a polynomial; NaN when both are zero.
inline float FastAtan2 (float y, float x)
{
    const float ax = std::fabs (x), ay = std::fabs (y);
    const float a = std::min (ax, ay) / std::max (ax, ay);
    const float s = a * a;
    float t = a + (a * s) * (0.024840284f * s * s * s + 0.18681417f * s - 0.09409795f * s * s - 0.33213073f);
    if (ax < ay)
        t = 1.5707964f - t;
    if (x < 0.0f)
        t = 3.1415927f - t;
    if (y < 0.0f)
        t = -t;
    return t;
}

// sin(2 pi (x + 0.5)) for x in [-0.5, 0.5].
inline float PhaseSine (float x)
{
    const float x2 = x * x;
    return x * (-6.2831616f + x2 * (41.33688f + x2 * (-81.44869f + x2 * (74.91574f - 33.561005f * x2))));
}

// The two hashed words of one counter value; their four 16-bit halves are the noise lanes.
inline void NoiseWords (uint32_t c, uint32_t& h, uint32_t& h2)
{
    h = c ^ 0x364a9b49u;
    h ^= h >> 17;
    h *= 0xed5ad4bbu;
    h ^= h >> 11;
    h *= 0xac4c1b51u;
    h ^= h >> 15;
    h *= 0x31848babu;
    h ^= h >> 14;
    h2 = h * 0x518d8ba1u;
    h2 ^= h2 >> 13;
}

// Four uniform values in [-1, 1] from one counter value.
inline void WhiteNoise (uint32_t c, float out[4])
{
    uint32_t h, h2;
    NoiseWords (c, h, h2);
    out[0] = (float) (h & 0xffffu) * 3.0518044e-05f - 1.0f;
    out[1] = (float) (h >> 16) * 3.0518044e-05f - 1.0f;
    out[2] = (float) (h2 & 0xffffu) * 3.0518044e-05f - 1.0f;
    out[3] = (float) (h2 >> 16) * 3.0518044e-05f - 1.0f;
}
} // namespace resynthesis

/** The two jittered oscillators of four bands used when a bank resynthesises its input; lane = band mod 4. */
struct BandOscillatorGroup
{
    /** One sample of the four oscillator pairs at the given frequencies (cycles per sample): their
        phases advance by the frequency times e^(noise x jitterDepth), each with its own filtered noise. */
    void Advance (const float frequency[4], float a[4], float b[4])
    {
        const uint32_t c = resynthesis::noiseCounter;
        float white[4];
        resynthesis::WhiteNoise (c + 1, white);
        for (int k = 0; k < 4; ++k)
            noiseA[k] = noiseA[k] * noiseFeedback[k] + white[k] * noiseInnovation[k];
        resynthesis::noiseCounter = c + 2;
        resynthesis::WhiteNoise (c + 2, white);
        for (int k = 0; k < 4; ++k)
            noiseB[k] = noiseB[k] * noiseFeedback[k] + white[k] * noiseInnovation[k];
        for (int k = 0; k < 4; ++k)
        {
            const float pa = phaseA[k] + frequency[k] * resynthesis::FastExp (noiseA[k] * jitterDepth[k]);
            const float pb = phaseB[k] + frequency[k] * resynthesis::FastExp (noiseB[k] * jitterDepth[k]);
            phaseA[k] = pa - resynthesis::Floor (pa);
            phaseB[k] = pb - resynthesis::Floor (pb);
            a[k] = resynthesis::PhaseSine (phaseA[k] - 0.5f);
            b[k] = resynthesis::PhaseSine (phaseB[k] - 0.5f);
        }
    }

    BandOscillatorGroup()
    {
        for (int k = 0; k < 4; ++k)
        {
            jitterDepth[k] = (float) (1.0 - std::exp (-0.001));
            noiseInnovation[k] = (float) (k + 1) / 2800.0f;
            noiseFeedback[k] = std::sqrt (1.0f - noiseInnovation[k] * noiseInnovation[k]);
        }
    }

    alignas (16) float phaseA[4] = {};
    alignas (16) float phaseB[4] = {};
    alignas (16) float noiseA[4] = {};
    alignas (16) float noiseB[4] = {};
    alignas (16) float jitterDepth[4];
    alignas (16) float noiseInnovation[4];
    alignas (16) float noiseFeedback[4];
};

/** True when this build carries the SSE code of the resonator bank. */
constexpr bool ResonatorBankHasSse() { return STRUMVEX_RESONATOR_SSE != 0; }

/** True when this build carries the AVX2 resynthesis code and the processor runs it (asked once). */
inline bool ResonatorBankHasAvx2()
{
#if STRUMVEX_RESONATOR_AVX2
    static const bool supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    }();
    return supported;
#else
    return false;
#endif
}

template <int N>
class ResonatorBank
{
    static_assert (N > 0 && N % 4 == 0, "bands come in groups of four");

public:
    static constexpr int groupCount = N / 4;
    static constexpr int maxSubResonators = 3;
    static constexpr int blockCapacity = 256;

    ResonatorBank() : gains ((size_t) N, 0.0f) {}

    /** Designs count bands (at most N) with n sub-resonators (odd, at most 3) around the given centres in Hz
        (ascending). Each band's length in samples comes from widthTable when set, else from the spacing to
        the next centre (the last band: to its lower neighbour). Returns false, leaving the bank as it was,
        for an even or too large n, or a count the centres cannot give widths for. */
    bool Design (const double* centres, int count, int n, float sampleRate);

    /** Advances every sub-resonator by the count input samples: y = c y + x. */
    void Step (const float* input, int count)
    {
#if STRUMVEX_RESONATOR_SSE
        StepSse (input, count);
#else
        StepPortable (input, count);
#endif
    }
    void StepPortable (const float* input, int count);
#if STRUMVEX_RESONATOR_SSE
    void StepSse (const float* input, int count);
#endif

    /** Writes min(bandCount, maxCount) complex outputs as (real, imaginary) pairs into out and, when offsets
        is not null, each band's frequency offset in sub-resonator spacings (NaN when it cannot be
        computed). The last argument is not used. */
    void Read (float* out, int maxCount, float* offsets, const void* unused = nullptr) const;

    /** Rebuilds count input samples (at most 256) as one pair of jittered oscillators per band into
        outputA and outputB, running the resonators on the way. Per band (N entries each): decay the
        envelope factor, attack the level follower factor, bandFrequency the target frequency in cycles
        per sample, lock how far (0.02..1) the oscillator is pulled from the measured phase advance to
        bandFrequency, target the envelope's goal, noiseAmount (0..100) the jitter noise's innovation.
        ratio (clamped to 0.25..4) scales every frequency; only groups below bandLimit are processed,
        the others keep their state. Allocates nothing. */
    void Resynthesize (const float* input, int count, const float* decay, const float* attack, const float* bandFrequency,
                       const float* lock, const float* target, const int32_t* noiseAmount, float ratio, int bandLimit,
                       float jitter);
    void ResynthesizePortable (const float* input, int count, const float* decay, const float* attack,
                               const float* bandFrequency, const float* lock, const float* target,
                               const int32_t* noiseAmount, float ratio, int bandLimit, float jitter);
#if STRUMVEX_RESONATOR_SSE
    void ResynthesizeSse (const float* input, int count, const float* decay, const float* attack,
                          const float* bandFrequency, const float* lock, const float* target,
                          const int32_t* noiseAmount, float ratio, int bandLimit, float jitter);
#endif
#if STRUMVEX_RESONATOR_AVX2
    /** Only where ResonatorBankHasAvx2(). Results differ from the SSE code by float rounding (fused
        multiply-adds, another summation order). */
    STRUMVEX_TARGET_AVX2_FMA void ResynthesizeAvx2 (const float* input, int count, const float* decay, const float* attack,
                                                    const float* bandFrequency, const float* lock, const float* target,
                                                    const int32_t* noiseAmount, float ratio, int bandLimit, float jitter);
#endif

    // Per group g, sub-resonator j: [g][j][0] the four real parts, [g][j][1] the four imaginary parts.
    alignas (16) float coefficients[groupCount][maxSubResonators][2][4] = {};
    alignas (16) float state[groupCount][maxSubResonators][2][4] = {};

    // Used by band resynthesis.
    float bandLevel[N] = {};
    float bandEnvelope[N] = {};
    float lastPhase[N] = {};

    uint64_t centreIndex = 0;
    uint64_t subCount = 1;
    uint64_t capacity = N;
    uint64_t bandCount = N;

    BandOscillatorGroup oscillators[groupCount];

    /** Per-band lengths in samples (sample rate over band width); read only by Design. */
    const double* widthTable = nullptr;

    float outputA[blockCapacity] = {};
    float outputB[blockCapacity] = {};

    std::vector<float> gains;
};

template <int N>
bool ResonatorBank<N>::Design (const double* centres, int count, int n, float sampleRate)
{
    if (n % 2 == 0 || n < 1 || n > maxSubResonators)
    {
        assert (! "the sub-resonator count must be odd and at most 3");
        return false;
    }
    if (count < 1 || count > N || (widthTable == nullptr && count < 2))
        return false;

    subCount = (uint64_t) n;
    centreIndex = (uint64_t) (n - 1) / 2;
    const double fs = sampleRate;
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < count; ++i)
    {
        double L;
        if (widthTable != nullptr)
            L = widthTable[i];
        else
        {
            const int j = i == count - 1 ? count - 2 : i;
            L = fs / std::fabs (centres[j + 1] - centres[j]);
        }
        const double bw = fs / L;
        const double r = std::exp (-pi * bw / fs);
        gains[(size_t) i] = (float) (1.0 / (1.0 - r) * 0.125 * 0.125 * 2.0);

        const int g = i / 4, lane = i % 4;
        for (int j = 0; j < n; ++j)
        {
            const float o = (float) (n - 1) * -0.5f + (float) j;
            const double f = centres[i] + (double) o * bw * 0.5 * 0.125;
            const double w = 2.0 * pi * f / fs;
            coefficients[g][j][0][lane] = (float) (r * std::cos (w));
            coefficients[g][j][1][lane] = (float) (r * std::sin (w));
            state[g][j][0][lane] = 0.0f;
            state[g][j][1][lane] = 0.0f;
        }
    }
    return true;
}

template <int N>
void ResonatorBank<N>::StepPortable (const float* input, int count)
{
    for (int g = 0; g < groupCount; ++g)
    {
        float re[maxSubResonators][4], im[maxSubResonators][4], cr[maxSubResonators][4], ci[maxSubResonators][4];
        for (int j = 0; j < maxSubResonators; ++j)
            for (int l = 0; l < 4; ++l)
            {
                re[j][l] = state[g][j][0][l];
                im[j][l] = state[g][j][1][l];
                cr[j][l] = coefficients[g][j][0][l];
                ci[j][l] = coefficients[g][j][1][l];
            }
        for (int s = 0; s < count; ++s)
        {
            const float x = input[s];
            for (int j = 0; j < maxSubResonators; ++j)
                for (int l = 0; l < 4; ++l)
                {
                    const float a = re[j][l], b = im[j][l];
                    re[j][l] = a * cr[j][l] - b * ci[j][l] + x;
                    im[j][l] = a * ci[j][l] + b * cr[j][l];
                }
        }
        for (int j = 0; j < maxSubResonators; ++j)
            for (int l = 0; l < 4; ++l)
            {
                state[g][j][0][l] = re[j][l];
                state[g][j][1][l] = im[j][l];
            }
    }
}

#if STRUMVEX_RESONATOR_SSE
template <int N>
void ResonatorBank<N>::StepSse (const float* input, int count)
{
    for (int g = 0; g < groupCount; ++g)
    {
        __m128 re0 = _mm_load_ps (state[g][0][0]), im0 = _mm_load_ps (state[g][0][1]);
        __m128 re1 = _mm_load_ps (state[g][1][0]), im1 = _mm_load_ps (state[g][1][1]);
        __m128 re2 = _mm_load_ps (state[g][2][0]), im2 = _mm_load_ps (state[g][2][1]);
        const __m128 cr0 = _mm_load_ps (coefficients[g][0][0]), ci0 = _mm_load_ps (coefficients[g][0][1]);
        const __m128 cr1 = _mm_load_ps (coefficients[g][1][0]), ci1 = _mm_load_ps (coefficients[g][1][1]);
        const __m128 cr2 = _mm_load_ps (coefficients[g][2][0]), ci2 = _mm_load_ps (coefficients[g][2][1]);
        auto step = [] (__m128& re, __m128& im, __m128 cr, __m128 ci, __m128 x) {
            const __m128 r = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (re, cr), _mm_mul_ps (im, ci)), x);
            im = _mm_add_ps (_mm_mul_ps (re, ci), _mm_mul_ps (im, cr));
            re = r;
        };
        for (int s = 0; s < count; ++s)
        {
            const __m128 x = _mm_set1_ps (input[s]);
            step (re0, im0, cr0, ci0, x);
            step (re1, im1, cr1, ci1, x);
            step (re2, im2, cr2, ci2, x);
        }
        _mm_store_ps (state[g][0][0], re0);
        _mm_store_ps (state[g][0][1], im0);
        _mm_store_ps (state[g][1][0], re1);
        _mm_store_ps (state[g][1][1], im1);
        _mm_store_ps (state[g][2][0], re2);
        _mm_store_ps (state[g][2][1], im2);
    }
}
#endif

template <int N>
void ResonatorBank<N>::Read (float* out, int maxCount, float* offsets, const void*) const
{
    const int m = (int) std::min<int64_t> ((int64_t) bandCount, std::max (maxCount, 0));
    for (int i = 0; i < m; ++i)
    {
        const int g = i / 4, l = i % 4;
        float re = 0.0f, im = 0.0f;
        for (int j = 0; j < maxSubResonators; ++j)
        {
            const double w = (uint64_t) j == centreIndex ? 1.0 : -0.5;
            re = (float) ((double) re + w * (double) state[g][j][0][l]);
            im = (float) ((double) im + w * (double) state[g][j][1][l]);
        }
        const float c = (float) (2.0 / ((double) gains[(size_t) i] * 0.5));
        out[2 * i] = re * c;
        out[2 * i + 1] = im * c;
    }
    if (offsets == nullptr)
        return;
    for (int i = 0; i < m; ++i)
    {
        const int g = i / 4, l = i % 4;
        const float r0 = state[g][0][0][l], i0 = state[g][0][1][l];
        const float r1 = state[g][1][0][l], i1 = state[g][1][1][l];
        const float r2 = state[g][2][0][l], i2 = state[g][2][1][l];
        const float G = 2.0f * r1 + 1e-9f - r0 - r2;
        const float H = 2.0f * i1 - i0 - i2;
        const float DR = r0 - r2, DI = i0 - i2;
        offsets[i] = RealPartOfQuotient (DR, DI, G, H);
    }
}

template <int N>
void ResonatorBank<N>::Resynthesize (const float* input, int count, const float* decay, const float* attack,
                                     const float* bandFrequency, const float* lock, const float* target,
                                     const int32_t* noiseAmount, float ratio, int bandLimit, float jitter)
{
#if STRUMVEX_RESONATOR_AVX2
    if (ResonatorBankHasAvx2())
    {
        ResynthesizeAvx2 (input, count, decay, attack, bandFrequency, lock, target, noiseAmount, ratio, bandLimit, jitter);
        return;
    }
#endif
#if STRUMVEX_RESONATOR_SSE
    ResynthesizeSse (input, count, decay, attack, bandFrequency, lock, target, noiseAmount, ratio, bandLimit, jitter);
#else
    ResynthesizePortable (input, count, decay, attack, bandFrequency, lock, target, noiseAmount, ratio, bandLimit, jitter);
#endif
}

template <int N>
void ResonatorBank<N>::ResynthesizePortable (const float* input, int count, const float* decay, const float* attack,
                                             const float* bandFrequency, const float* lock, const float* target,
                                             const int32_t* noiseAmount, float ratio, int bandLimit, float jitter)
{
    std::fill (std::begin (outputA), std::end (outputA), 0.0f);
    std::fill (std::begin (outputB), std::end (outputB), 0.0f);
    if (bandLimit < 4)
        return;

    count = std::clamp (count, 0, blockCapacity);
    const float r = std::clamp (ratio, 0.25f, 4.0f);
    const float w = (float) std::log (1.0 + (double) jitter * (double) jitter * 0.01 * 0.4);
    const int limit = std::min (bandLimit, N);

    for (int g = 0; 4 * g + 3 < limit; ++g)
    {
        BandOscillatorGroup& osc = oscillators[g];
        float I[4], E[4], lockComplement[4], locked[4], D[4], level[4], envelope[4], last[4];
        float re[maxSubResonators][4], im[maxSubResonators][4], cr[maxSubResonators][4], ci[maxSubResonators][4];
        for (int l = 0; l < 4; ++l)
        {
            const int b = 4 * g + l;
            osc.noiseInnovation[l] = (float) noiseAmount[b] / 2800.0f;
            osc.noiseFeedback[l] = std::sqrt (1.0f - osc.noiseInnovation[l] * osc.noiseInnovation[l]);
            osc.jitterDepth[l] = w;
            I[l] = std::min (decay[b], 1.0f);
            E[l] = (1.0f - I[l]) * target[b];
            lockComplement[l] = 1.0f - lock[b];
            locked[l] = bandFrequency[b] * lock[b];
            D[l] = attack[b];
            level[l] = bandLevel[b];
            envelope[l] = bandEnvelope[b];
            last[l] = lastPhase[b];
            for (int j = 0; j < maxSubResonators; ++j)
            {
                re[j][l] = state[g][j][0][l];
                im[j][l] = state[g][j][1][l];
                cr[j][l] = coefficients[g][j][0][l];
                ci[j][l] = coefficients[g][j][1][l];
            }
        }
        for (int s = 0; s < count; ++s)
        {
            const float x = input[s];
            float frequency[4];
            for (int l = 0; l < 4; ++l)
            {
                for (int j = 0; j < maxSubResonators; ++j)
                {
                    const float a = re[j][l], b = im[j][l];
                    re[j][l] = a * cr[j][l] - b * ci[j][l] + x;
                    im[j][l] = a * ci[j][l] + b * cr[j][l];
                }
                const float cre = re[1][l] - 0.5f * (re[0][l] + re[2][l]);
                const float cim = im[1][l] - 0.5f * (im[0][l] + im[2][l]);
                const float theta = resynthesis::FastAtan2 (cim, cre);
                const float p = std::isfinite (theta) ? theta / 6.2831855f + 0.5f : 0.0f;
                const float d = p - last[l];
                last[l] = p;
                const float step = std::fabs (d) < std::fabs (d + 1.0f) ? d : d + 1.0f;
                frequency[l] = (step * lockComplement[l] + locked[l]) * r;
            }
            float A[4], B[4];
            osc.Advance (frequency, A, B);
            float sumA = 0.0f, sumB = 0.0f;
            for (int l = 0; l < 4; ++l)
            {
                level[l] = std::min (level[l] * D[l] + (1.0f - D[l]) * envelope[l], envelope[l]);
                const float a = A[l] * level[l], b = B[l] * level[l];
                sumA += std::isfinite (a) ? a : 0.0f;
                sumB += std::isfinite (b) ? b : 0.0f;
                envelope[l] = envelope[l] * I[l] + E[l];
            }
            outputA[s] += sumA;
            outputB[s] += sumB;
        }
        for (int l = 0; l < 4; ++l)
        {
            const int b = 4 * g + l;
            bandLevel[b] = level[l];
            bandEnvelope[b] = envelope[l];
            lastPhase[b] = last[l];
            for (int j = 0; j < maxSubResonators; ++j)
            {
                state[g][j][0][l] = re[j][l];
                state[g][j][1][l] = im[j][l];
            }
        }
    }
}

#if STRUMVEX_RESONATOR_SSE
namespace resynthesis
{
// Subnormals flush to zero (in and out) while one lives; the previous mode comes back after.
struct FlushDenormals
{
    unsigned int saved = _mm_getcsr();
    FlushDenormals() { _mm_setcsr (saved | 0x8040u); }
    ~FlushDenormals() { _mm_setcsr (saved); }
    FlushDenormals (const FlushDenormals&) = delete;
    FlushDenormals& operator= (const FlushDenormals&) = delete;
};

inline __m128 FloorSse (__m128 x)
{
    const __m128 t = _mm_cvtepi32_ps (_mm_cvttps_epi32 (x));
    return _mm_sub_ps (t, _mm_and_ps (_mm_cmpgt_ps (t, x), _mm_set1_ps (1.0f)));
}

inline __m128 FastExpSse (__m128 x)
{
    const __m128 high = _mm_cmpge_ps (x, _mm_set1_ps (88.376f));
    const __m128 low = _mm_cmple_ps (x, _mm_set1_ps (-88.376f));
    const __m128 xc = _mm_min_ps (_mm_max_ps (x, _mm_set1_ps (-88.0f)), _mm_set1_ps (88.0f));
    const __m128 t = _mm_mul_ps (xc, _mm_set1_ps (1.44269504f));
    const __m128 i = FloorSse (t);
    const __m128 f = _mm_sub_ps (t, i);
    __m128 p = _mm_set1_ps (0.00133336f);
    p = _mm_add_ps (_mm_mul_ps (p, f), _mm_set1_ps (0.00961813f));
    p = _mm_add_ps (_mm_mul_ps (p, f), _mm_set1_ps (0.05550411f));
    p = _mm_add_ps (_mm_mul_ps (p, f), _mm_set1_ps (0.24022651f));
    p = _mm_add_ps (_mm_mul_ps (p, f), _mm_set1_ps (0.69314718f));
    p = _mm_add_ps (_mm_mul_ps (p, f), _mm_set1_ps (1.0f));
    __m128i e = _mm_cvttps_epi32 (i);
    e = _mm_add_epi32 (e, _mm_set1_epi32 (127));
    // Below 2^-126 the exponent would underflow: clamp it (the result is then tiny, not exact).
    e = _mm_and_si128 (e, _mm_cmpgt_epi32 (e, _mm_setzero_si128()));
    e = _mm_or_si128 (e, _mm_and_si128 (_mm_cmpeq_epi32 (e, _mm_setzero_si128()), _mm_set1_epi32 (1)));
    __m128 r = _mm_mul_ps (p, _mm_castsi128_ps (_mm_slli_epi32 (e, 23)));
    r = _mm_or_ps (_mm_andnot_ps (high, r), _mm_and_ps (high, _mm_set1_ps (std::numeric_limits<float>::infinity())));
    return _mm_andnot_ps (low, r);
}

inline __m128 FastAtan2Sse (__m128 y, __m128 x)
{
    const __m128 sign = _mm_set1_ps (-0.0f);
    const __m128 ax = _mm_andnot_ps (sign, x), ay = _mm_andnot_ps (sign, y);
    const __m128 a = _mm_div_ps (_mm_min_ps (ax, ay), _mm_max_ps (ax, ay));
    const __m128 s = _mm_mul_ps (a, a);
    const __m128 s2 = _mm_mul_ps (s, s);
    __m128 poly = _mm_mul_ps (_mm_set1_ps (0.024840284f), _mm_mul_ps (s2, s));
    poly = _mm_add_ps (poly, _mm_mul_ps (_mm_set1_ps (0.18681417f), s));
    poly = _mm_sub_ps (poly, _mm_mul_ps (_mm_set1_ps (0.09409795f), s2));
    poly = _mm_sub_ps (poly, _mm_set1_ps (0.33213073f));
    __m128 t = _mm_add_ps (a, _mm_mul_ps (_mm_mul_ps (a, s), poly));
    const __m128 swap = _mm_cmplt_ps (ax, ay);
    t = _mm_or_ps (_mm_andnot_ps (swap, t), _mm_and_ps (swap, _mm_sub_ps (_mm_set1_ps (1.5707964f), t)));
    const __m128 negX = _mm_cmplt_ps (x, _mm_setzero_ps());
    t = _mm_or_ps (_mm_andnot_ps (negX, t), _mm_and_ps (negX, _mm_sub_ps (_mm_set1_ps (3.1415927f), t)));
    const __m128 negY = _mm_cmplt_ps (y, _mm_setzero_ps());
    return _mm_xor_ps (t, _mm_and_ps (negY, sign));
}

inline __m128 PhaseSineSse (__m128 x)
{
    const __m128 x2 = _mm_mul_ps (x, x);
    __m128 p = _mm_sub_ps (_mm_set1_ps (74.91574f), _mm_mul_ps (_mm_set1_ps (33.561005f), x2));
    p = _mm_add_ps (_mm_set1_ps (-81.44869f), _mm_mul_ps (x2, p));
    p = _mm_add_ps (_mm_set1_ps (41.33688f), _mm_mul_ps (x2, p));
    p = _mm_add_ps (_mm_set1_ps (-6.2831616f), _mm_mul_ps (x2, p));
    return _mm_mul_ps (x, p);
}
} // namespace resynthesis

template <int N>
void ResonatorBank<N>::ResynthesizeSse (const float* input, int count, const float* decay, const float* attack,
                                        const float* bandFrequency, const float* lock, const float* target,
                                        const int32_t* noiseAmount, float ratio, int bandLimit, float jitter)
{
    std::fill (std::begin (outputA), std::end (outputA), 0.0f);
    std::fill (std::begin (outputB), std::end (outputB), 0.0f);
    if (bandLimit < 4)
        return;
    resynthesis::FlushDenormals flushDenormals;
    count = std::clamp (count, 0, blockCapacity);
    const __m128 r = _mm_set1_ps (std::clamp (ratio, 0.25f, 4.0f));
    const float w = (float) std::log (1.0 + (double) jitter * (double) jitter * 0.01 * 0.4);
    const int limit = std::min (bandLimit, N);
    const __m128 half = _mm_set1_ps (0.5f), one = _mm_set1_ps (1.0f), zero = _mm_setzero_ps(), sign = _mm_set1_ps (-0.0f);
    alignas (16) __m128 sumA[blockCapacity], sumB[blockCapacity];
    for (int s = 0; s < count; ++s)
        sumA[s] = sumB[s] = zero;

    // One group's working set, kept in registers for the block.
    struct Group
    {
        __m128 I, E, lockComplement, locked, D, oneMinusD, innovation, feedback, depth;
        __m128 level, envelope, last, phaseA, phaseB, noiseA, noiseB;
        __m128 re[3], im[3], cr[3], ci[3];
    };
    auto load = [&] (int g, Group& q) {
        BandOscillatorGroup& osc = oscillators[g];
        const int b0 = 4 * g;
        for (int l = 0; l < 4; ++l)
        {
            osc.noiseInnovation[l] = (float) noiseAmount[b0 + l] / 2800.0f;
            osc.noiseFeedback[l] = std::sqrt (1.0f - osc.noiseInnovation[l] * osc.noiseInnovation[l]);
            osc.jitterDepth[l] = w;
        }
        q.I = _mm_min_ps (_mm_loadu_ps (decay + b0), one);
        q.E = _mm_mul_ps (_mm_sub_ps (one, q.I), _mm_loadu_ps (target + b0));
        const __m128 lk = _mm_loadu_ps (lock + b0);
        q.lockComplement = _mm_sub_ps (one, lk);
        q.locked = _mm_mul_ps (_mm_loadu_ps (bandFrequency + b0), lk);
        q.D = _mm_loadu_ps (attack + b0);
        q.oneMinusD = _mm_sub_ps (one, q.D);
        q.innovation = _mm_load_ps (osc.noiseInnovation);
        q.feedback = _mm_load_ps (osc.noiseFeedback);
        q.depth = _mm_load_ps (osc.jitterDepth);
        q.level = _mm_loadu_ps (bandLevel + b0);
        q.envelope = _mm_loadu_ps (bandEnvelope + b0);
        q.last = _mm_loadu_ps (lastPhase + b0);
        q.phaseA = _mm_load_ps (osc.phaseA);
        q.phaseB = _mm_load_ps (osc.phaseB);
        q.noiseA = _mm_load_ps (osc.noiseA);
        q.noiseB = _mm_load_ps (osc.noiseB);
        for (int j = 0; j < 3; ++j)
        {
            q.re[j] = _mm_load_ps (state[g][j][0]);
            q.im[j] = _mm_load_ps (state[g][j][1]);
            q.cr[j] = _mm_load_ps (coefficients[g][j][0]);
            q.ci[j] = _mm_load_ps (coefficients[g][j][1]);
        }
    };
    auto store = [&] (int g, const Group& q) {
        BandOscillatorGroup& osc = oscillators[g];
        const int b0 = 4 * g;
        _mm_storeu_ps (bandLevel + b0, q.level);
        _mm_storeu_ps (bandEnvelope + b0, q.envelope);
        _mm_storeu_ps (lastPhase + b0, q.last);
        _mm_store_ps (osc.phaseA, q.phaseA);
        _mm_store_ps (osc.phaseB, q.phaseB);
        _mm_store_ps (osc.noiseA, q.noiseA);
        _mm_store_ps (osc.noiseB, q.noiseB);
        for (int j = 0; j < 3; ++j)
        {
            _mm_store_ps (state[g][j][0], q.re[j]);
            _mm_store_ps (state[g][j][1], q.im[j]);
        }
    };
    auto white = [] (uint32_t c) {
        uint32_t h, h2;
        resynthesis::NoiseWords (c, h, h2);
        const __m128i words = _mm_set_epi32 ((int) h2, (int) h2, (int) h, (int) h);
        // Lanes: low and high half of h, then of h2.
        const __m128i halves = _mm_and_si128 (words, _mm_set1_epi32 (0xffff));
        const __m128i highs = _mm_srli_epi32 (words, 16);
        const __m128i v = _mm_castps_si128 (_mm_shuffle_ps (_mm_castsi128_ps (_mm_unpacklo_epi32 (halves, highs)),
                                                            _mm_castsi128_ps (_mm_unpackhi_epi32 (halves, highs)),
                                                            _MM_SHUFFLE (1, 0, 1, 0)));
        return _mm_sub_ps (_mm_mul_ps (_mm_cvtepi32_ps (v), _mm_set1_ps (3.0518044e-05f)), _mm_set1_ps (1.0f));
    };
    // One sample of one group; c is the noise counter this group's sample starts from.
    // clang-format off
    auto step = [&](Group& q, __m128 x, uint32_t c, __m128& outA, __m128& outB) __attribute__((always_inline)) {
        // clang-format on
        for (int j = 0; j < 3; ++j)
        {
            const __m128 nr = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (q.re[j], q.cr[j]), _mm_mul_ps (q.im[j], q.ci[j])), x);
            q.im[j] = _mm_add_ps (_mm_mul_ps (q.re[j], q.ci[j]), _mm_mul_ps (q.im[j], q.cr[j]));
            q.re[j] = nr;
        }
        const __m128 cre = _mm_sub_ps (q.re[1], _mm_mul_ps (half, _mm_add_ps (q.re[0], q.re[2])));
        const __m128 cim = _mm_sub_ps (q.im[1], _mm_mul_ps (half, _mm_add_ps (q.im[0], q.im[2])));
        const __m128 theta = resynthesis::FastAtan2Sse (cim, cre);
        const __m128 p = _mm_and_ps (_mm_cmpord_ps (theta, theta),
                                     _mm_add_ps (_mm_mul_ps (theta, _mm_set1_ps (1.0f / 6.2831855f)), half));
        const __m128 d = _mm_sub_ps (p, q.last);
        q.last = p;
        const __m128 d1 = _mm_add_ps (d, one);
        const __m128 keep = _mm_cmplt_ps (_mm_andnot_ps (sign, d), _mm_andnot_ps (sign, d1));
        const __m128 stepSize = _mm_or_ps (_mm_and_ps (keep, d), _mm_andnot_ps (keep, d1));
        const __m128 f = _mm_mul_ps (_mm_add_ps (_mm_mul_ps (stepSize, q.lockComplement), q.locked), r);

        // The group's two oscillator sets, as BandOscillatorGroup::Advance runs them.
        q.noiseA = _mm_add_ps (_mm_mul_ps (q.noiseA, q.feedback), _mm_mul_ps (white (c + 1), q.innovation));
        q.noiseB = _mm_add_ps (_mm_mul_ps (q.noiseB, q.feedback), _mm_mul_ps (white (c + 2), q.innovation));
        const __m128 pa = _mm_add_ps (q.phaseA, _mm_mul_ps (f, resynthesis::FastExpSse (_mm_mul_ps (q.noiseA, q.depth))));
        const __m128 pb = _mm_add_ps (q.phaseB, _mm_mul_ps (f, resynthesis::FastExpSse (_mm_mul_ps (q.noiseB, q.depth))));
        q.phaseA = _mm_sub_ps (pa, resynthesis::FloorSse (pa));
        q.phaseB = _mm_sub_ps (pb, resynthesis::FloorSse (pb));
        const __m128 A = resynthesis::PhaseSineSse (_mm_sub_ps (q.phaseA, half));
        const __m128 B = resynthesis::PhaseSineSse (_mm_sub_ps (q.phaseB, half));

        q.level = _mm_min_ps (_mm_add_ps (_mm_mul_ps (q.level, q.D), _mm_mul_ps (q.oneMinusD, q.envelope)), q.envelope);
        const __m128 a = _mm_mul_ps (A, q.level), b = _mm_mul_ps (B, q.level);
        // x - x is 0 only for a finite x.
        outA = _mm_add_ps (outA, _mm_and_ps (_mm_cmpeq_ps (_mm_sub_ps (a, a), zero), a));
        outB = _mm_add_ps (outB, _mm_and_ps (_mm_cmpeq_ps (_mm_sub_ps (b, b), zero), b));
        q.envelope = _mm_add_ps (_mm_mul_ps (q.envelope, q.I), q.E);
    };

    // Two groups at a time, so that their independent recurrences overlap. Each group takes the noise
    // counter values it would take if the groups ran one after another.
    const int groups = limit / 4;
    const uint32_t perGroup = 2u * (uint32_t) count;
    int g = 0;
    for (; g + 1 < groups; g += 2)
    {
        Group q0, q1;
        load (g, q0);
        load (g + 1, q1);
        const uint32_t c0 = resynthesis::noiseCounter, c1 = c0 + perGroup;
        for (int s = 0; s < count; ++s)
        {
            const __m128 x = _mm_set1_ps (input[s]);
            step (q0, x, c0 + 2u * (uint32_t) s, sumA[s], sumB[s]);
            step (q1, x, c1 + 2u * (uint32_t) s, sumA[s], sumB[s]);
        }
        resynthesis::noiseCounter = c0 + 2u * perGroup;
        store (g, q0);
        store (g + 1, q1);
    }
    if (g < groups)
    {
        Group q;
        load (g, q);
        const uint32_t c0 = resynthesis::noiseCounter;
        for (int s = 0; s < count; ++s)
            step (q, _mm_set1_ps (input[s]), c0 + 2u * (uint32_t) s, sumA[s], sumB[s]);
        resynthesis::noiseCounter = c0 + perGroup;
        store (g, q);
    }
    for (int s = 0; s < count; ++s)
    {
        alignas (16) float a[4], b[4];
        _mm_store_ps (a, sumA[s]);
        _mm_store_ps (b, sumB[s]);
        outputA[s] = (a[0] + a[1]) + (a[2] + a[3]);
        outputB[s] = (b[0] + b[1]) + (b[2] + b[3]);
    }
}
#endif

#if STRUMVEX_RESONATOR_AVX2
namespace resynthesis
{
// Eight-lane twins of the helpers above (two groups of four bands side by side), with fused multiply-adds.
STRUMVEX_TARGET_AVX2_FMA inline __m256 FastExpAvx2 (__m256 x)
{
    const __m256 high = _mm256_cmp_ps (x, _mm256_set1_ps (88.376f), _CMP_GE_OQ);
    const __m256 low = _mm256_cmp_ps (x, _mm256_set1_ps (-88.376f), _CMP_LE_OQ);
    const __m256 xc = _mm256_min_ps (_mm256_max_ps (x, _mm256_set1_ps (-88.0f)), _mm256_set1_ps (88.0f));
    const __m256 t = _mm256_mul_ps (xc, _mm256_set1_ps (1.44269504f));
    const __m256 i = _mm256_floor_ps (t);
    const __m256 f = _mm256_sub_ps (t, i);
    __m256 p = _mm256_set1_ps (0.00133336f);
    p = _mm256_fmadd_ps (p, f, _mm256_set1_ps (0.00961813f));
    p = _mm256_fmadd_ps (p, f, _mm256_set1_ps (0.05550411f));
    p = _mm256_fmadd_ps (p, f, _mm256_set1_ps (0.24022651f));
    p = _mm256_fmadd_ps (p, f, _mm256_set1_ps (0.69314718f));
    p = _mm256_fmadd_ps (p, f, _mm256_set1_ps (1.0f));
    // i lies in -127..126 (x is clamped), so the SSE code's exponent clamp comes down to at least 1.
    const __m256i e = _mm256_max_epi32 (_mm256_add_epi32 (_mm256_cvttps_epi32 (i), _mm256_set1_epi32 (127)), _mm256_set1_epi32 (1));
    const __m256 r = _mm256_mul_ps (p, _mm256_castsi256_ps (_mm256_slli_epi32 (e, 23)));
    return _mm256_andnot_ps (low, _mm256_blendv_ps (r, _mm256_set1_ps (std::numeric_limits<float>::infinity()), high));
}

// Rounds step by step as FastAtan2Sse does: the measured phase steps of a band decide between d and d + 1
// near half a turn, so the analysis side must not drift from the other paths.
STRUMVEX_TARGET_AVX2_FMA inline __m256 FastAtan2Avx2 (__m256 y, __m256 x)
{
    const __m256 sign = _mm256_set1_ps (-0.0f);
    const __m256 ax = _mm256_andnot_ps (sign, x), ay = _mm256_andnot_ps (sign, y);
    const __m256 a = _mm256_div_ps (_mm256_min_ps (ax, ay), _mm256_max_ps (ax, ay));
    const __m256 s = _mm256_mul_ps (a, a);
    const __m256 s2 = _mm256_mul_ps (s, s);
    __m256 poly = _mm256_mul_ps (_mm256_set1_ps (0.024840284f), _mm256_mul_ps (s2, s));
    poly = _mm256_add_ps (poly, _mm256_mul_ps (_mm256_set1_ps (0.18681417f), s));
    poly = _mm256_sub_ps (poly, _mm256_mul_ps (_mm256_set1_ps (0.09409795f), s2));
    poly = _mm256_sub_ps (poly, _mm256_set1_ps (0.33213073f));
    __m256 t = _mm256_add_ps (a, _mm256_mul_ps (_mm256_mul_ps (a, s), poly));
    t = _mm256_blendv_ps (t, _mm256_sub_ps (_mm256_set1_ps (1.5707964f), t), _mm256_cmp_ps (ax, ay, _CMP_LT_OQ));
    t = _mm256_blendv_ps (t, _mm256_sub_ps (_mm256_set1_ps (3.1415927f), t), _mm256_cmp_ps (x, _mm256_setzero_ps(), _CMP_LT_OQ));
    return _mm256_xor_ps (t, _mm256_and_ps (_mm256_cmp_ps (y, _mm256_setzero_ps(), _CMP_LT_OQ), sign));
}

STRUMVEX_TARGET_AVX2_FMA inline __m256 PhaseSineAvx2 (__m256 x)
{
    const __m256 x2 = _mm256_mul_ps (x, x);
    __m256 p = _mm256_fnmadd_ps (_mm256_set1_ps (33.561005f), x2, _mm256_set1_ps (74.91574f));
    p = _mm256_fmadd_ps (x2, p, _mm256_set1_ps (-81.44869f));
    p = _mm256_fmadd_ps (x2, p, _mm256_set1_ps (41.33688f));
    p = _mm256_fmadd_ps (x2, p, _mm256_set1_ps (-6.2831616f));
    return _mm256_mul_ps (x, p);
}

// NoiseWords of eight counters: h in the even lanes, h2 in the odd ones.
STRUMVEX_TARGET_AVX2_FMA inline __m256i NoiseWordsAvx2 (__m256i c)
{
    __m256i h = _mm256_xor_si256 (c, _mm256_set1_epi32 (0x364a9b49));
    h = _mm256_xor_si256 (h, _mm256_srli_epi32 (h, 17));
    h = _mm256_mullo_epi32 (h, _mm256_set1_epi32 ((int) 0xed5ad4bbu));
    h = _mm256_xor_si256 (h, _mm256_srli_epi32 (h, 11));
    h = _mm256_mullo_epi32 (h, _mm256_set1_epi32 ((int) 0xac4c1b51u));
    h = _mm256_xor_si256 (h, _mm256_srli_epi32 (h, 15));
    h = _mm256_mullo_epi32 (h, _mm256_set1_epi32 ((int) 0x31848babu));
    h = _mm256_xor_si256 (h, _mm256_srli_epi32 (h, 14));
    __m256i h2 = _mm256_mullo_epi32 (h, _mm256_set1_epi32 ((int) 0x518d8ba1u));
    h2 = _mm256_xor_si256 (h2, _mm256_srli_epi32 (h2, 13));
    return _mm256_blend_epi32 (h, h2, 0xaa);
}

// WhiteNoise's scaling of 16-bit values held in 32-bit lanes.
STRUMVEX_TARGET_AVX2_FMA inline __m256 WhiteFromHalvesAvx2 (__m256i v)
{
    return _mm256_sub_ps (_mm256_mul_ps (_mm256_cvtepi32_ps (v), _mm256_set1_ps (3.0518044e-05f)), _mm256_set1_ps (1.0f));
}

// Four values from low and, when high is set, four from high; zeros stand in for a missing high half.
STRUMVEX_TARGET_AVX2_FMA inline __m256 LoadHalves (const float* low, const float* high)
{
    return _mm256_set_m128 (high != nullptr ? _mm_loadu_ps (high) : _mm_setzero_ps(), _mm_loadu_ps (low));
}

STRUMVEX_TARGET_AVX2_FMA inline void StoreHalves (float* low, float* high, __m256 v)
{
    _mm_storeu_ps (low, _mm256_castps256_ps128 (v));
    if (high != nullptr)
        _mm_storeu_ps (high, _mm256_extractf128_ps (v, 1));
}
} // namespace resynthesis

template <int N>
STRUMVEX_TARGET_AVX2_FMA void ResonatorBank<N>::ResynthesizeAvx2 (const float* input, int count, const float* decay,
                                                                  const float* attack, const float* bandFrequency,
                                                                  const float* lock, const float* target,
                                                                  const int32_t* noiseAmount, float ratio, int bandLimit,
                                                                  float jitter)
{
    using namespace resynthesis;
    std::fill (std::begin (outputA), std::end (outputA), 0.0f);
    std::fill (std::begin (outputB), std::end (outputB), 0.0f);
    if (bandLimit < 4)
        return;
    FlushDenormals flushDenormals;
    count = std::clamp (count, 0, blockCapacity);
    const __m256 r = _mm256_set1_ps (std::clamp (ratio, 0.25f, 4.0f));
    const float w = (float) std::log (1.0 + (double) jitter * (double) jitter * 0.01 * 0.4);
    const int groups = std::min (bandLimit, N) / 4;
    const uint32_t perGroup = 2u * (uint32_t) count;
    const __m256 half = _mm256_set1_ps (0.5f), one = _mm256_set1_ps (1.0f), zero = _mm256_setzero_ps();
    const __m256 sign = _mm256_set1_ps (-0.0f), turn = _mm256_set1_ps (1.0f / 6.2831855f);
    const __m256i two = _mm256_set1_epi32 (2);
    alignas (32) __m256 sumA[blockCapacity], sumB[blockCapacity], frequency[blockCapacity];
    for (int s = 0; s < count; ++s)
        sumA[s] = sumB[s] = zero;

    // Lanes 0..3 are group g, lanes 4..7 group g + 1; for an odd group count the last group runs alone
    // beside silent zero lanes, which add nothing and are not stored.
    for (int g = 0; g < groups; g += 2)
    {
        const bool pair = g + 1 < groups;
        const int b0 = 4 * g;
        BandOscillatorGroup& oscLow = oscillators[g];
        BandOscillatorGroup* oscHigh = pair ? &oscillators[g + 1] : nullptr;
        for (int l = 0; l < (pair ? 8 : 4); ++l)
        {
            BandOscillatorGroup& osc = l < 4 ? oscLow : *oscHigh;
            osc.noiseInnovation[l % 4] = (float) noiseAmount[b0 + l] / 2800.0f;
            osc.noiseFeedback[l % 4] = std::sqrt (1.0f - osc.noiseInnovation[l % 4] * osc.noiseInnovation[l % 4]);
            osc.jitterDepth[l % 4] = w;
        }
        auto high = [pair, b0] (auto* bandArray) { return pair ? bandArray + b0 + 4 : nullptr; };
        auto highOf = [pair] (float* groupArray) { return pair ? groupArray : nullptr; };
        const __m256 I = _mm256_min_ps (LoadHalves (decay + b0, high (decay)), one);
        const __m256 E = _mm256_mul_ps (_mm256_sub_ps (one, I), LoadHalves (target + b0, high (target)));
        const __m256 lk = LoadHalves (lock + b0, high (lock));
        const __m256 lockComplement = _mm256_sub_ps (one, lk);
        const __m256 locked = _mm256_mul_ps (LoadHalves (bandFrequency + b0, high (bandFrequency)), lk);
        const __m256 D = LoadHalves (attack + b0, high (attack));
        const __m256 oneMinusD = _mm256_sub_ps (one, D);
        const __m256 innovation = LoadHalves (oscLow.noiseInnovation, pair ? oscHigh->noiseInnovation : nullptr);
        const __m256 feedback = LoadHalves (oscLow.noiseFeedback, pair ? oscHigh->noiseFeedback : nullptr);
        const __m256 depth = LoadHalves (oscLow.jitterDepth, pair ? oscHigh->jitterDepth : nullptr);
        __m256 level = LoadHalves (bandLevel + b0, high (bandLevel));
        __m256 envelope = LoadHalves (bandEnvelope + b0, high (bandEnvelope));
        __m256 last = LoadHalves (lastPhase + b0, high (lastPhase));
        __m256 phaseA = LoadHalves (oscLow.phaseA, pair ? oscHigh->phaseA : nullptr);
        __m256 phaseB = LoadHalves (oscLow.phaseB, pair ? oscHigh->phaseB : nullptr);
        __m256 noiseA = LoadHalves (oscLow.noiseA, pair ? oscHigh->noiseA : nullptr);
        __m256 noiseB = LoadHalves (oscLow.noiseB, pair ? oscHigh->noiseB : nullptr);
        __m256 re[3], im[3], cr[3], ci[3];
        const int gh = pair ? g + 1 : g;
        for (int j = 0; j < 3; ++j)
        {
            re[j] = LoadHalves (state[g][j][0], highOf (state[gh][j][0]));
            im[j] = LoadHalves (state[g][j][1], highOf (state[gh][j][1]));
            cr[j] = LoadHalves (coefficients[g][j][0], highOf (coefficients[gh][j][0]));
            ci[j] = LoadHalves (coefficients[g][j][1], highOf (coefficients[gh][j][1]));
        }

        // Each group takes the noise counter values it would take if the groups ran one after another:
        // per sample, lanes (0, 1) hash the low group's A counter, (2, 3) its B counter, (4..7) likewise
        // for the high group.
        const uint32_t c0 = noiseCounter, c1 = c0 + perGroup;
        __m256i counters = _mm256_setr_epi32 ((int) (c0 + 1), (int) (c0 + 1), (int) (c0 + 2), (int) (c0 + 2),
                                              (int) (c1 + 1), (int) (c1 + 1), (int) (c1 + 2), (int) (c1 + 2));
        // Two passes over the block, the analysis (resonators, phase steps, oscillator frequencies) and then
        // the oscillators, so that each keeps its working set in registers.
        for (int s = 0; s < count; ++s)
        {
            const __m256 x = _mm256_set1_ps (input[s]);
            // The resonators and the phase measurement round exactly as the SSE code (no fused steps): the
            // centre value is a difference of close values, and in a band's first samples its angle decides
            // whole phase steps, so a rounding there would not stay a rounding.
            for (int j = 0; j < 3; ++j)
            {
                const __m256 nr = _mm256_add_ps (_mm256_sub_ps (_mm256_mul_ps (re[j], cr[j]), _mm256_mul_ps (im[j], ci[j])), x);
                im[j] = _mm256_add_ps (_mm256_mul_ps (re[j], ci[j]), _mm256_mul_ps (im[j], cr[j]));
                re[j] = nr;
            }
            const __m256 cre = _mm256_sub_ps (re[1], _mm256_mul_ps (half, _mm256_add_ps (re[0], re[2])));
            const __m256 cim = _mm256_sub_ps (im[1], _mm256_mul_ps (half, _mm256_add_ps (im[0], im[2])));
            const __m256 theta = FastAtan2Avx2 (cim, cre);
            const __m256 p = _mm256_and_ps (_mm256_cmp_ps (theta, theta, _CMP_ORD_Q),
                                            _mm256_add_ps (_mm256_mul_ps (theta, turn), half));
            const __m256 d = _mm256_sub_ps (p, last);
            last = p;
            const __m256 d1 = _mm256_add_ps (d, one);
            const __m256 keep = _mm256_cmp_ps (_mm256_andnot_ps (sign, d), _mm256_andnot_ps (sign, d1), _CMP_LT_OQ);
            const __m256 stepSize = _mm256_blendv_ps (d1, d, keep);
            frequency[s] = _mm256_mul_ps (_mm256_fmadd_ps (stepSize, lockComplement, locked), r);
        }
        for (int s = 0; s < count; ++s)
        {
            const __m256 f = frequency[s];
            // In each 128-bit half the words are h and h2 of the A counter, then of the B counter; their
            // 16-bit halves, widened in WhiteNoise's order, are the white values of A and of B.
            const __m256i words = NoiseWordsAvx2 (counters);
            counters = _mm256_add_epi32 (counters, two);
            const __m256 whiteA = WhiteFromHalvesAvx2 (_mm256_unpacklo_epi16 (words, _mm256_setzero_si256()));
            const __m256 whiteB = WhiteFromHalvesAvx2 (_mm256_unpackhi_epi16 (words, _mm256_setzero_si256()));
            noiseA = _mm256_fmadd_ps (noiseA, feedback, _mm256_mul_ps (whiteA, innovation));
            noiseB = _mm256_fmadd_ps (noiseB, feedback, _mm256_mul_ps (whiteB, innovation));
            const __m256 pa = _mm256_fmadd_ps (f, FastExpAvx2 (_mm256_mul_ps (noiseA, depth)), phaseA);
            const __m256 pb = _mm256_fmadd_ps (f, FastExpAvx2 (_mm256_mul_ps (noiseB, depth)), phaseB);
            phaseA = _mm256_sub_ps (pa, _mm256_floor_ps (pa));
            phaseB = _mm256_sub_ps (pb, _mm256_floor_ps (pb));
            const __m256 A = PhaseSineAvx2 (_mm256_sub_ps (phaseA, half));
            const __m256 B = PhaseSineAvx2 (_mm256_sub_ps (phaseB, half));

            // The level and the envelope round as in the other paths (no fused steps), so that long
            // holds drift alike.
            level = _mm256_min_ps (_mm256_add_ps (_mm256_mul_ps (level, D), _mm256_mul_ps (oneMinusD, envelope)), envelope);
            const __m256 a = _mm256_mul_ps (A, level), b = _mm256_mul_ps (B, level);
            // x - x is 0 only for a finite x.
            sumA[s] = _mm256_add_ps (sumA[s], _mm256_and_ps (_mm256_cmp_ps (_mm256_sub_ps (a, a), zero, _CMP_EQ_OQ), a));
            sumB[s] = _mm256_add_ps (sumB[s], _mm256_and_ps (_mm256_cmp_ps (_mm256_sub_ps (b, b), zero, _CMP_EQ_OQ), b));
            envelope = _mm256_add_ps (_mm256_mul_ps (envelope, I), E);
        }
        noiseCounter = c0 + (pair ? 2u : 1u) * perGroup;

        StoreHalves (bandLevel + b0, high (bandLevel), level);
        StoreHalves (bandEnvelope + b0, high (bandEnvelope), envelope);
        StoreHalves (lastPhase + b0, high (lastPhase), last);
        StoreHalves (oscLow.phaseA, pair ? oscHigh->phaseA : nullptr, phaseA);
        StoreHalves (oscLow.phaseB, pair ? oscHigh->phaseB : nullptr, phaseB);
        StoreHalves (oscLow.noiseA, pair ? oscHigh->noiseA : nullptr, noiseA);
        StoreHalves (oscLow.noiseB, pair ? oscHigh->noiseB : nullptr, noiseB);
        for (int j = 0; j < 3; ++j)
        {
            StoreHalves (state[g][j][0], highOf (state[gh][j][0]), re[j]);
            StoreHalves (state[g][j][1], highOf (state[gh][j][1]), im[j]);
        }
    }
    for (int s = 0; s < count; ++s)
    {
        alignas (16) float a[4], b[4];
        _mm_store_ps (a, _mm_add_ps (_mm256_castps256_ps128 (sumA[s]), _mm256_extractf128_ps (sumA[s], 1)));
        _mm_store_ps (b, _mm_add_ps (_mm256_castps256_ps128 (sumB[s]), _mm256_extractf128_ps (sumB[s], 1)));
        outputA[s] = (a[0] + a[1]) + (a[2] + a[3]);
        outputB[s] = (b[0] + b[1]) + (b[2] + b[3]);
    }
}
#endif

} // namespace strumvex
