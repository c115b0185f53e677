// The level-1 trackers' dual resonator-bank analysis, without threads: the grid and its tables, the
// amplitude rules at the grid's edges, the peak chain, and the steadiness and note tests on a steady
// harmonic tone and on its onset.
#include "modules/trackers/engines/DualBankAnalysis.h"
#include "modules/trackers/ResonatorTrackerRig.h"
#include "modules/framework/voice/PitchFrequency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace strumvex
{
namespace
{
// The tone as the level-1 tracker hands it to the analysis (input times 100).
std::vector<float> trackerInput (double frequency, double rate, double seconds)
{
    // The factor of 100 matters because the analysis is fed directly here, without the tracker
    // that would otherwise scale its input.
    auto x = test::HarmonicTone (frequency, rate, seconds);
    for (float& v : x)
        v *= 100.0f;
    return x;
}

// Feeds whole blocks of 128 samples from the range and drops a shorter rest: from 0 to 300 plays
// the blocks at 0 and 128 only. The sum and score left behind are those of the last block, and
// stay untouched if no block fits. The banks carry on from the previous call.
void play (DualBankAnalysis& analysis, const std::vector<float>& x, size_t from, size_t to, float& sum, float& score)
{
    for (size_t s = from; s + 128 <= to && s + 128 <= x.size(); s += 128)
        analysis.Process (x.data() + s, 128, sum, score);
}
} // namespace

TEST (DualBankAnalysis, LowBandsShareTheWidthOfTheBandOfTheLowestNotePlus15)
{
    // lowest note, the note whose band every lower band copies (0: none)
    const std::pair<int, int> cases[] = { { 28, 43 }, { 40, 55 }, { 0, 0 } };
    for (const auto& [lowest, shared] : cases)
    {
        DualBankAnalysis analysis;
        ASSERT_TRUE (analysis.Configure (lowest, 48000.0));
        EXPECT_FLOAT_EQ ((float) analysis.centres[0], 30.867706f);
        // The table has one entry more than the 384 bands, and that last one is zero.
        EXPECT_EQ (analysis.centres[384], 0.0);
        // For lowest note 28 the shared band is the one nearest to note 43, since 28 + 15 = 43.
        // With 0 no band is shared and each keeps its own spacing.
        const int kMin = shared == 0 ? 0 : DualBankAnalysis::NearestBand ((float) PitchToFrequency (shared));
        // Stops before band 383, because the spacing needs the centre above, and the entry after
        // 383 is the zero one.
        for (int b = 0; b < 383; ++b)
        {
            const int own = std::max (b, kMin);
            // Both centres are rounded to float before the subtraction. Neighbouring centres lie
            // close together, so a difference taken in double could miss the tight relative
            // tolerance below.
            const double ownSpacing = (double) ((float) analysis.centres[(size_t) own + 1] - (float) analysis.centres[(size_t) own]);
            // The rate over 4.5 spacings, and over 9 for the fast bank. A spacing of 1 Hz would
            // give about 10667 and 5333, so the fast entry is half the slow one.
            ASSERT_NEAR (analysis.slowTable[(size_t) b], 48000.0 / (4.5 * ownSpacing), 1e-6 * analysis.slowTable[(size_t) b]) << lowest << " " << b;
            ASSERT_NEAR (analysis.fastTable[(size_t) b], 48000.0 / (9.0 * ownSpacing), 1e-6 * analysis.fastTable[(size_t) b]) << lowest << " " << b;
        }
        // The design follows the table: the pole radius of the fast bank's first band.
        const double r = std::exp (-M_PI * 48000.0 / analysis.fastTable[0] / 48000.0);
        // The rate over the table entry is the bandwidth B in Hz, and a pole of that width has
        // radius exp(-pi B / rate). Taking the length of the two coefficient parts leaves the
        // pole's angle out of the check.
        EXPECT_NEAR (std::hypot (analysis.FastBank().coefficients[0][1][0][0], analysis.FastBank().coefficients[0][1][1][0]), r, 1e-6);
    }
}

TEST (DualBankAnalysis, AmplitudesReadBandZeroBelowTheGridAndNothingAboveIt)
{
    // Band b holds (b + 1) squared times 100, so its amplitude is exactly b + 1: band 2 holds 900,
    // whose root is 30, and a tenth of that is 3.
    std::vector<float> m (384);
    for (int b = 0; b < 384; ++b)
        m[(size_t) b] = (float) ((b + 1) * (b + 1)) * 100.0f;
    // position, amplitude (the root of the interpolated magnitude, over 10)
    // clang-format off
    const std::pair<float, float> cases[] = { { -7.5f, 1.0f }, { 0.0f, 1.0f }, { 2.0f, 3.0f }, { 382.0f, 383.0f },
                                              { 383.0f, 0.0f }, { 390.0f, 0.0f } };
    // clang-format on
    for (const auto& [position, amplitude] : cases)
        EXPECT_FLOAT_EQ (DualBankAnalysis::AmplitudeAt (m.data(), position), amplitude) << position;
    // Halfway between bands 1 and 2 the magnitudes 400 and 900 average to 650, giving about 2.55.
    // Interpolating the amplitudes instead would give 2.5.
    EXPECT_FLOAT_EQ (DualBankAnalysis::AmplitudeAt (m.data(), 1.5f), (float) (std::sqrt (650.0) / 10.0));
    // Reading by band index does not clamp as reading by position does: -1 gives nothing here. At
    // the top, band 383 is still readable by index, while position 383 already reads zero.
    EXPECT_EQ (DualBankAnalysis::AmplitudeOfBand (m.data(), -1), 0.0f);
    EXPECT_EQ (DualBankAnalysis::AmplitudeOfBand (m.data(), 384), 0.0f);
    EXPECT_FLOAT_EQ (DualBankAnalysis::AmplitudeOfBand (m.data(), 383), 384.0f);
    EXPECT_EQ (DualBankAnalysis::NearestBand ((float) DualBankAnalysis::FrequencyAt (100.0)), 100);
}

TEST (DualBankAnalysis, WithoutAPeakThereIsNoChainAndATonesPeaksFormOne)
{
    DualBankAnalysis analysis;
    ASSERT_TRUE (analysis.Configure (28, 48000.0));
    // Starts at -1 so that the zeros expected after a silent block prove that Process wrote both
    // results.
    float sum = -1.0f, score = -1.0f;
    const std::vector<float> zeros (128, 0.0f);
    analysis.Process (zeros.data(), 128, sum, score);
    EXPECT_EQ (sum, 0.0f);
    EXPECT_EQ (score, 0.0f);

    const auto x = trackerInput (110.0, 48000, 0.3);
    play (analysis, x, 0, x.size(), sum, score);
    EXPECT_GT (score, 0.0f);
    EXPECT_GT (sum, 0.0f);
}

TEST (DualBankAnalysis, BlocksLongerThan256SamplesLeaveTheBanksAsTheyWere)
{
    const auto x = trackerInput (110.0, 48000, 0.1);
    // block length, banks advance
    const std::pair<int, bool> cases[] = { { 128, true }, { 256, true }, { 257, false } };
    for (const auto& [length, advances] : cases)
    {
        DualBankAnalysis analysis;
        ASSERT_TRUE (analysis.Configure (28, 48000.0));
        float sum, score;
        // One ordinary block first, so that the banks hold something and the comparison is not
        // made on a fresh state.
        analysis.Process (x.data(), 128, sum, score);
        const auto before = analysis.fast;
        analysis.Process (x.data() + 128, length, sum, score);
        EXPECT_EQ (analysis.fast != before, advances) << length;
    }
}

TEST (DualBankAnalysis, ASteadyToneIsAStableNoteCandidateWhileItsOnsetIsUnsteady)
{
    for (const int rate : { 44100, 48000 })
    {
        DualBankAnalysis analysis;
        ASSERT_TRUE (analysis.Configure (28, rate));
        const auto x = trackerInput (110.0, rate, 0.6);
        float sum, score;
        play (analysis, x, 0, x.size(), sum, score);
        EXPECT_TRUE (analysis.HasStablePeakAtNote (110.0f)) << rate;
        EXPECT_TRUE (analysis.HasPeakAtNote (110.0f)) << rate;
        EXPECT_FALSE (analysis.IsUnsteady (110.0f)) << rate;
        EXPECT_TRUE (analysis.IsNoteCandidate (110.0f, 28)) << rate;
        // 110 Hz is note 45, so a lowest note of 46 rules it out although the tone itself has not
        // changed.
        EXPECT_FALSE (analysis.IsNoteCandidate (110.0f, 46)) << rate << ": below the lowest note";
        EXPECT_TRUE (analysis.CompareWithTwelfthBelow (110.0f)) << rate;
        // 116.54 Hz is the semitone above, where no tone is playing.
        EXPECT_GT (analysis.HarmonicContrastFast (110.0f), analysis.HarmonicContrastFast (116.54f)) << rate;
        float brightness = 0.0f;
        Partial partials[kNumPartials];
        EXPECT_GT (analysis.MeasurePartials (110.0f, brightness, partials), 0.0f);
        // Index 0 is the fundamental, so index 2 is the third partial: 3 * 110 = 330.
        EXPECT_DOUBLE_EQ (partials[2].frequency, 330.0);
        // The salience curve peaks at the tone's band.
        const int band = DualBankAnalysis::NearestBand (110.0f);
        // The direct neighbours are left out, since the tone may fall between two band centres and
        // a neighbour can then come close to the peak.
        for (int b = band - 30; b <= band + 30; ++b)
            if (std::abs (b - band) > 1)
                EXPECT_GT (analysis.SalienceFast (band), analysis.SalienceFast (b)) << rate << " " << b;

        // The next note a semitone up: at its onset the slow bank still holds the old one.
        const auto next = trackerInput (116.54, rate, 0.3);
        // Just one block, under 3 ms at either rate, played into the same analysis without a
        // reset. The following call goes on from sample 128, so the new tone runs without a gap.
        play (analysis, next, 0, 128, sum, score);
        EXPECT_TRUE (analysis.IsUnsteady (116.54f)) << rate << ": the onset";
        play (analysis, next, 128, next.size(), sum, score);
        EXPECT_FALSE (analysis.IsUnsteady (116.54f)) << rate << ": settled";
    }
}

TEST (DualBankAnalysis, ALowestNoteBelowE1ReadsFromBandZeroAndAnEvenCountIsRefused)
{
    DualBankAnalysis analysis;
    EXPECT_FALSE (analysis.Configure (28, 48000.0, 2));
    EXPECT_FALSE (analysis.IsConfigured());
    // The refusal does not stick: the same object accepts a valid configuration afterwards. Note
    // 20 is about 26 Hz, below the grid's first centre of about 30.9 Hz.
    ASSERT_TRUE (analysis.Configure (20, 48000.0));
    const auto x = trackerInput (110.0, 48000, 0.5);
    float sum, score;
    play (analysis, x, 0, x.size(), sum, score);
    EXPECT_FALSE (analysis.LowerNoteDominates (110.0f, 20));
    EXPECT_TRUE (analysis.IsNoteCandidate (110.0f, 20));
}
} // namespace strumvex
