/*
 * Reduces one block's medium, long and short spectra to at most one note and then carries that
 * choice into the frame's voices. DecideNote finds and filters peaks, grows a harmonic chain for
 * each candidate note, and files the strongest chain under the note its refined frequency falls
 * on. ChooseNote then accepts or refuses the strongest row. TrackVoices must follow DecideNote on
 * the same block, because it reads the rows, the chains and the raw long-spectrum peaks left in
 * the state. The scratch lists in the state are overwritten block by block, so one state serves
 * one stream at a time.
 */
#include "modules/trackers/engines/FinalTrackerDecisions.h"

#include "modules/framework/voice/HarmonicMeasurement.h"
#include "modules/framework/voice/PitchFrequency.h"
#include "modules/trackers/engines/DFTSpectra.h"
#include "dsp/SignalHelpers.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
namespace
{
constexpr int kListLimit = PeakListLevels::kMaxPeaks;
constexpr int kSalienceRegions = 400;

// The first `limit` peaks (by descending amplitude) above the floor and, when confirm is set, within
// a factor of 2 of that spectrum at the same frequency; then the root entry, by ascending frequency.
void TakeConfirmed (const NoiseFloorLevels& dft, const std::vector<SpectrumPeak>& found, const float* confirm, double rate,
                    int limit, std::vector<SpectrumPeak>& list)
{
    list.clear();
    const double binsPerHz = 4096.0 / rate;
    for (const auto& p : found)
    {
        // Input comes loudest first, so stopping here keeps the strongest accepted peaks. Refused
        // peaks do not use up the limit.
        if ((int) list.size() >= limit)
            break;
        if (! (dft.LevelAboveNoiseFloor (p.magnitude) > 0.0))
            continue;
        if (confirm != nullptr)
        {
            const double v = InterpolateSpectrum (confirm, (double) p.frequency * binsPerHz);
            // Both bounds are exclusive: a peak of 40 needs a value between 20 and 80 at its
            // frequency in the confirming spectrum.
            if (! (p.magnitude / 2.0 < v && v < 2.0 * p.magnitude))
                continue;
        }
        list.push_back (p);
    }
    // Added after the limit was applied, so a limit of 50 can give 51 entries. At 0 Hz it sorts
    // ahead of the real peaks, which is where the chain search expects its root.
    list.push_back ({ 0.0f, 100.0f });
    // Equal frequencies are ordered by larger magnitude, since std::sort alone leaves their order
    // open.
    std::sort (list.begin(), list.end(), [] (const SpectrumPeak& a, const SpectrumPeak& b) {
        return LessByFrequency (a, b) || (a.frequency == b.frequency && a.magnitude > b.magnitude);
    });
}

} // namespace

FinalTrackerState::FinalTrackerState()
{
    for (auto& c : chain)
        c.reserve (kListLimit);
    // Two neighbouring bins cannot both be strict maxima, so bins 3..2046 give at most 1022 peaks
    // and this capacity is not outgrown.
    longFound.reserve (2048);
    found.reserve (2048);
    mediumList.reserve (kListLimit);
    longList.reserve (kListLimit);
    shortList.reserve (kListLimit);
    work.reserve (kListLimit);
    taken.reserve (kListLimit);
    starts.reserve (1024);
    peakBins.reserve (1024);
}

void FindSpectralPeaks (const float* s, double binHz, std::vector<SpectrumPeak>& out)
{
    out.clear();
    for (int c = 3; c <= 2046; ++c)
    {
        if (! IsLocalMaximum (s, c))
            continue;
        // Fits a parabola through the bin and its neighbours. With 2, 4, 3 the vertex lies 1/6 bin
        // to the right and its height is about 4.04. A bin above both neighbours makes the
        // denominator negative, so it cannot be zero.
        const double a = s[c - 1], b = s[c], g = s[c + 1];
        const double p = (a - g) / (2.0 * (a - 2.0 * b + g));
        out.push_back ({ (float) (((double) c + p) * binHz), (float) (b - (a - g) * p / 4.0) });
    }
    SortByAmplitude (out);
}

ChainResult FindHarmonicChain (const NoiseFloorLevels& dft, const std::vector<SpectrumPeak>& peaks, const float* spectrum,
                               std::vector<SpectrumPeak>& chain, float f0, float r, double rate, PeakListLevels* levels)
{
    const ChainSearchResult found = SearchHarmonicChain (dft, peaks, spectrum, chain, f0, ChainSpacing::upTo3, r, rate, levels);
    ChainResult result;
    result.frequency = found.frequency;
    result.score = found.score;
    // At 20 Hz or below the strength stays 0, and DecideNote then never stores the chain, because
    // a row needs a strength above its present one.
    if (found.frequency > 20.0f)
    {
        double roots = 0.0;
        for (const auto& p : chain)
            roots += std::sqrt ((double) p.magnitude);
        // Magnitudes 100 and 25 at 400 Hz give (10 + 5) x 20 = 300. The frequency factor raises
        // higher fundamentals against lower ones with the same peaks.
        result.strength = (float) (roots * std::sqrt ((double) found.frequency));
    }
    SortByAmplitude (chain);
    return result;
}

double ChordSalience (const float* notes, int count, const float* spectrum, const int32_t* labels, double rate)
{
    if (count > 6)
        return 0.0;
    float regionMax[kSalienceRegions] {};
    for (int i = 0; i < count; ++i)
    {
        const int k = (int) std::floor (notes[i] + 0.5f);
        const double f = PitchToFrequency (k);
        // The harmonic count shrinks as the note rises: 7 at 440 Hz, 11 at 100 Hz, and none above
        // 6000 Hz, where the note adds nothing.
        const int h = (int) std::min (std::floor (3000.0 / f + 0.5), 11.0);
        for (int m = 1; m <= h; ++m)
        {
            const double x = (double) m * f * 4096.0 / rate;
            const int region = LabelAt (labels, (int) std::floor (x + 0.5));
            // Keeps the index inside the table. Leaving the loop instead of skipping one harmonic
            // relies on labels rising with the bin.
            if (region >= kSalienceRegions)
                break;
            // Taking the maximum lets a region count once, even when several harmonics or notes
            // fall into it.
            regionMax[region] = std::max (regionMax[region], (float) InterpolateSpectrum (spectrum, x));
        }
    }
    double sum = 0.0;
    for (float m : regionMax)
        if (m > 0.0f) // untouched regions add nothing
            sum += std::sqrt ((double) m);
    return sum;
}

double PeakRegionSum (const float* medium, const int32_t* labels)
{
    float regionMax[kSalienceRegions] {};
    for (int b = 0; b < 256; ++b)
        if (labels[b] < kSalienceRegions)
            regionMax[labels[b]] = std::max (regionMax[labels[b]], medium[b]);
    int runStart = 0;
    for (int b = 1; b < 256; ++b)
    {
        const int p = labels[b - 1];
        if (labels[b] == p)
            continue;
        // A run is judged when the label changes. Bins 10..14 followed by a new label at 15 are 5
        // wide and get cleared; one more bin would keep them.
        if (p < kSalienceRegions && b - runStart < 6)
            regionMax[p] = 0.0f;
        runStart = b;
    }
    double sum = 0.0;
    for (float m : regionMax)
        if (m > 0.0f) // untouched regions add nothing
            sum += std::sqrt ((double) m);
    // The lower bound keeps ChooseNote's division by this sum defined on a silent block.
    return std::max (sum, 1e-5);
}

NoteDecision ChooseNote (const FinalTrackerState& st, const float* medium, const int32_t* labels, double peakSum,
                         double rate)
{
    NoteDecision decision;
    int best = -1;
    for (int n = 0; n < 128; ++n)
        if (st.strength[n] > 0.0f && (best < 0 || st.strength[n] > st.strength[best]))
            best = n;
    const float bestFrequency = best >= 0 ? st.frequency[best] : 0.0f;
    const int k0 = bestFrequency > 0.0f ? std::clamp (NearestNote (bestFrequency), 0, 127) : 0;
    // Set before the tests below, so a refused note still reports its score.
    decision.indicator = k0 > 0 ? st.score[k0] : 0.0f;
    if (k0 <= 0)
        return decision;
    // At 440 Hz h is 3, so the chain needs at least 4 entries; at 200 Hz the clamp gives 4 and 5
    // are needed.
    const int h = std::clamp ((int) std::floor (1500.0 / PitchToFrequency (k0) + 0.5), 2, 4);
    if ((int) st.chain[(size_t) k0].size() <= h)
        return decision;
    const float note = (float) k0;
    if (ChordSalience (&note, 1, medium, labels, rate) / peakSum < 0.25)
        return decision;
    decision.note = k0;
    return decision;
}

NoteDecision DecideNote (FinalTrackerState& st, const NoiseFloorLevels& dft, const DFTSpectra& spectra, double rate,
                         int instrumentCode, float gate, int lowest, int highest)
{
    st.starts.clear();
    st.peakBins.clear();
    SegmentPeakRegions (spectra.mediumSpectrum, st.starts, st.peakBins);
    LabelPeakRegions (st.starts, st.mediumLabels);
    st.peakSum = PeakRegionSum (spectra.mediumSpectrum, st.mediumLabels);

    const double binHz = rate / 4096.0;
    FindSpectralPeaks (spectra.mediumSpectrum, binHz, st.found);
    // The medium list must be taken before the short-spectrum search, which reuses the same found
    // buffer. The long peaks have a buffer of their own because TrackVoices reads them later.
    TakeConfirmed (dft, st.found, spectra.shortSpectrum, rate, 50, st.mediumList);
    FindSpectralPeaks (spectra.longSpectrum, binHz, st.longFound);
    st.longList.clear();
    // For other codes the list stays empty, without even a root entry, while longFound is filled
    // all the same.
    if (instrumentCode == 20)
        TakeConfirmed (dft, st.longFound, spectra.mediumSpectrum, rate, 50, st.longList);
    FindSpectralPeaks (spectra.shortSpectrum, binHz, st.found);
    TakeConfirmed (dft, st.found, nullptr, rate, 30, st.shortList);
    // Each level table belongs to one list and spectrum, so it is reset only after the lists are
    // final and before the candidate loop uses it.
    st.mediumLevels.Reset (dft, st.mediumList, spectra.mediumSpectrum, rate);
    st.longLevels.Reset (dft, st.longList, spectra.longSpectrum, rate);
    st.shortLevels.Reset (dft, st.shortList, spectra.shortSpectrum, rate);

    std::fill (std::begin (st.score), std::end (st.score), 0.0f);
    std::fill (std::begin (st.strength), std::end (st.strength), 0.0f);
    std::fill (std::begin (st.frequency), std::end (st.frequency), 0.0f);
    // An empty chain later tells TrackVoices that the note had no support in this block, so old
    // chains must not survive.
    for (auto& c : st.chain)
        c.clear();

    for (int n = lowest; n <= highest; ++n)
    {
        const float f = (float) PitchToFrequency (n);
        ChainResult taken = FindHarmonicChain (dft, st.mediumList, spectra.mediumSpectrum, st.taken, f, 0.97f, rate, &st.mediumLevels);
        const ChainResult fromLong = FindHarmonicChain (dft, st.longList, spectra.longSpectrum, st.work, f, 0.97f, rate, &st.longLevels);
        if (fromLong.score > taken.score)
        {
            taken = fromLong;
            // The swap keeps the peaks in step with the result they belong to. Comparisons are
            // strict, so on equal scores the medium chain stays.
            st.taken.swap (st.work);
        }
        if (n >= 41)
        {
            const ChainResult fromShort = FindHarmonicChain (dft, st.shortList, spectra.shortSpectrum, st.work, f, 0.97f, rate, &st.shortLevels);
            if (fromShort.score > taken.score)
            {
                taken = fromShort;
                st.taken.swap (st.work);
            }
        }
        // Written as a negation so that a NaN score is skipped too.
        if (! (gate <= taken.score))
            continue;
        const int k = NearestNote (taken.frequency);
        // The row follows the refined frequency, not n: a chain started at 60 that settles on 61
        // fills row 61. Several candidates can meet in one row, and the strongest wins.
        if (k >= 28 && k <= 127 && taken.strength > st.strength[k])
        {
            st.score[k] = taken.score;
            st.strength[k] = taken.strength;
            st.frequency[k] = taken.frequency;
            st.chain[(size_t) k].assign (st.taken.begin(), st.taken.end());
        }
    }
    return ChooseNote (st, spectra.mediumSpectrum, st.mediumLabels, st.peakSum, rate);
}

void LimitVoices (OstinelFrame& frame, int maxVoices)
{
    while (frame.numVoices > maxVoices)
    {
        int quietest = 0;
        // Levels below 1 count as 1, so voices at 0.2 and 0.7 tie and the earlier one goes.
        for (int v = 1; v < frame.numVoices; ++v)
            if (std::max (frame.voices[v].GetNewestLevel(), 1.0f) < std::max (frame.voices[quietest].GetNewestLevel(), 1.0f))
                quietest = v;
        frame.RemoveVoiceAt (quietest);
    }
}

void TrackVoices (OstinelFrame& frame, const NoteDecision& decision, const FinalTrackerState& st,
                  const DFTSpectra& spectra, double rate, int instrumentCode)
{
    const double binsPerHz = 4096.0 / rate;
    Partial partials[kNumPartials];
    int32_t touched[OstinelFrame::kMaxVoices * 2];
    int touchedCount = 0;
    const auto touch = [&] (int32_t id) {
        if (touchedCount < (int) std::size (touched))
            touched[touchedCount++] = id;
    };
    const auto isTouched = [&] (int32_t id) { return std::find (touched, touched + touchedCount, id) != touched + touchedCount; };
    const auto pitchHz = [] (const OstinelFrame::Voice& v) { return PitchToFrequency (v.GetPitch()); };

    const int c = decision.note;
    if (c > 0)
    {
        const float f = st.frequency[c];
        bool covered = false;
        for (int i = 0; i < frame.numVoices; ++i)
        {
            auto& v = frame.voices[i];
            // Voices one semitone away count as the same note, so a pitch wavering across a
            // boundary does not start a second voice beside the first.
            if (std::abs (v.note - c) > 1)
                continue;
            covered = true;
            const float level = MeasureHarmonics ((float) PitchToFrequency (c), spectra.mediumSpectrum, kAnalysedBins,
                                                  binsPerHz, 1.0, partials);
            // A changed note number alone is not enough. Moving from pitch 60.4 to 60.6 crosses a
            // boundary but is only about 1.2 %, so the voice goes on; 3 % is roughly half a
            // semitone.
            if (v.note != c && FrequencyRatio (f, pitchHz (v)) > 1.03f)
                v.Retrigger (FrequencyToPitch (f), level, partials);
            else
                v.UpdateFromPartials (FrequencyToPitch (f), level, partials, 1.03f);
            touch (v.id);
        }
        if (! covered)
        {
            const float level = MeasureHarmonics (f, spectra.shortSpectrum, kAnalysedBins, binsPerHz, 1.0, partials);
            const int k = NearestNote (f);
            const int32_t id = NextVoiceId();
            // AddVoice stands last so that it runs only once level, note range and voice count
            // have passed. The frame may briefly exceed its final limit here; LimitVoices settles
            // that at the end.
            if (level > 0.0f && level <= 10000.0f && k >= 2 && k <= 127 && frame.numVoices <= 7
                && frame.AddVoice (id, -1, k, level, false))
            {
                frame.voices[frame.numVoices - 1].UpdateFromPartials (FrequencyToPitch (f), level, partials, 1.03f);
                touch (id);
            }
        }
    }

    // Sustain or release what the block did not confirm, in frame order as the list stood.
    int32_t pending[OstinelFrame::kMaxVoices];
    // Ids are gathered first because removing a voice changes the array that indexes would refer
    // to.
    int pendingCount = 0;
    for (int i = 0; i < frame.numVoices; ++i)
        if (! isTouched (frame.voices[i].id))
            pending[pendingCount++] = frame.voices[i].id;
    for (int p = 0; p < pendingCount; ++p)
    {
        auto* v = frame.GetVoiceById (pending[p]);
        if (v == nullptr)
            continue;
        const double fv = pitchHz (*v);
        const bool near = std::any_of (st.longFound.begin(), st.longFound.end(),
                                       [&] (const SpectrumPeak& peak) { return FrequencyRatio (peak.frequency, fv) < 1.03f; });
        const float l0 = std::max (v->GetNewestLevel(), 1.0f);
        const float l8 = v->levelHistory.Older (8);
        // With an older level of 40 the voice counts as fallen below 20. With one of 1 or less the
        // threshold is 0.5, which l0, at least 1, never falls under, so such a voice is not
        // released here.
        const float threshold = l8 > 1.0f ? l8 / 2.0f : 0.5f;
        const bool chained = v->note >= 0 && v->note < 128 && ! st.chain[(size_t) v->note].empty();
        // Release needs all three: a halved level, no long-spectrum peak within 3 %, and no chain
        // on its note. Any one piece of support sustains the voice.
        if (threshold > l0 && ! near && ! chained)
        {
            frame.RemoveVoiceAt ((int) (v - frame.voices));
            continue;
        }
        // A sustained voice is measured at its own pitch and handed that pitch back, so the block
        // renews its level and partials without a new pitch estimate.
        const float level = MeasureHarmonics ((float) fv, spectra.mediumSpectrum, kAnalysedBins, binsPerHz, 1.0, partials);
        v->UpdateFromPartials (FrequencyToPitch ((float) fv), level, partials, 1.03f);
    }

    // Runs last, so the voices are compared by levels already updated for this block; even a voice
    // just started can be the one removed.
    LimitVoices (frame, instrumentCode == 20 ? 2 : 1);
}
} // namespace strumvex
