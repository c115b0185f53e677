#include "recognition/MonophonicFilter.h"

#include "RecognitionFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace strumvex
{
namespace
{
TEST (MonophonicFilter, SilentFramesDecideNothing)
{
    MonophonicFilter filter;
    auto a = test::analyse (std::vector<float> (1024, 0.0f));
    const float zeros[92] = {};
    for (int frame = 0; frame < 5; ++frame)
    {
        filter.Decide (*a, a->candidates, nullptr, 0, zeros, zeros, 6, true);
        uint64_t mask = 1;
        uint8_t ages[92];
        float rows[92][12];
        filter.SelectMask (mask, ages, rows);
        EXPECT_EQ (mask, 0u);
        EXPECT_GE (filter.Newest().count, 1);
    }
    EXPECT_EQ (filter.FrameCounter(), 5);
}

TEST (MonophonicFilter, ASteadyNoteIsDecidedAndAges)
{
    MonophonicFilter filter;
    auto a = test::analyse (test::harmonicSpectrum (110.0, test::binWidth44k, 11));
    ASSERT_FALSE (a->candidates.empty());
    ASSERT_EQ (a->candidates.front().second, 45);
    float ratio[92], held[92] = {};
    std::fill (ratio, ratio + 92, 1.0f);
    uint64_t mask = 0;
    uint8_t ages[92];
    float rows[92][12];
    for (int frame = 0; frame < 4; ++frame)
    {
        filter.Decide (*a, a->candidates, nullptr, 0, held, ratio, 6, false);
        filter.SelectMask (mask, ages, rows);
    }
    EXPECT_EQ (mask, NoteBit (45));
    EXPECT_EQ (ages[45], 4);
    EXPECT_GT (rows[45][1], 0.0f);

    // A note that decays fast is implausible: only silence is left.
    std::fill (ratio, ratio + 92, 0.1f);
    filter.Decide (*a, a->candidates, nullptr, 0, held, ratio, 6, false);
    filter.SelectMask (mask, ages, rows);
    EXPECT_EQ (mask, 0u);
}

TEST (MonophonicFilter, SameMaskKeepsTheHigherScoreAndAWeakNoteIsDropped)
{
    auto a = test::analyse (test::harmonicSpectrum (110.0, test::binWidth44k, 11));
    NoteHypothesis low, high;
    low.score = 1.0;
    high.score = 5.0;
    HypothesisFrame frame;
    EvaluateMonoHypothesis (frame, 1, 0, NoteBit (45), low, *a, true);
    EvaluateMonoHypothesis (frame, 1, 0, NoteBit (45), high, *a, true);
    EvaluateMonoHypothesis (frame, 1, 0, NoteBit (45), low, *a, true);
    ASSERT_EQ (frame.count, 1);
    EXPECT_GT (frame.hypotheses[0].score, 5.0);

    // Note 60 has nothing in this spectrum but the floor: the pair is evaluated as 45 alone.
    HypothesisFrame pair;
    EvaluateMonoHypothesis (pair, 1, 0, NoteBit (45) | NoteBit (60), low, *a, true);
    ASSERT_EQ (pair.count, 1);
    EXPECT_EQ (pair.hypotheses[0].noteMask, NoteBit (45));

    HypothesisFrame full;
    for (int n = 40; n < 50; ++n)
        EvaluateMonoHypothesis (full, 1, 0, NoteBit (n), low, *a, true);
    EXPECT_EQ (full.count, HypothesisFrame::capacity);
}

// The filter evaluates a child once where its steps would ask for it twice in a row by the same rules (the
// plausible notes of the decided set as the empty set, or as the leading candidate): a child evaluated again
// straight after itself leaves the list as the first evaluation left it, bit for bit, also where its weak note
// was dropped, it lost to a better child already listed, or the list was full.
TEST (MonophonicFilter, AChildEvaluatedAgainLeavesTheListAsItWas)
{
    auto a = test::analyse (test::harmonicSpectrum (110.0, test::binWidth44k, 11));
    NoteHypothesis parent;
    parent.noteMask = NoteBit (45);
    parent.ages[45 - 28] = 5;
    parent.score = 2.0;
    NoteHypothesis empty;
    empty.score = 50.0;
    HypothesisFrame better, full;
    EvaluateMonoHypothesis (better, 1, 0, NoteBit (45), empty, *a, true);
    for (int n = 40; n < 40 + HypothesisFrame::capacity; ++n)
        EvaluateMonoHypothesis (full, 1, 0, NoteBit (n), empty, *a, true);

    struct Case
    {
        const char* what;
        uint64_t mask;
        const HypothesisFrame* before;
        bool quiet;
    } cases[] = {
        { "a steady note", NoteBit (45), nullptr, false },
        { "a steady note, quiet", NoteBit (45), nullptr, true },
        { "no notes", 0, nullptr, false },
        { "the weak note dropped", NoteBit (45) | NoteBit (60), nullptr, false },
        { "a better child listed", NoteBit (45), &better, false },
        { "a full list", NoteBit (45), &full, false },
    };
    for (const auto& c : cases)
    {
        HypothesisFrame once, twice;
        if (c.before != nullptr)
            once = twice = *c.before;
        EvaluateMonoHypothesis (once, 2, parent.noteMask, c.mask, parent, *a, c.quiet);
        for (int i = 0; i < 2; ++i)
            EvaluateMonoHypothesis (twice, 2, parent.noteMask, c.mask, parent, *a, c.quiet);
        ASSERT_EQ (once.count, twice.count) << c.what;
        for (int i = 0; i < once.count; ++i)
        {
            const NoteHypothesis &p = once.hypotheses[i], &q = twice.hypotheses[i];
            EXPECT_TRUE (p.noteMask == q.noteMask && p.parentMask == q.parentMask && p.frameNumber == q.frameNumber
                         && std::memcmp (&p.score, &q.score, sizeof p.score) == 0
                         && std::memcmp (p.ages, q.ages, sizeof p.ages) == 0
                         && std::memcmp (p.partials, q.partials, sizeof p.partials) == 0)
                << c.what << ", hypothesis " << i;
        }
    }
}

// A bright low E (every harmonic up to the spectrum's end as strong as the fundamental): E2 itself must
// explain more of it than any note on its partials, whose own eleven partials reach far higher than E2's.
TEST (MonophonicFilter, ABrightLowNoteOutscoresTheNotesOnItsPartials)
{
    std::vector<float> spectrum (1024, 0.001f);
    for (int k = 1;; ++k)
    {
        const int b = (int) std::lround (k * 82.41 / test::binWidth44k);
        if (b > 1022)
            break;
        spectrum[(size_t) b] = 1.0f;
        spectrum[(size_t) b - 1] = spectrum[(size_t) b + 1] = 0.5f;
    }
    auto a = test::analyse (spectrum);
    const NoteHypothesis parent;
    HypothesisFrame frame;
    for (int note : { 40, 52, 59, 64, 68, 71, 74 })
        EvaluateMonoHypothesis (frame, 1, 0, NoteBit (note), parent, *a, true);
    ASSERT_GT (frame.count, 0);
    int best = 0;
    for (int i = 1; i < frame.count; ++i)
        if (frame.hypotheses[i].score > frame.hypotheses[best].score)
            best = i;
    EXPECT_EQ (frame.hypotheses[best].noteMask, NoteBit (40));
}

TEST (MonophonicFilter, SuppressionRaisesDoubtfulNewNotes)
{
    struct Case
    {
        const char* what;
        std::vector<float> spectrum;
        uint64_t decided, previous;
        int note, before, after;
    } cases[] = {
        { "a clear new note passes", test::harmonicSpectrum (20 * test::binWidth44k, test::binWidth44k, 11), NoteBit (45), 0, 45, 0, 0 },
        // The partials sit one bin beside the note's partial bins, on the flanks of their peaks.
        { "a note off its peaks is held back", test::harmonicSpectrum (110.0, test::binWidth44k, 11), NoteBit (45), 0, 45, 0, 1 },
        { "a note already decided is not judged", std::vector<float> (1024, 0.0f), NoteBit (45), NoteBit (45), 45, 0, 0 },
        { "a note that explains nothing is held back", std::vector<float> (1024, 0.0f), NoteBit (45), 0, 45, 0, 1 },
        { "a longer hold is kept", std::vector<float> (1024, 0.0f), NoteBit (45), 0, 45, 3, 3 },
    };
    for (const auto& c : cases)
    {
        auto a = test::analyse (c.spectrum);
        MonophonicFilter filter;
        float ones[92];
        std::fill (ones, ones + 92, 1.0f);
        filter.Decide (*a, a->candidates, nullptr, 0, ones, ones, 6, true);
        int32_t counters[92] = {};
        counters[c.note] = c.before;
        filter.UpdateSuppression (c.decided, c.previous, counters);
        EXPECT_EQ (counters[c.note], c.after) << c.what;
    }
}

TEST (MonophonicFilter, PeakShapeAtTheSpectrumEndsReadsNothingBeyond)
{
    auto a = test::analyse (test::harmonicSpectrum (110.0, test::binWidth44k, 11));
    MonophonicFilter filter;
    float ones[92];
    std::fill (ones, ones + 92, 1.0f);
    filter.Decide (*a, a->candidates, nullptr, 0, ones, ones, 6, true);
    // Partials of a made-up note at the first and last bins: their neighbours outside the spectrum read 0.
    a->harmonicBins[80][1] = 1;
    a->harmonicBins[80][2] = 1023;
    a->harmonicBins[80][3] = 0;
    int32_t counters[92] = {};
    filter.UpdateSuppression (NoteBit (80), 0, counters);
    EXPECT_EQ (counters[80], 1);
}
} // namespace
} // namespace strumvex
