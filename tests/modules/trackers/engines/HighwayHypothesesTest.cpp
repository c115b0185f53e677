// Scoring voice sets against synthetic spectra of harmonic tones: what rejects a hypothesis, which
// resolution wins, how the single-voice semitone change waits for stability, and what makes a
// candidate a new voice.
#include "modules/framework/voice/HarmonicMeasurement.h"
#include "modules/framework/voice/PitchFrequency.h"
#include "modules/trackers/engines/HighwayConstants.h"
#include "modules/trackers/engines/HighwayHypotheses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace strumvex
{
namespace
{
constexpr double kHypothesesRate = 48000.0;
constexpr double kBinsPerHz = 4096.0 / kHypothesesRate;
constexpr float kToneAmplitude = 0.05f;

float HarmonicAmplitude (int k) { return kToneAmplitude / (float) k; }

// Adds a harmonic tone as log-parabola peaks (exact for the peak refinement) to a spectrum.
void AddTone (std::vector<float>& s, double f0, float scale = 1.0f)
{
    for (int k = 1; k <= 11; ++k)
    {
        const double x = k * f0 * kBinsPerHz;
        for (int b = (int) x - 4; b <= (int) x + 5; ++b)
            if (b >= 0 && b < 2048)
                s[(size_t) b] += scale * HarmonicAmplitude (k) * (float) std::exp (-(b - x) * (b - x));
    }
}

// The evidence of one block, each resolution from its own spectrum.
struct Evidence
{
    Evidence()
    {
        for (auto& s : spectra)
            s.assign (4096, 0.0f);
        candidates.reserve (512);
    }
    void AddToneEverywhere (double f0)
    {
        for (auto& s : spectra)
            AddTone (s, f0);
    }
    const HypothesisInputs& Build (int previousResolution = kShortResolution, float stability = 1.0f)
    {
        const std::vector<float>* confirming[3] { nullptr, &spectra[kShortResolution], &spectra[kMediumResolution] };
        for (int r = 0; r < 3; ++r)
        {
            BuildPeakRegionMap (spectra[r].data(), maps[r], scratch);
            CollectSpectralPeaks (spectra[r].data(), confirming[r] != nullptr ? confirming[r]->data() : nullptr, kHypothesesRate,
                                  in.floor, candidates, peaks[r]);
            in.spectra[r] = spectra[r].data();
            in.regionMaps[r] = &maps[r];
            in.peaks[r] = &peaks[r];
        }
        in.sampleRate = kHypothesesRate;
        in.binsPerHz = kBinsPerHz;
        in.blockDurationMs = (float) (256.0 / kHypothesesRate * 1000.0);
        in.previousResolution = previousResolution;
        in.stability = stability;
        in.sustainLevels = sustain;
        return in;
    }

    std::vector<float> spectra[3];
    PeakRegionMap maps[3];
    PeakRegionScratch scratch;
    std::vector<SpectralPeak> peaks[3], candidates;
    float sustain[128] {};
    HypothesisInputs in;
};

// A voice whose partials sit on its own harmonics with the tones' amplitudes.
void AddVoice (OstinelFrame& frame, float pitch, int age)
{
    static int id = 1;
    OstinelFrame::Voice& v = frame.voices[frame.numVoices++];
    v = OstinelFrame::Voice (id++, (int) std::lround (pitch), pitch, 50.0f, 0.5f, false, -1);
    v.age = age;
    const double f = PitchToFrequency (pitch);
    for (int k = 1; k <= 11; ++k)
    {
        v.partials[k - 1].frequency = k * f;
        v.partials[k - 1].smoothedAmplitude = HarmonicAmplitude (k);
        v.partials[k - 1].amplitude = HarmonicAmplitude (k);
    }
}

OstinelFrame Voices (std::initializer_list<std::pair<float, int>> pitchAndAge)
{
    OstinelFrame frame;
    for (const auto& [pitch, age] : pitchAndAge)
        AddVoice (frame, pitch, age);
    return frame;
}

TEST (HighwayHypotheses, EvaluationTable)
{
    const double f1016 = 1016.0;
    const struct
    {
        const char* name;
        std::vector<double> tones;
        OstinelFrame hypothesis;
        int previousResolution;
        bool accepted;
    } cases[] {
        { "no voices", { 220.0 }, Voices ({}), 1, false },
        { "one voice on its tone", { 220.0 }, Voices ({ { 57.0f, 3 } }), 0, true },
        // Both estimates land on the 1016 Hz tone: one rounded note for two voices.
        { "lower voice alone", { f1016 }, Voices ({ { FrequencyToPitch (1000.0f), 3 } }), 1, true },
        { "upper voice alone", { f1016 }, Voices ({ { FrequencyToPitch (1035.0f), 3 } }), 1, true },
        { "both on one rounded note", { f1016 }, Voices ({ { FrequencyToPitch (1000.0f), 3 }, { FrequencyToPitch (1035.0f), 3 } }), 1, false },
        // At most one voice below 44.67 when the newest voice is new.
        { "new low voice beside a low voice", { 82.41, 103.83 }, Voices ({ { 40.0f, 5 }, { 44.0f, 0 } }), 1, false },
        { "young low voice beside a low voice", { 82.41, 103.83 }, Voices ({ { 40.0f, 5 }, { 44.0f, 1 } }), 1, true },
        { "new voice above 44.67 beside a low voice", { 82.41, 138.59 }, Voices ({ { 40.0f, 5 }, { 49.0f, 0 } }), 1, true },
        // At most three below 54.67.
        // clang-format off
        { "four low voices, one new", { 82.41, 110.0, 146.83, 185.0 },
          Voices ({ { 40.0f, 5 }, { 45.0f, 5 }, { 50.0f, 5 }, { 54.0f, 0 } }), 0, false },
        { "four low voices, none new", { 82.41, 110.0, 146.83, 185.0 },
          Voices ({ { 40.0f, 5 }, { 45.0f, 5 }, { 50.0f, 5 }, { 54.0f, 1 } }), 0, true },
        // clang-format on
    };
    for (const auto& c : cases)
    {
        Evidence e;
        for (const double f : c.tones)
            e.AddToneEverywhere (f);
        const HypothesisInputs& in = e.Build (c.previousResolution);
        OstinelFrame h = c.hypothesis;
        const OstinelFrame before = h;
        const HypothesisResult r = EvaluateHypothesis (h, in);
        EXPECT_EQ (r.score > 0.0f, c.accepted) << c.name;
        if (! c.accepted)
        {
            EXPECT_EQ (r.resolution, 0) << c.name;
            for (int i = 0; i < h.numVoices; ++i)
                EXPECT_EQ (h.voices[i].age, before.voices[i].age) << c.name;
        }
        else
            for (int i = 0; i < h.numVoices; ++i)
                EXPECT_EQ (h.voices[i].age, before.voices[i].age + 1) << c.name;
    }
}

TEST (HighwayHypotheses, EmptyHypothesisScoresZeroAtEveryResolution)
{
    Evidence e;
    e.AddToneEverywhere (220.0);
    const HypothesisInputs& in = e.Build (kLongResolution);
    const OstinelFrame empty;
    HypothesisEstimate estimate;
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ (ScoreAtResolution (empty, r, in, estimate), 0.0f) << r;
}

// A single voice may move to another semitone only when the spectrum has been stable.
TEST (HighwayHypotheses, SingleVoiceSemitoneChangeWaitsForStability)
{
    const struct
    {
        float stability;
        bool taken;
    } cases[] { { 0.79f, false }, { 0.80f, true } };
    for (const auto& c : cases)
    {
        Evidence e;
        e.AddToneEverywhere (PitchToFrequency (57.55));
        const HypothesisInputs& in = e.Build (kMediumResolution, c.stability);
        OstinelFrame h = Voices ({ { 57.3f, 12 } });
        const HypothesisResult r = EvaluateHypothesis (h, in);
        EXPECT_EQ (r.score > 0.0f, c.taken) << c.stability;
        EXPECT_NEAR (h.voices[0].GetPitch(), c.taken ? 57.55f : 57.3f, 0.02f) << c.stability;
    }
    // On its own semitone the voice follows at any stability.
    Evidence e;
    e.AddToneEverywhere (PitchToFrequency (57.45));
    OstinelFrame h = Voices ({ { 57.3f, 12 } });
    EXPECT_GT (EvaluateHypothesis (h, e.Build (kMediumResolution, 0.0f)).score, 0.0f);
    EXPECT_NEAR (h.voices[0].GetPitch(), 57.45f, 0.02f);
}

TEST (HighwayHypotheses, LongResolutionOnceChosenDecidesAlone)
{
    Evidence e;
    AddTone (e.spectra[kShortResolution], 220.0);
    AddTone (e.spectra[kMediumResolution], 220.0);
    const OstinelFrame young = Voices ({ { 57.0f, 3 } });
    HypothesisEstimate estimate;
    const HypothesisInputs& in = e.Build (kLongResolution);
    EXPECT_GT (ScoreAtResolution (young, kShortResolution, in, estimate), 0.0f);
    EXPECT_GT (ScoreAtResolution (young, kMediumResolution, in, estimate), 0.0f);
    EXPECT_EQ (ScoreAtResolution (young, kLongResolution, in, estimate), 0.0f);

    OstinelFrame h = young;
    const HypothesisResult rejected = EvaluateHypothesis (h, in);
    EXPECT_EQ (rejected.score, 0.0f);
    EXPECT_EQ (rejected.resolution, 0);

    h = young;
    const HypothesisResult shorter = EvaluateHypothesis (h, e.Build (kMediumResolution));
    EXPECT_GT (shorter.score, 0.0f);
    EXPECT_NE (shorter.resolution, kLongResolution);
}

// Voices followed on the long window are scored there alone, but a set holding a new voice, which that
// window does not yet hold, is also scored on the medium one and takes it where it scores more: the new
// note starts when it sounds, not five blocks later.
TEST (HighwayHypotheses, ANewVoiceBesideVoicesFollowedOnTheLongWindowIsScoredOnTheMediumOne)
{
    Evidence e;
    e.AddToneEverywhere (110.0);                   // A2, followed
    e.AddToneEverywhere (164.81);                  // E3, followed
    AddTone (e.spectra[kShortResolution], 293.66); // D4, just struck
    AddTone (e.spectra[kMediumResolution], 293.66);
    const struct
    {
        OstinelFrame voices;
        bool accepted;
        int resolution;
    } cases[] {
        { Voices ({ { 45.0f, 40 }, { 62.0f, 0 } }), true, kMediumResolution },
        { Voices ({ { 45.0f, 40 }, { 52.0f, 40 }, { 62.0f, 0 } }), true, kMediumResolution },
        { Voices ({ { 45.0f, 40 }, { 52.0f, 40 } }), true, kLongResolution },
        { Voices ({ { 45.0f, 40 }, { 62.0f, 3 } }), false, 0 }, // no longer new: the long window decides
    };
    for (const auto& c : cases)
    {
        OstinelFrame h = c.voices;
        const HypothesisResult result = EvaluateHypothesis (h, e.Build (kLongResolution));
        EXPECT_EQ (result.score > 0.0f, c.accepted) << c.voices.numVoices << " voices, the last of age " << c.voices.voices[c.voices.numVoices - 1].age;
        EXPECT_EQ (result.resolution, c.resolution) << c.voices.numVoices << " voices, the last of age " << c.voices.voices[c.voices.numVoices - 1].age;
    }
}

TEST (HighwayHypotheses, NewNoteCandidatesNeedLevelAboveTheSustainedLevelAndANoteInRange)
{
    Evidence e;
    e.AddToneEverywhere (220.0);
    AddTone (e.spectra[kShortResolution], 12000.0);
    AddTone (e.spectra[kShortResolution], 13000.0); // note 128: outside the sustain table
    e.Build();
    const float* shortSpectrum = e.spectra[kShortResolution].data();
    Partial partials[11];
    const float level = MeasureHarmonics (220.0f, shortSpectrum, 2048, kBinsPerHz, 1.0, partials);
    const struct
    {
        const char* name;
        float frequency, sustained;
        bool candidate;
    } cases[] {
        { "nothing sustained", 220.0f, 0.0f, true },
        { "just above 1.1 x sustained", 220.0f, level / 1.1f * 0.99f, true },
        { "not above 1.1 x sustained", 220.0f, level / 1.1f * 1.01f, false },
        { "silent frequency", 5000.0f, 0.0f, false },
        { "note 126", 12000.0f, 0.0f, true },
        { "note 128", 13000.0f, 0.0f, false },
    };
    for (const auto& c : cases)
    {
        std::fill (std::begin (e.sustain), std::end (e.sustain), 0.0f);
        const int note = (int) std::floor (FrequencyToPitch (c.frequency) + 0.5f);
        if (note >= 0 && note < 128)
            e.sustain[note] = c.sustained;
        EXPECT_EQ (IsNewNoteCandidate (kHypothesesRate, c.frequency, shortSpectrum, e.sustain, e.in.floor), c.candidate) << c.name;
    }
}

TEST (HighwayHypotheses, ExtensionMakesVoicesOnlyFromAudibleCandidatesBelow1400Hz)
{
    const struct
    {
        const char* name;
        double tone;
        float toneScale;
        float candidate;
        bool voice;
        int idsTaken;
    } cases[] {
        { "audible candidate", 1380.0, 1.0f, 1380.0f, true, 1 },
        { "at 1400 Hz", 1400.0, 1.0f, 1400.0f, false, 0 },
        { "level below 1", 220.0, 1.0e-5f, 220.0f, false, 0 },
    };
    for (const auto& c : cases)
    {
        Evidence e;
        for (auto& s : e.spectra)
            AddTone (s, c.tone, c.toneScale);
        const HypothesisInputs& in = e.Build();
        const OstinelFrame base;
        OstinelFrame work, out;
        const int firstId = NextVoiceId() + 1;
        const HypothesisResult r = ExtendHypothesis (base, &c.candidate, 1, in, work, out);
        EXPECT_EQ (NextVoiceId() - firstId, c.idsTaken) << c.name;
        EXPECT_EQ (r.score > 0.0f, c.voice) << c.name;
        EXPECT_EQ (out.numVoices, c.voice ? 1 : 0) << c.name;
        if (c.voice)
        {
            EXPECT_EQ (out.voices[0].id, firstId) << c.name;
            EXPECT_EQ (out.voices[0].age, 1) << c.name;
            EXPECT_EQ (out.voices[0].stringIndex, -1) << c.name;
            EXPECT_EQ (out.voices[0].note, (int) std::lround (FrequencyToPitch (c.candidate))) << c.name;
        }
    }
}

TEST (HighwayHypotheses, EveryExaminedCandidateTakesAnId)
{
    Evidence e;
    e.AddToneEverywhere (220.0);
    e.AddToneEverywhere (330.0);
    const HypothesisInputs& in = e.Build();
    OstinelFrame base = Voices ({ { 57.0f, 20 } });
    // 221 Hz lies within 0.66 semitone of the voice at 220 Hz and is not examined.
    const float candidates[] { 221.0f, 329.0f, 331.0f, 5000.0f };
    OstinelFrame work, out;
    const int firstId = NextVoiceId() + 1;
    const HypothesisResult r = ExtendHypothesis (base, candidates, 4, in, work, out);
    EXPECT_EQ (NextVoiceId() - firstId, 2);
    ASSERT_GT (r.score, 0.0f);
    ASSERT_EQ (out.numVoices, 2);
    EXPECT_TRUE (out.voices[1].id == firstId || out.voices[1].id == firstId + 1);
    EXPECT_EQ (out.voices[1].note, 64);
}

// E major's lower strings E2, B2, E3 followed, E2's fundamental unmatched in the block before (unresolved
// beside B2): its harmonics 2 to 4 lie on B2's and E3's, so at the medium resolution it keeps only its 5th,
// which G#3's 2nd covers. G#3 joining them is a voice set; the same four all followed are not.
TEST (HighwayHypotheses, AStringAddedOverTheHarmonicsOfAFollowedOneLeavesThemToIt)
{
    const struct
    {
        const char* name;
        int upperAge;
        bool accepted;
    } cases[] { { "G#3 added", 0, true }, { "G#3 followed", 5, false } };
    for (const auto& c : cases)
    {
        Evidence e;
        for (const double p : { 40.0, 47.0, 52.0, 56.0 })
            e.AddToneEverywhere (PitchToFrequency (p));
        OstinelFrame h = Voices ({ { 40.0f, 5 }, { 47.0f, 5 }, { 52.0f, 5 }, { 56.0f, c.upperAge } });
        h.voices[0].partials[0] = Partial();
        const HypothesisResult r = EvaluateHypothesis (h, e.Build (kMediumResolution));
        EXPECT_EQ (r.score > 0.0f, c.accepted) << c.name;
        if (c.accepted)
            EXPECT_NEAR (h.voices[0].GetPitch(), 40.0f, 0.1f) << c.name;
    }
}

// A candidate that cannot be appended is left out; it does not change the base's voices.
TEST (HighwayHypotheses, CandidateThatCannotBeAppendedIsSkipped)
{
    Evidence e;
    const float pitches[] { 40.0f, 45.0f, 50.0f, 55.0f, 60.0f, 65.0f, 70.0f, 75.0f };
    OstinelFrame base;
    for (const float p : pitches)
    {
        e.AddToneEverywhere (PitchToFrequency (p));
        AddVoice (base, p, 20);
    }
    e.AddToneEverywhere (PitchToFrequency (80.0));
    const HypothesisInputs& in = e.Build (kLongResolution);
    OstinelFrame copy = base;
    ASSERT_GT (EvaluateHypothesis (copy, in).score, 0.0f); // the base itself is sound
    const float candidate = (float) PitchToFrequency (80.0);
    OstinelFrame work, out;
    const int firstId = NextVoiceId() + 1;
    const HypothesisResult r = ExtendHypothesis (base, &candidate, 1, in, work, out);
    EXPECT_EQ (NextVoiceId() - firstId, 1);
    EXPECT_EQ (r.score, 0.0f);
    EXPECT_EQ (out.numVoices, 0);
}
// The overlap counts are the plain count over every pair of harmonics, bit for bit: sets whose harmonics lie
// just inside and outside 20 Hz and a ratio of 1.02 of each other, equal voices, and frequencies that are not
// positive numbers.
TEST (HighwayHypotheses, HarmonicOverlapsAreThePlainCountOverEveryPairOfHarmonics)
{
    const auto plain = [] (const float* f, int n, bool ratioRule, const OstinelFrame* h, int i, int k) {
        int count = 0;
        for (int j = 0; j < n; ++j)
        {
            if (j == i || f[j] < f[i] || (h != nullptr && h->voices[j].age == 0 && h->voices[i].age > 0))
                continue;
            for (int m = 1; m <= kNumPartials; ++m)
            {
                const float a = (float) k * f[i], b = (float) m * f[j];
                count += std::abs (a - b) < highway::sharedHarmonicHz
                                 || (ratioRule && std::max (a, b) / std::min (a, b) < highway::frequencyRatio)
                             ? 1
                             : 0;
            }
        }
        return count;
    };
    // Around each base: the harmonic ratios m / k, nudged by one float step and by the edges of both tests.
    std::vector<float> pool { 0.0f, -110.0f, NAN, INFINITY, 1e-30f };
    for (const float base : { 41.2f, 82.41f, 110.0f, 196.0f, 659.3f, 1318.5f })
    {
        pool.push_back (base);
        for (int k = 1; k <= kNumPartials; ++k)
            for (int m = 1; m <= kNumPartials; ++m)
            {
                const float f = base * (float) k / (float) m;
                for (const float g : { f, std::nextafter (f, 0.0f), std::nextafter (f, INFINITY), f + 20.0f / (float) m,
                                       f - 20.0f / (float) m, f * 1.02f, f / 1.02f, f * 1.0199f, f * 1.0201f })
                    pool.push_back (g);
            }
    }
    uint32_t seed = 12345u;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int trial = 0; trial < 20000; ++trial)
    {
        const int n = 1 + (int) (next() % kMaxHypothesisVoices);
        float f[kMaxHypothesisVoices];
        OstinelFrame h;
        h.numVoices = n;
        for (int i = 0; i < n; ++i)
        {
            f[i] = pool[next() % pool.size()];
            h.voices[i].age = (int32_t) (next() % 3);
        }
        const bool ratioRule = (trial & 1) != 0;
        const OstinelFrame* ages = (trial & 2) != 0 ? &h : nullptr;
        int overlap[kMaxHypothesisVoices][kNumPartials + 1];
        for (auto& row : overlap)
            for (int& v : row)
                v = -7;
        HarmonicOverlaps (f, n, ratioRule, overlap, ages);
        for (int i = 0; i < n; ++i)
        {
            ASSERT_EQ (overlap[i][0], -7);
            for (int k = 1; k <= kNumPartials; ++k)
                ASSERT_EQ (overlap[i][k], plain (f, n, ratioRule, ages, i, k)) << "trial " << trial << " voice " << i << " harmonic " << k;
        }
    }
}
// What a block keeps of its fundamentals is that block's: voice sets scored at every resolution in a mixed order,
// twice, over two blocks whose spectra and peak lists are rewritten in place between them (the same peaks at other
// levels, another at each resolution, and a weaker tone joining the lists), give the score and estimate worked out
// without the memo, bit for bit.
TEST (HighwayHypotheses, FundamentalsKeptForABlockAreThoseOfTheBlockInHand)
{
    const OstinelFrame sets[] { Voices ({ { 45.0f, 4 }, { 52.0f, 4 }, { 57.0f, 3 } }), Voices ({ { 45.0f, 4 }, { 52.0f, 4 } }),
                                Voices ({ { 52.0f, 4 }, { 57.0f, 3 } }), Voices ({ { 57.0f, 3 } }), Voices ({ { 45.0f, 4 } }) };
    const int order[][2] { { 0, kLongResolution }, { 3, kShortResolution }, { 1, kMediumResolution }, { 0, kShortResolution }, { 2, kLongResolution }, { 4, kMediumResolution }, { 0, kMediumResolution }, { 2, kShortResolution }, { 1, kLongResolution }, { 3, kMediumResolution }, { 4, kLongResolution }, { 1, kShortResolution } };
    Evidence e;
    FundamentalMemo memo;
    for (int block = 0; block < 2; ++block)
    {
        for (int r = 0; r < 3; ++r)
        {
            e.spectra[r].assign (4096, 0.0f);
            for (const float pitch : { 45.0f, 52.0f, 57.0f })
                AddTone (e.spectra[r], PitchToFrequency (pitch), 0.8f + 0.25f * (float) r - 0.3f * (float) block);
            if (block == 1)
                AddTone (e.spectra[r], PitchToFrequency (66.0), 0.3f);
        }
        HypothesisInputs in = e.Build();
        memo.Reset();
        in.fundamentals = &memo;
        HypothesisInputs plain = in;
        plain.fundamentals = nullptr;
        int scored = 0;
        for (int pass = 0; pass < 2; ++pass)
            for (const auto& [set, resolution] : order)
            {
                HypothesisEstimate kept, fresh;
                const float score = ScoreAtResolution (sets[set], resolution, in, kept);
                const float expected = ScoreAtResolution (sets[set], resolution, plain, fresh);
                const std::string where = "block " + std::to_string (block) + " set " + std::to_string (set) + " resolution "
                                          + std::to_string (resolution);
                scored += score > 0.0f ? 1 : 0;
                ASSERT_EQ (std::bit_cast<uint32_t> (score), std::bit_cast<uint32_t> (expected)) << where;
                ASSERT_EQ (kept.rejectedBy, fresh.rejectedBy) << where;
                for (int i = 0; i < kMaxHypothesisVoices; ++i)
                {
                    ASSERT_EQ (std::bit_cast<uint32_t> (kept.fundamental[i]), std::bit_cast<uint32_t> (fresh.fundamental[i])) << where;
                    for (int k = 0; k < kNumPartials; ++k)
                    {
                        ASSERT_EQ (kept.matches[i][k].frequency, fresh.matches[i][k].frequency) << where;
                        ASSERT_EQ (kept.matches[i][k].amplitude, fresh.matches[i][k].amplitude) << where;
                    }
                }
            }
        EXPECT_GE (scored, 12) << "block " << block;
    }
}
} // namespace
} // namespace strumvex
