#include "recognition/GuitarRecognitionProcessor7.h"

#include "recognition/ChordDecisionConstants.h"
#include "recognition/ChordDecisionSteps.h"

#include "modules/framework/voice/OstinelFrame.h"
#include "modules/framework/voice/PitchFrequency.h"
#include "recognition/HarmonicFeatures.h"
#include "recognition/NoteSupport.h"
#include "recognition/OnsetChecks.h"
#include "recognition/PartialAssignment.h"
#include "recognition/PartialSums.h"
#include "recognition/PeakDecayEnvelope.h"
#include "recognition/RecognitionTrace.h"
#include "dsp/SignalHelpers.h"
#include "recognition/TrackedNotes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#if defined(__FAST_MATH__) || (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__)
#error "Infinite and not-a-number results are part of these decisions: build without fast-math."
#endif

namespace strumvex
{

using namespace chord;

namespace
{
constexpr int kSpectrumBins = GuitarSpectrumProcessor::binCount;
static_assert (kSpectrumBins == ChordDecisionState::spectrumBins);

// Each note's bit with those of its harmonics 2 to 8, made once: the notes past the mask's top have no bit.
struct HarmonicSeriesMasks
{
    uint64_t of[noteSlots] {};

    constexpr HarmonicSeriesMasks()
    {
        for (int n = 0; n < noteSlots; ++n)
        {
            of[n] = NoteBit (n);
            for (const int interval : harmonicIntervals)
                of[n] |= NoteBit (n + interval);
        }
    }
};
constexpr HarmonicSeriesMasks harmonicSeriesMasks;
} // namespace

uint64_t HarmonicSeriesMask (int n)
{
    return n >= 0 && n < noteSlots ? harmonicSeriesMasks.of[n] : 0;
}

bool IsSingleNoteStep (uint64_t mask, uint64_t other)
{
    return NoteCount (mask) == 1 && NoteCount (other) == 1
           && (other == mask || other == mask << 1 || other == mask >> 1);
}

uint64_t NotesOnTheStrings (uint64_t mask, const StringTuning& tuning)
{
    const int lowest = tuning.LowestNote();
    for (int n = lowestMaskNote; n < lowest && n <= highestMaskNote; ++n)
        mask &= ~NoteBit (n);
    return mask;
}

uint64_t WithoutNewPartialNotes (const PeakAnalysis& a, uint64_t mask, uint64_t previousRaw, uint64_t removedBefore,
                                 const uint8_t* acceptedFrames, const uint32_t* acceptedHistory, uint64_t started,
                                 int lowestString)
{
    // The notes the acceptance looked at: a low note's series is often there before the note is accepted.
    uint64_t looked = 0;
    for (size_t i = 0; i < a.candidates.size() && i < (size_t) candidatesLooked; ++i)
        looked |= NoteBit (a.candidates[i].second);
    // A frame where no note has a held onset: a new note on a harmonic of a chosen note that sounded before
    // is that note's partial coming up out of its decay, not a new string.
    bool noOnset = true;
    for (int x = lowestMaskNote; x <= highestMaskNote; ++x)
        noOnset = noOnset && a.onsetHeld[x] == 0.0f;
    uint64_t kept = mask;
    for (int m = lowestMaskNote + octave; m <= highestMaskNote; ++m)
    {
        if ((mask & NoteBit (m)) == 0)
            continue;
        const bool newNote = (previousRaw & NoteBit (m)) == 0;
        for (int n = lowestMaskNote; n <= m - octave; ++n)
        {
            const bool chosen = (mask & NoteBit (n)) != 0;
            if (noOnset && chosen && newNote && (previousRaw & NoteBit (n)) != 0 && HarmonicOfInterval (m - n) != 0)
            {
                kept &= ~NoteBit (m);
                break;
            }
            const bool judged = chosen ? newNote || (previousRaw & NoteBit (n)) == 0 : newNote && (looked & NoteBit (n)) != 0;
            // An octave or twelfth starting with its lower note, or before it is chosen, is left to the
            // support test: a strummed string and a partial look alike there.
            const bool wide = m - n >= twoOctaves || (chosen && newNote && (previousRaw & NoteBit (n)) != 0);
            // An octave or twelfth accepted for longer than its lower note rose ahead of it: the lower note's
            // partial, which a bright pluck raises above the partials beside it as often as a string would.
            const bool rose = acceptedFrames != nullptr && acceptedFrames[m] > acceptedFrames[n];
            if (judged && wide && SoundsAsUpperPartialsOf (a, m, n, (removedBefore & NoteBit (m)) != 0, rose))
            {
                kept &= ~NoteBit (m);
                break;
            }
            // A low string's upper partials lead its fundamental into the candidates, and a string on its 4th to 8th
            // harmonic is struck after it, or with it and with a series of its own. One accepted first, not yet
            // started and holding no more than the lower string's series could give it is that string's partial,
            // however much the other strings' partials on the same bin lift it above its neighbours. A lower note
            // without a fundamental of its own is the chord's partials and judges nothing.
            // The lower string need not be chosen yet: accepted this frame, its fundamental may trail its
            // partials by a frame into the set, under its 5th partial.
            const bool lowerSounds = chosen || (n >= lowestString && acceptedHistory != nullptr && (acceptedHistory[n] & 1u) != 0);
            if (lowerSounds && acceptedHistory != nullptr && m - n >= twoOctaves && HarmonicOfInterval (m - n) != 0
                && (started & NoteBit (m)) == 0 && AcceptedAhead (acceptedHistory[m], acceptedHistory[n])
                && ! (a.score[m] > partialScoreShare * a.score[n])
                && a.partialAmp[n][1] >= fundamentalShare * std::max (a.partialAmp[n][2], a.partialAmp[n][3]))
            {
                kept &= ~NoteBit (m);
                break;
            }
            // A string struck over a chosen note rises faster than the partials of that note it sits on. An
            // octave string over a string still coming into the window rises with it, the lower string's even
            // partials under its own; that its partials rose twice as much as the lower string's odd ones tells
            // it, where the lower note has started. Over a lower note not started yet (its 3rd partial beside a
            // string struck with it) the octave waits with it, and the pair does not open the way for a partial.
            const float rise = a.recentRise[m], lowerRise = a.recentRise[n];
            if (chosen && newNote && HarmonicOfInterval (m - n) != 0 && rise > 0.0f && lowerRise > 0.0f
                && ! (rise > lowerRise)
                && ! (m - n == octave && (started & NoteBit (n)) != 0 && OctaveBelowRiseCheck (a, m) >= octaveRiseOverMidpoints))
            {
                kept &= ~NoteBit (m);
                break;
            }
        }
    }
    return kept;
}

uint64_t WithoutPartialsOfALoneNote (const PeakAnalysis& a, uint64_t mask, uint64_t chosen, uint64_t previousRaw,
                                     uint64_t started, uint8_t loneFramesLeft[noteSlots])
{
    uint64_t withOnset = 0;
    for (int x = lowestMaskNote; x <= highestMaskNote; ++x)
        withOnset |= a.onsetHeld[x] > 0.0f ? NoteBit (x) : 0;
    bool alone[noteSlots] = {};
    for (int n = lowestMaskNote; n <= highestMaskNote; ++n)
    {
        if ((withOnset & ~harmonicSeriesMasks.of[n]) == 0)
            loneFramesLeft[n] = (uint8_t) loneNoteHeldFrames;
        else if (loneFramesLeft[n] > 0)
            --loneFramesLeft[n];
        alone[n] = loneFramesLeft[n] > 0;
    }
    uint64_t kept = mask;
    for (int m = lowestMaskNote + octave; m <= highestMaskNote; ++m)
    {
        if ((mask & NoteBit (m)) == 0 || (previousRaw & NoteBit (m)) != 0)
            continue;
        const float rise = a.recentRise[m];
        for (int n = lowestMaskNote; n <= m - octave; ++n)
        {
            const float lowerRise = a.recentRise[n];
            if (alone[n] && (chosen & NoteBit (n)) != 0 && HarmonicOfInterval (m - n) != 0 && rise > 0.0f
                && lowerRise > 0.0f && ! (rise > loneNoteRiseMargin * lowerRise)
                && ! (m - n == octave && (started & NoteBit (n)) != 0 && OctaveBelowRiseCheck (a, m) >= octaveRiseOverMidpoints))
            {
                kept &= ~NoteBit (m);
                break;
            }
        }
    }
    return kept;
}

bool AcceptedAhead (uint32_t history, uint32_t lowerHistory)
{
    const uint32_t window = (uint32_t { 1 } << acceptedAheadFrames) - 1;
    history &= window;
    lowerHistory &= window;
    // The highest bit set is the earliest acceptance in the window.
    return history != 0 && lowerHistory != 0 && __builtin_clz (history) < __builtin_clz (lowerHistory);
}

namespace
{
// How long an octave waits for the lower note whose other partials started with it: a 4th to 10th harmonic waits
// up to the longer count while a note it is a harmonic of is itself an accepted candidate with an onset, not yet
// chosen. A low string's fundamental is often accepted a frame or two before it wins the choice, and the first
// lower note whose series the new candidates filled may be a neighbour of the string's.
// The states of a waiting note beyond its count of frames waited.
constexpr uint8_t judgedAString = 254, judgedAPartial = 255;

// Whether semitones lead from a note to one of its harmonics 4 to 10.
bool IsHighSeriesInterval (int semitones)
{
    return (semitones >= twoOctaves && HarmonicOfInterval (semitones) != 0) || semitones == ninthHarmonic
           || semitones == tenthHarmonic;
}

// Whether an accepted candidate with an onset that mask does not hold has m among its harmonics 4 to 10.
bool HasAcceptedLowerNote (const PeakAnalysis& a, int m, uint64_t mask)
{
    for (const auto& candidate : a.accepted)
        if (const int k = candidate.second;
            k < m && IsHighSeriesInterval (m - k) && a.onsetHeld[k] != 0.0f && (mask & NoteBit (k)) == 0)
            return true;
    return false;
}

// Whether the lower note's fundamental stands well out of the floor: its octave has no partial there, so the
// lower string is sounding though its weak 2nd and 3rd partials still keep it from being accepted.
bool HasFundamentalOutOfTheFloor (const PeakAnalysis& a, int n)
{
    const int b = a.harmonicBins[n][1];
    return b > 0 && b < PeakAnalysis::binCount && a.floor[b] > 0.0f && a.partialAmp[n][1] > fundamentalOverFloor * a.floor[b];
}

bool IsHarmonicOfAny (int k, uint64_t mask)
{
    for (int j = lowestMaskNote; j < k; ++j)
        if ((mask & NoteBit (j)) != 0 && HarmonicOfInterval (k - j) != 0)
            return true;
    return false;
}
} // namespace

bool IsJudgedAString (uint8_t waited)
{
    return waited == judgedAString;
}

uint64_t AcceptedNotesWithARisingFundamental (const PeakAnalysis& a)
{
    uint64_t rising = 0;
    if (a.earlierRoot == nullptr)
        return rising;
    for (const auto& candidate : a.accepted)
    {
        const int n = candidate.second;
        const int b = n >= lowestMaskNote && n <= highestMaskNote ? a.harmonicBins[n][1] : 0;
        if (b < 1 || b + 1 >= PeakAnalysis::binCount || ! HasFundamentalOutOfTheFloor (a, n))
            continue;
        // The fundamental's peak may sit a bin either side of the note's own bin as the salience's estimate moves.
        const float now = std::max ({ a.sqrtSpectrum[b - 1], a.sqrtSpectrum[b], a.sqrtSpectrum[b + 1] });
        const float before = std::max ({ a.earlierRoot[b - 1], a.earlierRoot[b], a.earlierRoot[b + 1] });
        if (now > before)
            rising |= NoteBit (n);
    }
    return rising;
}

uint64_t WithoutOctavesAheadOfTheirFundamental (const PeakAnalysis& a, uint64_t mask, uint64_t& released,
                                                uint64_t recent, int lowest, int8_t partialOf[noteSlots], uint8_t waited[noteSlots],
                                                const StringTuning* tuning, const uint32_t* acceptedHistory,
                                                uint64_t risingFundamentals)
{
    constexpr uint32_t lowerAcceptedWindow = (uint32_t { 1 } << framesAcceptedWithoutOnset) - 1;
    uint64_t kept = mask;
    uint64_t struckStrings = 0;
    for (int n = lowestMaskNote; n <= highestMaskNote; ++n)
        if ((mask & NoteBit (n)) != 0 && a.onsetHeld[n] > 0.0f)
            struckStrings |= NoteBit (n);
    uint64_t acceptedOnStrings = 0;
    for (const auto& candidate : a.accepted)
        if (candidate.second >= lowest)
            acceptedOnStrings |= NoteBit (candidate.second);
    for (int m = lowestMaskNote; m <= highestMaskNote; ++m)
    {
        if ((mask & NoteBit (m)) == 0 || (recent & NoteBit (m)) != 0)
        {
            partialOf[m] = 0;
            waited[m] = 0;
            continue;
        }
        if (waited[m] == judgedAString)
            continue;
        // A low pluck's octave can be chosen a few frames before its fundamental is a candidate; the lower note's
        // onset shows in the frame as its 3rd partial, or the lower note itself, among the accepted candidates
        // with an onset of their own, where it is no harmonic of a note of mask or of another candidate. Beside
        // three strings of the set with an onset the octave is a string of a strum: its own partials fill the
        // lower note's even ones and the other strings' partials its odd ones. In a ringing chord's decay the wait still holds back a partial beating up. A lower note no
        // string is free to sound beside the chosen ones is none to wait for, unless a chosen note a semitone
        // from it may be that string itself.
        if (const int lower = m - octave; partialOf[m] == 0 && lower >= lowest && (mask & NoteBit (lower)) == 0
                                          && NoteCount (struckStrings & ~NoteBit (m)) < strumStrings
                                          && (tuning == nullptr || (mask & (NoteBit (lower - 1) | NoteBit (lower + 1))) != 0
                                              || tuning->IsPlayableChord ((mask & ~NoteBit (m)) | NoteBit (lower))))
        {
            for (const auto& candidate : a.accepted)
            {
                const int k = candidate.second;
                if ((k == lower || k == lower + twelfth) && (mask & NoteBit (k)) == 0 && a.onsetHeld[k] != 0.0f
                    && ! IsHarmonicOfAny (k, mask | acceptedOnStrings))
                {
                    partialOf[m] = (int8_t) lower;
                    waited[m] = 0;
                }
            }
            // A bright pluck's 2nd partial puts its octave among the chosen notes frames ahead of it, while the
            // lower note is already an accepted candidate ranked below its octave, without an onset class. Beside
            // other notes of the set with an onset such a lower note is a string of the chord ringing on, and
            // the new note is a string struck over it.
            if (partialOf[m] == 0 && acceptedHistory != nullptr && (struckStrings & ~NoteBit (m)) == 0
                && (acceptedHistory[lower] & lowerAcceptedWindow) != 0 && ! IsHarmonicOfAny (lower, mask | acceptedOnStrings))
            {
                partialOf[m] = (int8_t) lower;
                waited[m] = 0;
            }
        }
        // Or chosen with it and starting while the lower note is new to the outputs: judged at once.
        if (const int lower = m - octave; partialOf[m] == 0 && lower >= lowest && (mask & NoteBit (lower)) != 0
                                          && (released & NoteBit (m)) != 0
                                          && (recent & NoteBit (lower)) == 0)
        {
            partialOf[m] = (int8_t) lower;
            waited[m] = 0;
        }
        // So can a 4th to 10th harmonic, while most of the other accepted candidates with an onset, two at least,
        // are the same lower note or lie on its harmonics, none of them in the recent outputs or starting (a lower
        // note waiting here for its own fundamental does not start): the new sound is that note's series. A chord whose strings started a moment before fills such a series as often.
        for (int lower = m - twoOctaves; lower >= m - tenthHarmonic && partialOf[m] == 0; --lower)
        {
            if (lower < lowest || ! IsHighSeriesInterval (m - lower) || (mask & NoteBit (lower)) != 0)
                continue;
            int series = 0, others = 0;
            for (const auto& candidate : a.accepted)
                if (const int k = candidate.second; k != m && a.onsetHeld[k] != 0.0f)
                    ++((k == lower || (k > lower && HarmonicOfInterval (k - lower) != 0))
                               && ((recent | released) & NoteBit (k)) == 0
                           ? series
                           : others);
            if (series >= seriesCandidates && series > others)
            {
                partialOf[m] = (int8_t) lower;
                waited[m] = 0;
            }
        }
        if (partialOf[m] == 0)
            continue;
        const int n = partialOf[m]; // NOLINT(bugprone-signed-char-misuse): a table of small signed steps
        if ((mask & NoteBit (n)) != 0 && m - n != octave)
            waited[m] = judgedAString; // still chosen beside its lower note: it stood out of that note's series
        else if ((mask & NoteBit (n)) != 0)
        {
            // The lower note is chosen: a string there lifts its 2nd partial out of the partials beside it, and
            // its 4th, the octave's own 2nd, with it.
            const float* amp = a.partialAmp[n];
            const float* own = a.partialAmp[m];
            const bool partial = amp[2] < secondPartialShare * std::max (amp[1], amp[3])
                                 || own[2] < octaveSecondPartialShare * std::max (own[1], own[3]);
            if (partial)
            {
                kept &= ~NoteBit (m);
                released &= ~NoteBit (m);
            }
            waited[m] = partial ? judgedAPartial : judgedAString;
        }
        else if ((released & NoteBit (m)) == 0)
            continue; // held back anyway: the wait starts when the note would start
        else if (waited[m] < framesToWaitForTheFundamental
                 || (m - n > octave && waited[m] < framesToWaitForAnAcceptedFundamental && HasAcceptedLowerNote (a, m, mask))
                 || (m - n == octave && waited[m] < framesToWaitForAnAcceptedFundamental
                     && HasFundamentalOutOfTheFloor (a, n))
                 || (m - n == octave && waited[m] < framesToWaitForARisingFundamental
                     && (risingFundamentals & NoteBit (n)) != 0))
        {
            released &= ~NoteBit (m);
            ++waited[m];
        }
        else
            waited[m] = judgedAString;
    }
    return kept;
}

uint64_t WithoutNotesThatDidNotRise (uint64_t mask, uint64_t previousRaw, const float rise[noteSlots],
                                     const float onset[noteSlots], const float recentOnset[noteSlots],
                                     uint64_t risenAtOwnPartials)
{
    // A note that enters the set without that rise is a chosen note's neighbour or partial taking over in the
    // decay. A single note moving by a semitone is a slide or a hammer-on, which strikes nothing.
    if (IsSingleNoteStep (mask, previousRaw))
        return mask;
    // Where no note has a held onset, a rise is a ringing string's partials beating up: nothing was struck.
    // A note without an onset of its own is a ringing string whose partials the new strings raise.
    bool struck = false;
    for (int n = lowestMaskNote; n <= highestMaskNote; ++n)
        struck = struck || onset[n] > 0.0f;
    for (int n = lowestMaskNote; n <= highestMaskNote; ++n)
        if ((mask & NoteBit (n)) != 0 && (previousRaw & NoteBit (n)) == 0
            && ! (struck && recentOnset[n] > 0.0f && (rise[n] >= startingRise || (risenAtOwnPartials & NoteBit (n)) != 0)))
            mask &= ~NoteBit (n);
    return mask;
}

uint64_t NotesRisenAtTheirOwnPartials (const PeakAnalysis& a, uint64_t mask, uint64_t previousRaw,
                                       const float* rootBefore, const float amplitudeRise[noteSlots])
{
    // A string struck after strings that sound on its partials (the low strings of an up-strum) has those
    // strings' levels in its sum, which had risen frames before: its sum rises less than its own partials do.
    uint64_t risen = 0;
    if (rootBefore == nullptr)
        return risen;
    const float* root = a.sqrtSpectrum;
    for (int n = lowestMaskNote; n <= highestMaskNote; ++n)
    {
        if ((mask & NoteBit (n)) == 0 || (previousRaw & NoteBit (n)) != 0 || amplitudeRise[n] < startingRise)
            continue;
        double now = 0.0, before = 0.0;
        for (int k = 1; k <= partialsSummed; ++k)
        {
            const int32_t b = a.harmonicBins[n][k];
            if (b == 0)
                continue;
            bool shared = false;
            for (int m = lowestMaskNote; m <= highestMaskNote && ! shared; ++m)
                if (m != n && (mask & NoteBit (m)) != 0)
                    for (int j = 1; j <= partialsSummed && ! shared; ++j)
                        shared = a.harmonicBins[m][j] != 0 && std::abs (a.harmonicBins[m][j] - b) <= sharedPartialBins;
            if (shared)
                continue;
            now += (double) root[b] * root[b];
            before += (double) rootBefore[b] * rootBefore[b];
        }
        if (now > 0.0 && now >= ownPartialsRise * before)
            risen |= NoteBit (n);
    }
    return risen;
}

uint64_t NotesWithANewPeakInStrumOrder (uint64_t candidates, const uint64_t output[outputHistory])
{
    if (candidates == 0)
        return 0;
    // The starts of the output, by age: the notes new in it against the frame before.
    const auto startsAt = [output] (int age) { return output[age] & ~output[age + 1]; };
    int newest = -1;
    for (int age = 0; age < strumStringFrames && newest < 0; ++age)
        newest = startsAt (age) != 0 ? age : -1;
    if (newest < 0)
        return 0;
    // The strum's strings: the starts back from the newest, each at most strumStringFrames before the next.
    int oldest = newest;
    uint64_t strum = 0;
    for (int age = newest; age + 1 < outputHistory && age - oldest <= strumStringFrames; ++age)
        if (const uint64_t started = startsAt (age); started != 0)
        {
            strum |= started;
            oldest = age;
        }
    if (oldest == newest)
        return 0;
    const int lowest = lowestMaskNote + __builtin_ctzll (strum);
    const int highest = lowestMaskNote + 63 - __builtin_clzll (strum);
    const uint64_t newestStarts = startsAt (newest), oldestStarts = startsAt (oldest);
    const bool up = (newestStarts & NoteBit (lowest)) != 0 && (oldestStarts & NoteBit (highest)) != 0;
    const bool down = (newestStarts & NoteBit (highest)) != 0 && (oldestStarts & NoteBit (lowest)) != 0;
    uint64_t next = 0;
    for (int n = lowestMaskNote; n <= highestMaskNote; ++n)
        if ((candidates & NoteBit (n)) != 0
            && ((up && n < lowest && lowest - n <= strumStringStep) || (down && n > highest && n - highest <= strumStringStep)))
            next |= NoteBit (n);
    return next;
}

uint64_t NotesWithANewPeak (const PeakBinHistory& history, const PeakAnalysis& a, uint64_t mask)
{
    static_assert (PeakBinHistory::frames > newPeakFramesTo);
    if (history.Kept() <= newPeakFramesTo)
        return 0;
    uint64_t notes = 0;
    for (int n = lowestMaskNote; n <= highestMaskNote; ++n)
    {
        const int b = a.harmonicBins[n][1];
        if ((mask & NoteBit (n)) == 0 || b < newPeakBins || b + newPeakBins >= kSpectrumBins
            || ! history.PeakNear (0, b, newPeakBins))
            continue;
        bool fresh = true;
        for (int back = newPeakFramesFrom; back <= newPeakFramesTo && fresh; ++back)
            fresh = ! history.PeakNear (back, b, newPeakBins);
        notes |= fresh ? NoteBit (n) : 0;
    }
    return notes;
}

uint64_t WithoutNotesUnderHigherNotesPartials (const PeakAnalysis& a, uint64_t mask, uint64_t previousRaw)
{
    // A string sounds partials of its own above its fundamental. A new note under higher notes of the set whose
    // partials stand out of the floor only where those notes' partials lie, its fundamental aside, is a lone peak
    // under them (a resonance of the instrument's body, a higher string's spectrum between its partials): the
    // higher notes' partials make its series, not a string. The partials are read uncapped: in a string's first
    // frames the cap holds its upper partials to its still weak 2nd and 3rd.
    uint64_t kept = mask;
    for (int n = lowestMaskNote; n <= highestMaskNote; ++n)
    {
        const uint64_t higher = mask & ~(NoteBit (n + 1) - 1); // the notes of mask above n
        if ((mask & NoteBit (n)) == 0 || (previousRaw & NoteBit (n)) != 0 || higher == 0)
            continue;
        bool ownPartial = false;
        for (int k = 2; k <= partialsSummed && a.harmonicBins[n][k] != 0 && ! ownPartial; ++k)
        {
            const int b = a.harmonicBins[n][k];
            bool shared = false;
            for (int m = n + 1; m <= highestMaskNote && ! shared; ++m)
                for (int j = 1; j <= partialsSummed && (higher & NoteBit (m)) != 0 && a.harmonicBins[m][j] != 0; ++j)
                    shared = shared || a.peakOfBin[a.harmonicBins[m][j]] == a.peakOfBin[b];
            ownPartial = ! shared && ! (a.partialAmp[n][k] <= ownPartialOverFloor * a.floor[b]);
        }
        if (! ownPartial)
            kept &= ~NoteBit (n);
    }
    return kept;
}

void KeepAgesOfNotesThatDidNotRise (uint64_t mask, uint64_t previousRaw, const float rise[noteSlots],
                                    const float onset[noteSlots], const uint8_t previousAges[noteSlots],
                                    uint8_t ages[noteSlots])
{
    // A note whose age went back was evaluated as struck again; without the rise it is the beating of a
    // ringing string's partials, and without an onset of its own in this frame (of the upper classes) its
    // partials rose under a string struck on them (its octave, its twelfth): either way its voice goes on.
    for (int n = lowestMaskNote; n <= highestMaskNote; ++n)
        if ((mask & NoteBit (n)) != 0 && (previousRaw & NoteBit (n)) != 0 && ages[n] < previousAges[n]
            && ! (rise[n] >= restruckRise && onset[n] >= restruckOnsetClass))
            ages[n] = (uint8_t) std::min (255, previousAges[n] + 1);
}

void KeepAgesOfNotesTakenUpInTheirAttack (uint64_t mask, uint64_t previousRaw, const uint8_t previousAges[noteSlots],
                                          uint8_t ages[noteSlots])
{
    // A start counts as a strike only where the rise behind it lies within the voice's life.
    for (int n = lowestMaskNote; n <= highestMaskNote; ++n)
        if ((mask & previousRaw & NoteBit (n)) != 0 && ages[n] < previousAges[n]
            && previousAges[n] - ages[n] < framesBetweenStrikes)
            ages[n] = (uint8_t) std::min (255, previousAges[n] + 1);
}

uint64_t WithNotesAPartialTookOverFrom (const PeakAnalysis& a, uint64_t mask, uint64_t onStrings,
                                        uint64_t previousRaw, uint64_t output, const uint8_t previousAges[noteSlots],
                                        uint8_t ages[noteSlots])
{
    // A chord's partial can win a frame's choice over a string it does not belong to (an octave over the
    // string, a partial of the chord's lowest string); once the partial is taken out, the string would be missing from the set for that frame
    // and start again as a second note when it is chosen back.
    // Only inside a chord: beside a single note or two voices the new note is as often a new pluck.
    if ((onStrings & ~mask & ~previousRaw) == 0 || __builtin_popcountll (mask & previousRaw) < chordStringsKept)
        return mask;
    const uint64_t dropped = previousRaw & output & ~onStrings;
    for (const auto& candidate : a.accepted)
    {
        const int n = candidate.second;
        if (n >= lowestMaskNote && n <= highestMaskNote && (dropped & NoteBit (n)) != 0)
        {
            mask |= NoteBit (n);
            ages[n] = (uint8_t) std::min (255, previousAges[n] + 1);
        }
    }
    return mask;
}

uint64_t ConsistentNotes (uint64_t mask, float fit, const uint64_t newestOutputs[6], int struck)
{
    if (fit > poorFit)
        return mask;
    uint64_t steady = mask;
    for (int i = 0; i < consistentOutputs; ++i)
        steady &= newestOutputs[i];
    return steady | (mask & NoteBit (struck));
}

uint64_t NotesKeptByTheHypotheses (const PeakAnalysis& a, uint64_t consistent, uint64_t own, const float onset[noteSlots],
                                   const uint64_t newestOutputs[6])
{
    // Out of silence no note is consistent yet: cut down to that, every hypothesis started again from the
    // empty set in each poorly fitting frame of a strum's first strings, and the lowest string, whose chain
    // the filter had begun, came back a new note with its hold-off to serve again.
    for (int i = 0; i < consistentOutputs; ++i)
        if (newestOutputs[i] != 0)
            return consistent;
    if (own == 0)
        return consistent;
    const int lowest = lowestMaskNote + __builtin_ctzll (own);
    return onset[lowest] > 0.0f && IsCandidateNote (lowest, a) ? consistent | NoteBit (lowest) : consistent;
}

int LowestStringJustStruck (const PeakAnalysis& a, uint64_t mask, const float onset[noteSlots], int lowestString)
{
    // A strum's first string sounds while the strings after it come in: the set fits the spectrum poorly
    // until they are all chosen, and keeping only the notes of the last outputs would hold that string back
    // frame after frame.
    int lowest = noteSlots;
    for (const auto& candidate : a.accepted)
        if (const int n = candidate.second; n >= lowestString && n <= highestMaskNote && onset[n] > 0.0f)
            lowest = std::min (lowest, n);
    if (lowest > highestMaskNote || (mask & NoteBit (lowest)) == 0 || (mask & (NoteBit (lowest) - 1)) != 0)
        return 0;
    return onset[lowest] >= struckOnsetClass && HasJustRisen (a, lowest) ? lowest : 0;
}

uint64_t WithoutNotesOnTheFlankOfANewWholeToneAbove (const PeakAnalysis& a, uint64_t released, uint64_t newestOutput,
                                                     uint64_t entered)
{
    // A low note chosen alone at a strum's onset, released as the string a whole tone above enters the set:
    // it lay on that string's fundamental peak before the string was chosen, and it is judged beside it from
    // the next frame on.
    for (int n = lowestMaskNote; n + wholeTone <= highestMaskNote; ++n)
        if ((released & ~newestOutput & NoteBit (n)) != 0 && (entered & NoteBit (n + wholeTone)) != 0
            && LiesOnTheFlankOfTheWholeToneAbove (a, n))
            released &= ~NoteBit (n);
    return released;
}

uint64_t HoldBackNewNotes (uint64_t mask, uint64_t previousRaw, uint64_t newestOutput, const float onset[noteSlots],
                           int32_t holdOff[noteSlots])
{
    int added = 0;
    for (int n = lowestMaskNote; n <= highestMaskNote && added < newNotesHeldOff; ++n)
    {
        if ((mask & NoteBit (n)) == 0 || (previousRaw & NoteBit (n)) != 0)
            continue;
        ++added;
        if (onset[n] >= holdOffOnsetClass)
            holdOff[n] += (int32_t) std::floor (1.0f / onset[n] + 0.5f) - 1;
    }
    if (IsSingleNoteStep (mask, newestOutput))
        return mask;
    for (int n = lowestMaskNote; n <= highestMaskNote; ++n)
        if (holdOff[n] > 0)
            mask &= ~NoteBit (n);
    return mask;
}

uint64_t WithoutSemitoneStepsOutOfTheSpectrum (const PeakAnalysis& a, uint64_t mask, uint64_t newestOutput,
                                               const int32_t holdOff[noteSlots], const float amplitudeRise[noteSlots])
{
    if (mask == newestOutput || ! IsSingleNoteStep (mask, newestOutput))
        return mask;
    const int n = lowestMaskNote + __builtin_ctzll (mask);
    return holdOff[n] > 0 && ! (IsCandidateNote (n, a) && amplitudeRise[n] >= stepRise) ? 0 : mask;
}

uint64_t FadingSemitoneStep (uint64_t mask, uint64_t newestOutput, const int32_t holdOff[noteSlots],
                             const NoteHistoryRing& amplitudeSums)
{
    if (mask == newestOutput || ! IsSingleNoteStep (mask, newestOutput))
        return 0;
    const int n = lowestMaskNote + __builtin_ctzll (mask);
    const int left = lowestMaskNote + __builtin_ctzll (newestOutput);
    return holdOff[n] > 0 && amplitudeSums.at (n, 0) < fadingStepShare * amplitudeSums.at (left, amplitudeRiseFrames)
               ? mask
               : 0;
}

uint64_t GateNewNotes (uint64_t mask, float fit, float change, uint64_t newestOutput, bool quietForTenFrames)
{
    if (IsSingleNoteStep (mask, newestOutput))
        return mask;
    const float strength = fit * fit * std::sqrt (change);
    if (strength <= (quietForTenFrames ? gateStrengthAfterQuiet : gateStrength))
        return mask & newestOutput;
    return mask;
}

GuitarRecognitionProcessor7::GuitarRecognitionProcessor7 (const StringTuning& t, int rate)
    : filter (t, histories), sampleRate (rate), analysis (std::make_unique<PeakAnalysis>()), tuning (t)
{
    SetUpSpectrum();
}

GuitarRecognitionProcessor7::~GuitarRecognitionProcessor7() = default;

void GuitarRecognitionProcessor7::SetUpSpectrum()
{
    std::fill (std::begin (histories.holdB), std::end (histories.holdB), 0);
    std::fill (std::begin (histories.holdC), std::end (histories.holdC), 0);
    ChordDecisionState& s = decision;
    std::fill (std::begin (s.holdOff), std::end (s.holdOff), 0);
    std::fill (std::begin (s.partialOf), std::end (s.partialOf), int8_t { 0 });
    std::fill (std::begin (s.waitedFor), std::end (s.waitedFor), uint8_t { 0 });
    std::fill (std::begin (s.acceptedFrames), std::end (s.acceptedFrames), uint8_t { 0 });
    std::fill (std::begin (s.acceptedHistory), std::end (s.acceptedHistory), 0u);
    std::fill (std::begin (s.loneFramesLeft), std::end (s.loneFramesLeft), uint8_t { 0 });
    s.framesWithoutCandidates = 0;
    for (auto* ring : { &histories.history1, &histories.history2, &histories.history3, &histories.history4 })
        ring->clear();

    frontEnd = sampleRate > 0
                   ? GuitarSpectrumProcessor::Create ((double) sampleRate, GuitarSpectrumProcessor::chordWindow)
                   : nullptr;
    familyRate = frontEnd != nullptr ? frontEnd->GetFamily().familyRate : 0;
    std::fill (std::begin (s.previousEnvelope), std::end (s.previousEnvelope), 0.0f);
    s.previousEnvelopeEnergy = 0.0;
    rootFrames = 0;
    peakHistory.Clear();
    std::fill (std::begin (analysis->octaveRoseFrames), std::end (analysis->octaveRoseFrames), uint8_t { 0 });
}

bool GuitarRecognitionProcessor7::Process (const float* samples, int count, const void*, OstinelFrame* voices,
                                           RecognitionFrame* result)
{
    const std::shared_ptr<GuitarSpectrumProcessor> held = frontEnd;
    if (sampleRate == 0 || held == nullptr)
        return false;

    // Front end.
    float A[kSpectrumBins];
    double binWidth = 0.0, secondBinWidth = 0.0;
    if (! held->GetSpectrum (samples, count, inputScale, A, nullptr, &binWidth, &secondBinWidth, timing))
        return false;
    inputLevel = timing.inputRms;

    A[0] = 0.0f;

    ChordDecisionState& s = decision;
    PeakAnalysis& a = *analysis;
    a.risenNotes = JustRisenNotes (histories);
    for (int n = lowestMaskNote; n <= highestMaskNote; ++n)
    {
        const float before = histories.history2.at (n, recentRiseFrames);
        a.recentRise[n] = before > 0.0f ? histories.history2.at (n, 0) / before : 0.0f;
    }
    a.earlierRoot = rootFrames >= 3 ? earlierRoots[(rootFrames - 3) % rootRing] : nullptr;
    const float* startingRoot = rootFrames >= startingRiseFrames ? earlierRoots[(rootFrames - startingRiseFrames) % rootRing] : nullptr;
    analysePeaks (a, A, familyRate, peakExponent, gate * acceptThresholdPerGate, capShareOfStrongestPartial);
    // The analysis's square roots are this frame's root spectrum; the slot it goes to is not the one the
    // analysis read.
    const float* root = a.sqrtSpectrum;
    std::copy (root, root + kSpectrumBins, earlierRoots[rootFrames % rootRing]);
    peakHistory.Add (a.peaks);
    ++rootFrames;

    std::pair<float, int32_t> candidates8[candidatesExtended];
    const int candidateCount = std::min ((int) a.accepted.size(), candidatesExtended);
    std::copy (a.accepted.begin(), a.accepted.begin() + candidateCount, candidates8);

    level = 0.0f;
    if (! a.candidates.empty())
    {
        const auto [score, n] = a.candidates.front();
        const double f = PitchToFrequency ((double) n);
        const int partialsBelow = std::min ((int) (levelBandHz / f), (int) levelPartials);
        if (partialsBelow > 0)
            level = (float) (levelPartials / partialsBelow
                             * (((double) n - levelPivotNote) / levelNoteSpan * levelTilt + levelBase) * score / levelScale);
    }

    // Per-note histories of the partial sums.
    for (auto* ring : { &histories.history1, &histories.history2, &histories.history3, &histories.history4 })
        ring->advance();
    static_assert (partialsSummed == 11 && kSpectrumBins == 1024, "the sums take partials 1 to 11 of 1024 bins");
    float logs[kSpectrumBins]; // set only at the partials' bins, which are all the sums read
    LogCompressPartialBins (a.harmonicBins, A, logs);
    const float* summed[4] = { logs, root, A, a.normSpectrum };
    float sums[4][maskNotes];
    NotePartialSums (a.harmonicBins, summed, 4, sums);
    for (int n = lowestMaskNote; n <= highestMaskNote; ++n)
    {
        histories.history1.newest (n) = sums[0][n - lowestMaskNote];
        histories.history2.newest (n) = sums[1][n - lowestMaskNote];
        histories.history3.newest (n) = sums[2][n - lowestMaskNote];
        histories.history4.newest (n) = sums[3][n - lowestMaskNote];
    }
    float amplitudeRise[noteSlots] = {}, newNoteRise[noteSlots] = {}, restrikeRise[noteSlots] = {};
    for (int n = lowestMaskNote; n <= highestMaskNote; ++n)
    {
        const float now = histories.history3.at (n, 0);
        amplitudeRise[n] = now / histories.history3.at (n, amplitudeRiseFrames);
        newNoteRise[n] = std::min (amplitudeRise[n], now / histories.history3.at (n, startingRiseFrames));
        restrikeRise[n] = now / histories.history3.at (n, restruckRiseFrames);
    }

    float onset[noteSlots];
    OnsetScores (histories, a, onset);
    histories.history6.advance();
    for (int n = lowestMaskNote; n <= highestMaskNote; ++n)
        histories.history6.newest (n) = onset[n];
    std::copy (onset, onset + noteSlots, a.onsetHeld);

    float recentChange = 0.0f;
    for (int age = 0; age < recentChangeFrames; ++age)
        recentChange = std::max (recentChange, s.NewestChange (age));

    // The filter's hypotheses.
    filter.SetNotesHeldAsPartials (s.heldAsPartials);
    filter.SetOutOfReachLetsGo ((rulesOff & outOfReachBit) == 0);
    filter.SetLowNotesPassTheFloorHoldOff ((rulesOff & lowStringsFloorBit) == 0);
    filter.Step (a, a.candidates, candidates8, candidateCount, onset, amplitudeRise, polyphonyLimit, recentChange);
    // Traced as the step left it: the consistency rule may cut the masks of the whole population.
    if (trace != nullptr)
        trace->hypotheses.assign (filter.population.hypotheses, filter.population.hypotheses + filter.population.count);

    // The decisions from the best hypothesis to the notes released.
    s.analysis = &a;
    s.ForgetFit();
    s.filter = &filter;
    s.tuning = &tuning;
    s.onset = onset;
    s.amplitudeRise = amplitudeRise;
    s.startingRise = newNoteRise;
    s.restruckRise = restrikeRise;
    s.amplitudeSums = &histories.history3;
    s.startingRoot = startingRoot;
    s.peakHistory = &peakHistory;
    s.sqrtSpectrum = a.sqrtSpectrum;
    for (int n = lowestMaskNote; n <= highestMaskNote; ++n)
    {
        s.recentOnset[n] = 0.0f;
        for (int age = 0; age < recentOnsetFrames; ++age)
            s.recentOnset[n] = std::max (s.recentOnset[n], histories.history6.at (n, age));
    }
    RunChordDecisionSteps (s, rulesOff, trace);
    const uint64_t M = s.set, D = s.released;

    if (trace != nullptr)
    {
        ++trace->frame;
        trace->accepted = a.accepted;
        trace->chosen = s.chosen;
        trace->onStrings = s.onStrings;
        trace->ownNotes = s.ownNotes;
        trace->consistent = M;
        trace->released = s.heldOffReleased;
        trace->decided = D;
        trace->fit = s.fit;
        trace->change = s.settledChange;
        std::copy (onset, onset + noteSlots, trace->onset);
        std::copy (amplitudeRise, amplitudeRise + noteSlots, trace->rise);
        std::copy (restrikeRise, restrikeRise + noteSlots, trace->restruckRise);
        std::copy (s.recentOnset, s.recentOnset + noteSlots, trace->recentOnset);
        std::copy (s.holdOff, s.holdOff + noteSlots, trace->holdOff);
        std::copy (s.holdOffTests, s.holdOffTests + noteSlots, trace->holdOffTests);
        std::copy (s.onsetHoldOff, s.onsetHoldOff + noteSlots, trace->onsetHoldOff);
    }

    for (int n = 0; n < noteSlots; ++n)
        s.previousAges[n] = (M & NoteBit (n)) != 0 ? s.ages[n] : 0;
    int32_t partialBins[noteSlots][PeakAnalysis::partialCount];
    float partialAmps[noteSlots][PeakAnalysis::partialCount];
    AssignPartialsToNotes (a, M, partialBins, partialAmps);

    if (result != nullptr)
        WriteResult (*result, D, inputLevel, timing.frameMs, D != s.NewestOutput(), a, s.NewestChange (0), s.FitOf (D));
    if (voices != nullptr)
        TrackNotes (*voices, D, s.ages, binWidth, a, partialAmps, sampleRate, held->GetSTFT(), s.bridged);

    s.outputIndex = (s.outputIndex + 1) % outputHistory;
    s.outputMasks[s.outputIndex] = D;
    s.previousRawMask = M;
    s.previousOnStrings = s.onStrings;
    for (auto& counter : s.holdOff)
        counter = counter > 1 ? counter - 1 : 0;
    return true;
}

} // namespace strumvex
