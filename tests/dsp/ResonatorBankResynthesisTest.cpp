/*
 * Checks the resynthesis half of a 384-band resonator bank, in which filtered input steers one
 * pair of oscillators per band. Per-band settings go in as plain arrays, and each call analyses
 * 128 samples, updates envelopes and phases and overwrites outputA and outputB. The tests look at
 * output frequency, silence, clamping and untouched state, then hold the fast math and the vector
 * paths against the portable code. A noise counter shared by all banks advances with the calls, so
 * runs that use jitter match only if it is rewound between them.
 */
#include "dsp/ResonatorBank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace strumvex
{
namespace
{
constexpr int kBands = 384;
constexpr double kRate = 48000.0;

// Returns a bank with log-spaced centres from 60 Hz at band 0 to 60 * 300 = 18000 Hz at band 383,
// with three sub-resonators per band. The centre list ends with this function, so the bank must
// not need it afterwards.
std::unique_ptr<ResonatorBank<kBands>> designedBank()
{
    auto bank = std::make_unique<ResonatorBank<kBands>>();
    std::vector<double> c (kBands);
    for (int i = 0; i < kBands; ++i)
        c[(size_t) i] = 60.0 * std::pow (300.0, (double) i / 383.0);
    bank->Design (c.data(), kBands, 3, (float) kRate);
    return bank;
}

// Starting values that leave every band silent: targets are 0, and a test raises only the bands it
// needs. Resynthesize gets bare pointers without lengths, so each vector has to keep at least as
// many entries as the band limit.
struct BandSettings
{
    std::vector<float> decay = std::vector<float> (kBands, 0.0f), attack = std::vector<float> (kBands, 0.0f),
                       frequency = std::vector<float> (kBands, 0.0f), lock = std::vector<float> (kBands, 0.02f),
                       target = std::vector<float> (kBands, 0.0f);
    std::vector<int32_t> noise = std::vector<int32_t> (kBands, 0);
};

// Runs blocks of a 700 Hz input through the bank and collects outputA.
std::vector<float> run (ResonatorBank<kBands>& bank, const BandSettings& s, float ratio, int bandLimit, float jitter, int blocks)
{
    std::vector<float> out;
    float input[128];
    for (int b = 0; b < blocks; ++b)
    {
        // The sine is continuous from block to block within one run, but starts again at phase 0
        // with the next call of run.
        for (int n = 0; n < 128; ++n)
            input[n] = 0.3f * (float) std::sin (2.0 * M_PI * 700.0 * (b * 128 + n) / kRate);
        bank.Resynthesize (input, 128, s.decay.data(), s.attack.data(), s.frequency.data(), s.lock.data(), s.target.data(),
                           s.noise.data(), ratio, bandLimit, jitter);
        // The bank reuses outputA for every block, so it is copied before the next call.
        out.insert (out.end(), bank.outputA, bank.outputA + 128);
    }
    return out;
}

// The frequency with the largest DFT magnitude among low..high in 1 Hz steps.
double dftPeak (const std::vector<float>& x, double low, double high)
{
    // Comparing power instead of magnitude gives the same winner without a square root. The start
    // value of -1 lets the first frequency win even for an all-zero signal, so silence returns
    // low.
    double best = low, bestPower = -1.0;
    for (double f = low; f <= high; f += 1.0)
    {
        double re = 0.0, im = 0.0;
        for (size_t n = 0; n < x.size(); ++n)
        {
            re += x[n] * std::cos (2.0 * M_PI * f * (double) n / kRate);
            im += x[n] * std::sin (2.0 * M_PI * f * (double) n / kRate);
        }
        if (re * re + im * im > bestPower)
        {
            bestPower = re * re + im * im;
            best = f;
        }
    }
    return best;
}

TEST (BandResynthesis, BandLimitZeroTouchesNothing)
{
    auto bank = designedBank();
    BandSettings s;
    // Two ordinary blocks first give the state, levels, envelopes and phases values other than
    // their starting ones, so that a later reset to zero would show up in the comparison.
    std::fill (s.target.begin(), s.target.end(), 0.5f);
    run (*bank, s, 1.0f, kBands, 0.1f, 2);
    auto before = std::make_unique<ResonatorBank<kBands>> (*bank);
    // Filling outputA with 1 proves that the zeros read afterwards were written by the call and
    // not left over.
    std::fill (std::begin (bank->outputA), std::end (bank->outputA), 1.0f);
    const auto out = run (*bank, s, 1.0f, 0, 0.1f, 1);
    for (float v : out)
        ASSERT_EQ (v, 0.0f);
    // The comparison is byte by byte. With a limit of 0 even the resonators must not take in the
    // input.
    EXPECT_EQ (std::memcmp (bank->state, before->state, sizeof bank->state), 0);
    EXPECT_EQ (std::memcmp (bank->bandLevel, before->bandLevel, sizeof bank->bandLevel), 0);
    EXPECT_EQ (std::memcmp (bank->bandEnvelope, before->bandEnvelope, sizeof bank->bandEnvelope), 0);
    EXPECT_EQ (std::memcmp (bank->lastPhase, before->lastPhase, sizeof bank->lastPhase), 0);
    EXPECT_EQ (std::memcmp (bank->oscillators, before->oscillators, sizeof bank->oscillators), 0);
}

TEST (BandResynthesis, FullLockRunsAtTheBandFrequencyTimesTheRatio)
{
    auto bank = designedBank();
    BandSettings s;
    const int band = 200; // about 1.3 kHz
    s.target[band] = 1.0f;
    s.lock[band] = 1.0f;
    // Target frequencies are in cycles per sample: 1000 / 48000 is about 0.0208. With lock 1 the
    // measured phase plays no part, and the ratio of 1.5 moves the band to 1500 Hz.
    s.frequency[band] = (float) (1000.0 / kRate);
    const auto out = run (*bank, s, 1.5f, kBands, 0.0f, 16);
    EXPECT_NEAR (dftPeak (out, 1000.0, 2000.0), 1500.0, 1.0);
    EXPECT_GT (*std::max_element (out.begin(), out.end()), 0.9f) << "decay 0 and attack 0: the level is the target at once";
}

TEST (BandResynthesis, LowLockFollowsTheMeasuredPhaseAdvance)
{
    // A band near the 700 Hz input measures about 700 Hz whatever its target frequency says.
    auto bank = designedBank();
    BandSettings s;
    // Inverts the spacing of the centres: ln(700 / 60) / ln(300) * 383 is about 164.97, so band
    // 165, centred near 700.4 Hz.
    const int band = (int) std::lround (std::log (700.0 / 60.0) / std::log (300.0) * 383.0);
    s.target[band] = 1.0f;
    s.frequency[band] = (float) (1000.0 / kRate);
    const auto out = run (*bank, s, 1.0f, kBands, 0.0f, 32);
    // The first 2048 samples, 16 of the 32 blocks, are dropped so that the start of the resonators
    // does not blur the peak.
    const std::vector<float> settled (out.begin() + 2048, out.end());
    // The default lock of 0.02 still mixes in a little of the target: 0.98 * 700 + 0.02 * 1000 =
    // 706 Hz.
    EXPECT_NEAR (dftPeak (settled, 500.0, 1100.0), 706.0, 12.0);
}

TEST (BandResynthesis, RatioIsClampedToTwoOctaves)
{
    struct Case
    {
        float ratio, same;
    };
    // Each case pairs a ratio outside 0.25 to 4 with the limit it must be cut to. A lock of 0.5
    // brings both the target frequency and the measured one into the result.
    for (const Case c : { Case { 8.0f, 4.0f }, Case { 0.1f, 0.25f } })
    {
        SCOPED_TRACE (c.ratio);
        BandSettings s;
        s.target[150] = 1.0f;
        s.lock[150] = 0.5f;
        s.frequency[150] = (float) (600.0 / kRate);
        auto a = designedBank();
        auto b = designedBank();
        // With jitter 0 the shared noise does not reach the phases, so the two runs match exactly.
        EXPECT_EQ (run (*a, s, c.ratio, kBands, 0.0f, 4), run (*b, s, c.same, kBands, 0.0f, 4));
    }
}

TEST (BandResynthesis, JitterZeroGivesBothOscillatorsOneFrequency)
{
    auto bank = designedBank();
    BandSettings s;
    s.target[100] = 1.0f;
    s.lock[100] = 1.0f;
    s.frequency[100] = (float) (500.0 / kRate);
    s.noise[100] = 100;
    run (*bank, s, 1.0f, kBands, 0.0f, 4);
    // Band 100 lies in group 100 / 4 = 25, lane 0. Its noise setting of 100 must have no effect
    // once jitter is 0.
    const float offset = bank->oscillators[25].phaseA[0] - bank->oscillators[25].phaseB[0];
    EXPECT_EQ (offset, 0.0f) << "both start at phase 0 and advance alike";
}

TEST (BandResynthesis, DecayOneHoldsTheEnvelope)
{
    auto bank = designedBank();
    BandSettings s;
    std::fill (s.decay.begin(), s.decay.end(), 1.0f);
    std::fill (s.target.begin(), s.target.end(), 1.0f);
    // The envelope starts at 0, so holding it keeps the output at exactly 0 although every target
    // is 1.
    const auto out = run (*bank, s, 1.0f, kBands, 0.1f, 2);
    for (float v : out)
        ASSERT_EQ (v, 0.0f);
}

TEST (BandResynthesis, FastApproximationsMatchTheLibrary)
{
    // The error is taken as a ratio because the results span about 70 powers of ten, where one
    // absolute tolerance could not serve both ends.
    for (float x : { -80.0f, -10.0f, -1.0f, 0.0f, 0.3f, 5.0f, 80.0f })
        EXPECT_NEAR (resynthesis::FastExp (x) / std::exp (x), 1.0f, 1e-5f) << x;
    // e^90 is about 1.2e39, beyond the largest float. e^-90 is about 8e-40, which a float could
    // hold only as a subnormal, and FastExp returns 0 for it.
    EXPECT_EQ (resynthesis::FastExp (90.0f), std::numeric_limits<float>::infinity());
    EXPECT_EQ (resynthesis::FastExp (-90.0f), 0.0f);
    // The angles stop short of pi on both sides, where a tiny error could flip the sign and make
    // the results differ by a full turn.
    for (float a = -3.1f; a < 3.1f; a += 0.37f)
        EXPECT_NEAR (resynthesis::FastAtan2 (std::sin (a), std::cos (a)), a, 5e-5f) << a;
    // Unlike std::atan2, which returns 0 here, the fast version gives NaN for a zero vector, so
    // callers have to expect that.
    EXPECT_TRUE (std::isnan (resynthesis::FastAtan2 (0.0f, 0.0f)));
    // PhaseSine takes a phase in turns from -0.5 to 0.5 and is half a turn ahead: 0.25 gives
    // sin(1.5 * pi) = -1.
    for (float x = -0.5f; x <= 0.5f; x += 0.05f)
        EXPECT_NEAR (resynthesis::PhaseSine (x), std::sin (2.0 * M_PI * (x + 0.5)), 2e-5f) << x;
}
} // namespace
} // namespace strumvex

namespace strumvex
{
namespace
{
#if STRUMVEX_RESONATOR_SSE
using ResynthesisPath = void (ResonatorBank<kBands>::*) (const float*, int, const float*, const float*, const float*,
                                                         const float*, const float*, const int32_t*, float, int, float);

// Runs eight blocks through the portable code and through one vector path from the same state and noise
// counter; 380 bands make an odd group count, so a group also runs without a partner.
void expectPortableAgreement (ResynthesisPath path)
{
    // The settings vary by band so that neighbouring lanes differ: targets run from 0 to 0.06,
    // locks are 0.02, 0.47 or 0.92, and noise runs from 0 to 100. A mix-up of lanes would then
    // change the result.
    auto a = designedBank();
    BandSettings s;
    for (int i = 0; i < kBands; ++i)
    {
        s.target[(size_t) i] = 0.01f * (float) (i % 7);
        s.decay[(size_t) i] = 0.99f;
        s.attack[(size_t) i] = 0.9f;
        s.lock[(size_t) i] = 0.02f + 0.9f * (float) (i % 3) / 2.0f;
        s.frequency[(size_t) i] = (float) (60.0 * std::pow (300.0, i / 383.0) / kRate);
        s.noise[(size_t) i] = i % 101;
    }
    // Markers just past the limit: band 380 is the first one not processed, and it sits in group
    // 380 / 4 = 95. They are set before the copy so that both banks start out identical.
    a->bandEnvelope[380] = 0.25f;
    a->oscillators[95].phaseA[0] = 0.25f;
    auto b = std::make_unique<ResonatorBank<kBands>> (*a);
    float input[128];
    for (int n = 0; n < 128; ++n)
        input[n] = 0.3f * (float) std::sin (0.05 * n) + 0.1f * (float) std::sin (0.31 * n);
    for (int block = 0; block < 8; ++block)
    {
        // The portable call advances the shared counter. Setting it back gives the vector path the
        // same noise, and both must leave the counter at the same value or later blocks would
        // drift apart.
        const uint32_t counter = resynthesis::noiseCounter;
        a->ResynthesizePortable (input, 128, s.decay.data(), s.attack.data(), s.frequency.data(), s.lock.data(),
                                 s.target.data(), s.noise.data(), 0.8f, 380, 0.5f);
        const uint32_t after = resynthesis::noiseCounter;
        resynthesis::noiseCounter = counter;
        ((*b).*path) (input, 128, s.decay.data(), s.attack.data(), s.frequency.data(), s.lock.data(), s.target.data(),
                      s.noise.data(), 0.8f, 380, 0.5f);
        ASSERT_EQ (resynthesis::noiseCounter, after);
        for (int n = 0; n < 128; ++n)
        {
            // The outputs are sums over up to 380 bands, so small differences add up and the
            // tolerance is wider than for the single-band values below.
            ASSERT_NEAR (a->outputA[n], b->outputA[n], 2e-3f) << block << " " << n;
            ASSERT_NEAR (a->outputB[n], b->outputB[n], 2e-3f) << block << " " << n;
        }
    }
    for (int i = 0; i < 380; ++i)
    {
        ASSERT_NEAR (a->bandEnvelope[i], b->bandEnvelope[i], 1e-6f) << i;
        ASSERT_NEAR (a->bandLevel[i], b->bandLevel[i], 1e-6f) << i;
        ASSERT_NEAR (a->oscillators[i / 4].noiseA[i % 4], b->oscillators[i / 4].noiseA[i % 4], 1e-5f) << i;
    }
    EXPECT_EQ (b->bandEnvelope[380], 0.25f) << "bands from the limit on are left alone";
    EXPECT_EQ (b->oscillators[95].phaseA[0], 0.25f);
}
#endif

#if STRUMVEX_RESONATOR_AVX2
// Runs the three eight-lane functions on one row of inputs; call it only after
// ResonatorBankHasAvx2 has returned true. The scale of 0.005 turns the row's range of -90 to 90
// into -0.45 to 0.45, inside the half turn PhaseSine covers. The fixed -1 puts the angles in the
// left half-plane, where the arctangent needs its correction by pi.
STRUMVEX_TARGET_AVX2_FMA void expAtan2SineAvx2 (const float* x, float* exp, float* atan2, float* sine)
{
    const __m256 v = _mm256_loadu_ps (x);
    _mm256_storeu_ps (exp, resynthesis::FastExpAvx2 (v));
    _mm256_storeu_ps (atan2, resynthesis::FastAtan2Avx2 (_mm256_mul_ps (v, _mm256_set1_ps (0.5f)), _mm256_set1_ps (-1.0f)));
    _mm256_storeu_ps (sine, resynthesis::PhaseSineAvx2 (_mm256_mul_ps (v, _mm256_set1_ps (0.005f))));
}
#endif

TEST (BandResynthesis, EightLaneApproximationsMatchTheScalarOnes)
{
    // The skip also leaves the test, so no AVX2 instruction runs on a processor without it.
    if (! ResonatorBankHasAvx2())
        GTEST_SKIP() << "this build or processor has no AVX2 path";
#if STRUMVEX_RESONATOR_AVX2
    // Both ends of the exponential's range, where the exponent is clamped, and ordinary values.
    const float x[2][8] = { { -90.0f, -88.5f, -87.5f, -87.0f, -10.0f, -1.0f, 0.0f, 0.3f },
                            { 5.0f, 80.0f, 88.5f, 90.0f, -0.001f, 0.002f, 40.0f, -40.0f } };
    for (const auto& row : x)
    {
        float e[8], a[8], s[8];
        expAtan2SineAvx2 (row, e, a, s);
        for (int k = 0; k < 8; ++k)
        {
            const float want = resynthesis::FastExp (row[k]);
            // A ratio against 0 or infinity has no meaning, so these results must match exactly.
            if (want == 0.0f || std::isinf (want))
                EXPECT_EQ (e[k], want) << row[k];
            else
                EXPECT_NEAR (e[k] / want, 1.0f, 1e-6f) << row[k];
            EXPECT_NEAR (a[k], resynthesis::FastAtan2 (row[k] * 0.5f, -1.0f), 1e-6f) << row[k];
            EXPECT_NEAR (s[k], resynthesis::PhaseSine (row[k] * 0.005f), 1e-6f) << row[k];
        }
    }
#endif
}

TEST (BandResynthesis, VectorCodeAgreesWithThePortableCode)
{
#if ! STRUMVEX_RESONATOR_SSE
    GTEST_SKIP() << "this build has only the portable code";
#else
    struct Case
    {
        const char* name;
        bool runs;
        ResynthesisPath path;
    };
    // SSE is marked as runnable wherever it is compiled in, while AVX2 also depends on the
    // processor; a path that cannot run is passed over.
    const Case cases[] = {
        { "SSE", true, &ResonatorBank<kBands>::ResynthesizeSse },
#if STRUMVEX_RESONATOR_AVX2
        { "AVX2", ResonatorBankHasAvx2(), &ResonatorBank<kBands>::ResynthesizeAvx2 },
#endif
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.runs)
            expectPortableAgreement (c.path);
    }
#endif
}
} // namespace
} // namespace strumvex
