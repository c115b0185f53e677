/*
 * Keeps one block's band levels, marks the bands where harmonics of the sounding voices fall, and
 * finds harmonic chains among the spectral peaks. Update has to run first: it stores the levels
 * and empties the peak list. The next FindHarmonicPeaks call rebuilds that list, and later calls
 * for other fundamentals reuse it.
 */
#include "modules/vudu/BandSpectrum.h"

#include "modules/framework/voice/OstinelFrame.h"
#include "modules/framework/voice/PitchFrequency.h"

#include <algorithm>

namespace strumvex
{
BandSpectrum::BandSpectrum()
{
    harmonicNumber.fill (kNoHarmonic);
    peaks.reserve (bands::kCount + 1);
}

void BandSpectrum::Update (const float* levels, const OstinelFrame& frame, double newScale)
{
    peaks.clear();
    scale = newScale;
    std::copy_n (levels, bands::kCount, magnitude.begin());
    harmonicTable.fill (SpectralPeak {});
    harmonicNumber.fill (kNoHarmonic);
    for (int v = 0; v < std::clamp (frame.numVoices, 0, OstinelFrame::kMaxVoices); ++v)
    {
        const float f0 = (float) PitchToFrequency (frame.voices[v].GetPitch());
        for (int k = 1; k <= 99; ++k)
        {
            const float d = (float) bands::Position ((double) k * f0);
            // Rounding a non-finite position to int would be undefined.
            if (! std::isfinite (d))
                continue;
            const int b = (int) std::round (d);
            // Where harmonics share a band the lowest number stays: 2 from one voice beats 3 from
            // another.
            auto mark = [&] (int band) { harmonicNumber[(size_t) band] = std::min (k, harmonicNumber[(size_t) band]); };
            if (b >= 1 && b <= 383)
                mark (b);
            if (b >= 2 && b <= 384 && d < (float) b)
                mark (b - 1);
            // The neighbour on the side d leans to is marked too: 10.3 marks 10 and 11, 9.7 marks
            // 10 and 9, exactly 10 only itself. The bounds keep marks within 1..383.
            if (b >= 0 && b <= 382 && d > (float) b)
                mark (b + 1);
        }
    }
}

void FindHarmonicPeaks (BandSpectrum& s, float fundamental)
{
    s.harmonicTable.fill (SpectralPeak {});
    if (s.peaks.empty())
    {
        for (int i = 1; i <= 382; ++i)
        {
            float position, amplitude;
            if (FitPeak (s.magnitude.data(), bands::kCount, i, position, amplitude) && s.magnitude[(size_t) i] > 0.0f)
                s.peaks.push_back ({ (float) bands::Frequency (position), amplitude });
        }
        // Strongest first; equal amplitudes keep band order (the list was built in ascending frequency).
        std::sort (s.peaks.begin(), s.peaks.end(), [] (const SpectralPeak& a, const SpectralPeak& b) {
            return CompareByAmplitude (a, b) || (! CompareByAmplitude (b, a) && CompareByPosition (a, b));
        });
        // Cut before the root is added, so the root cannot be dropped.
        if (s.peaks.size() > (size_t) BandSpectrum::kMaxPeaks)
            s.peaks.resize ((size_t) BandSpectrum::kMaxPeaks);
        // The root entry also keeps the list non-empty when no peak was found, so it isn't rebuilt
        // on each call.
        s.peaks.push_back ({ 0.0f, 100.0f });
        std::sort (s.peaks.begin(), s.peaks.end(), CompareByPosition);
    }
    LinkHarmonicChain (s.peaks.data(), (int) s.peaks.size(), fundamental, 0.97f, 3.0f, s.harmonicTable.data());
}
} // namespace strumvex
