// Explains a tracker's notes on a WAV file with its note list beside it (MaterialFile): plays the file
// through the tracker module, scores the notes it started against the list, and prints for every false or
// late note the frame that started it and for every missed or late expected note the step that held it
// back, frame by frame. The guitar tracker runs in one tracking model, and a recogniser of that model fed
// the same analysis blocks (the polyphonic one with its trace on) explains its frames; the bass tracker
// ("Lowvane 3", --option 1 monophonic, 2 duophonic) and the bowed-string tracker ("Arcvane 3", --option
// the lowest-note item: 0 E1, 1 C2 cello, 2 C3 viola, 3 G3 violin) show their own decision state.
//
//   strumvex_note_trace <monophonic|nobends|expressive|bass|bowed> <file.wav> [--quiet] [--late ms]
//                       [--frames from to] [--note n] [--option k] [--notes] [--octave-refusals] [--restarts]
//                       [--partials] [--new-peaks] [--without rule]...
//
// --notes lists every note the tracker started, with its start and end, and in the polyphonic models the
// decision step of the polyphonic recogniser that started it, those that delayed it (frames in which it was
// chosen but dropped from the set or held back from the output, by step), those that held it on over gaps in
// the choice and the one that ended it; in the Expressive model, in brackets, the search step of the highway
// stage whose set started its voice (or the rule that did) and the recognisers' note nearest it then.
// With --note in the Expressive model, every frame also shows the highway stage's level of that note on the
// short spectrum and the sustain level its new-note test compared it with (the table as the block before
// left it), with the lowest of those over the last few blocks: where a voice followed a rise into the
// sustain level, a note struck again there is refused.
// In the bass tracker, --note n shows in every block the fast and the slow banks' highest peak near each of
// that note's first six partials, as the pitch of the fundamental it implies and its height, and the fast and
// slow salience at the bands around the note's: which partials pull the pitch a start reads off its note.
// --octave-refusals lists, in the polyphonic models, every frame's notes an octave or a twelfth over a note
// chosen or sounding that the peak analysis's octave-below or twelfth-below contrast or the support test's
// octave tests refused, with the lower note's split rise: the median rise of its partials a string on that
// harmonic shares (even ones under an octave, every third under a twelfth) and of its others, over 1, 3 and 6
// frames, as the median of the partials' rises and as their summed power's ("{oe h2 over 40: d1 shared/own ...;
// power d1 ...}"), and how far the phase at those partials moved off the advance their own frequencies
// predict: the steps' sizes summed over 1, 2 and 3 frames, as the median over the partials over the floor and
// as their mean weighted by level, and the size of the steps' signed sum over 3, 6 and 9 frames ("{ph h2 over
// 40: n shared/own d1 shared/own ...; weighted d1 ...; drift d3 ...; clean d3 ...}", radians, -1 where no
// partial of a kind is over the floor; clean: the drift of only those own partials on which no other note
// chosen or sounding lies; the phases from a transform of the recogniser's own window at each partial's peak
// frequency); the lower notes at a note's start show the same figures, and with --note every frame shows
// them for that note's octave and twelfth below.
// --restarts lists, in the bass tracker, every start that ended an older voice on its note, as the score
// answers it (played within 50 ms, or false), with that note's standing before the attack it came on: for
// how many blocks up to the attack its note stood among the steady candidates without a break, its rank and
// height in the block before the attack and whether it was held, its voice's level then against that voice's
// peak and its lowest since, the note's level now, the blocks since the attack without its candidate, the
// height of the strongest steady candidate new since the attack, the loudest other voice and the old voice's age.
// --partials adds, in the polyphonic models, to each frame in which the peak analysis does not accept a note, each
// of its partials as the floor tests read it ("k:capped/top/offset/share": its capped level over the floor at its
// bin, its peak region's top over the floor, the top's bin less the partial's, the sharpened level at the bin as a
// share of that top) and how high the frame's peaks stand over the floor ("peaks n over the floor" with their
// median, fifth highest and highest): whether a refused partial is under the floor at its own peak, off a peak
// that stands clear, or lowered by the cap.
// --without switches a decision step of the polyphonic recogniser off (ChordDecisionSteps; the usage lists
// them), in the tracker and in the recogniser that explains its frames, a rule of the Expressive model's
// highway stage (HighwayTrackerModule::BlockSteps), a rule of the bass tracker
// (Level1TrackingModule::Rules) or a rule of the bowed-string tracker (BowedRules); each is listed in the
// usage; it may be given more than once.
// In the monophonic model a note that is not the best candidate is named with the best candidate's interval from it
// and its own rank; a best candidate the support test refuses is named by the first check that
// refuses it (onset class, low partials, floor or octave above, octave-below or twelfth-below ratios, added
// energy, semitone neighbours, interharmonic contrasts, prominence, no local maximum), with its figures on
// the frame's line; a supported one in a frame under the gate is said to be in a quiet frame. Each of its
// frames also gives what the decided hypothesis added to its parent's score beside what each leading candidate
// outside that parent would have added, evaluated alone as the new-note alternative is ("offered alone"), and
// the first 30 candidates with their scores ("ranked"), so a note that never leads can be weighed against the
// note that does.
//   strumvex_note_trace --phrases <folder>
//
// The second form writes the rendered phrases the recognition and tracker tests score (strummed chords
// and arpeggios from both string models, seeds 21 to 23, and the tracker test's chords, seed 7) at
// 44.1 and 48 kHz into the folder as material to trace.
//
// Times are those of the module's output: the end of the analysis block that produced the frame.
#include "modules/trackers/BowedTrackerRig.h"
#include "modules/trackers/ResonatorTrackerRig.h"
#include "modules/trackers/TrackerRig.h"

#include "common/material/FrameNotes.h"
#include "common/material/MaterialFile.h"
#include "common/material/ModalStringRenderer.h"
#include "common/material/PhraseBuilder.h"
#include "common/material/PluckedStringRenderer.h"
#include "common/material/NoteScorer.h"
#include "modules/trackers/DFTModule.h"
#include "modules/trackers/FinalTracker3Module.h"
#include "modules/trackers/HighwayTrackerModule.h"
#include "modules/framework/voice/HarmonicMeasurement.h"
#include "modules/framework/voice/PitchFrequency.h"
#include "modules/trackers/engines/HighwayConstants.h"
#include "modules/trackers/engines/FinalTracker3Rules.h"
#include "modules/trackers/engines/SpectralChains.h"
#include "modules/trackers/Lowvane3Module.h"
#include "recognition/GuitarMonoRecognitionProcessor.h"
#include "recognition/ChordDecisionConstants.h"
#include "recognition/OnsetChecks.h"
#include "recognition/ChordDecisionSteps.h"
#include "recognition/GuitarRecognitionProcessor7.h"
#include "recognition/GuitarSpectrumProcessor.h"
#include "recognition/HarmonicFeatures.h"
#include "recognition/NonRealTimeFilter.h"
#include "recognition/NoteSupport.h"
#include "recognition/PartialAssignment.h"
#include "recognition/RecognitionTrace.h"
#include "RuleSwitches.h"
#include "dsp/SignalHelpers.h"
#include "recognition/TrackedNotes.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <map>
#include <numbers>
#include <string>
#include <vector>

namespace
{
using namespace strumvex;

// One analysed frame: its time, the notes it decided, what it shows of the decision and, by MIDI note,
// the step that held back each note it did not decide.
struct TracedFrame
{
    double time = 0.0;
    uint64_t decided = 0;
    std::string text;
    const char* step[92] = {};
    // By note, bass tracker only: for a note its voice already sounds, when that voice started and the step
    // that would hold the note back without it.
    double voicedSince[92] = {};
    const char* behindVoice[92] = {};
    std::string unaccepted[92]; // by note: why the peak analysis did not accept it
    std::string lower[92];      // by note new to the frame's notes: its octave, twelfth and 4th harmonic below
    bool decisionSteps = false; // the polyphonic recogniser's frame: chosen and afterStep hold its steps
    uint64_t chosen = 0;
    uint64_t afterStep[RecognitionTrace::maxSteps] = {};
    uint64_t struckAgain = 0;         // the polyphonic recogniser's notes sounding on whose age went back: struck again
    const char* publishedBy[92] = {}; // bowed-string tracker, by note new to its output: how it was let through
};

// What the decision steps did to a note in one frame: the step that last brought it in, the one that last took
// it out (-1 for none), and whether that one works on the notes released rather than on the set.
struct StepFate
{
    int addedBy = -1;
    int removedBy = -1;
    bool heldBack = false;
};

StepFate fateOf (const uint64_t* afterStep, int note)
{
    size_t count = 0;
    const ChordDecisionStep* steps = ChordDecisionSteps (count);
    StepFate fate;
    uint64_t previous = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const bool before = (previous & NoteBit (note)) != 0, after = (afterStep[i] & NoteBit (note)) != 0;
        if (! before && after)
        {
            fate.addedBy = (int) i;
            fate.removedBy = -1;
        }
        else if (before && ! after)
        {
            fate.removedBy = (int) i;
            fate.heldBack = steps[i].onReleased;
        }
        previous = afterStep[i];
    }
    return fate;
}

const char* stepName (int index)
{
    size_t count = 0;
    const ChordDecisionStep* steps = ChordDecisionSteps (count);
    return index >= 0 && (size_t) index < count ? steps[index].name : "-";
}

// "dropped by <step>" or "held by <step>", kept for the life of the program.
const char* fateText (const StepFate& fate)
{
    static std::vector<std::string> texts = [] {
        size_t count = 0;
        const ChordDecisionStep* steps = ChordDecisionSteps (count);
        std::vector<std::string> t;
        for (size_t i = 0; i < count; ++i)
            t.push_back (std::string ("dropped from the set by ") + steps[i].name);
        for (size_t i = 0; i < count; ++i)
            t.push_back (std::string ("held back by ") + steps[i].name);
        return t;
    }();
    const size_t count = texts.size() / 2;
    return texts[(fate.heldBack ? count : 0) + (size_t) fate.removedBy].c_str();
}

std::string maskText (uint64_t mask);

template <typename... Args>
void append (std::string& out, const char* format, Args... args)
{
    char text[400];
    std::snprintf (text, sizeof text, format, args...);
    out += text;
}

// The figures the note support test decides on, for note n among the other notes of context.
std::string supportFigures (const PeakAnalysis& a, int n, uint64_t context)
{
    uint64_t below = 0, above = 0;
    int strongest = 0, weakest = 0, count = 0;
    for (int q = 28; q <= 91; ++q)
        if (context & NoteBit (q))
        {
            (q < n ? below : above) |= NoteBit (q);
            if (count++ == 0 || a.partialSum[q] > a.partialSum[strongest])
                strongest = q;
            if (count == 1 || a.partialSum[q] < a.partialSum[weakest])
                weakest = q;
        }
    const bool inner = count >= 2 && IsInnerVoice (n, context);
    const bool top = above == 0;
    float r[6], t[6];
    UpperPartialShares (a, n, r, t);
    char text[600];
    // clang-format off
    std::snprintf(text, sizeof text,
                  "      support %d in %s: %s onsetHeld %.2f s/weakest %.2f s/strongest %.2f lowPattern %.2f "
                  "aboveFloor %.2f octaveUp %.2f r %.2f %.2f %.2f %.2f %.2f t %.2f %.2f %.2f %.2f %.2f contrasts %.2f %.2f %.2f "
                  "riseOct %.2f risen %d octaveRose %d octaveTests %d unexplained(above) %.2f unexplained(all) %.2f localMax %d\n",
                  n, maskText(context).c_str(), top ? "top" : inner ? "inner" : "inside", a.onsetHeld[n],
                  count ? a.partialSum[n] / a.partialSum[weakest] : 0.0f,
                  count ? a.partialSum[n] / a.partialSum[strongest] : 0.0f, LowPartialCheck(a, n),
                  PartialsAboveFloor(a, n, 1.0f), OctaveAboveBalance(a, n), r[1], r[2], r[3], r[4], r[5], t[1], t[2], t[3], t[4], t[5],
                  FifthBelowCheck(a, n), OctaveBelowCheck(a, n), TwelfthBelowCheck(a, n), OctaveBelowRiseCheck(a, n),
                  (int) HasJustRisen(a, n), (int) a.octaveRoseFrames[n],
                  (int) PassesOctaveTests(a, n, top, inner), UnexplainedPartialShare(a, above, n),
                  UnexplainedPartialShare(a, context, n), (int) IsLocalPartialMaximum(a, n, context));
    // clang-format on
    return text;
}

// For a note under other notes of context: each of its partials against the floor (capped amplitude / floor
// at its bin) and the higher note whose partial shares its peak region (note.partial), so a note standing
// only on a higher note's partials shows as such.
std::string partialsUnderHigherNotes (const PeakAnalysis& a, int n, uint64_t context)
{
    if (context < NoteBit (n + 1))
        return {};
    std::string out;
    append (out, "      under the notes above, partials of %d (capped/floor, shared with):", n);
    for (int k = 1; k <= 11 && a.harmonicBins[n][k] != 0; ++k)
    {
        const int b = a.harmonicBins[n][k];
        append (out, " %d:%.2f", k, a.floor[b] > 0.0f ? a.cappedAmp[n][k] / a.floor[b] : 0.0f);
        bool shared = false;
        for (int m = n + 1; m <= 91 && ! shared; ++m)
            for (int j = 1; j <= 11 && (context & NoteBit (m)) && a.harmonicBins[m][j] != 0 && ! shared; ++j)
                if (a.peakOfBin[a.harmonicBins[m][j]] == a.peakOfBin[b])
                {
                    append (out, "[%d.%d]", m, j);
                    shared = true;
                }
    }
    return out + "\n";
}

// A note's evidence in one frame: its rank and score among the candidates, its partial amplitudes before
// and after the cap, the floor under them and its held onset; then the square-root level at its fundamental's
// bin now and three frames back. At a low note the window's main lobe spreads the strings struck just before
// over that bin, so its rise there is not the note's own even where no other string has a partial there.
std::string noteFigures (const PeakAnalysis& a, int n)
{
    int rank = -1;
    for (size_t i = 0; i < a.candidates.size() && rank < 0; ++i)
        if (a.candidates[i].second == n)
            rank = (int) i;
    std::string out;
    append (out, "      note %d: rank %d score %.2f salience %.2f onset %.2f partials", n, rank, a.score[n], a.salience[n],
            a.onsetHeld[n]);
    for (int k = 1; k <= 8; ++k)
    {
        const int b = a.harmonicBins[n][k];
        append (out, " %.2f/%.2f/%.2f", a.partialAmp[n][k], a.cappedAmp[n][k], b > 0 ? a.floor[b] : 0.0f);
    }
    append (out, " fundamentalBin %.2f bins", a.fundamentalBin[n]);
    for (int k = 1; k <= 4; ++k)
    {
        const int b = a.harmonicBins[n][k];
        append (out, " %d[%.2f %.2f %.2f]", b, a.normSpectrum[std::max (0, b - 1)], a.normSpectrum[b],
                a.normSpectrum[std::min (1023, b + 1)]);
    }
    if (const int b = a.harmonicBins[n][1]; b > 0)
    {
        append (out, " fundamental root %.2f", a.sqrtSpectrum[b]);
        if (a.earlierRoot != nullptr)
            append (out, " (3 frames back %.2f)", a.earlierRoot[b]);
    }
    return out + "\n";
}

// Why the peak analysis left note n out of its accepted candidates: the first acceptance step that refuses it,
// walked as the analysis walks its ranks, then its figures. Past the cap it lists the counted candidates ranked
// above it (those that sound as no accepted note's upper partial), so a reader can tell other strings, their
// partials and the last chord's tails apart.
// One partial of note n as the floor tests read it (--partials): "k:capped/top/offset/share", its capped level over
// the floor at its bin, its peak region's top over the floor there, the top's bin less the partial's, and the
// sharpened level at the partial's bin as a share of that top (1 on the top; a bin off a smeared or sliding peak
// reads far less, since sharpening raises each region's values to the eighth power of their share of its top).
std::string partialFigure (const PeakAnalysis& a, int n, int k)
{
    const int b = a.harmonicBins[n][k];
    const int region = a.peakOfBin[b];
    const int top = region >= 0 && (size_t) region < a.peaks.size() ? a.peaks[(size_t) region] : b;
    const float floorLevel = a.floor[b];
    char text[64];
    std::snprintf (text, sizeof text, " %d:%.2f/%.2f/%+d/%.2f", k, floorLevel > 0.0f ? a.cappedAmp[n][k] / floorLevel : -1.0f,
                   floorLevel > 0.0f ? a.sqrtSpectrum[top] / floorLevel : -1.0f, top - b,
                   a.sqrtSpectrum[top] > 0.0f ? a.normSpectrum[b] / a.sqrtSpectrum[top] : -1.0f);
    return text;
}

// How high the frame's peaks stand over the floor (--partials): the count of unmasked peaks and the median,
// fifth highest and highest of their tops over the floor at their bins. A spectrum filled between its partials
// raises the floor under every peak.
std::string peakHeights (const PeakAnalysis& a)
{
    std::vector<float> heights;
    for (const int32_t b : a.peaks)
        if (b > 0 && b < PeakAnalysis::binCount && a.floor[b] > 0.0f && a.masked[b] == 0.0f)
            heights.push_back (a.sqrtSpectrum[b] / a.floor[b]);
    std::sort (heights.begin(), heights.end());
    const size_t count = heights.size();
    char text[96];
    std::snprintf (text, sizeof text, " peaks %zu over the floor %.2f %.2f %.2f", count, count > 0 ? heights[count / 2] : 0.0f,
                   count >= 5 ? heights[count - 5] : 0.0f, count > 0 ? heights[count - 1] : 0.0f);
    return text;
}

std::string unacceptedReason (const PeakAnalysis& a, int n, float threshold, bool partialFigures)
{
    static constexpr int upperPartialSteps[] = { 12, 19, 24, 28, 31, 34, 36, 38, 40 };
    static constexpr int nonOctaveSteps[] = { 19, 28, 31, 34, 36, 38, 40 };
    constexpr size_t cap = 11;
    size_t rank = 0;
    while (rank < a.candidates.size() && a.candidates[rank].second != n)
        ++rank;
    if (rank >= a.candidates.size())
        return "no candidate";
    // The notes accepted, each with its rank, in the analysis's own order.
    std::vector<std::pair<size_t, int>> acceptedAt;
    for (const auto& [s, x] : a.accepted)
    {
        size_t at = 0;
        while (at < a.candidates.size() && a.candidates[at].second != x)
            ++at;
        acceptedAt.emplace_back (at, x);
    }
    // Whether x sounds as an upper partial (by steps) of a note accepted before the rank place.
    const auto partialOfAccepted = [&acceptedAt] (int x, size_t place, const auto& steps) {
        for (const auto& [at, b] : acceptedAt)
            for (const int step : steps)
                if (at < place && x - b == step)
                    return true;
        return false;
    };
    std::vector<int> before;
    for (const auto& [at, b] : acceptedAt)
        if (at < rank)
            before.push_back (b);
    std::string step, above;
    size_t counted = 0;
    for (size_t i = 0; i < rank; ++i)
    {
        const int x = a.candidates[i].second;
        if (! partialOfAccepted (x, i, upperPartialSteps))
        {
            ++counted;
            above += (above.empty() ? "" : " ") + std::to_string (x);
        }
    }
    int strings = 0;
    for (const auto& [at, b] : acceptedAt)
        strings += at < rank && ! partialOfAccepted (b, rank, upperPartialSteps) ? 1 : 0;
    const double hz = 6.875 * std::pow (2.0, ((double) n + 3.0) / 12.0);
    const float z = a.candidates[rank].first * (0.7f + 0.3f * (float) (n - 40) / 47.0f) * 11.0f
                    / (float) std::min (11, (int) (5000.0 / hz));
    const float limit = 1.0f;
    std::string place;
    if (counted >= cap)
        place = "cap: eleven counted above";
    else if (rank >= cap && ! HasJustRisen (a, n))
        place = "past the eleventh place: not just risen";
    else if (rank >= cap && strings < 3)
        place = "past the eleventh place: fewer than three strings accepted";
    else if (rank >= cap && partialOfAccepted (n, rank, nonOctaveSteps))
        place = "past the eleventh place: a partial of an accepted note";
    else if (rank >= cap && std::find (before.begin(), before.end(), n + 12) != before.end())
        place = "past the eleventh place: octave below an accepted note";
    // The score and plausibility steps in their order, also for a note its place refuses: they say whether a
    // higher cap would take it.
    if (z < threshold)
        step = "weighted score under the threshold";
    else if (! (HasJustRisen (a, n) || PartialsAboveFloor (a, n, 1.05f) > 0.7f))
        step = "share above the floor";
    else if (! FifthBelowExceeds (a, n, limit))
        step = "fifth-below contrast";
    else if (! (HasRisenOverItsLowerOctave (a, n) || OctaveBelowExceeds (a, n, limit)))
        step = "octave-below contrast";
    else if (! TwelfthBelowExceeds (a, n, limit))
        step = "twelfth-below contrast";
    else if (LowPartialCheck (a, n) < 0.5f)
        step = "low-partial pattern";
    else if (! (OctaveAboveBalance (a, n) > 0.9f))
        step = "octave-above balance";
    if (! place.empty())
        step = place + " (past it: " + (step.empty() ? "plausible" : step) + ")";
    else if (step.empty())
        step = "plausible: refused by the first-supported rule";
    // The low partials' bins that lie off their region's peak, and those the partial cap lowered.
    int offPeak = 0, lowered = 0;
    for (int k = 1; k <= 3; ++k)
    {
        const int b = a.harmonicBins[n][k];
        if (b <= 0)
            continue;
        const int region = a.peakOfBin[b];
        offPeak += region >= 0 && (size_t) region < a.peaks.size() && a.peaks[(size_t) region] != b ? 1 : 0;
        lowered += a.cappedAmp[n][k] < a.partialAmp[n][k] ? 1 : 0;
    }
    char text[200];
    std::snprintf (text, sizeof text,
                   "; rank %zu z %.2f/%.2f aboveFloor %.2f contrasts %.2f %.2f %.2f lowPattern %.2f octaveUp %.2f "
                   "riseOct %.2f risen %d lowOffPeak %d lowCapped %d above [",
                   rank + 1, z, threshold, PartialsAboveFloor (a, n, 1.05f), FifthBelowCheck (a, n),
                   OctaveBelowCheck (a, n), TwelfthBelowCheck (a, n), LowPartialCheck (a, n), OctaveAboveBalance (a, n),
                   OctaveBelowRiseCheck (a, n), (int) HasJustRisen (a, n), offPeak, lowered);
    std::string partials;
    if (partialFigures)
    {
        partials = " partials";
        for (int k = 1; k <= 11 && a.harmonicBins[n][k] > 0; ++k)
            partials += partialFigure (a, n, k);
        partials += peakHeights (a);
    }
    return step + text + above + "]" + partials;
}

// The first step of the support test that note n fails among the notes of context (the shortcut for a lone
// clear winner aside).
std::string supportFailure (const PeakAnalysis& a, int n, uint64_t context)
{
    using namespace chord::support;
    int q[6], count = 0;
    for (int x = 28; x <= 91 && count < 6; ++x)
        if (context & NoteBit (x))
            q[count++] = x;
    const bool inner = count >= 2 && IsInnerVoice (n, context);
    bool top = true;
    for (int i = 0; i < count; ++i)
        top = top && q[i] < n;
    if (count > 0 && ! inner)
    {
        int weakest = q[0], strongest = q[0];
        for (int i = 1; i < count; ++i)
        {
            weakest = a.partialSum[q[i]] < a.partialSum[weakest] ? q[i] : weakest;
            strongest = a.partialSum[q[i]] > a.partialSum[strongest] ? q[i] : strongest;
        }
        if (weakestShare * a.partialSum[weakest] > a.partialSum[n] || a.partialSum[n] < strongestShare * a.partialSum[strongest])
            return "weaker than the set";
    }
    if (LowPartialCheck (a, n) < lowPartialPattern)
        return "octave tests: low partials";
    if (! (HasJustRisen (a, n) || PartialsAboveFloor (a, n, floorRatio) > partialsAboveFloor))
        return "octave tests: floor";
    if (! (OctaveAboveBalance (a, n) > octaveAboveBalance))
        return "octave tests: octave above";
    if (! PassesOctaveTests (a, n, top, inner))
    {
        float r[6], t[6];
        UpperPartialShares (a, n, r, t);
        const float m1 = Median5 (r[1], r[2], r[3], r[4], r[5]), m2 = Median5 (t[1], t[2], t[3], t[4], t[5]);
        const float rp = r[1] * r[2] * r[3] * r[4] * r[5], tp = t[1] * t[2] * t[3] * t[4] * t[5];
        // clang-format off
        std::string what = top ? "top: " : inner ? "inner: " : "inside: ";
        // clang-format on
        if (top)
        {
            if (r[2] < topR2 || r[1] < topR1 || m1 < topMedian || rp < ratioProduct)
                what += "octave-below grid";
            else if (m2 < topMedian || t[2] < topT2 || t[1] < topT1 || tp < ratioProduct)
                what += "twelfth-below grid";
            else if (AddedPeakEnergy (a, n, fifth) < addedFifthEnergy || AddedPeakEnergy (a, n, octave) < addedOctaveEnergy
                     || AddedPeakEnergy (a, n, twelfth) < addedTwelfthEnergy)
                what += "added peak energy over the fifth, octave or twelfth below";
            else if (SemitoneBelowCheck (a, n) < topSemitoneRatio || SemitoneAboveCheck (a, n) < topSemitoneRatio)
                what += "semitone neighbours";
            else
                what += "interharmonic contrasts";
        }
        else if (m1 < insideMedian || m2 < insideMedian
                 || (! inner
                     && (r[2] < insideR2 || r[1] < insideR1 || t[2] < insideT2 || rp < ratioProduct || t[1] < insideT1
                         || tp < ratioProduct)))
            what += "lower notes' grids";
        else
            what += "interharmonic contrasts";
        // The octave-below and twelfth-below ratios, the contrasts (fifth, octave, twelfth below), the rise out of
        // the half-way points and the frames it still counts for: what a string over its lower octave fails on.
        char figures[1024];
        std::snprintf (figures, sizeof figures,
                       " (r %.2f %.2f m1 %.2f product %.2f; t %.2f %.2f m2 %.2f product %.2f; contrasts %.2f %.2f %.2f; riseOct %.2f octaveRose %d justRisen %d",
                       r[1], r[2], m1, rp, t[1], t[2], m2, tp, FifthBelowCheck (a, n), OctaveBelowCheck (a, n),
                       TwelfthBelowCheck (a, n), OctaveBelowRiseCheck (a, n), (int) a.octaveRoseFrames[n],
                       (int) HasJustRisen (a, n));
        std::string shown = figures;
        // A top note must also add energy over its fifth, octave and twelfth below, and its partials 3 to 11
        // stand over the semitones either side (their median ratio): the figures of those two checks too.
        if (top)
            append (shown, "; added %.2f %.2f %.2f; semitones below %.2f above %.2f", AddedPeakEnergy (a, n, fifth),
                    AddedPeakEnergy (a, n, octave), AddedPeakEnergy (a, n, twelfth), SemitoneBelowCheck (a, n),
                    SemitoneAboveCheck (a, n));
        return "octave tests, " + what + shown + ")";
    }
    if (! inner)
    {
        int withN[7], m = 0;
        for (int i = 0; i < count && q[i] < n; ++i)
            withN[m++] = q[i];
        withN[m++] = n;
        for (int i = m - 1; i < count; ++i)
            withN[m++] = q[i];
        PartialOwners owners;
        PartialOwnerMap (a, withN, m, owners);
        if (OwnedPartialProminence (a, n, owners) < (top ? topProminence : innerProminence))
            return "owned partials not prominent";
        if (top)
            return "top-note interval checks or later";
    }
    uint64_t above = 0;
    for (int i = 0; i < count; ++i)
        if (q[i] >= n)
            above |= NoteBit (q[i]);
    if (UnexplainedPartialShare (a, above, n) < unexplainedShare)
        return "explained by the notes above";
    return "not a local partial maximum";
}

// Which of the onset checks gives a note no class in this frame: the two holds (frames left), and in this frame
// whether its levels rose in steps and which related note's rise beat its own.
std::string onsetFailure (const NoteHistory& h, const PeakAnalysis& a, int n)
{
    std::string out;
    append (out, "holds %d/%d", (int) h.holdB[n], (int) h.holdC[n]);
    if (! IsCandidateNote (n, a))
        out += ", not a candidate";
    auto rise = [&] (int k) { return k < 28 || k > 91 || a.harmonicBins[k][1] == 0 ? 0.0f : NoteRise (h, k, 0); };
    const float x = rise (n);
    append (out, ", rise %.3g", (double) x);
    if (x <= 0.0f)
    {
        const float d4 = h.history4.at (n, 0) - h.history4.at (n, 3), d2 = h.history2.at (n, 0) - h.history2.at (n, 3);
        append (out, " (sharp %+.3g, magnitudes %+.3g)", (double) d4, (double) d2);
    }
    if (! RisingLevels (h, n, 0))
    {
        // The four steps of each sum, newest first, that the rise in steps counts against its step ratio.
        out += ", levels not rising in steps (magnitudes";
        for (int s = 0; s < 4; ++s)
            append (out, " %.3f", (double) (h.history2.at (n, s) / h.history2.at (n, s + 1)));
        out += ", logs";
        for (int s = 0; s < 4; ++s)
            append (out, " %.3f", (double) (h.history1.at (n, s) / h.history1.at (n, s + 1)));
        out += ")";
    }
    int higherRisers = 0;
    for (int k = n + 1; k <= 91 && x > 0.0f; ++k)
        higherRisers += rise (k) > x ? 1 : 0;
    if (higherRisers >= 2)
        append (out, ", under %d higher notes that rose more", higherRisers);
    const std::pair<int, const char*> related[] = { { 12, "octave above" }, { 19, "twelfth above" }, { 1, "semitone above" }, { -1, "semitone below" } };
    for (const auto& [d, name] : related)
        if (x > 0.0f && rise (n + d) >= x)
            append (out, ", %s rose more (%.3g)", name, (double) rise (n + d));
    using namespace chord::onset;
    if (x > 0.0f && rise (n - 12) >= lowerOctaveRise * x)
        append (out, ", octave below rose more (%.3g)", (double) rise (n - 12));
    if (x > 0.0f && rise (n - 19) >= lowerTwelfthRise * x)
        append (out, ", twelfth below rose more (%.3g)", (double) rise (n - 19));
    if (x > 0.0f && rise (n - 19) / 3.0f + rise (n - 12) / 2.0f >= lowerOctaveRise * x)
        out += ", octave and twelfth below together rose more";
    return out;
}

// Why an accepted note joined no hypothesis: among the accepted candidates the filter extends parents by (the
// first eight), stale, without the onset the support test asks for, or the support test in the context of the
// best hypothesis's notes; a note that passes all of these was dropped by the evaluation or never met a parent
// while the spectral change was high enough.
std::string unhypothesisedReason (const GuitarRecognitionProcessor7& r, const RecognitionTrace& t, int n)
{
    const PeakAnalysis& a = r.GetAnalysis();
    size_t place = 0;
    while (place < t.accepted.size() && t.accepted[place].second != n)
        ++place;
    if (place >= 8)
        return "accepted beyond the first eight";
    if (r.GetFilter().IsStale (n))
        return "stale";
    const int held = NoteCount (t.chosen & ~NoteBit (n));
    if (! (r.GetFilter().RecentChange() > 0.002f / (float) (held + 1)))
        return "spectral change too low to add a note";
    if (a.onsetHeld[n] < 0.05f)
        return "no onset: " + onsetFailure (r.GetHistories(), a, n);
    PeakAnalysis copy = a;
    if (! IsNoteSupported (copy, n, t.chosen & ~NoteBit (n), false))
        return "not supported among " + maskText (t.chosen & ~NoteBit (n)) + ": " + supportFailure (a, n, t.chosen & ~NoteBit (n));
    return "supported among " + maskText (t.chosen & ~NoteBit (n)) + ", not kept";
}

std::string maskText (uint64_t mask)
{
    std::string out;
    for (int n = 28; n <= 91; ++n)
        if (mask & NoteBit (n))
            out += (out.empty() ? "" : " ") + std::to_string (n);
    return "{" + out + "}";
}

// The hold-off tests a note new to the set failed in this frame, and the hold-off its onset class added; a note
// held back with neither is waiting out a hold-off raised in an earlier frame.
std::string holdOffTestsText (const RecognitionTrace& t, int note)
{
    static constexpr std::pair<uint8_t, const char*> tests[] = {
        { NonRealTimeFilter::setCoverage, "the set explains too little" },
        { NonRealTimeFilter::supportInSet, "partials in unexplained dips" },
        { NonRealTimeFilter::peakShape, "peak shape" },
        { NonRealTimeFilter::neighbourPeaks, "under the neighbouring peaks" },
        { NonRealTimeFilter::aboveFloor, "partials not clear of the floor" },
    };
    std::string out;
    for (const auto& [bit, name] : tests)
        if ((t.holdOffTests[note] & bit) != 0)
            out += (out.empty() ? "" : ", ") + std::string (name);
    if (t.onsetHoldOff[note] > 0)
        append (out, "%sonset class %.2f adds %d", out.empty() ? "" : ", ", (double) t.onset[note], t.onsetHoldOff[note]);
    if (out.empty())
        append (out, "an earlier frame's hold-off, %d left", t.holdOff[note]);
    return out;
}

const char* polyStepHolding (const RecognitionTrace& t, int note)
{
    const uint64_t bit = NoteBit (note);
    bool accepted = false;
    for (const auto& [s, n] : t.accepted)
        accepted = accepted || n == note;
    bool hypothesised = false;
    for (const auto& h : t.hypotheses)
        hypothesised = hypothesised || (h.noteMask & bit) != 0;
    if (! accepted && ! hypothesised)
        return "not an accepted candidate (peak analysis)";
    if (! hypothesised)
        return "in no hypothesis (support test / evaluation)";
    if (! (t.chosen & bit))
        return "not in the best hypothesis (choice)";
    if (t.decided & bit)
    {
        // A note already sounding is struck again where its age goes back.
        const uint8_t before = t.previousAges[note];
        if (before == 0)
            return "decided";
        if (t.chosenAges[note] < before)
        {
            if (t.ages[note] < before)
                return "decided, struck again";
            static std::vector<std::string> undone = [] {
                size_t count = 0;
                const ChordDecisionStep* steps = ChordDecisionSteps (count);
                std::vector<std::string> texts;
                for (size_t i = 0; i < count; ++i)
                    texts.push_back (std::string ("decided, sounding on: strike undone by ") + steps[i].name);
                return texts;
            }();
            const int by = t.ageKeptBy[note];
            return by >= 0 && (size_t) by < undone.size() ? undone[(size_t) by].c_str() : "decided, sounding on: strike undone";
        }
        // Struck in this frame: a re-attack's age, or the age of a note added afresh.
        for (const auto& h : t.hypotheses)
            if ((h.noteMask & bit) != 0 && h.ages[note - 28] < before && (h.ages[note - 28] == 1 || h.ages[note - 28] == 3))
                return "decided, sounding on: struck again in a hypothesis not chosen";
        return "decided, sounding on: no hypothesis struck it again";
    }
    const StepFate fate = fateOf (t.afterStep, note);
    return fate.removedBy >= 0 ? fateText (fate) : "not decided";
}

// Why no hypothesis evaluated a sounding note as struck again, from the chosen set's parent in the last
// frame's population: its partials merged with what the parent carried forward against the fresh ones (the
// test asks for less than the share), its recent rise, its amplitude sum against 11 frames before, and the
// relaxed support test.
std::string reattackFigures (const GuitarRecognitionProcessor7& r, const RecognitionTrace& t,
                             const std::vector<NoteHypothesis>& lastPopulation, int n)
{
    const NoteHypothesis* chosen = nullptr;
    for (const auto& h : t.hypotheses)
        if (h.noteMask == t.chosen && (chosen == nullptr || h.score > chosen->score))
            chosen = &h;
    const NoteHypothesis* parent = nullptr;
    if (chosen != nullptr)
        for (const auto& h : lastPopulation)
            if (h.noteMask == chosen->parentMask && (parent == nullptr || h.score > parent->score))
                parent = &h;
    if (parent == nullptr || parent->RowOf (n) < 0)
        return "; re-attack: no parent holding it";
    const PeakAnalysis& a = r.GetAnalysis();
    int32_t bins[92][12];
    float fresh[92][12];
    AssignPartialsToMaskNotes (a, t.chosen, bins, fresh);
    const int age = parent->ages[n - 28] == 255 ? 255 : parent->ages[n - 28] + 1;
    float row[11];
    std::copy (fresh[n] + 1, fresh[n] + 12, row);
    if (age > 9)
        parent->MergePartialsMin (n, row);
    else
        parent->MergePartialsMax (n, row);
    float mergedSum = 0.0f, freshSum = 0.0f;
    for (int k = 1; k <= 11; ++k)
        if (bins[n][k] != 0)
        {
            mergedSum += row[k - 1];
            freshSum += fresh[n][k];
        }
    const NoteHistory& h = r.GetHistories();
    PeakAnalysis copy = a;
    std::string out;
    append (out, "; re-attack: age %d, merged/fresh %.2f (under %.1f), recent rise %d, over 11 frames %.2f, relaxed support %d",
            age, (double) (mergedSum / std::max (freshSum, 1e-9f)), NoteCount (t.chosen) == 1 ? 0.7 : 0.5,
            (int) RecentRise (h, n), (double) (h.history3.at (n, 0) / std::max (h.history3.at (n, 11), 1e-9f)),
            (int) IsNoteSupported (copy, n, t.chosen & ~NoteBit (n), true));
    return out;
}

std::string hypothesesText (std::vector<NoteHypothesis> hs)
{
    std::string out = "      hypotheses:";
    std::stable_sort (hs.begin(), hs.end(), HypothesisScoreGreater);
    for (size_t i = 0; i < std::min<size_t> (hs.size(), 5); ++i)
    {
        append (out, " %s<-%s %.3f", maskText (hs[i].noteMask).c_str(), maskText (hs[i].parentMask).c_str(), hs[i].score);
        if (NoteCount (hs[i].noteMask) == 1)
            append (out, " (age %d)", hs[i].ages[__builtin_ctzll (hs[i].noteMask)]);
    }
    return out + "\n";
}

// For a note new to the frame's notes over a lower note chosen or sounding an octave, a twelfth or two octaves
// below: that note's partials under it, the acceptance, onsets and rises of both, the octave wait's state, and
// the path by which the decision steps let it stand beside that note: over a lower note sounding on and chosen,
// the upper-partials step's judgement (its partials stand out of the lower note's comb; an octave rose out of the
// half-way points; the lower note's partial under it stands out of the partials beside it; or none of these,
// when it is a partial that step would drop); over a lower note chosen in the same frame, the octave wait's
// judgement (an octave) or none (a twelfth or more); over a lower note let go, none. octaveRose is the frames
// left in which the note counts as risen out of its lower octave (the support test's waiver of the octave
// contrasts).
std::string lowerNoteFigures (const GuitarRecognitionProcessor7& r, const RecognitionTrace& t, uint64_t previous, int n)
{
    const PeakAnalysis& a = r.GetAnalysis();
    const ChordDecisionState& s = r.GetDecisionState();
    std::string out;
    if (NoteBit (n) == 0)
        return out;
    for (const int interval : { 12, 19, 24 })
    {
        const int l = n - interval;
        if (l < 28 || ! ((t.chosen | previous) & NoteBit (l)))
            continue;
        const int h = interval / 6; // 2 for the octave, 3 for the twelfth, 4 for two octaves
        const bool chosen = (t.chosen & NoteBit (l)) != 0, sounding = (previous & NoteBit (l)) != 0;
        const float comb = HarmonicCombContrast (a, n, h), riseOct = OctaveBelowRiseCheck (a, n);
        const char* path = "lower note let go";
        if (chosen && sounding)
        {
            // clang-format off
            path = comb >= (h >= 4 ? chord::support::combContrastHigh : chord::support::combContrastLow) ? "comb contrast"
                   : h == 2 && HasJustRisen (a, n) && riseOct >= chord::support::octaveRiseOverMidpoints ? "rose over the half-way points"
                   : h >= 4 || s.acceptedFrames[n] > s.acceptedFrames[l] || ! (riseOct >= chord::support::partialRoseOverMidpoints)
                       ? "none (a partial)"
                   : a.partialAmp[l][h] >= chord::support::partialUnderString * std::max (a.partialAmp[l][h - 1], a.partialAmp[l][h + 1])
                       ? "lower partial under it stands out"
                       : "none (a partial)";
            // clang-format on
        }
        else if (chosen && h != 2)
            path = "starts with its lower note, not judged";
        else if (chosen)
            path = IsJudgedAString (s.waitedFor[n]) ? "starts with its lower note, judged a string by the octave wait"
                                                    : "starts with its lower note";
        const float* amp = a.partialAmp[l];
        append (out, " [h%d over %d%s%s: p2 %.2f p3 %.2f accepted %d/%d onset %.2f/%.2f rise %.2f/%.2f riseOct %.2f wait %d/%d age %d/%d comb %.2f justRisen %d octaveRose %d path %s]",
                h, l, chosen ? " chosen" : "", sounding ? " sounding" : "", amp[2] / std::max ({ amp[1], amp[3], 1e-9f }),
                amp[3] / std::max ({ amp[2], amp[4], 1e-9f }), (int) s.acceptedFrames[n], (int) s.acceptedFrames[l],
                t.onset[n], t.onset[l], a.recentRise[n], a.recentRise[l], riseOct, (int) s.partialOf[n],
                (int) s.waitedFor[n], (int) s.ages[n], (int) s.ages[l], comb, (int) HasJustRisen (a, n),
                (int) a.octaveRoseFrames[n], path);
    }
    return out;
}

// The square-root spectra of the frames analysed so far, the newest last: what the recogniser's ring of
// earlier spectra holds, kept here for every frame.
using RootHistory = std::vector<std::vector<float>>;

// How much a lower note's partials rose over the last span frames, apart for those a note h harmonics up
// shares (its even partials under an octave, every third under a twelfth) and for the others: the median of
// each partial's level over its level span frames before, a tenth of the floor added to both, or with power,
// the partials' summed power over that span frames before (a string on the same frequency adds its power on
// the whole, though its level at one partial may cancel the lower string's). A string struck on its harmonic
// lifts only the shared ones; the lower string struck itself lifts both alike.
std::pair<float, float> splitPartialRise (const PeakAnalysis& a, const RootHistory& roots, int lower, int h, int span,
                                          bool power)
{
    if (lower < 28 || lower > 91 || (int) roots.size() <= span)
        return { 0.0f, 0.0f };
    const std::vector<float>& now = roots.back();
    const std::vector<float>& before = roots[roots.size() - 1 - (size_t) span];
    float shared[11], own[11];
    int sharedCount = 0, ownCount = 0;
    float powers[2][2] = {}; // [shared, own][now, before]
    for (int k = 1; k <= 11; ++k)
    {
        const int b = a.harmonicBins[lower][k];
        if (b <= 0 || b >= PeakAnalysis::binCount)
            continue;
        const float guard = 0.1f * a.floor[b];
        const float rise = (now[(size_t) b] + guard) / (before[(size_t) b] + guard);
        float* p = powers[k % h == 0 ? 0 : 1];
        p[0] += now[(size_t) b] * now[(size_t) b] + guard * guard;
        p[1] += before[(size_t) b] * before[(size_t) b] + guard * guard;
        if (k % h == 0)
            shared[sharedCount++] = rise;
        else
            own[ownCount++] = rise;
    }
    if (power)
        return { powers[0][1] > 0.0f ? powers[0][0] / powers[0][1] : 0.0f, powers[1][1] > 0.0f ? powers[1][0] / powers[1][1] : 0.0f };
    return { sharedCount > 0 ? Median (shared, sharedCount) : 0.0f, ownCount > 0 ? Median (own, ownCount) : 0.0f };
}

// What the phase figures read the recogniser's frames from: every sample it was fed, its analysis window
// and the transform size its bins are counted in. A frame's window is the last samples fed when it was made.
struct PhaseSource
{
    std::vector<float> fed;
    const float* window = nullptr;
    size_t windowLength = 0;
    int fftSize = 8192;
    int hop = 256;
};

// The frequency of a lower note's partial k, in bins: the top of the root spectrum within two bins of k times
// the note's fundamental, placed between bins by the parabola through it and its neighbours.
double partialPeakBin (const PeakAnalysis& a, double fundamental, int k)
{
    const int centre = (int) std::lround (k * fundamental);
    if (centre < 3 || centre > PeakAnalysis::binCount - 4)
        return k * fundamental;
    int top = centre;
    for (int b = centre - 2; b <= centre + 2; ++b)
        if (a.sqrtSpectrum[b] > a.sqrtSpectrum[top])
            top = b;
    const double l = a.sqrtSpectrum[top - 1], m = a.sqrtSpectrum[top], r = a.sqrtSpectrum[top + 1];
    const double bend = l - 2.0 * m + r;
    return bend < 0.0 ? top + 0.5 * (l - r) / bend : (double) top;
}

// The windowed transform at a frequency (cycles a sample) of the window that ends framesBack frames before
// the newest; the window's first sample is at phase 0, so a steady sinusoid's phase advances by 2 pi f hop
// from frame to frame.
std::complex<double> windowedTransform (const PhaseSource& p, double cycles, int framesBack)
{
    const size_t end = p.fed.size() - (size_t) framesBack * (size_t) p.hop;
    const float* x = p.fed.data() + end - p.windowLength;
    const std::complex<double> step = std::polar (1.0, -2.0 * std::numbers::pi * cycles);
    std::complex<double> turn (1.0, 0.0), sum (0.0, 0.0);
    for (size_t i = 0; i < p.windowLength; ++i)
    {
        sum += (double) (p.window[i] * x[i]) * turn;
        turn *= step;
    }
    return sum;
}

// How far the phase at each of a lower note's partials over the floor moved off the advance the partial's own
// frequency predicts (radians): "moved" sums each step's wrapped deviation as its size over the last 1, 2
// and 3 frames, "drift" is the size of the deviations' signed sum over the last 3, 6 and 9 frames (a steady
// rotation, as a component entering the window pulls the sum's phase to its own, adds up; noise cancels). A
// string struck on the frequency adds a component with its own phase, so the sum's phase leaves the steady
// advance there alone; the lower string struck again moves every partial; a partial only rising or falling in
// level keeps its advance, even while its own onset is still in the window.
struct LowerPhases
{
    static constexpr int movedSpans = 3;
    static constexpr int driftSpans[3] = { 3, 6, 9 };
    int count = 0;
    int partial[11] = {};
    double bin[11] = {};
    float level[11] = {};
    float moved[11][movedSpans] = {};
    float drift[11][3] = {};
};

LowerPhases lowerPhases (const PeakAnalysis& a, const PhaseSource& p, int lower)
{
    LowerPhases out;
    constexpr int deepest = LowerPhases::driftSpans[2];
    if (lower < 28 || lower > 91 || p.window == nullptr || a.binWidth <= 0.0f
        || p.fed.size() < p.windowLength + (size_t) (deepest * p.hop))
        return out;
    // The analysis's fundamental when it lies near the note's, else the note's own.
    const double nominal = PitchToFrequency ((double) lower) / (double) a.binWidth;
    const double fundamental = std::abs (a.fundamentalBin[lower] / nominal - 1.0) < 0.03 ? (double) a.fundamentalBin[lower] : nominal;
    for (int k = 1; k <= 11; ++k)
    {
        const double bin = partialPeakBin (a, fundamental, k);
        const int b = (int) std::lround (bin);
        if (b <= 0 || b >= PeakAnalysis::binCount - 1 || a.sqrtSpectrum[b] <= a.floor[b])
            continue;
        const double cycles = bin / (double) p.fftSize;
        const std::complex<double> advance = std::polar (1.0, -2.0 * std::numbers::pi * cycles * p.hop);
        std::complex<double> later = windowedTransform (p, cycles, 0);
        const int i = out.count++;
        out.partial[i] = k;
        out.bin[i] = bin;
        out.level[i] = (float) std::abs (later);
        double size = 0.0, signedSum = 0.0;
        for (int j = 1, d = 0; j <= deepest; ++j)
        {
            const std::complex<double> earlier = windowedTransform (p, cycles, j);
            const double deviation = std::arg (later * std::conj (earlier) * advance);
            size += std::abs (deviation);
            signedSum += deviation;
            if (j <= LowerPhases::movedSpans)
                out.moved[i][j - 1] = (float) size;
            if (j == LowerPhases::driftSpans[d])
                out.drift[i][d++] = (float) std::abs (signedSum);
            later = earlier;
        }
    }
    return out;
}

// The lower notes' phases worked out in the newest frame, each once.
struct PhaseCache
{
    size_t frame = 0;
    std::map<int, LowerPhases> lower;

    const LowerPhases& get (const PeakAnalysis& a, const PhaseSource& p, int note)
    {
        if (frame != p.fed.size())
        {
            lower.clear();
            frame = p.fed.size();
        }
        auto found = lower.find (note);
        if (found == lower.end())
            found = lower.emplace (note, lowerPhases (a, p, note)).first;
        return found->second;
    }
};

// Whether a partial at bin lies within a bin and a half of a partial of a note of others.
bool onPartialOf (const PeakAnalysis& a, uint64_t others, double bin)
{
    for (int m = 28; m <= 91; ++m)
        if (others & NoteBit (m))
            for (int j = 1; j <= 11 && a.harmonicBins[m][j] != 0; ++j)
                if (std::abs (a.harmonicBins[m][j] - bin) <= 1.5)
                    return true;
    return false;
}

// " {ph hH over L: n shared/own d1 shared/own d2 d3 (moved, the median over the partials); weighted d1 d2 d3
// (moved, the mean weighted by level); drift d3 d6 d9 (the median); clean d3 d6 d9 (the drift with only the
// own partials no note of others lies on)}" for the octave and twelfth below n, or only the one given (-1
// where no partial of a kind is over the floor).
std::string splitPhaseFigures (const PeakAnalysis& a, const PhaseSource& p, PhaseCache& cache, int n, uint64_t others,
                               int onlyInterval = 0)
{
    std::string out;
    for (const int interval : { 12, 19 })
    {
        const int l = n - interval, h = interval == 12 ? 2 : 3;
        if (l < 28 || (onlyInterval != 0 && interval != onlyInterval))
            continue;
        const LowerPhases& phases = cache.get (a, p, l);
        const uint64_t beside = others & ~(NoteBit (n) | NoteBit (l));
        auto split = [&] (auto value, bool weighted, float& shared, float& own, int& sharedCount, int& ownCount, bool clean = false) {
            float values[2][11];
            double sums[2][2] = {}; // [shared, own][sum, weight]
            int counts[2] = {};
            for (int i = 0; i < phases.count; ++i)
            {
                const int kind = phases.partial[i] % h == 0 ? 0 : 1;
                if (clean && kind == 1 && onPartialOf (a, beside, phases.bin[i]))
                    continue;
                values[kind][counts[kind]++] = value (i);
                sums[kind][0] += (double) phases.level[i] * value (i);
                sums[kind][1] += (double) phases.level[i];
            }
            float result[2];
            for (int kind = 0; kind < 2; ++kind)
                result[kind] = counts[kind] == 0 ? -1.0f
                               : weighted        ? (float) (sums[kind][0] / std::max (sums[kind][1], 1e-30))
                                                 : Median (values[kind], counts[kind]);
            shared = result[0];
            own = result[1];
            sharedCount = counts[0];
            ownCount = counts[1];
        };
        float shared = 0.0f, own = 0.0f;
        int sharedCount = 0, ownCount = 0;
        std::string figures;
        for (const bool weighted : { false, true })
        {
            figures += weighted ? "; weighted" : "";
            for (int span = 0; span < LowerPhases::movedSpans; ++span)
            {
                split ([&] (int i) { return phases.moved[i][span]; }, weighted, shared, own, sharedCount, ownCount);
                append (figures, " d%d %.3f/%.3f", span + 1, (double) shared, (double) own);
            }
        }
        figures += "; drift";
        for (int span = 0; span < 3; ++span)
        {
            split ([&] (int i) { return phases.drift[i][span]; }, false, shared, own, sharedCount, ownCount);
            append (figures, " d%d %.3f/%.3f", LowerPhases::driftSpans[span], (double) shared, (double) own);
        }
        figures += "; clean";
        int cleanShared = 0, cleanOwn = 0;
        for (int span = 0; span < 3; ++span)
        {
            split ([&] (int i) { return phases.drift[i][span]; }, false, shared, own, cleanShared, cleanOwn, true);
            append (figures, " d%d %.3f/%.3f", LowerPhases::driftSpans[span], (double) shared, (double) own);
        }
        append (out, " {ph h%d over %d: n %d/%d", h, l, sharedCount, ownCount);
        out += figures + "}";
    }
    return out;
}

// " {oe hH over L: shared/own over 1, 3 and 6 frames}" for the octave and twelfth below n.
std::string splitRiseFigures (const PeakAnalysis& a, const RootHistory& roots, int n)
{
    std::string out;
    for (const int interval : { 12, 19 })
    {
        const int l = n - interval, h = interval == 12 ? 2 : 3;
        if (l < 28)
            continue;
        append (out, " {oe h%d over %d:", h, l);
        for (const bool power : { false, true })
        {
            out += power ? "; power" : "";
            for (const int span : { 1, 3, 6 })
            {
                const auto [shared, own] = splitPartialRise (a, roots, l, h, span, power);
                append (out, " d%d %.2f/%.2f", span, (double) shared, (double) own);
            }
        }
        out += "}";
    }
    return out;
}

// The best hypothesis's notes with their ages and the strongest partial each carries on: the partials a note
// explains the spectrum with in its chain, which the weaker-note rule compares.
std::string bestRowsText (const std::vector<NoteHypothesis>& hs)
{
    const NoteHypothesis* best = nullptr;
    for (const auto& h : hs)
        if (best == nullptr || h.score > best->score)
            best = &h;
    if (best == nullptr || best->noteMask == 0)
        return {};
    std::string out = "      best hypothesis's notes (age, strongest partial carried):";
    for (int n = 28; n <= 91; ++n)
        if (const int row = best->RowOf (n); row >= 0 && row < NoteHypothesis::maxNotes)
            append (out, " %d (%d, %.3f)", n, (int) best->ages[n - 28],
                    (double) *std::max_element (best->partials[row], best->partials[row] + 11));
    return out + "\n";
}

std::string polyFrameText (const RecognitionTrace& t, double time)
{
    std::string out;
    append (out, "    frame %lld at %.3f s: chosen %s strings %s own %s consistent %s released %s decided %s fit %.3f change %.4f\n",
            (long long) t.frame, time, maskText (t.chosen).c_str(), maskText (t.onStrings).c_str(), maskText (t.ownNotes).c_str(),
            maskText (t.consistent).c_str(), maskText (t.released).c_str(), maskText (t.decided).c_str(), t.fit, t.change);
    out += "      candidates:";
    for (size_t i = 0; i < std::min<size_t> (t.accepted.size(), 10); ++i)
        append (out, " %d(%.2f, onset %.2f)", t.accepted[i].second, t.accepted[i].first, t.onset[t.accepted[i].second]);
    out += "\n" + hypothesesText (t.hypotheses) + bestRowsText (t.hypotheses) + "      hold-off:";
    for (int n = 28; n <= 91; ++n)
        if (t.holdOff[n] > 0)
            append (out, " %d:%d", n, t.holdOff[n]);
    return out + "\n";
}

// The first check of the support test for a lone note (no other note beside it) that refuses n and the
// figures it weighed; no check when every one passes. The checks in the order the test makes them.
struct SupportRefusal
{
    const char* check = nullptr;
    std::string figures;
};

SupportRefusal loneSupportRefusal (const PeakAnalysis& a, int n)
{
    using namespace chord::support;
    SupportRefusal refusal;
    std::string& out = refusal.figures;
    if (a.onsetHeld[n] < supportOnsetClass)
    {
        append (out, "onset class %.2f", a.onsetHeld[n]);
        refusal.check = "onset class";
        return refusal;
    }
    if (LowPartialCheck (a, n) < lowPartialPattern)
    {
        append (out, "low partials %.2f", LowPartialCheck (a, n));
        refusal.check = "low partials";
        return refusal;
    }
    if (! ((HasJustRisen (a, n) || PartialsAboveFloor (a, n, floorRatio) > partialsAboveFloor)
           && OctaveAboveBalance (a, n) > octaveAboveBalance))
    {
        append (out, "floor %.2f (risen %d), octave above %.2f", PartialsAboveFloor (a, n, floorRatio),
                (int) HasJustRisen (a, n), OctaveAboveBalance (a, n));
        refusal.check = "floor or octave above";
        return refusal;
    }
    float r[6], t[6];
    UpperPartialShares (a, n, r, t);
    const float m1 = Median5 (r[1], r[2], r[3], r[4], r[5]);
    const float m2 = Median5 (t[1], t[2], t[3], t[4], t[5]);
    if (r[2] < topR2 || r[1] < topR1 || m1 < topMedian || r[1] * r[2] * r[3] * r[4] * r[5] < ratioProduct)
    {
        append (out, "octave-below ratios %.2f %.2f %.2f %.2f %.2f", r[1], r[2], r[3], r[4], r[5]);
        refusal.check = "octave-below ratios";
        return refusal;
    }
    if (m2 < topMedian || t[2] < topT2 || t[1] < topT1 || t[1] * t[2] * t[3] * t[4] * t[5] < ratioProduct)
    {
        append (out, "twelfth-below ratios %.2f %.2f %.2f %.2f %.2f", t[1], t[2], t[3], t[4], t[5]);
        refusal.check = "twelfth-below ratios";
        return refusal;
    }
    if (AddedPeakEnergy (a, n, fifth) < addedFifthEnergy || AddedPeakEnergy (a, n, octave) < addedOctaveEnergy
        || AddedPeakEnergy (a, n, twelfth) < addedTwelfthEnergy)
    {
        append (out, "added energy over fifth %.2f octave %.2f twelfth %.2f below", AddedPeakEnergy (a, n, fifth),
                AddedPeakEnergy (a, n, octave), AddedPeakEnergy (a, n, twelfth));
        refusal.check = "added energy";
        return refusal;
    }
    if (SemitoneBelowCheck (a, n) < topSemitoneRatio || SemitoneAboveCheck (a, n) < topSemitoneRatio)
    {
        append (out, "semitones below %.2f above %.2f", SemitoneBelowCheck (a, n), SemitoneAboveCheck (a, n));
        refusal.check = "semitone neighbours";
        return refusal;
    }
    const bool octaveRose = HasRisenOverItsLowerOctave (a, n);
    if (FifthBelowCheck (a, n) < topContrast || (! octaveRose && OctaveBelowCheck (a, n) < topContrast)
        || (n >= twelfthPlayedFrom && TwelfthBelowCheck (a, n) < topContrast))
    {
        append (out, "contrasts fifth %.2f octave %.2f%s twelfth %.2f", FifthBelowCheck (a, n), OctaveBelowCheck (a, n),
                octaveRose ? " (rose)" : "", TwelfthBelowCheck (a, n));
        refusal.check = "interharmonic contrasts";
        return refusal;
    }
    PartialOwners owners;
    PartialOwnerMap (a, &n, 1, owners);
    const float u = OwnedPartialProminence (a, n, owners, true);
    if (u < topProminence)
    {
        append (out, "prominence %.2f", u);
        refusal.check = "prominence";
        return refusal;
    }
    if (! IsLocalPartialMaximum (a, n, 0))
        refusal.check = "no local maximum";
    return refusal;
}

std::string refusalText (const SupportRefusal& r)
{
    return r.check == nullptr ? std::string ("every lone-note check passes") : r.figures.empty() ? std::string (r.check)
                                                                                                 : r.figures;
}

// The monophonic recogniser's frame: the best candidates with their onset evidence and support, the
// notes taken as implausible, the filter's new hypotheses, the decided note, the suppression counters
// and the output.
// The candidates a frame's decision did not offer, as the decision would have scored them: each of the first
// kMonoOfferedShown candidates outside the extended hypothesis, evaluated alone against that hypothesis as the
// new-note alternative is ("n:+added", what its explained amplitude adds to the parent's score, with
// "unsupported" where the lone support test refuses it), beside what the decided hypothesis added. Then the
// first kMonoRankedShown candidates with their scores, so a note's rank and its distance to the leader can be
// read far down the list.
constexpr size_t kMonoOfferedShown = 8;
constexpr size_t kMonoRankedShown = 30;

std::string monoOfferedText (const GuitarMonoRecognitionProcessor& r, const NoteHypothesis& parent)
{
    PeakAnalysis a = r.GetAnalysis();
    const HypothesisFrame& newest = r.GetFilter().Newest();
    int chosen = 0;
    for (int i = 1; i < newest.count; ++i)
        if (newest.hypotheses[i].score > newest.hypotheses[chosen].score)
            chosen = i;
    std::string out;
    append (out, "      offered alone: decided %s +%.2f;", maskText (newest.hypotheses[chosen].noteMask).c_str(),
            newest.hypotheses[chosen].score - parent.score);
    for (size_t i = 0; i < std::min (a.candidates.size(), kMonoOfferedShown); ++i)
    {
        const int n = a.candidates[i].second;
        if (n < 28 || n > 91 || (parent.noteMask & NoteBit (n)))
            continue;
        HypothesisFrame scratch;
        EvaluateMonoHypothesis (scratch, r.GetFilter().FrameCounter(), parent.noteMask, NoteBit (n), parent, a, false);
        double added = 0.0;
        for (int h = 0; h < scratch.count; ++h)
            if (scratch.hypotheses[h].noteMask == NoteBit (n))
                added = std::max (added, scratch.hypotheses[h].score - parent.score);
        append (out, " %d:+%.2f%s", n, added, IsNoteSupported (a, n, 0, false) ? "" : " unsupported");
    }
    out += "\n      ranked:";
    for (size_t i = 0; i < std::min (a.candidates.size(), kMonoRankedShown); ++i)
        append (out, " %d:%.2f", a.candidates[i].second, a.candidates[i].first);
    return out + "\n";
}

std::string monoFrameText (const GuitarMonoRecognitionProcessor& r, const RecognitionFrame& result,
                           const OstinelFrame& voices, int64_t frame, double time)
{
    PeakAnalysis a = r.GetAnalysis();
    const MonophonicFilter& filter = r.GetFilter();
    const HypothesisFrame& newest = filter.Newest();
    uint64_t decided = 0;
    uint8_t ages[92];
    float rows[92][12];
    filter.SelectMask (decided, ages, rows);
    std::string out;
    append (out, "    frame %lld at %.3f s: decided %s output %s first supported %d level %.2f fit %.2f\n", (long long) frame,
            time, maskText (decided).c_str(), maskText (result.noteMask).c_str(), a.firstSupportedNote,
            a.candidates.empty() ? 0.0f : a.candidates.front().first, decided != 0 ? NoteSetFit (a, decided) : 0.0f);
    out += "      candidates:";
    for (size_t i = 0; i < std::min<size_t> (a.candidates.size(), 6); ++i)
    {
        const int n = a.candidates[i].second;
        append (out, " %d(%.2f, onset %.2f%s%s)", n, a.candidates[i].first, a.onsetHeld[n],
                i == 0 ? (IsNoteSupported (a, n, 0, false) ? ", supported" : (", unsupported: " + refusalText (loneSupportRefusal (a, n))).c_str()) : "",
                (filter.Implausible() & NoteBit (n)) ? ", implausible" : "");
    }
    for (int n = 28; n <= 91; ++n)
        if (result.noteMask & NoteBit (n))
        {
            float rival = 0.0f;
            int rivalNote = 0;
            for (const auto& [score, m] : a.candidates)
            {
                const double up = m - n;
                bool harmonic = m == n;
                for (int k = 2; k <= 11 && ! harmonic; ++k)
                    harmonic = std::abs (up - 12.0 * std::log2 ((double) k)) < 0.5;
                if (! harmonic && score > rival)
                {
                    rival = score;
                    rivalNote = m;
                }
            }
            append (out, " rival of %d: %d at %.2f", n, rivalNote, rival / std::max (a.score[n], 1e-6f));
        }
    for (int v = 0; v < voices.numVoices; ++v)
        append (out, " voice %d note %d pitch %.2f age %d", voices.voices[v].id, voices.voices[v].note,
                voices.voices[v].GetPitch(), voices.voices[v].age);
    out += "\n" + hypothesesText ({ newest.hypotheses, newest.hypotheses + newest.count }) + "      suppression:";
    for (int n = 28; n <= 91; ++n)
        if (r.GetSuppression()[n] > 0)
            append (out, " %d:%d", n, r.GetSuppression()[n]);
    for (int n = 28; n <= 91; ++n)
        if ((decided & NoteBit (n)) && ! (result.noteMask & NoteBit (n)))
            append (out, " (%d: explained share %.2f, held in set %.2f)", n, MaskPeakCoverage (a, decided),
                    UnexplainedDipRatio (a, n, decided));
    return out + "\n";
}

const char* monoStepHolding (GuitarMonoRecognitionProcessor& r, uint64_t output, int note)
{
    const PeakAnalysis& a = r.GetAnalysis();
    const MonophonicFilter& filter = r.GetFilter();
    const HypothesisFrame& newest = filter.Newest();
    const uint64_t bit = NoteBit (note);
    uint64_t decided = 0;
    uint8_t ages[92];
    float rows[92][12];
    filter.SelectMask (decided, ages, rows);
    if (output & bit)
        return "decided";
    if (decided & bit)
    {
        // Which of the suppression's raises holds a new note out (the counter of one raised before runs on).
        if (r.GetRivalled() & bit)
        {
            // The rival as the rule finds it: the first candidate outside the note's series that nearly
            // matches it (none named: a rising fundamental below it).
            static std::map<int, std::string> rivalTexts;
            int rival = 0;
            for (const auto& [score, m] : a.candidates)
                if (rival == 0 && m != note && ! IsHarmonicAbove (note, m) && score >= kRivalShare * a.score[note])
                    rival = m;
            std::string& text = rivalTexts[rival];
            if (text.empty())
                text = rival == 0 ? std::string ("suppressed (rival: a rising fundamental below)")
                                  : "suppressed (rival " + std::to_string (rival) + ")";
            return text.c_str();
        }
        if (r.GetUnderLowerGrids() & bit)
            return "suppressed (under its lower grids)";
        if (MaskPeakCoverage (a, decided) < 0.75f)
            return "suppressed (explained share)";
        if (UnexplainedDipRatio (a, note, decided) < 1.75f)
            return "suppressed (support in the set)";
        return "suppressed (peak shape, or raised before)";
    }
    for (int i = 0; i < newest.count; ++i)
        if (newest.hypotheses[i].noteMask & bit)
            return "not in the best hypothesis (choice)";
    // Named with the best candidate's interval from the note and the note's own place, kept for the trace's lifetime.
    static std::map<std::string, std::string> placeTexts;
    if (a.candidates.empty())
        return "not the best candidate (peak analysis)";
    if (a.candidates.front().second != note)
    {
        size_t place = 0;
        while (place < a.candidates.size() && a.candidates[place].second != note)
            ++place;
        char key[96];
        std::snprintf (key, sizeof key, "not the best candidate (peak analysis: best %+d, rank %zu)",
                       a.candidates.front().second - note, place + 1);
        std::string& text = placeTexts[key];
        if (text.empty())
            text = key;
        return text.c_str();
    }
    if (filter.Implausible() & bit)
        return "implausible (decay or neighbour partial sums)";
    // Named by the check that refused it, kept for the frame's lifetime of the trace.
    static std::map<std::string, std::string> texts;
    const SupportRefusal refusal = loneSupportRefusal (a, note);
    // A frame whose best candidate stays under the gate adds no new note, supported or not.
    if (refusal.check == nullptr && a.candidates.front().first < 10.0f * r.GetGate())
        return "best candidate, in a quiet frame (under the gate)";
    std::string& text = texts[refusal.check == nullptr ? "" : refusal.check];
    if (text.empty())
        text = std::string ("best candidate, not supported (support test") + (refusal.check != nullptr ? std::string (": ") + refusal.check : "") + ")";
    return text.c_str();
}

std::string voicesText (const OstinelFrame* frame);

// The blocks over which the trace shows the lowest sustain level of an explained note in the Expressive model.
constexpr size_t kSustainBlocksShown = 5;

// The new-peak cue of --new-peaks. A string struck into a ringing chord raises its fundamental's bin, but below
// about A2 the window's main lobe carries the earlier strings' level there, so a level read at that bin is not
// the string's own; a peak of the square-root spectrum forming there, where none stood a few frames back, is.
// A strum's strings come in order, each 5-40 ms after the last: the new string of an up strum lies under the
// strings started, that of a down strum over them.
class NewPeakCue
{
public:
    static constexpr int framesBack = 5;     // peak lists kept besides the newest
    static constexpr double strumGap = 0.04; // seconds between a strum's strings at most

    // A strum's strings as one source of starts shows them: each note's start, the newest last.
    struct Starts
    {
        std::vector<std::pair<double, int>> list;

        void Add (uint64_t now, uint64_t before, double time)
        {
            for (int n = 28; n <= 91; ++n)
                if ((now & NoteBit (n)) != 0 && (before & NoteBit (n)) == 0)
                    list.push_back ({ time, n });
            while (! list.empty() && list.front().first < time - 0.5)
                list.erase (list.begin());
        }

        // Where note n lies against the strum coming in: "under" the strings of an up strum (its newest start
        // the lowest, its oldest the highest), "over" those of a down strum, else "-"; with the semitones
        // from the nearest string of the strum and the chain of starts.
        std::string Order (int n, double time, int& gap) const
        {
            gap = 0;
            std::vector<std::pair<double, int>> chain;
            if (list.empty() || time - list.back().first > strumGap + 1e-6)
                return "- -";
            chain.push_back (list.back());
            for (size_t i = list.size() - 1; i-- > 0;)
                if (chain.back().first - list[i].first <= strumGap + 1e-6)
                    chain.push_back (list[i]);
                else
                    break;
            std::reverse (chain.begin(), chain.end());
            const double first = chain.front().first, last = chain.back().first;
            int lowest = 200, highest = 0, firstLow = 200, firstHigh = 0, lastLow = 200, lastHigh = 0;
            for (const auto& [t, m] : chain)
            {
                lowest = std::min (lowest, m);
                highest = std::max (highest, m);
                if (t == first)
                {
                    firstLow = std::min (firstLow, m);
                    firstHigh = std::max (firstHigh, m);
                }
                if (t == last)
                {
                    lastLow = std::min (lastLow, m);
                    lastHigh = std::max (lastHigh, m);
                }
            }
            std::string text;
            for (const auto& c : chain)
                append (text, "%s%d@%.0f", text.empty() ? "" : ",", c.second, (time - c.first) * 1000.0);
            if (first == last)
                return "- " + text;
            if (firstLow == highest && lastHigh == lowest && n < lowest)
            {
                gap = lowest - n;
                return "under " + text;
            }
            if (firstHigh == lowest && lastLow == highest && n > highest)
            {
                gap = n - highest;
                return "over " + text;
            }
            return "- " + text;
        }
    };

    void Frame (const PeakAnalysis& a, const RecognitionTrace& t, const TracedFrame& f, uint64_t previous, double now,
                const std::vector<test::PhraseNote>& played, std::vector<std::string>& out)
    {
        std::bitset<PeakAnalysis::binCount> peaks;
        for (const int32_t b : a.peaks)
            if (b >= 0 && b < PeakAnalysis::binCount)
                peaks.set ((size_t) b);
        history.push_back (peaks);
        if (history.size() > framesBack + 1)
            history.erase (history.begin());
        outputs.Add (t.decided, previous, now);
        chosen.Add (t.chosen, lastChosen, now);
        lastChosen = t.chosen;
        for (int n = 28; n <= 91; ++n)
        {
            if ((t.decided & NoteBit (n)) != 0 || f.step[n] == nullptr)
                continue;
            bool looked = false;
            for (size_t i = 0; i < a.candidates.size() && i < (size_t) chord::candidatesLooked; ++i)
                looked = looked || a.candidates[i].second == n;
            const bool refusedAtAcceptance = std::strncmp (f.step[n], "not an accepted", 15) == 0;
            bool justPlayed = false;
            for (const auto& p : played)
                justPlayed = justPlayed || (p.note == n && p.onset >= now - 0.06 && p.onset <= now + 0.005);
            if (refusedAtAcceptance && ! looked && ! justPlayed)
                continue;
            const int b = a.harmonicBins[n][1];
            if (b < 1 || b + 1 >= PeakAnalysis::binCount)
                continue;
            const auto peakNear = [b] (const std::bitset<PeakAnalysis::binCount>& p) {
                return p[(size_t) b - 1] || p[(size_t) b] || p[(size_t) b + 1];
            };
            const bool now0 = peakNear (history.back());
            const size_t h = history.size();
            const bool none3 = h > 3 && ! peakNear (history[h - 4]);
            bool none35 = h > framesBack;
            for (size_t k = 3; k <= framesBack && k < h; ++k)
                none35 = none35 && ! peakNear (history[h - 1 - k]);
            int gap = 0, chosenGap = 0;
            const std::string order = outputs.Order (n, now, gap), chosenOrder = chosen.Order (n, now, chosenGap);
            std::string line;
            append (line, "newpeak %.4f %d | %s | looked %d peak %d new3 %d new35 %d order %s gap %d chosen %s gap %d", now, n,
                    f.step[n], looked ? 1 : 0, now0 ? 1 : 0, now0 && none3 ? 1 : 0, now0 && none35 ? 1 : 0,
                    order.c_str(), gap, chosenOrder.c_str(), chosenGap);
            out.push_back (line);
        }
    }

private:
    std::vector<std::bitset<PeakAnalysis::binCount>> history;
    Starts outputs, chosen;
    uint64_t lastChosen = 0;
};

struct Run
{
    std::vector<TracedFrame> frames;
    std::vector<test::NoteEvent> detected;
    // Expressive model only: by a note's start (in microseconds) and note, what in the highway stage started
    // its voice and what the recognisers reported nearest it then.
    std::map<std::pair<long long, int>, std::string> voiceStarts;
    // Polyphonic models: by frame, each note an octave or a twelfth over a note chosen or sounding that the
    // octave-below or twelfth-below contrast of the peak analysis or the support test's octave tests refused,
    // with its lower note's split rise (--octave-refusals prints them).
    std::vector<std::string> octaveRefusals;
    // Polyphonic models (--new-peaks): by frame, each note not decided that the acceptance looked at, that a
    // hypothesis or the set's rules held, or that was played just before: whether a peak stands at its
    // fundamental's bin (or one either side) where none stood some frames back, and where it lies against the
    // recogniser's own starts of the last moments (the strings of a strum in their order).
    std::vector<std::string> newPeakLines;
    // Bass tracker only: by a start that ended an older voice on its note, that note's standing before the
    // attack the start came on (--restarts prints them with the score's answer).
    std::map<std::pair<long long, int>, std::string> restartStanding;
};

std::pair<long long, int> startKey (double onset, int note)
{
    return { std::llround (onset * 1e6), note };
}

// " [highway <step>; reported <pitch> age <a>; hint <pitch> age <a>]": what started a voice of the highway
// stage, and the recognisers' note nearest it (their young notes are those up to the stage's onset age).
std::string voiceStartText (const HighwayTrackerModule::VoiceStart& start, float pitch)
{
    std::string out = std::string (" [highway ") + start.step;
    if (start.reportedPitch > 0.0f)
        append (out, "; reported %.2f (%+.2f) age %d", (double) start.reportedPitch,
                (double) (start.reportedPitch - pitch), start.reportedAge);
    else
        out += "; nothing reported";
    if (start.hintPitch > 0.0f)
        append (out, "; hint %.2f (%+.2f) age %d", (double) start.hintPitch, (double) (start.hintPitch - pitch), start.hintAge);
    return out + "]";
}

// The guitar tracker module in one model, and beside it a recogniser of that model as the module builds
// it, fed the module's own gained blocks, which explains each frame.
Run runGuitar (float model, const test::MaterialFile::Material& material, int explained, uint64_t rulesOff,
               uint32_t highwayRulesOff, bool phases, bool partials, bool newPeaks)
{
    const double rate = material.sampleRate;
    const std::vector<float>& x = material.samples;
    test::TrackerRig rig;
    rig.setModel (model);
    rig.module->SetDecisionRulesOff (rulesOff);
    rig.module->SetHighwayRulesOff (highwayRulesOff);
    rig.module->GetHighwayStage().SetTracingStarts (model == 1.0f);
    rig.module->PrepareWorker ((int) rate);
    rig.hostBlock();
    const float gate = (float) rig.renderRow()[Strumvex2Module::kGate].Value() / 2.0f;

    const bool mono = model == 0.0f;
    GuitarRecognitionProcessor7 poly (StringTuning(), (int) rate);
    poly.SetTrackingParameters (0, 0);
    poly.SetGate (gate);
    RecognitionTrace trace;
    poly.SetTrace (&trace);
    // As the module sets it up for the model (model 1: Expressive, under the highway stage).
    poly.SetRulesOff (rulesOff | (model == 1.0f ? ChordDecisionStepsForOwnVoices() : 0));
    GuitarMonoRecognitionProcessor single (Strumvex2Module::kGuitar, rate);
    single.SetTrackingParameters (2, 2);
    single.SetRulesOff (rulesOff | (mono ? 0 : ChordDecisionStepsForOwnVoices()));
    single.SetGate (gate);

    Run run;
    test::FrameNotes notes;
    OstinelFrame tracedVoices;
    std::vector<NoteHypothesis> lastPopulation;
    // The highway stage's sustain level of the explained note as each of the last few blocks left it, the
    // newest last.
    std::vector<float> sustainSeen (kSustainBlocksShown, 0.0f);
    RootHistory roots;
    NewPeakCue newPeakCue;
    // With phases, the lower notes' phase figures beside their split rise (--octave-refusals).
    PhaseSource phaseSource;
    PhaseCache phaseCache;
    if (phases && poly.GetFrontEnd() != nullptr)
    {
        const STFT& stft = poly.GetFrontEnd()->GetSTFT();
        phaseSource.window = stft.GetWindow();
        phaseSource.windowLength = stft.GetWindowLength();
        phaseSource.fftSize = poly.GetFrontEnd()->fftSize;
        phaseSource.hop = poly.GetFrontEnd()->hop;
        phaseSource.fed.reserve (x.size());
    }
    for (size_t s = 0; s + 256 <= x.size(); s += 256)
    {
        const double now = (double) (s + 256) / rate;
        const OstinelFrame* moduleFrame = rig.analyse (x.data() + s);
        if (moduleFrame != nullptr)
            notes.Take (*moduleFrame, now);
        if (moduleFrame != nullptr && model == 1.0f)
        {
            int count = 0;
            const HighwayTrackerModule::VoiceStart* starts = rig.module->GetHighwayStage().GetStarts (count);
            for (int i = 0; i < count; ++i)
                if (const OstinelFrame::Voice* v = moduleFrame->GetVoiceById (starts[i].id))
                    run.voiceStarts.emplace (startKey (now, v->note), voiceStartText (starts[i], v->GetPitch()));
        }
        float block[256];
        for (int i = 0; i < 256; ++i)
            block[i] = (float) ((double) rig.workerBus.mono->samples[i] * 0.1);
        if (phases)
            phaseSource.fed.insert (phaseSource.fed.end(), block, block + 256);
        RecognitionFrame result;
        TracedFrame f;
        f.time = now;
        // The hypothesis the single-note decision extends in this block: the previous one's best (the first on
        // equal scores), as the decision takes it.
        NoteHypothesis monoParent;
        if (mono)
        {
            const HypothesisFrame& last = single.GetFilter().Newest();
            int best = 0;
            for (int i = 1; i < last.count; ++i)
                if (last.hypotheses[i].score > last.hypotheses[best].score)
                    best = i;
            monoParent = last.hypotheses[best];
        }
        if (mono && single.Process (block, 256, nullptr, &tracedVoices, &result))
        {
            f.decided = result.noteMask;
            f.text = monoFrameText (single, result, tracedVoices, (int64_t) run.frames.size(), now)
                     + monoOfferedText (single, monoParent);
            if (explained > 0)
                f.text += noteFigures (single.GetAnalysis(), explained)
                          + supportFigures (single.GetAnalysis(), explained, 0) + "      alone: "
                          + supportFailure (single.GetAnalysis(), explained, 0) + "\n";
            for (int n = 28; n <= 91; ++n)
                f.step[n] = monoStepHolding (single, result.noteMask, n);
            run.frames.push_back (std::move (f));
        }
        else if (! mono && poly.Process (block, 256, nullptr, &tracedVoices, &result))
        {
            const uint64_t previous = run.frames.empty() ? 0 : run.frames.back().decided;
            roots.emplace_back (poly.GetAnalysis().sqrtSpectrum, poly.GetAnalysis().sqrtSpectrum + PeakAnalysis::binCount);
            f.decided = trace.decided;
            f.decisionSteps = true;
            f.chosen = trace.chosen;
            std::copy (std::begin (trace.afterStep), std::end (trace.afterStep), f.afterStep);
            f.text = polyFrameText (trace, now);
            if (explained > 0)
            {
                append (f.text, "      note %d: rise %.2f, over the last %d frames %.2f, onset %.2f, hold-off %d\n", explained,
                        (double) trace.rise[explained], chord::restruckRiseFrames, (double) trace.restruckRise[explained],
                        (double) trace.onset[explained], (int) trace.holdOff[explained]);
                f.text += noteFigures (poly.GetAnalysis(), explained)
                          + supportFigures (poly.GetAnalysis(), explained, trace.chosen & ~NoteBit (explained));
                if (phases)
                    f.text += "      lower notes' phases:" + splitPhaseFigures (poly.GetAnalysis(), phaseSource, phaseCache, explained, trace.chosen | previous) + "\n";
            }
            for (int n = 28; n <= 91; ++n)
            {
                f.step[n] = polyStepHolding (trace, n);
                // A note the last frame held back is a new note, though it was in the set.
                if (std::strncmp (f.step[n], "decided, ", 9) == 0 && ! (previous & NoteBit (n)))
                    f.step[n] = "decided";
                if ((trace.decided & previous & NoteBit (n)) && trace.ages[n] < trace.previousAges[n])
                    f.struckAgain |= NoteBit (n);
                f.unaccepted[n] = std::strncmp (f.step[n], "in no hyp", 9) == 0
                                      ? unhypothesisedReason (poly, trace, n)
                                      : unacceptedReason (poly.GetAnalysis(), n, poly.GetGate() * chord::acceptThresholdPerGate,
                                                          partials);
                if (std::strstr (f.step[n], "undone by") != nullptr || std::strstr (f.step[n], "no hypothesis struck") != nullptr)
                {
                    f.unaccepted[n].clear();
                    append (f.unaccepted[n], "rise %.2f, over the strike's span %.2f, onset %.2f", (double) trace.rise[n],
                            (double) trace.restruckRise[n], (double) trace.onset[n]);
                    if (std::strstr (f.step[n], "no hypothesis struck") != nullptr)
                        f.unaccepted[n] += reattackFigures (poly, trace, lastPopulation, n);
                }
                if (std::strcmp (f.step[n], "dropped from the set by unrisen") == 0)
                {
                    // Why it did not rise: its partials over both spans, its onsets, and the notes it follows.
                    bool struck = false;
                    for (int m = 28; m <= 91; ++m)
                        struck = struck || trace.onset[m] > 0.0f;
                    f.unaccepted[n].clear();
                    append (f.unaccepted[n], "rise %.2f, over the last %d frames %.2f, onset %.2f, recent onset %.2f%s, after %s",
                            (double) trace.rise[n], chord::restruckRiseFrames, (double) trace.restruckRise[n], (double) trace.onset[n],
                            (double) trace.recentOnset[n], struck ? "" : ", no note with an onset",
                            maskText (previous).c_str());
                }
                // Which of the step's tests took it for a partial of each lower note: the comb contrast, the
                // rise out of the half-way points, or the lower note's partial under it.
                if (std::strcmp (f.step[n], "dropped from the set by upper-partials") == 0)
                    f.unaccepted[n] = "over its lower notes:" + lowerNoteFigures (poly, trace, previous, n)
                                      + splitRiseFigures (poly.GetAnalysis(), roots, n);
                if (std::strcmp (f.step[n], "held back by hold-off") == 0)
                    f.unaccepted[n] = holdOffTestsText (trace, n);
                if ((trace.decided & NoteBit (n)) && ! (previous & NoteBit (n)))
                {
                    f.text += supportFigures (poly.GetAnalysis(), n, trace.decided & ~NoteBit (n))
                              + partialsUnderHigherNotes (poly.GetAnalysis(), n, trace.decided & ~NoteBit (n));
                    f.lower[n] = lowerNoteFigures (poly, trace, previous, n) + splitRiseFigures (poly.GetAnalysis(), roots, n)
                                 + (phases ? splitPhaseFigures (poly.GetAnalysis(), phaseSource, phaseCache, n, trace.chosen | previous) : std::string());
                }
                for (const int interval : { 12, 19 })
                {
                    const int l = n - interval;
                    if (l < 28 || (trace.chosen & NoteBit (n)) || ! ((trace.chosen | previous) & NoteBit (l)))
                        continue;
                    const std::string& why = f.unaccepted[n];
                    const char* where = nullptr;
                    if (std::strncmp (f.step[n], "not an accepted", 15) == 0
                        && (why.find ("octave-below contrast") != std::string::npos
                            || why.find ("twelfth-below contrast") != std::string::npos))
                        where = why.find ("octave-below") != std::string::npos ? "peak octave-below" : "peak twelfth-below";
                    else if (std::strncmp (f.step[n], "in no hyp", 9) == 0
                             && (why.find ("octave tests") != std::string::npos || why.find ("top-note interval") != std::string::npos))
                        where = why.find ("octave tests") != std::string::npos ? "support octave tests" : "support interval checks";
                    if (where == nullptr)
                        continue;
                    std::string line;
                    append (line, "octave-refusal %.3f %d over %d%s%s (%s) onset %.2f/%.2f riseOct %.2f:", now, n, l,
                            (trace.chosen & NoteBit (l)) ? " chosen" : "", (previous & NoteBit (l)) ? " sounding" : "", where,
                            (double) trace.onset[n], (double) trace.onset[l], (double) OctaveBelowRiseCheck (poly.GetAnalysis(), n));
                    run.octaveRefusals.push_back (line + splitRiseFigures (poly.GetAnalysis(), roots, n)
                                                  + (phases ? splitPhaseFigures (poly.GetAnalysis(), phaseSource, phaseCache, n, trace.chosen | previous, interval)
                                                            : std::string()));
                }
            }
            if (newPeaks)
                newPeakCue.Frame (poly.GetAnalysis(), trace, f, previous, now, material.notes, run.newPeakLines);
            // The Expressive model's output is the highway stage's: its voices and the single-voice hint. A
            // note the recogniser decided that has no voice there is held back by that stage, unless the
            // recogniser goes on with an old voice of it: that stage starts voices only from its young notes.
            if (model == 1.0f)
            {
                for (int n = 28; n <= 91; ++n)
                {
                    bool voiced = false, young = false;
                    for (int v = 0; moduleFrame != nullptr && v < moduleFrame->numVoices; ++v)
                        voiced = voiced || moduleFrame->voices[v].note == n;
                    for (int v = 0; v < tracedVoices.numVoices; ++v)
                        // clang-format off
                        young = young || (std::lround (tracedVoices.voices[v].GetPitch()) == n
                                          && tracedVoices.voices[v].age <= highway::maxOnsetAge);
                    // clang-format on
                    if (! voiced && std::strncmp (f.step[n], "decided", 7) == 0)
                        f.step[n] = young ? "decided, no voice (highway stage)" : "decided, an old voice goes on: no onset for the highway stage";
                }
                const DFTModule& dft = rig.module->GetSpectralFrontEnd();
                f.text += voicesText (moduleFrame);
                append (f.text, "      hint: pitch %.2f age %d\n", dft.hintPitch, (int) dft.hintAge);
                if (explained > 0 && dft.spectra.shortSpectrum != nullptr)
                {
                    const float level = MeasureHarmonics ((float) PitchToFrequency ((float) explained), dft.spectra.shortSpectrum,
                                                          DFTModule::kBins, DFTModule::kHistoryLength / rate, 1.0, nullptr);
                    const float lowest = *std::min_element (sustainSeen.begin(), sustainSeen.end());
                    append (f.text, "      highway note %d: level %.2f on the short spectrum, sustain %.2f (x%.1f: %s), lowest of the last %d blocks %.2f\n",
                            explained, (double) level, (double) sustainSeen.back(), (double) highway::newNoteOverSustain,
                            level > highway::newNoteOverSustain * sustainSeen.back() ? "over it" : "not over it",
                            (int) sustainSeen.size(), (double) lowest);
                    std::rotate (sustainSeen.begin(), sustainSeen.begin() + 1, sustainSeen.end());
                    sustainSeen.back() = rig.module->GetHighwayStage().GetSustainLevels()[explained];
                }
            }
            lastPopulation = trace.hypotheses;
            run.frames.push_back (std::move (f));
        }
    }
    run.detected = notes.Finish();
    return run;
}

// The voices of a frame: id, the note each started on and its pitch now.
std::string voicesText (const OstinelFrame* frame)
{
    std::string out = "      voices:";
    for (int v = 0; frame != nullptr && v < frame->numVoices; ++v)
        append (out, " %d(note %d, pitch %.2f)", frame->voices[v].id, frame->voices[v].note, frame->voices[v].GetPitch());
    return out + "\n";
}

// A bass note started again while its older voice sounds, that voice going on as the start's voice: why.
constexpr const char* kStartedKept[] = {
    "started again, the older voice goes on: restart-takes-new-voice off",
    "started again, the older voice goes on: no attack within the window",
    "started again, the older voice goes on: another note started since the attack",
    "started again, the older voice goes on: that voice is younger than the restart age",
    "not started again yet: waits out the attack's first blocks",
};
constexpr const char* kNotStartedAgain = "not started again within 50 ms";

double noteOf (float hz)
{
    return hz > 0.0f ? 69.0 + 12.0 * std::log2 (hz / 440.0) : 0.0;
}

// The bass tracker's banks at a note's first six partials, for --note: per partial, the highest peak of the
// fast and of the slow magnitudes within eight bands of it, as the pitch of the fundamental that partial
// implies, and its height; then the fast and slow salience at bands from four below to ten above the note's
// band. A partial read sharp or flat moves the salience peak, and so the pitch a start reads, with it.
std::string partialReadings (const DualBankAnalysis& analysis, int note)
{
    const float f0 = (float) PitchToFrequency (note);
    std::string out = "\n      partials of " + std::to_string (note) + " (fast / slow: pitch it implies, height):";
    for (int k = 1; k <= 6; ++k)
    {
        const int centre = DualBankAnalysis::NearestBand ((float) k * f0);
        append (out, " %d", k);
        for (const float* m : { analysis.fast.data(), analysis.slow.data() })
        {
            float best = 0.0f, at = -1.0f;
            for (int b = std::max (1, centre - 8); b <= std::min (DualBankAnalysis::kBands - 2, centre + 8); ++b)
                if (float position, height; DualBankAnalysis::InterpolatePeak (m, b, position, height) && height > best)
                {
                    best = height;
                    at = position;
                }
            if (at < 0.0f)
                out += m == analysis.fast.data() ? " -" : "/-";
            else
                append (out, "%s%.2f(%.2f)", m == analysis.fast.data() ? " " : "/",
                        noteOf ((float) (DualBankAnalysis::FrequencyAt (at) / k)), (double) best);
        }
    }
    out += "\n      salience at bands from the note's (fast/slow):";
    const int band = DualBankAnalysis::NearestBand (f0);
    for (int d = -4; d <= 10; d += 2)
        if (band + d >= 0 && band + d < Level1SlotFollower::kSalienceBands)
            append (out, " %+d %.3f/%.3f", d, (double) analysis.SalienceFast (band + d), (double) analysis.SalienceSlow (band + d));
    return out;
}

// The bass tracker ("Lowvane 3") in the given polyphony (1 monophonic, 2 duophonic), in 128-sample blocks:
// per block its steady salience candidates (with each one's part in the proposals, its fast salience
// against one period before, as the slot follower judges its rise, and its note-candidate test), the
// frequency gathering evidence to start a note, a start that waits out an attack, the held notes and the
// voices. A note is held back at the first of: no steady candidate near it, gathering evidence, held
// without a voice. A note played again while an older voice still sounds on it shows when that voice
// started and the step that holds its own start back, or why a start kept that voice; each file's summary
// counts the missed and late notes behind an older voice by that reason.
Run runBass (const test::MaterialFile::Material& material, int polyphony, uint64_t rulesOff, int explained)
{
    const double rate = material.sampleRate;
    const std::vector<float>& x = material.samples;
    test::ResonatorTrackerRig<Lowvane3Module> rig;
    rig.module->SetRulesOff (rulesOff);
    rig.module->GetPolyphonySelector().DoAction (polyphony - 1);
    rig.module->PrepareWorker ((int) rate);
    rig.hostBlock();
    Run run;
    test::FrameNotes notes;
    // The fast salience of the last blocks, to show each steady candidate's rise against one period before
    // as the slot follower judges it.
    std::array<std::array<float, Level1SlotFollower::kSalienceBands>, Level1SlotFollower::kHistoryBlocks> salienceBefore {};
    // Every block's voices, steady candidates and held notes, to measure a restarted note's standing before
    // the attack it started again on.
    struct BassVoice
    {
        int id, note, age;
        float level;
    };
    struct BassBlock
    {
        std::vector<BassVoice> voices;
        std::vector<Level1TrackingModule::Candidate> steady;
        std::vector<int> heldNotes;
    };
    std::vector<BassBlock> blocks;
    // The note restarted in the newest block, on the attack that many blocks before: the older voice it
    // ended, how many blocks before the attack its note stood among the steady candidates without a break
    // (and its rank and height in the block before), that voice's level then against its peak, its lowest
    // level since the attack and the note's level now against the one before, the blocks since the attack
    // without its steady candidate, and the height of the strongest steady candidate new since the attack
    // (no voice's note before it) against the note's own height before.
    const auto standingOf = [&blocks] (int note, int sinceAttack) {
        const int r = (int) blocks.size() - 1;
        const int a = std::max (1, r - sinceAttack), pre = a - 1;
        const auto voiceIn = [&blocks] (int k, int id) -> const BassVoice* {
            for (const auto& v : blocks[(size_t) k].voices)
                if (v.id == id)
                    return &v;
            return nullptr;
        };
        const auto steadyIn = [&blocks, note] (int k) -> int {
            const auto& list = blocks[(size_t) k].steady;
            for (size_t c = 0; c < list.size(); ++c)
                if ((int) std::floor (noteOf (list[c].frequency) + 0.5) == note)
                    return (int) c;
            return -1;
        };
        // The voice that ended: of the block before's voices on the note (else nearest it), one gone now
        // first (a voice in its unsupported hold may outlive the block it ended in); and the new one.
        const BassVoice* old = nullptr;
        const auto rankOf = [&voiceIn, note, r] (const BassVoice& v) { return std::abs (v.note - note) * 2 + (voiceIn (r, v.id) == nullptr ? 0 : 1); };
        for (const auto& v : blocks[(size_t) r - 1].voices)
            if (old == nullptr || rankOf (v) < rankOf (*old))
                old = &v;
        const BassVoice* fresh = nullptr;
        for (const auto& v : blocks[(size_t) r].voices)
            if (v.age == 1 && (fresh == nullptr || std::abs (v.note - note) < std::abs (fresh->note - note)))
                fresh = &v;
        std::string out;
        if (old == nullptr || fresh == nullptr)
            return std::string (" standing unknown");
        float peak = 0.0f;
        for (int k = 0; k <= pre; ++k)
            if (const BassVoice* v = voiceIn (k, old->id))
                peak = std::max (peak, v->level);
        int standing = 0;
        for (int k = pre; k >= 0 && steadyIn (k) >= 0; --k)
            ++standing;
        const int rank = steadyIn (pre);
        const float heightBefore = rank >= 0 ? blocks[(size_t) pre].steady[(size_t) rank].height : 0.0f;
        const BassVoice* before = voiceIn (pre, old->id);
        const float levelBefore = before != nullptr ? before->level : 0.0f;
        float lowest = levelBefore;
        int gaps = 0;
        for (int k = a; k < r; ++k)
        {
            if (const BassVoice* v = voiceIn (k, old->id))
                lowest = std::min (lowest, v->level);
            gaps += steadyIn (k) < 0 ? 1 : 0;
        }
        const int rankNow = steadyIn (r);
        const float heightNow = rankNow >= 0 ? blocks[(size_t) r].steady[(size_t) rankNow].height : 0.0f;
        float newest = 0.0f;
        for (int k = a; k <= r; ++k)
            for (const auto& c : blocks[(size_t) k].steady)
            {
                const int n = (int) std::floor (noteOf (c.frequency) + 0.5);
                bool voiced = n == note;
                for (const auto& v : blocks[(size_t) pre].voices)
                    voiced = voiced || v.note == n;
                if (! voiced)
                    newest = std::max (newest, c.height);
            }
        float otherVoice = 0.0f;
        for (const auto& v : blocks[(size_t) pre].voices)
            if (v.id != old->id)
                otherVoice = std::max (otherVoice, v.level);
        const bool held = std::find (blocks[(size_t) pre].heldNotes.begin(), blocks[(size_t) pre].heldNotes.end(), note)
                          != blocks[(size_t) pre].heldNotes.end();
        append (out, " standing %d rank %d height %.4f held %d level %.3f peak %.3f lowest %.3f now %.3f heightnow %.4f gaps %d after %d newheight %.4f othervoice %.3f age %d",
                standing, rank, (double) heightBefore, held ? 1 : 0, (double) levelBefore, (double) peak, (double) lowest,
                (double) fresh->level, (double) heightNow, gaps, r - a, (double) newest, (double) otherVoice, old->age);
        return out;
    };
    for (size_t s = 0; s + 128 <= x.size(); s += 128)
    {
        const double now = (double) (s + 128) / rate;
        const OstinelFrame* frame = rig.analyse (x.data() + s);
        if (frame != nullptr)
            notes.Take (*frame, now);
        TracedFrame f;
        f.time = now;
        int count = 0;
        const auto* steady = rig.module->GetSteadyCandidates (count);
        const DualBankAnalysis& analysis = rig.module->GetAnalysis();
        const int lowest = rig.module->GetLowestNote();
        const int firstBand = std::max (0, DualBankAnalysis::NearestBand ((float) PitchToFrequency (lowest - 5)));
        const int endBand = std::min (firstBand, 56) + 200;
        std::array<float, Level1SlotFollower::kSalienceBands> salienceNow {};
        for (int b = firstBand; b < endBand && b < Level1SlotFollower::kSalienceBands; ++b)
            salienceNow[(size_t) b] = analysis.SalienceFast (b);
        append (f.text, "    block %zu at %.3f s: evidence for %.2f: %.2f held", s / 128, now,
                noteOf (rig.module->GetEvidenceFrequency()), rig.module->GetEvidence());
        for (const auto& h : rig.module->GetHeldNotes())
            if (h.frequency > 0.0f)
                append (f.text, " %.2f(level %.2f)", noteOf (h.frequency), h.level);
        f.text += "\n      steady candidates:";
        for (int c = 0; c < count; ++c)
            append (f.text, " %.2f(%.2f)", noteOf (steady[c].frequency), steady[c].height);
        {
            // Every salience peak of the block, highest first, the ones past the candidates kept after "|".
            int peakCount = 0, keptCount = 0;
            const auto* peaks = rig.module->GetSaliencePeaks (peakCount);
            rig.module->GetCandidates (keptCount);
            f.text += "\n      salience peaks:";
            for (int c = 0; c < peakCount; ++c)
                append (f.text, "%s %.2f(%.3f)", c == keptCount ? " |" : "", noteOf (peaks[c].frequency), (double) peaks[c].height);
        }
        // Each steady candidate's part in the proposals (P proposed, F following a slot, A another proposed
        // first, 3 third or later, E an earlier one rejected, R salience not rising, G below the gate, N not a
        // note candidate) and its fast salience against one period before.
        f.text += "\n      candidate rises:";
        for (int c = 0; c < count; ++c)
        {
            const float hz = steady[c].frequency;
            const int period = (int) std::floor ((float) (rate / hz) * 0.0078125f + 0.5f);
            const int band = std::clamp (DualBankAnalysis::NearestBand (hz), 0, Level1SlotFollower::kSalienceBands - 1);
            const float past = salienceBefore[(size_t) std::clamp (period - 1, 0, Level1SlotFollower::kHistoryBlocks - 1)][(size_t) band];
            append (f.text, " %.2f[%c %.3f/%.3f]", noteOf (hz), "PFA3ERGN"[(int) rig.module->GetNoProposalReason (c)],
                    (double) salienceNow[(size_t) band], (double) past);
        }
        // Each steady candidate's note-candidate test, whatever its part: n passes, b below the lowest note,
        // p fewer than two of its first seven partials peak on their notes, l a lower fundamental dominates.
        f.text += "\n      note-candidate tests:";
        for (int c = 0; c < count; ++c)
        {
            const float hz = steady[c].frequency;
            int partialPeaks = 0;
            for (int k = 1; k <= 7; ++k)
                partialPeaks += analysis.HasPeakAtNote ((float) k * hz) ? 1 : 0;
            const char test = DualBankAnalysis::NoteOf (hz) < lowest     ? 'b'
                              : partialPeaks < 2                         ? 'p'
                              : analysis.LowerNoteDominates (hz, lowest) ? 'l'
                                                                         : 'n';
            append (f.text, " %.2f[%c]", noteOf (hz), test);
        }
        if (explained > 0)
            f.text += partialReadings (analysis, explained);
        for (size_t k = salienceBefore.size() - 1; k > 0; --k)
            salienceBefore[k] = salienceBefore[k - 1];
        salienceBefore[0] = salienceNow;
        if (rig.module->GetWaitedFrequency() > 0.0f)
            append (f.text, "\n      start of %.2f waits out the attack", noteOf (rig.module->GetWaitedFrequency()));
        f.text += "\n" + voicesText (frame);
        for (int v = 0; frame != nullptr && v < frame->numVoices; ++v)
        {
            const auto& voice = frame->voices[v];
            const double since = now - (voice.age - 1) * 128.0 / rate;
            if (! (f.decided & NoteBit (voice.note)) || since > f.voicedSince[voice.note])
                f.voicedSince[voice.note] = since;
            f.decided |= NoteBit (voice.note);
        }
        static const char* const notProposed[] = { "a steady candidate, proposed", "a steady candidate, following a slot",
                                                   "a steady candidate, another proposed first",
                                                   "a steady candidate, third or later",
                                                   "a steady candidate, an earlier one rejected",
                                                   "a steady candidate, salience not rising",
                                                   "a steady candidate, below the gate",
                                                   "a steady candidate, not a note candidate" };
        for (int n = 28; n <= 91; ++n)
        {
            bool held = false;
            const char* candidate = nullptr;
            for (int c = 0; c < count; ++c)
                if (candidate == nullptr && std::abs (noteOf (steady[c].frequency) - n) < 0.5)
                    candidate = notProposed[(int) rig.module->GetNoProposalReason (c)];
            for (const auto& h : rig.module->GetHeldNotes())
                held = held || std::abs (noteOf (h.frequency) - n) < 0.5;
            int all = 0;
            rig.module->GetCandidates (all);
            // A salience peak at the note: among the candidates kept (the banks disagree on it), ranked past
            // them, or none.
            int peakCount = 0;
            const auto* peaks = rig.module->GetSaliencePeaks (peakCount);
            int rank = -1;
            for (int c = 0; c < peakCount && rank < 0; ++c)
                if (std::abs (noteOf (peaks[c].frequency) - n) < 0.5)
                    rank = c;
            const char* unsteady = rank < 0     ? "no candidate among the salience peaks"
                                   : rank < all ? "a candidate the two banks disagree on"
                                                : "a salience peak ranked past the candidates kept";
            // clang-format off
            const char* behind = held                   ? "held without a voice"
                                 : std::abs(noteOf(rig.module->GetEvidenceFrequency()) - n) < 0.5 ? "gathering evidence"
                                 : candidate != nullptr   ? candidate
                                                          : unsteady;
            // clang-format on
            const bool voiced = (f.decided & NoteBit (n)) != 0;
            f.step[n] = voiced ? "voiced" : behind;
            f.behindVoice[n] = ! voiced ? nullptr : held ? "a held note going on"
                                                         : behind;
        }
        if (rig.module->BlocksSinceAttack() == 0)
            f.text += "      attack\n";
        // A note started in this block that its older voice goes on sounding, and why that voice did not end.
        using Start = Level1TrackingModule::StartOnVoice;
        const Start start = rig.module->GetStartOnVoice();
        const int started = (int) std::floor (noteOf (std::max (rig.module->GetStartedFrequency(), rig.module->GetWaitedFrequency())) + 0.5);
        // What made each voice new in this block: a note start (ending an older voice on it or not), or a
        // held note that found no voice to take without a start of its own.
        for (int v = 0; frame != nullptr && v < frame->numVoices; ++v)
            if (frame->voices[v].age == 1)
            {
                const auto& voice = frame->voices[v];
                const int startedNote = (int) std::floor (noteOf (rig.module->GetStartedFrequency()) + 0.5);
                std::string why = voice.id == rig.module->GetMovedOffVoice() ? " [voice: a held note that moved off its voice's note"
                                  : voice.note != startedNote                ? " [voice: a held note without a start of it"
                                  : start == Start::newVoice                 ? " [voice: a start that ended its older voice"
                                                                             : " [voice: a start";
                append (why, "; started %.2f, attack %s; fast salience %.3f, one period before %.3f",
                        noteOf (rig.module->GetStartedFrequency()),
                        rig.module->WithinAttack() ? ("within the window, " + std::to_string (rig.module->BlocksSinceAttack()) + " blocks before").c_str()
                                                   : "none within the window",
                        (double) rig.module->GetFollower().ProposalNow(), (double) rig.module->GetFollower().ProposalPast());
                if (voice.note == startedNote && rig.module->GetFollower().StartedPastAside())
                    why += "; its evidence came past a candidate standing aside";
                const OstinelFrame::Voice* nearest = nullptr;
                for (int o = 0; o < frame->numVoices; ++o)
                    if (o != v && (nearest == nullptr || std::abs (frame->voices[o].GetPitch() - voice.GetPitch()) < std::abs (nearest->GetPitch() - voice.GetPitch())))
                        nearest = &frame->voices[o];
                if (nearest != nullptr)
                    append (why, "; nearest voice %+.2f age %d", (double) (nearest->GetPitch() - voice.GetPitch()), nearest->age);
                why += "]";
                run.voiceStarts.emplace (startKey (now, voice.note), why);
            }
        BassBlock record;
        for (int v = 0; frame != nullptr && v < frame->numVoices; ++v)
            record.voices.push_back ({ frame->voices[v].id, frame->voices[v].note, frame->voices[v].age, frame->voices[v].GetNewestLevel() });
        record.steady.assign (steady, steady + count);
        for (const auto& h : rig.module->GetHeldNotes())
            if (h.frequency > 0.0f)
                record.heldNotes.push_back ((int) std::floor (noteOf (h.frequency) + 0.5));
        blocks.push_back (std::move (record));
        if (start == Start::newVoice && blocks.size() >= 2)
            run.restartStanding.emplace (startKey (now, started), standingOf (started, rig.module->BlocksSinceAttack()));
        if (start != Start::noOlderVoice && start != Start::newVoice && started >= 28 && started <= 91
            && f.behindVoice[started] != nullptr)
        {
            // clang-format off
            f.behindVoice[started] = start == Start::keptRuleOff                   ? kStartedKept[0]
                                     : start == Start::keptNoAttack                ? kStartedKept[1]
                                     : start == Start::keptAnotherStartSinceAttack ? kStartedKept[2]
                                     : start == Start::waitedAttackStart           ? kStartedKept[4]
                                                                                   : kStartedKept[3];
            // clang-format on
        }
        run.frames.push_back (std::move (f));
    }
    run.detected = notes.Finish();
    return run;
}

// A working voice of the bowed-string stage as the block before left it.
struct BowedVoiceBefore
{
    int32_t id;
    int note;
    float pitch, l8;
};

// How the bowed-string stage's block began each new working voice and let each new voice into its output:
// "started:" a voice the block retriggered from an older one across a note boundary, or a new voice,
// with what made it wait unsettled (all voices before it unsettled, an overtone of a sounding or fading
// note, a first pitch between two notes); "published:" a voice new to the output, alone or beside the other
// working voice (the unshared harmonic evidence of each, which the admission compares, and their levels),
// the blocks it waited unsettled, and the margin of the chosen path over the best path without its note.
std::string bowedStartsText (const FinalTracker3Module& stage, const BowedVoiceBefore* before, int beforeCount,
                             const StartedVoices& startedBefore, const FadedNotes& fadedBefore,
                             const std::vector<int32_t>& publishedBefore, const OstinelFrame* frame, const float* medium, int rate,
                             const char* (&publishedBy)[92])
{
    std::string out;
    const OstinelFrame& w = stage.GetWorkingFrame();
    const StartedVoices& started = stage.GetStartedVoices();
    const auto wasWorking = [&] (int32_t id) {
        for (int b = 0; b < beforeCount; ++b)
            if (before[b].id == id)
                return true;
        return false;
    };
    bool fromSilence = true;
    for (int b = 0; b < beforeCount; ++b)
        fromSilence = fromSilence && startedBefore.Has (before[b].id);
    for (int v = 0; v < w.numVoices; ++v)
    {
        const auto& voice = w.voices[v];
        if (wasWorking (voice.id))
            continue;
        const float hz = (float) PitchToFrequency (voice.GetPitch());
        int from = -1;
        for (int b = 0; b < beforeCount && from < 0; ++b)
            if (w.GetVoiceById (before[b].id) == nullptr && ! startedBefore.Has (before[b].id)
                && (FrequencyRatio (hz, PitchToFrequency (before[b].pitch)) < 1.04f || (int) std::round (before[b].pitch) == voice.note))
                from = b;
        if (from >= 0)
        {
            append (out, "      started: voice %d (note %d, pitch %.2f) retriggered from voice %d (note %d, pitch %.2f)\n",
                    (int) voice.id, voice.note, voice.GetPitch(), (int) before[from].id, before[from].note, before[from].pitch);
            continue;
        }
        bool overtone = false;
        const auto onHarmonic = [&] (double f0) {
            for (int k = 2; k <= 8 && f0 > 0.0; ++k)
                overtone = overtone || FrequencyRatio (hz, k * f0) < 1.03f;
        };
        for (int b = 0; b < beforeCount; ++b)
            onHarmonic (PitchToFrequency (before[b].pitch));
        for (int n = 0; n < 128; ++n)
            if (fadedBefore.level[n] > 0.0f)
                onHarmonic (fadedBefore.frequency[n]);
        const bool between = std::abs (voice.GetPitch() - (float) voice.note) > 0.3f;
        append (out, "      started: voice %d (note %d, pitch %.2f) new%s%s%s%s\n", (int) voice.id, voice.note, voice.GetPitch(),
                started.Has (voice.id) ? ", unsettled:" : ", published at once if alone",
                started.Has (voice.id) && fromSilence ? " from silence" : "", started.Has (voice.id) && overtone ? " overtone" : "",
                started.Has (voice.id) && between ? " between notes" : "");
    }
    // The chosen path entry (the largest value, later entries on ties) and, per note, the best entry without it.
    const NoteSetPathMap& p1 = stage.GetState().p1;
    float chosenValue = 0.0f;
    for (int i = 0; i < p1.Size(); ++i)
        chosenValue = std::max (chosenValue, p1[i].value.value);
    const auto bestWithout = [&] (int note) {
        float best = 0.0f;
        for (int i = 0; i < p1.Size(); ++i)
        {
            bool holds = false;
            for (int j = 0; j < p1[i].key.count; ++j)
                holds = holds || (int) std::floor (p1[i].key.pitches[(size_t) j] + 0.5f) == note;
            if (! holds)
                best = std::max (best, p1[i].value.value);
        }
        return best;
    };
    for (int v = 0; frame != nullptr && v < frame->numVoices; ++v)
    {
        const auto& o = frame->voices[v];
        if (std::find (publishedBefore.begin(), publishedBefore.end(), o.id) != publishedBefore.end())
            continue;
        const auto* r = w.GetVoiceById (o.id);
        if (r == nullptr)
            continue;
        append (out, "      published: voice %d (note %d, pitch %.2f, age %d, level %.1f)%s", (int) o.id, o.note, r->GetPitch(),
                (int) r->age, r->GetNewestLevel(), startedBefore.Has (o.id) ? " once settled" : "");
        const OstinelFrame::Voice* other = nullptr;
        for (int k = 0; k < w.numVoices; ++k)
            if (w.voices[k].id != o.id)
                other = &w.voices[k];
        const bool settled = startedBefore.Has (o.id);
        if (o.note >= 0 && o.note < 92)
            publishedBy[o.note] = other == nullptr ? (settled ? "alone, once settled" : "alone, at once")
                                                   : (settled ? "beside another voice, once settled" : "beside another voice, at once");
        if (other == nullptr || medium == nullptr)
            out += " alone";
        else
        {
            const float fo = (float) PitchToFrequency (r->GetPitch()), fx = (float) PitchToFrequency (other->GetPitch());
            append (out, " beside voice %d (note %d, %+d, level %.1f, %s): unshared evidence own %.1f, other %.1f",
                    (int) other->id, other->note, o.note - other->note, other->GetNewestLevel(),
                    std::find (publishedBefore.begin(), publishedBefore.end(), other->id) != publishedBefore.end() ? "published" : "unpublished",
                    UnsharedHarmonicEvidence (fo, fx, medium, rate), UnsharedHarmonicEvidence (fx, fo, medium, rate));
        }
        append (out, "; path %.1f, best without its note %.1f\n", chosenValue, bestWithout (o.note));
    }
    return out;
}

// The bowed-string tracker ("Arcvane 3") on its cello range, or from the lowest note given: per block its
// two most salient notes and the best second notes beside them, the six most salient notes of the scan,
// its five strongest paths, the working voices and the published ones, each working voice's levels, the
// tails of ended notes that hold a new voice back, and how each new voice started and was published.
Run runBowed (const test::MaterialFile::Material& material, int lowestItem, uint32_t rulesOff)
{
    const int rate = (int) material.sampleRate;
    const std::vector<float>& x = material.samples;
    test::BowedTrackerRig rig (BaseTrackerModule::kBowed, rate);
    rig.module->GetFinalStage3()->SetRulesOff (rulesOff);
    rig.module->GetLowestNoteSelector().DoAction (lowestItem);
    Run run;
    test::FrameNotes notes;
    // The working voices as the block found them: a voice the block ends is shown with its level measured
    // at its own pitch against the falling-level limit (half its level 8 updates before).
    BowedVoiceBefore before[OstinelFrame::kMaxVoices];
    int beforeCount = 0;
    // What the block before left: its unsettled voices, the tails it followed and the published ids, to
    // name how each new working voice started and how each new published voice was let through.
    StartedVoices startedBefore;
    FadedNotes fadedBefore;
    std::vector<int32_t> publishedBefore;
    for (size_t s = 0; s + 256 <= x.size(); s += 256)
    {
        const double now = (double) (s + 256) / rate;
        if (const FinalTracker3Module* stage = rig.module->GetFinalStage3())
        {
            startedBefore = stage->GetStartedVoices();
            fadedBefore = stage->GetFadedNotes();
        }
        // The working voices as the block found them, kept for naming the step that holds each note.
        BowedVoiceBefore blockBefore[OstinelFrame::kMaxVoices];
        const int blockBeforeCount = beforeCount;
        std::copy (before, before + beforeCount, blockBefore);
        const OstinelFrame* frame = rig.analyse (x.data() + s);
        if (frame != nullptr)
            notes.Take (*frame, now);
        TracedFrame f;
        f.time = now;
        const FinalTracker3Module* stage = rig.module->GetFinalStage3();
        if (stage == nullptr)
            continue;
        const SalientNotes& sal = stage->GetState().salient;
        append (f.text, "    block %zu at %.3f s: salient %.2f(%.2f) %.2f(%.2f); beside the first %.2f(%.2f) %.2f(%.2f), "
                        "beside the second %.2f(%.2f) %.2f(%.2f)\n",
                s / 256, now, noteOf (sal.f1), sal.b1, noteOf (sal.f2), sal.b2, noteOf (sal.g1), sal.g1s, noteOf (sal.g2),
                sal.g2s, noteOf (sal.h1), sal.h1s, noteOf (sal.h2), sal.h2s);
        {
            // The most salient notes of the scan (at most six), with their refined pitch.
            const FinalTracker3State& st = stage->GetState();
            int order[128];
            for (int i = 0; i < 128; ++i)
                order[i] = i;
            std::sort (order, order + 128, [&] (int a, int b) { return st.noteSalience[a] > st.noteSalience[b]; });
            f.text += "      notes:";
            for (int i = 0; i < 6 && st.noteSalience[order[i]] > 0.0f; ++i)
                append (f.text, " %d %.2f(%.2f)", order[i], noteOf (st.noteFrequency[order[i]]), st.noteSalience[order[i]]);
            f.text += "\n";
        }
        {
            // The path entries of the block, largest value first (at most five).
            const NoteSetPathMap& p1 = stage->GetState().p1;
            int order[64];
            const int n = std::min (p1.Size(), 64);
            for (int i = 0; i < n; ++i)
                order[i] = i;
            std::sort (order, order + n, [&] (int a, int b) { return p1[a].value.value > p1[b].value.value; });
            f.text += "      paths:";
            for (int i = 0; i < std::min (n, 5); ++i)
            {
                const auto& e = p1[order[i]];
                f.text += " {";
                for (int j = 0; j < e.key.count; ++j)
                    append (f.text, j ? " %.2f" : "%.2f", e.key.pitches[(size_t) j]);
                append (f.text, "} %.1f", e.value.value);
            }
            f.text += "\n";
        }
        f.text += "  working" + voicesText (&stage->GetWorkingFrame()).substr (1) + voicesText (frame);
        {
            const OstinelFrame& w = stage->GetWorkingFrame();
            const float* medium = rig.module->GetSpectralFrontEnd().spectra.mediumSpectrum;
            for (int b = 0; b < beforeCount && medium != nullptr; ++b)
            {
                // A retrigger keeps the voice under its id plus 10000.
                if (w.GetVoiceById (before[b].id) != nullptr || w.GetVoiceById (before[b].id + 10000) != nullptr)
                    continue;
                Partial partials[kNumPartials];
                const float level = MeasureHarmonics ((float) PitchToFrequency (before[b].pitch), medium, kAnalysedBins,
                                                      4096.0 / rate, 1.0, partials);
                const float limit = before[b].l8 > 1.0f ? 0.5f * before[b].l8 : 0.5f;
                append (f.text, "      ended: voice %d (note %d, pitch %.2f): level at its pitch %.1f, falling-level limit %.1f\n",
                        (int) before[b].id, before[b].note, before[b].pitch, level, limit);
            }
            // Each working voice's level at its pitch on the medium spectrum (what its falling-level test
            // reads) and on the short one (which follows a re-bow's dip and rise a block or two sooner).
            const float* shortSpectrum = rig.module->GetSpectralFrontEnd().spectra.shortSpectrum;
            if (w.numVoices > 0 && medium != nullptr && shortSpectrum != nullptr)
            {
                f.text += "      levels:";
                for (int v = 0; v < w.numVoices; ++v)
                {
                    Partial partials[kNumPartials];
                    const float hz = (float) PitchToFrequency (w.voices[v].GetPitch());
                    const float m = MeasureHarmonics (hz, medium, kAnalysedBins, 4096.0 / rate, 1.0, partials);
                    const float sh = MeasureHarmonics (hz, shortSpectrum, kAnalysedBins, 4096.0 / rate, 1.0, partials);
                    append (f.text, " %d medium %.1f short %.1f (age %d)", (int) w.voices[v].id, m, sh, (int) w.voices[v].age);
                }
                f.text += "\n";
                // On the short spectrum, each working voice's harmonics 1..8 and what lies halfway between
                // them (x1000): a bow stroke's start shows in which harmonics dip and come back first, and
                // its bow noise fills the spectrum between them.
                f.text += "      short harmonics:";
                for (int v = 0; v < w.numVoices; ++v)
                {
                    const double hz = PitchToFrequency (w.voices[v].GetPitch());
                    const double binsPerHz = 4096.0 / rate;
                    append (f.text, " %d [", (int) w.voices[v].id);
                    for (int k = 1; k <= 8; ++k)
                        append (f.text, k > 1 ? " %.2f" : "%.2f", 1000.0 * InterpolateSpectrum (shortSpectrum, k * hz * binsPerHz));
                    f.text += " | between";
                    for (int k = 1; k <= 7; ++k)
                        append (f.text, " %.2f", 1000.0 * InterpolateSpectrum (shortSpectrum, (k + 0.5) * hz * binsPerHz));
                    f.text += "]";
                }
                f.text += "\n";
            }
            // The tails the stage follows on the short spectrum, lowest level since: a note whose voice ended
            // unconfirmed starts no voice of a chosen pair below twice its ended tail, one dropped for a falling
            // level none below twice its fading tail.
            const FadedNotes& tails = stage->GetFadedNotes();
            std::string tailText;
            for (int n = 0; n < 128; ++n)
            {
                if (tails.ended[n] > 0.0f)
                    append (tailText, " %d ended %.1f", n, tails.ended[n]);
                if (tails.level[n] > 0.0f)
                    append (tailText, " %d fading %.1f", n, tails.level[n]);
            }
            if (! tailText.empty())
                f.text += "      tails:" + tailText + "\n";
            f.text += bowedStartsText (*stage, before, beforeCount, startedBefore, fadedBefore, publishedBefore, frame, medium, rate, f.publishedBy);
            publishedBefore.clear();
            for (int v = 0; frame != nullptr && v < frame->numVoices; ++v)
                publishedBefore.push_back (frame->voices[v].id);
            beforeCount = 0;
            for (int v = 0; v < w.numVoices && beforeCount < (int) std::size (before); ++v)
                before[beforeCount++] = { w.voices[v].id, w.voices[v].note, w.voices[v].GetPitch(), w.voices[v].levelHistory.Older (8) };
        }
        for (int v = 0; frame != nullptr && v < frame->numVoices; ++v)
            f.decided |= NoteBit (frame->voices[v].note);
        const OstinelFrame& workingFrame = stage->GetWorkingFrame();
        uint64_t working = 0;
        for (int v = 0; v < workingFrame.numVoices; ++v)
            working |= NoteBit (workingFrame.voices[v].note);
        // The set the path chose this block: its largest entry, the later one on ties.
        const NoteSetPathMap& paths = stage->GetState().p1;
        NoteSet chosenSet;
        {
            float bestValue = 0.0f;
            for (int i = 0; i < paths.Size(); ++i)
                if (paths[i].value.value >= bestValue && paths[i].value.value > 0.0f)
                {
                    bestValue = paths[i].value.value;
                    chosenSet = paths[i].key;
                }
        }
        const float* shortSpectrum = rig.module->GetSpectralFrontEnd().spectra.shortSpectrum;
        // Why a chosen note has no working voice of its own after the block, as the voice update decides it.
        const auto chosenWithoutVoice = [&] (int n) -> const char* {
            float q = -1.0f;
            for (int i = 0; i < chosenSet.count; ++i)
                if ((int) std::floor (chosenSet.pitches[(size_t) i] + 0.5f) == n)
                    q = chosenSet.pitches[(size_t) i];
            if (q < 0.0f)
                return nullptr;
            for (int v = 0; v < workingFrame.numVoices; ++v)
                if ((int) std::floor (workingFrame.voices[v].GetPitch() + 0.5f) == n)
                    return "chosen, carried on the voice of another note";
            const double hz = PitchToFrequency (q);
            for (int b = 0; b < blockBeforeCount; ++b)
                if (FrequencyRatio (hz, PitchToFrequency (blockBefore[b].pitch)) < 1.04f || (int) std::round (blockBefore[b].pitch) == n)
                    return "chosen, matched to a voice dropped for its falling level";
            if (shortSpectrum == nullptr)
                return "chosen, no voice";
            Partial partials[kNumPartials];
            const float level = MeasureHarmonics ((float) hz, shortSpectrum, kAnalysedBins, 4096.0 / rate, 1.0, partials);
            if (! (level > 1.0f))
                return "chosen, too quiet on the short spectrum";
            if (chosenSet.count >= 2 && fadedBefore.ended[n] > 0.0f && level <= 2.0f * fadedBefore.ended[n])
                return "chosen, held by ended-tail";
            if (fadedBefore.level[n] > 0.0f && level <= 2.0f * fadedBefore.level[n])
                return "chosen, held by fading-tail";
            return "chosen, no voice";
        };
        // Why a working voice on a note is not published: still settling, or beside the other working voice.
        const auto workingUnpublished = [&] (int n) -> const char* {
            for (int v = 0; v < workingFrame.numVoices; ++v)
                if (workingFrame.voices[v].note == n && stage->GetStartedVoices().Has (workingFrame.voices[v].id))
                    return "a working voice, settling";
            return workingFrame.numVoices >= 2 ? "a working voice beside another, not admitted"
                                               : "a working voice alone, not published (fading-partial)";
        };
        for (int n = 28; n <= 91; ++n)
        {
            const auto near = [n] (float frequency) { return frequency > 0.0f && std::abs (noteOf (frequency) - n) < 0.5; };
            const bool salient = near (sal.f1) || near (sal.f2);
            // A second note the block proposes in a pair beside a salient one (the pair scores above 0.02).
            const bool beside = (sal.b1 > 0.0f && ((near (sal.g1) && sal.g1s > 0.02f) || (near (sal.g2) && sal.g2s > 0.02f)))
                                || (sal.b2 > 0.0f && ((near (sal.h1) && sal.h1s > 0.02f) || (near (sal.h2) && sal.h2s > 0.02f)));
            const bool scanned = stage->GetState().noteSalience[n] > 0.0f;
            // clang-format off
            const char* chosenStep = chosenWithoutVoice (n);
            f.step[n] = (f.decided & NoteBit (n)) ? "voiced"
                        : (working & NoteBit (n)) ? workingUnpublished (n)
                        : chosenStep != nullptr   ? chosenStep
                        : salient                 ? "salient, not chosen by the path"
                        : beside                  ? "beside a salient note in a pair, no voice"
                        : scanned                 ? "not among the two salient notes, found by the scan"
                                                  : "not among the two salient notes, not found by the scan";
            // clang-format on
        }
        run.frames.push_back (std::move (f));
    }
    run.detected = notes.Finish();
    return run;
}

// For a note the tracker started: the decision step that started it in the polyphonic recogniser's frames,
// the steps that kept it out in the frames before while it was chosen, and the step that ended it. Empty
// without the recogniser's frames (the monophonic model).
std::string decisionHistory (const std::vector<TracedFrame>& frames, const test::NoteEvent& e)
{
    size_t at = 0;
    while (at < frames.size() && frames[at].time < e.onset - 1e-4)
        ++at;
    if (at >= frames.size() || ! frames[at].decisionSteps)
        return "";
    const uint64_t bit = NoteBit (e.note);
    // The frame the recogniser released the note in, at or shortly before the tracker's start.
    size_t start = frames.size();
    for (size_t back = 0; back <= 10 && back <= at; ++back)
    {
        const size_t k = at - back;
        if ((frames[k].decided & bit) && (k == 0 || ! (frames[k - 1].decided & bit)))
        {
            start = k;
            break;
        }
    }
    if (start == frames.size())
    {
        for (size_t back = 0; back <= 10 && back <= at; ++back)
            if (frames[at - back].struckAgain & bit)
                return ": started by a strike again (the best hypothesis's age went back)";
        return ": started by the tracking (no decision of the recogniser starts it)";
    }
    std::string out = std::string (": started by ") + stepName (fateOf (frames[start].afterStep, e.note).addedBy);
    size_t count = 0;
    const ChordDecisionStep* steps = ChordDecisionSteps (count);
    // "; <verb> N frames<after> by step (n) ...": frameCount frames, counted by step where one is known.
    const auto appendByStep = [&] (const char* verb, const char* after, int frameCount, const std::vector<int>& byStep) {
        if (frameCount == 0)
            return;
        append (out, "; %s %d frame%s%s by", verb, frameCount, frameCount == 1 ? "" : "s", after);
        for (size_t i = 0; i < count; ++i)
            if (byStep[i] > 0)
                append (out, " %s (%d)", stepName ((int) i), byStep[i]);
    };
    std::vector<int> delays (count, 0);
    int delayed = 0;
    for (size_t k = start; k-- > 0 && (frames[k].chosen & bit) && ! (frames[k].decided & bit);)
    {
        const StepFate fate = fateOf (frames[k].afterStep, e.note);
        if (fate.removedBy >= 0)
            ++delays[(size_t) fate.removedBy];
        ++delayed;
    }
    appendByStep ("delayed", "", delayed, delays);
    // Frames in which a step put the note back into the output the set had dropped it from (held on over a gap
    // in the choice), up to its end.
    std::vector<int> held (count, 0);
    int heldFrames = 0;
    for (size_t k = start + 1; k < frames.size() && (frames[k].decided & bit); ++k)
        if (const StepFate fate = fateOf (frames[k].afterStep, e.note); fate.addedBy >= 0 && steps[fate.addedBy].onReleased)
        {
            ++held[(size_t) fate.addedBy];
            ++heldFrames;
        }
    appendByStep ("held on", " over gaps", heldFrames, held);
    for (size_t k = start + 1; k < frames.size(); ++k)
        if (! (frames[k].decided & bit))
        {
            if (frames[k].time < e.offset - 1e-4)
                break; // the tracker's voice outlived the recogniser's first release
            const StepFate fate = fateOf (frames[k].afterStep, e.note);
            out += ! (frames[k].chosen & bit) ? "; ended: not chosen"
                                              : std::string ("; ended by ") + stepName (fate.removedBy);
            break;
        }
    return out;
}

double median (std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}
// Writes the phrases the tests render, each with its note list, into folder.
int writePhrases (const juce::File& folder)
{
    if (! folder.createDirectory())
        return 1;
    struct Written
    {
        std::string name;
        test::Phrase phrase;
        bool modal;
        std::uint64_t seed;
    };
    std::vector<Written> all;
    for (std::uint64_t seed : { 21u, 22u, 23u })
        for (bool modal : { false, true })
        {
            const std::string model = modal ? "modal" : "plucked";
            all.push_back ({ "chords-" + model + "-" + std::to_string (seed), test::PhraseBuilder (seed).chords (6, 2, 6),
                             modal, seed });
            all.push_back ({ "arpeggios-" + model + "-" + std::to_string (seed), test::PhraseBuilder (seed).arpeggios (4),
                             modal, seed });
        }
    all.push_back ({ "tracker-chords-plucked-7", test::PhraseBuilder (7).chords (6), false, 7 });
    for (const auto& w : all)
        for (int rate : { 44100, 48000 })
        {
            const auto x = w.modal ? test::ModalStringRenderer (test::ModalStringRenderer::Instrument::guitar, w.seed)
                                         .render (w.phrase, rate)
                                   : test::PluckedStringRenderer (w.seed).render (w.phrase, rate);
            const juce::File wav = folder.getChildFile (w.name + "-" + std::to_string (rate) + ".wav");
            if (! test::MaterialFile::write (wav, x, rate, w.phrase.notes))
                return 1;
            std::printf ("%s\n", wav.getFullPathName().toRawUTF8());
        }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc == 3 && std::strcmp (argv[1], "--phrases") == 0)
        return writePhrases (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s <monophonic|nobends|expressive|bass|bowed> <file.wav> [--quiet] [--late ms] [--frames from to] [--note n] [--option k] [--notes] [--octave-refusals] [--restarts] [--partials] [--without rule]...\n", argv[0]);
        std::fprintf (stderr, "rules of the polyphonic recogniser, in their order (--without switches one off):\n");
        size_t count = 0;
        const ChordDecisionStep* steps = ChordDecisionSteps (count);
        for (size_t i = 0; i < count; ++i)
            if (! steps[i].fixed)
                std::fprintf (stderr, "  %-24s %s\n", steps[i].name, steps[i].decides);
        std::fprintf (stderr, "rules of the Expressive model's highway stage, in their order:\n");
        for (int i = 0; i < HighwayTrackerModule::kBlockSteps; ++i)
            if (HighwayTrackerModule::BlockSteps()[i].rule)
                std::fprintf (stderr, "  %-24s %s\n", HighwayTrackerModule::BlockSteps()[i].name,
                              HighwayTrackerModule::BlockSteps()[i].decides);
        std::fprintf (stderr, "rules of the bowed-string tracker:\n");
        const BowedRuleInfo* rules = BowedRules (count);
        for (size_t i = 0; i < count; ++i)
            std::fprintf (stderr, "  %-24s %s\n", rules[i].name, rules[i].decides);
        std::fprintf (stderr, "rules of the bass tracker:\n");
        for (const auto& rule : Level1TrackingModule::Rules())
            std::fprintf (stderr, "  %-24s %s\n", rule.name, rule.decides);
        return 2;
    }
    const std::string modelName = argv[1];
    // clang-format off
    const float model = modelName == "monophonic" ? 0.0f : modelName == "nobends" ? 0.5f : 1.0f;
    // clang-format on
    int option = -1;
    bool quiet = false, listNotes = false, listRefusals = false, listRestarts = false, listPartials = false,
         listNewPeaks = false;
    double lateMs = 25.0, from = -1.0, to = -1.0;
    int explained = 0;
    notetrace::RulesOff rulesOff;
    for (int i = 3; i < argc; ++i)
        if (std::strcmp (argv[i], "--quiet") == 0)
            quiet = true;
        else if (std::strcmp (argv[i], "--without") == 0 && i + 1 < argc)
        {
            if (! notetrace::SwitchRuleOff (argv[++i], rulesOff))
            {
                std::fprintf (stderr, "no rule \"%s\" to switch off (the usage lists them)\n", argv[i]);
                return 1;
            }
        }
        else if (std::strcmp (argv[i], "--notes") == 0)
            listNotes = true;
        else if (std::strcmp (argv[i], "--octave-refusals") == 0)
            listRefusals = true;
        else if (std::strcmp (argv[i], "--restarts") == 0)
            listRestarts = true;
        else if (std::strcmp (argv[i], "--partials") == 0)
            listPartials = true;
        else if (std::strcmp (argv[i], "--new-peaks") == 0)
            listNewPeaks = true;
        else if (std::strcmp (argv[i], "--late") == 0 && i + 1 < argc)
            lateMs = std::atof (argv[++i]);
        else if (std::strcmp (argv[i], "--option") == 0 && i + 1 < argc)
            option = std::atoi (argv[++i]);
        else if (std::strcmp (argv[i], "--note") == 0 && i + 1 < argc)
            explained = std::atoi (argv[++i]);
        else if (std::strcmp (argv[i], "--frames") == 0 && i + 2 < argc)
        {
            from = std::atof (argv[++i]);
            to = std::atof (argv[++i]);
        }

    const auto material = test::MaterialFile::read (juce::File (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2])));
    if (! material)
    {
        std::fprintf (stderr, "cannot read %s or its note list\n", argv[2]);
        return 1;
    }

    Run run = modelName == "bass"    ? runBass (*material, option < 0 ? 2 : option, rulesOff.bass, explained)
              : modelName == "bowed" ? runBowed (*material, option < 0 ? 1 : option, rulesOff.bowed)
                                     : runGuitar (model, *material, explained, rulesOff.decisionSteps, rulesOff.highway, listRefusals,
                                                  listPartials, listNewPeaks);
    for (const auto& f : run.frames)
        if (f.time >= from && f.time <= to)
            std::printf ("%s", f.text.c_str());
    auto& detected = run.detected;
    const auto& frames = run.frames;
    const auto voiceStartOf = [&run] (const test::NoteEvent& e) {
        const auto found = run.voiceStarts.find (startKey (e.onset, e.note));
        return found != run.voiceStarts.end() ? found->second : std::string();
    };
    std::sort (detected.begin(), detected.end(), [] (const auto& a, const auto& b) { return a.onset < b.onset; });

    std::vector<test::NoteEvent> reference;
    for (const auto& n : material->notes)
        reference.push_back ({ n.onset, n.offset, n.note });
    const test::NoteScore score = test::NoteScorer::score (reference, detected);

    // Each reference note's answer: the first detection of its note within 50 ms either side, as the score
    // matches them; then, for a note without one, the first detection left within 200 ms after it (late).
    std::vector<double> delays;
    std::vector<bool> answers (detected.size(), false);
    std::vector<int> answer (reference.size(), -1);
    for (const double after : { 0.05, 0.2 })
        for (size_t i = 0; i < reference.size(); ++i)
        {
            const auto& r = reference[i];
            for (size_t d = 0; d < detected.size() && answer[i] < 0; ++d)
                if (! answers[d] && detected[d].note == r.note && detected[d].onset >= r.onset - 0.05
                    && detected[d].onset <= r.onset + after)
                {
                    answer[i] = (int) d;
                    answers[d] = true;
                }
        }
    // Bass tracker: each start that ended an older voice on its note, answered within the score's 50 ms or
    // false, with that note's standing before the attack.
    if (listRestarts)
        for (size_t d = 0; d < detected.size(); ++d)
            if (const auto found = run.restartStanding.find (startKey (detected[d].onset, detected[d].note)); found != run.restartStanding.end())
            {
                bool answered = false;
                for (size_t i = 0; i < reference.size(); ++i)
                    answered = answered || (answer[i] == (int) d && detected[d].onset <= reference[i].onset + 0.05);
                std::printf ("restart %d at %.3f s: %s;%s\n", detected[d].note, detected[d].onset, answered ? "played" : "false",
                             found->second.c_str());
            }
    std::map<std::string, int> olderVoice;
    for (size_t i = 0; i < reference.size(); ++i)
    {
        const auto& r = reference[i];
        const int best = answer[i];
        const double delay = best >= 0 ? (detected[(size_t) best].onset - r.onset) * 1000.0 : -1.0;
        if (best >= 0)
            delays.push_back (delay);
        if (quiet || (best >= 0 && delay <= lateMs))
            continue;
        std::printf ("expected %d at %.3f s: %s\n", r.note, r.onset,
                     best < 0 ? "missed" : ("late by " + std::to_string ((int) delay) + " ms").c_str());
        // A note missed or late behind an older voice on it (bass tracker): the first start within the match's
        // 50 ms that kept that voice, else that the note did not start again.
        const char* behindOlder = nullptr;
        bool onOlderVoice = false;
        for (const auto& f : frames)
            if (f.time >= r.onset && f.time <= r.onset + 0.05 && f.behindVoice[r.note] != nullptr
                && f.voicedSince[r.note] < r.onset - 1e-4)
            {
                onOlderVoice = true;
                for (const char* kept : kStartedKept)
                    if (behindOlder == nullptr && f.behindVoice[r.note] == kept)
                        behindOlder = kept;
            }
        if (onOlderVoice && (best < 0 || delay > 50.0))
            ++olderVoice[behindOlder != nullptr ? behindOlder : kNotStartedAgain];
        bool pastMatch = false;
        for (const auto& f : frames)
            if (f.time >= r.onset && f.time <= r.onset + (best >= 0 ? delay / 1000.0 : 0.1))
            {
                // What holds a missed note back past the match's 50 ms does not make it a miss: a start from
                // there on is late, and a false note beside the miss.
                if (best < 0 && ! pastMatch && f.time > r.onset + 0.05)
                {
                    pastMatch = true;
                    std::printf ("    (50 ms after the onset: a start from here on is late)\n");
                }
                const char* step = f.step[r.note] != nullptr ? f.step[r.note] : "-";
                const bool unaccepted = std::strncmp (step, "not an accepted", 15) == 0 || std::strncmp (step, "in no hyp", 9) == 0
                                        || std::strstr (step, "undone by") != nullptr || std::strstr (step, "no hypothesis struck") != nullptr
                                        || std::strcmp (step, "dropped from the set by unrisen") == 0
                                        || std::strcmp (step, "dropped from the set by upper-partials") == 0
                                        || std::strcmp (step, "held back by hold-off") == 0;
                // A note played again while its older voice sounds: that voice and what holds the new start back.
                if (f.behindVoice[r.note] != nullptr && f.voicedSince[r.note] < r.onset - 1e-4)
                    std::printf ("    %.3f s: on a voice from %.3f s; %s\n", f.time, f.voicedSince[r.note], f.behindVoice[r.note]);
                else
                    std::printf ("    %.3f s: %s%s%s\n", f.time, step, unaccepted ? ": " : "",
                                 unaccepted ? f.unaccepted[r.note].c_str() : "");
            }
    }
    for (const auto& e : detected)
        if (listNotes)
        {
            std::printf ("note %d from %.3f s to %.3f s%s%s\n", e.note, e.onset, e.offset, decisionHistory (frames, e).c_str(),
                         voiceStartOf (e).c_str());
            for (size_t k = 0; k < frames.size(); ++k)
                if (frames[k].time >= e.onset - 0.0001 && (frames[k].decided & NoteBit (e.note)))
                {
                    size_t start = k;
                    while (start > 0 && k - start < 10 && (frames[start - 1].decided & NoteBit (e.note)))
                        --start;
                    if (! frames[start].lower[e.note].empty())
                        std::printf ("  lower notes at its start (%.3f s):%s\n", frames[start].time,
                                     frames[start].lower[e.note].c_str());
                    break;
                }
        }
    if (! olderVoice.empty())
    {
        std::printf ("notes missed or late behind an older voice on them:");
        for (const auto& [why, count] : olderVoice)
            std::printf (" %s %d;", why.c_str(), count);
        std::printf ("\n");
    }
    std::map<std::string, int> falseBeside, falsePublished;
    for (size_t d = 0; d < detected.size() && ! quiet; ++d)
    {
        if (answers[d])
            continue;
        const auto& e = detected[d];
        // The reference notes sounding an octave, twelfth or two octaves under it, and when each began;
        // without one, the played note nearest in pitch sounding at its start (or beginning within 50 ms
        // after it), so that a start read a semitone sharp or a note split in two shows as such.
        std::string under;
        for (const auto& r : reference)
            for (const int interval : { 12, 19, 24 })
                if (r.note == e.note - interval && r.onset <= e.onset + 0.05 && r.offset >= e.onset)
                    append (under, " (played %d at %.3f s, %+.0f ms)", r.note, r.onset, (e.onset - r.onset) * 1000.0);
        const test::NoteEvent* beside = nullptr;
        for (const auto& r : reference)
            if (r.onset <= e.onset + 0.05 && r.offset >= e.onset
                && (beside == nullptr || std::abs (r.note - e.note) < std::abs (beside->note - e.note)))
                beside = &r;
        if (under.empty())
        {
            const int interval = beside != nullptr ? e.note - beside->note : 0;
            const char* kind = beside == nullptr                                       ? "no played note sounding"
                               : interval == 0                                         ? "same note"
                               : std::abs (interval) <= 2                              ? "semitone or tone"
                               : interval == -12 || interval == -19 || interval == -24 ? "octave or twelfth below"
                                                                                       : "other";
            ++falseBeside[kind];
            if (beside != nullptr)
                append (under, " (beside played %d at %.3f s: %+d, %+.0f ms)", beside->note, beside->onset, interval,
                        (e.onset - beside->onset) * 1000.0);
        }
        else
            ++falseBeside["octave or twelfth above"];
        std::printf ("false %d at %.3f s to %.3f s%s%s%s\n", e.note, e.onset, e.offset, under.c_str(),
                     decisionHistory (frames, e).c_str(), voiceStartOf (e).c_str());
        for (size_t k = 0; k < frames.size(); ++k)
            if (frames[k].time >= e.onset - 0.0001 && (frames[k].decided & NoteBit (e.note)))
            {
                // The frame the note entered the recogniser's notes, at or shortly before this one.
                size_t start = k;
                while (start > 0 && k - start < 10 && (frames[start - 1].decided & NoteBit (e.note)))
                    --start;
                std::printf ("  lower notes at its start (%.3f s):%s\n", frames[start].time, frames[start].lower[e.note].c_str());
                std::printf ("%s", frames[k].text.c_str());
                // The bowed-string tracker: how it was let into the output, and for how many blocks it sounded.
                if (const char* by = frames[k].publishedBy[e.note]; by != nullptr)
                {
                    size_t last = k;
                    while (last + 1 < frames.size() && (frames[last + 1].decided & NoteBit (e.note)) && frames[last + 1].time <= e.offset + 1e-4)
                        ++last;
                    const size_t blocks = last - k + 1;
                    std::printf ("  published %s, sounded %zu block%s\n", by, blocks, blocks == 1 ? "" : "s");
                    ++falsePublished[std::string (by) + (blocks <= 3 ? " (3 blocks or less)" : " (longer)")];
                }
                break;
            }
    }
    if (! falseBeside.empty())
    {
        std::printf ("false notes by the played note beside them:");
        for (const auto& [kind, count] : falseBeside)
            std::printf (" %s %d;", kind.c_str(), count);
        std::printf ("\n");
    }
    if (! falsePublished.empty())
    {
        std::printf ("false notes by how they were published:");
        for (const auto& [by, count] : falsePublished)
            std::printf (" %s %d;", by.c_str(), count);
        std::printf ("\n");
    }
    for (const auto& line : run.octaveRefusals)
        if (listRefusals)
            std::printf ("%s\n", line.c_str());
    for (const auto& line : run.newPeakLines)
        std::printf ("%s\n", line.c_str());
    std::printf ("%s %s: %s; median onset delay %.1f ms\n", modelName.c_str(), argv[2], score.toString().c_str(),
                 median (delays));
    return 0;
}
