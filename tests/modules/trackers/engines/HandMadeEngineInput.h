#pragma once
// Hand-made input for the trackers' engines, for their tests and benchmarks: a spectrum of narrow
// partials, and a string's findings as the hexaphonic decisions read them.
#include "modules/framework/voice/PitchFrequency.h"
#include "modules/trackers/engines/HexStringDecisions.h"
#include "modules/trackers/engines/PeakTrackDecisions.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace strumvex::test
{
// A spectrum of narrow partials (each 3 Hz wide) above a low floor.
class PartialSpectrum : public PeakTrackDecisions::Spectrum
{
public:
    float SpectrumAt (float f) override
    {
        float v = 1.0e-5f;
        for (const PeakTrackDecisions::Peak& p : partials)
            v += p.amplitude * std::max (0.0f, 1.0f - std::fabs (f - p.frequency) / 3.0f);
        return v;
    }
    // Its peaks, strongest first.
    std::vector<PeakTrackDecisions::Peak> Peaks() const
    {
        auto sorted = partials;
        std::sort (sorted.begin(), sorted.end(), [] (const auto& a, const auto& b) { return a.amplitude > b.amplitude; });
        return sorted;
    }
    std::vector<PeakTrackDecisions::Peak> partials;
};

// One string's findings: its frame, and a comb score (and partial sum) for each pitch it holds; every
// voice above the gate with a chain of four in both blocks.
class HandMadeString final : public StringEvidence
{
public:
    const OstinelFrame* Frame() const override { return &frame; }
    bool IsAboveGate (float) override { return true; }
    int ChainSize (int) const override { return 4; }
    int PreviousChainSize (int) const override { return 4; }
    float CombScore (float frequency, int, float) override { return scoreAt (frequency); }
    float PartialSum (float frequency) override { return scoreAt (frequency); }
    float TotalPeakAmplitude() const override { return 1.0f; }
    void RenameVoice (int32_t from, int32_t to) override
    {
        renames.emplace_back (from, to);
        if (OstinelFrame::Voice* own = frame.GetVoiceById (from))
            own->id = to;
    }

    // Its frame holds one voice at a note, the level both its newest and the one of its partials.
    void Offer (int id, int note, float level)
    {
        OstinelFrame::Voice voice (id, note, (float) note, level, 0.5f, false, -1);
        voice.partials[0].amplitude = voice.partials[0].smoothedAmplitude = (level / 200.0f) * (level / 200.0f);
        frame.numVoices = 0;
        frame.voices[frame.numVoices++] = voice;
    }

    float scoreAt (float frequency) const
    {
        for (const auto& [pitch, score] : scores)
            if (std::fabs ((float) FrequencyToPitch (frequency) - pitch) < 0.1f)
                return score;
        return 0.0f;
    }

    OstinelFrame frame;
    std::vector<std::pair<float, float>> scores; // pitch, score
    std::vector<std::pair<int32_t, int32_t>> renames;
};
} // namespace strumvex::test
