#pragma once
// Magnitude spectra made by hand for the final stages' tests: 4096 bins at rate / 4096 Hz each, a low
// floor, and peaks shaped like a window's main lobe (three bins or so) at exact frequencies.
#include "modules/trackers/engines/DFTSpectra.h"

#include <cmath>
#include <initializer_list>
#include <vector>

namespace strumvex::test
{
struct SyntheticSpectra
{
    explicit SyntheticSpectra (double rate, float floorValue = 1.0e-6f)
        : rate (rate), longS (4096, 0.0f), medium (4096, 0.0f), shortS (4096, 0.0f)
    {
        for (auto* s : { &longS, &medium, &shortS })
            std::fill (s->begin(), s->begin() + 2048, floorValue);
    }

    // Adds a peak of the given height at frequency to all three spectra.
    void AddPeak (double frequency, float height)
    {
        for (auto* s : { &longS, &medium, &shortS })
            AddPeakTo (*s, frequency, height);
    }
    void AddPeakTo (std::vector<float>& s, double frequency, float height) const
    {
        const double x = frequency * 4096.0 / rate;
        for (int b = (int) x - 3; b <= (int) x + 4; ++b)
            if (b >= 0 && b < 2048)
                s[(size_t) b] += (float) (height * std::exp (-0.5 * std::pow ((b - x) / 0.8, 2.0)));
    }
    // Harmonics k of f0 for k in the list, each of the given height.
    void AddHarmonics (double f0, std::initializer_list<int> ks, float height)
    {
        for (int k : ks)
            AddPeak (k * f0, height);
    }

    DFTSpectra View() const { return { longS.data(), medium.data(), shortS.data() }; }

    double rate;
    std::vector<float> longS, medium, shortS;
};
} // namespace strumvex::test
