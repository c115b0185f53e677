/*
 * Checks how the band spectrum numbers the harmonics of sounding voices and picks harmonic peaks
 * out of the levels. Update takes the band levels and a frame of voices; FindHarmonicPeaks then
 * works on the same spectrum, so it runs after Update. The peak tests pass an empty frame, so what
 * they find comes from the levels and the frequency asked for.
 */
#include "modules/vudu/BandSpectrum.h"

#include "modules/framework/voice/OstinelFrame.h"
#include "modules/framework/voice/PitchFrequency.h"

#include <gtest/gtest.h>

#include <cmath>

namespace strumvex
{
namespace
{
OstinelFrame frameAt (std::initializer_list<double> hz)
{
    OstinelFrame frame;
    int id = 1;
    for (double f : hz)
    {
        const float pitch = FrequencyToPitch ((float) f);
        frame.voices[frame.numVoices++] = OstinelFrame::Voice (id++, (int) std::lround (pitch), pitch, 10.0f, 0.5f, false, -1);
    }
    return frame;
}

TEST (BandSpectrum, MarksTheBandsOfEachVoicesHarmonics)
{
    BandSpectrum s;
    const float levels[bands::kCount] {};
    s.Update (levels, frameAt ({ 100.0 }), 1.0);
    EXPECT_EQ (s.harmonicNumber[34], 1);
    EXPECT_EQ (s.harmonicNumber[35], 1);
    EXPECT_EQ (s.harmonicNumber[0], BandSpectrum::kNoHarmonic);
    const int band99 = (int) std::lround (bands::Position (9900.0));
    // Up there harmonics lie closer than bands: the band holds the lowest of those that reach it.
    EXPECT_GE (s.harmonicNumber[(size_t) band99], 97);
    EXPECT_LE (s.harmonicNumber[(size_t) band99], 99);
    EXPECT_EQ (s.harmonicNumber[(size_t) band99 + 2], BandSpectrum::kNoHarmonic) << "no 100th harmonic";

    // A second voice an octave up: its fundamental's bands hold 1, not the first voice's 2.
    s.Update (levels, frameAt ({ 100.0, 200.0 }), 1.0);
    // 200 Hz is harmonic 2 of the first voice and harmonic 1 of the second. The lower number wins,
    // although the first voice comes earlier in the frame.
    const int band200 = (int) std::lround (bands::Position (200.0));
    EXPECT_EQ (s.harmonicNumber[(size_t) band200], 1);
}

TEST (BandSpectrum, AFlatSpectrumHasOnlyTheSentinel)
{
    BandSpectrum s;
    float levels[bands::kCount];
    std::fill (std::begin (levels), std::end (levels), 0.2f);
    s.Update (levels, OstinelFrame(), 1.0);
    FindHarmonicPeaks (s, 110.0f);
    ASSERT_EQ (s.peaks.size(), 1u);
    EXPECT_EQ (s.peaks[0].frequency, 0.0f);
    for (int k = 1; k < kHarmonicTableSize; ++k)
        ASSERT_EQ (s.harmonicTable[(size_t) k].frequency, 0.0f) << k;
}

TEST (BandSpectrum, FindsTheHarmonicPeaksOfAVoice)
{
    BandSpectrum s;
    float levels[bands::kCount];
    for (int i = 0; i < bands::kCount; ++i)
    {
        // A small floor plus four bell shapes one band wide, with heights 0.5, 0.25, 0.167 and
        // 0.125 at 110, 220, 330 and 440 Hz.
        double m = 1e-4;
        for (int k = 1; k <= 4; ++k)
        {
            const double d = i - bands::Position (110.0 * k);
            m += 0.5 / k * std::exp (-0.5 * d * d);
        }
        levels[i] = (float) m;
    }
    s.Update (levels, OstinelFrame(), 1.0);
    // The search starts from 112 Hz, not 110. Plain multiples of 112 would be off by 2 * k Hz,
    // more than the 1.5 * k allowed below, so the table has to hold the frequencies found in the
    // levels.
    FindHarmonicPeaks (s, 112.0f);
    for (int k = 1; k <= 4; ++k)
    {
        EXPECT_NEAR (s.harmonicTable[(size_t) k].frequency, 110.0 * k, 1.5 * k) << k;
        EXPECT_NEAR (s.harmonicTable[(size_t) k].amplitude, 0.5 / k, 0.05) << k;
    }
    EXPECT_EQ (s.harmonicTable[5].frequency, 0.0f);
}
} // namespace
} // namespace strumvex
