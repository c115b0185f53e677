/*
 * Finds the note being played in a stream of samples; in its 64-bit note masks bit 0 stands for
 * note 28 and bit 63 for note 91. Process does the work once per complete spectrum: peak analysis,
 * per-note partial sums, onset evidence, the filter's decision, then the rules that hold a
 * doubtful note back or carry a dropped one on. Those rules are the free functions, which work on
 * what they are passed. The order of the steps matters, because they compare this frame's evidence
 * with masks, ages and counters kept from the frame before.
 */
#include "recognition/GuitarMonoRecognitionProcessor.h"

#include "modules/framework/voice/OstinelFrame.h"
#include "recognition/ChordDecisionSteps.h"
#include "recognition/HarmonicFeatures.h"
#include "recognition/PartialAssignment.h"
#include "recognition/PartialSums.h"
#include "dsp/SignalHelpers.h"
#include "recognition/StableSort.h"
#include "recognition/TrackedNotes.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace strumvex
{

namespace
{
constexpr int kBins = GuitarSpectrumProcessor::binCount;
} // namespace

// Compares the distance in semitones with 12 log2(k). A distance of 34 matches k = 7 (33.69),
// while 33 matches nothing. An equal or lower other never matches, as the smallest interval is 12.
bool IsHarmonicAbove (int note, int other)
{
    const double up = other - note;
    for (int k = 2; k <= 11; ++k)
        if (std::abs (up - 12.0 * std::log2 ((double) k)) < 0.5)
            return true;
    return false;
}

bool IsRisingFundamentalBelow (const PeakAnalysis& a, int note, uint64_t previousOutput)
{
    for (int k = 2; k <= kHighestPartialRivalHarmonic; ++k)
    {
        // The candidate fundamentals for note 64 are 52, 45, 40, 36, 33, 30 and 28. Those under 28
        // have no bit in the masks and are skipped.
        const int m = note - (int) std::lround (12.0 * std::log2 ((double) k));
        if (m < 28 || (previousOutput & NoteBit (m)))
            continue;
        const int b = a.harmonicBins[m][1];
        // The onset is the held one, so a lower note still counts some frames after its rise.
        // Against a salience of 10 for note it needs at least 8.5.
        if (b > 0 && a.partialAmp[m][1] > a.floor[b] && a.onsetHeld[m] >= 0.5f
            && a.salience[m] >= kRivalShare * a.salience[note])
            return true;
    }
    return false;
}

uint64_t RivalledEntries (const PeakAnalysis& a, uint64_t decided, uint64_t previousOutput, uint64_t previousRivalled)
{
    // Neighbouring notes are neighbouring bits, so the two shifts give the notes a semitone above
    // and below the sounding ones.
    const uint64_t moves = (previousOutput << 1) | (previousOutput >> 1);
    const uint64_t fresh = decided & ~previousOutput & ~moves;
    // fresh faces the fundamental test in every frame, so that wait can last. entering leaves out
    // the notes held in the last frame, so the candidate test below cannot hold a note twice
    // running.
    const uint64_t entering = fresh & ~previousRivalled;
    uint64_t rivalled = 0;
    for (int n = 28; n <= 91; ++n)
    {
        if ((fresh & NoteBit (n)) && IsRisingFundamentalBelow (a, n, previousOutput))
        {
            rivalled |= NoteBit (n);
            continue;
        }
        if (! (entering & NoteBit (n)))
            continue;
        // Only the series above n is exempt: a lower candidate counts as a rival even when n is
        // one of its harmonics.
        for (const auto& [score, m] : a.candidates)
            if (m != n && ! IsHarmonicAbove (n, m) && score >= kRivalShare * a.score[n])
            {
                rivalled |= NoteBit (n);
                break;
            }
    }
    return rivalled;
}

uint64_t JustRisenMonoNotes (const NoteHistoryRing& onsets)
{
    uint64_t risen = 0;
    for (int n = 28; n <= 91; ++n)
    {
        // Process stores 0, 0.1, 0.5 or 0.6 per frame. At least 0.5 shows the sharpened part, 0.1
        // or 0.6 the steepest part, and the two may come from different frames. A change to those
        // two weights must be made here too.
        bool sharpened = false, steepest = false;
        for (int age = 0; age < 5; ++age)
        {
            const float onset = onsets.at (n, age);
            sharpened = sharpened || onset >= 0.5f;
            steepest = steepest || (onset > 0.0f && onset != 0.5f);
        }
        if (sharpened && steepest)
            risen |= NoteBit (n);
    }
    return risen;
}

uint64_t NotesUnderTheirLowerGrids (const PeakAnalysis& a, uint64_t decided, uint64_t previousOutput,
                                    const NoteHistoryRing& onsets)
{
    // Over a sounding note this rule does not apply; such entries are left to the rival rules.
    if (previousOutput != 0)
        return 0;
    uint64_t under = 0;
    for (int n = 28; n <= 91; ++n)
    {
        if (! (decided & NoteBit (n)) || ! (onsets.at (n, 0) >= 0.5f) || onsets.at (n, 1) >= 0.5f)
            continue;
        float r[6], t[6];
        UpperPartialShares (a, n, r, t);
        // A median of five below 1 means that at least three of the ratios are below 1, so one
        // stray partial cannot hold the note out.
        if (Median5 (r[1], r[2], r[3], r[4], r[5]) < 1.0f || Median5 (t[1], t[2], t[3], t[4], t[5]) < 1.0f)
            under |= NoteBit (n);
    }
    return under;
}

bool StruckSince (const NoteHistoryRing& onsets, int note, int frames)
{
    // The limit keeps the age inside the ring when the gap is longer than the history.
    for (int age = 0; age <= std::min (frames, NoteHistoryRing::depth - 1); ++age)
        if (onsets.at (note, age) >= kStrikeOnset)
            return true;
    return false;
}

bool IsUnstruckReturn (uint64_t output, int endedNote, int framesSinceEnd, bool heldOutLast,
                       const NoteHistoryRing& onsets)
{
    // The range test comes first because endedNote is -1 after an output of several notes, and it
    // is used as an index into the onsets. Once a return is held out, heldOutLast keeps it out
    // past the frame limit until a strike shows.
    return endedNote >= 28 && endedNote <= 91 && framesSinceEnd >= 1 && output == NoteBit (endedNote)
           && (framesSinceEnd <= kUnstruckReturnFrames || heldOutLast) && ! StruckSince (onsets, endedNote, framesSinceEnd);
}

MonoOutput ChooseMonoOutput (uint64_t decided, const int32_t suppression[92], uint64_t previousOutput,
                             int firstSupportedNote, const uint8_t previousAges[92], uint8_t ages[92])
{
    MonoOutput out;
    out.kept = decided;
    for (int n = 28; n <= 91; ++n)
        if (suppression[n] > 0)
            out.kept &= ~NoteBit (n);
    out.output = out.kept;
    // kept is empty both when nothing was decided and when every decided note is suppressed, so
    // either case can be bridged. The bit test also ensures that previousOutput is not zero, for
    // which the bit count below is undefined.
    if (out.kept == 0 && firstSupportedNote >= 28 && (previousOutput & NoteBit (firstSupportedNote)))
    {
        // The spectrum still supports the note: it goes on, one frame older, instead of ending and
        // starting again.
        out.output = previousOutput;
        // Only the lowest note's age is carried on. It stops at 255, since wrapping to 0 would
        // make a long note look new.
        const int lowest = 28 + __builtin_ctzll (previousOutput);
        ages[lowest] = previousAges[lowest] == 255 ? 255 : (uint8_t) (previousAges[lowest] + 1);
    }
    return out;
}

GuitarMonoRecognitionProcessor::GuitarMonoRecognitionProcessor (int, double rate, std::shared_ptr<PaddedTransform> transform)
    : analysis (std::make_unique<PeakAnalysis>()), sharedTransform (std::move (transform)), sampleRate (rate)
{
    SetRulesOff (0);
    // The weight is 0.7 up to note 40, then climbs in a straight line to 1 at note 87 and stays
    // there; note 64 gets 0.7 + 0.3 * 24 / 47, about 0.85.
    for (int n = 0; n < 128; ++n)
        noteWeight[n] = n <= 39 ? 0.7f : std::min (1.0f, 0.7f + 0.3f * (float) (n - 40) / 47.0f);
    SetUp();
}

GuitarMonoRecognitionProcessor::~GuitarMonoRecognitionProcessor() = default;

void GuitarMonoRecognitionProcessor::SetRulesOff (uint64_t steps)
{
    // The indices are looked up by name once, on the first call. A set bit turns its rule off, so
    // 0 turns them all on.
    static const uint64_t ownNoteJumpBit = uint64_t { 1 } << ChordDecisionStepIndex ("own-note-jump");
    static const uint64_t dropOutAgeBit = uint64_t { 1 } << ChordDecisionStepIndex ("dropout-age");
    static const uint64_t unstruckReturnBit = uint64_t { 1 } << ChordDecisionStepIndex ("unstruck-return");
    static const uint64_t struckStepBit = uint64_t { 1 } << ChordDecisionStepIndex ("struck-step");
    ownNoteJumpGoesOn = (steps & ownNoteJumpBit) == 0;
    dropOutAgeGoesOn = (steps & dropOutAgeBit) == 0;
    unstruckReturnStaysOut = (steps & unstruckReturnBit) == 0;
    struckStepStarts = (steps & struckStepBit) == 0;
}

void GuitarMonoRecognitionProcessor::SetUp()
{
    std::fill (std::begin (suppression), std::end (suppression), 0);
    for (auto* ring : { &amplitudeSums, &logSums, &sharpenedSums })
        ring->clear();
    timing.samplesSinceFrame = 0;

    const SpectrumFamily family = ChooseSpectrumFamily (sampleRate);
    // Both early returns come after the histories are cleared but leave the front end and its rate
    // as they were.
    if (! family.supported())
        return;
    auto created = GuitarSpectrumProcessor::Create (sampleRate, GuitarSpectrumProcessor::singleNoteWindow, sharedTransform);
    if (created == nullptr)
        return;
    // The rate and the front end change together, because Process analyses the front end's
    // spectrum at familyRate.
    familyRate = family.familyRate;
    frontEnd = std::move (created);
}

void GuitarMonoRecognitionProcessor::Reconfigure (int newOption, float, double)
{
    option = newOption;
    SetUp();
}

float GuitarMonoRecognitionProcessor::GetNoteValue (int note)
{
    return note >= 0 && note < 128 ? noteValue[note] : 0.0f;
}

void GuitarMonoRecognitionProcessor::SetNoteValue (int note, float value)
{
    // Writes the weight that GetNoteWeight returns, not the value that GetNoteValue returns. Notes
    // outside 0 to 127 are ignored.
    if (note >= 0 && note < 128)
        noteWeight[note] = value;
}

void GuitarMonoRecognitionProcessor::GetStringNotes (int lowestNote, std::vector<int>& out)
{
    out = { lowestNote, 45, 50, 55, 59, 64 };
}

bool GuitarMonoRecognitionProcessor::GetSpectrum (const float* samples, int count, float* spectrum,
                                                  float* secondSpectrum, double* binWidth, double* secondBinWidth)
{
    // The local copy keeps the front end alive for the whole call, even if the member is replaced
    // meanwhile.
    const std::shared_ptr<GuitarSpectrumProcessor> held = frontEnd;
    if (held == nullptr)
        return false;
    return held->GetSpectrum (samples, count, 2.0f * inputScale, spectrum, secondSpectrum, binWidth,
                              secondBinWidth, timing);
}

bool GuitarMonoRecognitionProcessor::Process (const float* samples, int count, const void*, OstinelFrame* voices,
                                              RecognitionFrame* result)
{
    const std::shared_ptr<GuitarSpectrumProcessor> held = frontEnd;
    // The front end's frame as GetSpectrum gives it, without the second copy that nothing here reads.
    float S[kBins];
    // Until a hop is complete the call returns false, with the histories, the counters and the
    // caller's voices and result untouched.
    double binWidth = 0.0, secondBinWidth = 0.0;
    if (held == nullptr
        || ! held->GetSpectrum (samples, count, 2.0f * inputScale, S, nullptr, &binWidth, &secondBinWidth, timing))
        return false;

    inputLevel = std::max (0.0f, inputLevel * 0.98f);
    for (auto& value : noteValue)
        value *= 0.98f;

    // Bin 0 is the constant offset of the input, which belongs to no note.
    S[0] = 0.0f;

    PeakAnalysis& a = *analysis;
    // Struck into silence, a low note's partials make the floor they are measured against while the window
    // holds few of its periods; over a sounding note the floor is that note's and a new one must stand out.
    a.risenNotes = previousOutput == 0 ? JustRisenMonoNotes (onsets) : 0;
    // The threshold of 10 times gate is the one that quiet uses below for the best score.
    analysePeaks (a, S, familyRate, 18, 10.0f * gate);
    const float* N = a.normSpectrum;
    const float bestScore = a.candidates.empty() ? 0.0f : a.candidates.front().first;
    level = bestScore / 10.0f;

    // Each ring moves on exactly once per analysed frame, before its newest values are written, so
    // that an age is a number of frames.
    for (auto* ring : { &amplitudeSums, &logSums, &sharpenedSums })
        ring->advance();
    static_assert (kBins == 1024, "the sums take the partials of 1024 bins");
    float logs[kBins]; // set only at the partials' bins, which are all the sums read
    LogCompressPartialBins (a.harmonicBins, S, logs);
    const float* summed[3] = { S, logs, N };
    float sums[3][maskNotes];
    NotePartialSums (a.harmonicBins, summed, 3, sums);
    for (int n = 28; n <= 91; ++n)
    {
        amplitudeSums.newest (n) = sums[0][n - 28];
        logSums.newest (n) = sums[1][n - 28];
        sharpenedSums.newest (n) = sums[2][n - 28];
    }

    // The ratio of the sum now to that of 11 frames ago: below 1 the note fades. An empty history
    // gives infinity or not-a-number, which is passed on as it is.
    float decay[92] = {};
    for (int n = 28; n <= 91; ++n)
        decay[n] = amplitudeSums.at (n, 0) / amplitudeSums.at (n, 11);

    // Onsets: notes whose log sum rose over each of the last three frames, the steepest first.
    std::pair<int32_t, float> onsetList[64];
    // Notes 28 to 91 are 64 notes, so the list cannot overflow.
    int onsetCount = 0;
    for (int n = 28; n <= 91; ++n)
    {
        const float d1 = logSums.at (n, 0) - logSums.at (n, 1);
        const float d2 = logSums.at (n, 1) - logSums.at (n, 2);
        const float d3 = logSums.at (n, 2) - logSums.at (n, 3);
        // The product favours a steady rise over a single jump: steps of 0.2, 0.2 and 0.2 give
        // 0.008, steps of 0.1, 0.1 and 0.4 only 0.004.
        if (d1 > 0 && d2 > 0 && d3 > 0)
            onsetList[onsetCount++] = { n, d1 * d2 * d3 };
    }
    // Being stable, the sort leaves equal products in note order, so the lower note comes first
    // among the three that count.
    StableSortSmall (onsetList, onsetList + onsetCount,
                     [] (const auto& x, const auto& y) { return x.second > y.second; });
    // Advanced only here: JustRisenMonoNotes above read age 0 as the previous frame, while the
    // rules below read it as this one.
    onsets.advance();
    for (int n = 28; n <= 91; ++n)
    {
        float onset = 0.0f;
        const auto s = [&] (int age) { return sharpenedSums.at (n, age); };
        // Each step must rise and the whole must exceed a fifth: 10, 11, 12, 13 passes with 1.3,
        // but 10, 10.5, 11, 11.5 fails with 1.15. Zero over zero compares false, so an empty
        // history gives no onset.
        if (s (0) / s (3) > 1.2f && s (2) / s (3) > 1.0f && s (1) / s (2) > 1.0f && s (0) / s (1) > 1.0f)
            onset += 0.5f;
        for (int i = 0; i < std::min (onsetCount, 3); ++i)
            if (onsetList[i].first == n)
                onset += 0.1f;
        onsets.newest (n) = onset;
    }
    float heldOnset[92] = {};
    for (int n = 28; n <= 91; ++n)
        heldOnset[n] = onsets.largestOfNewest (n, 11, heldOnset[n]);
    // Has to be copied before RivalledEntries runs, whose fundamental test reads it.
    std::copy (heldOnset, heldOnset + 92, a.onsetHeld);

    const bool quiet = bestScore < 10.0f * gate;

    filter.Decide (a, a.candidates, onsetList, onsetCount, heldOnset, decay, option, quiet);
    uint64_t decided = 0;
    uint8_t ages[92];
    float partialRows[92][12];
    filter.SelectMask (decided, ages, partialRows);
    // The output held the note over frames in which the decision dropped it, and the decision takes it back
    // from silence: the note goes on at its age, in the decision too, so that the note struck again later is
    // judged against what the note carried forward, as a note that never dropped out is.
    if (dropOutAgeGoesOn && NoteCount (decided) == 1 && (previousOutput & decided) != 0
        && (previousDecided & decided) == 0)
    {
        const int n = 28 + __builtin_ctzll (decided);
        // An age of 1 means that the filter has just started the note; any other age is left
        // alone.
        if (ages[n] == 1)
        {
            ages[n] = previousAges[n] == 255 ? 255 : (uint8_t) (previousAges[n] + 1);
            // The filter gets the age too, or it would go on counting from 1 in the next frame.
            filter.SetSelectedAge (n, ages[n]);
        }
    }
    filter.UpdateSuppression (decided, previousDecided, suppression);
    // A new note waits a frame while a candidate outside its own series nearly matches it.
    const uint64_t rivalled = RivalledEntries (a, decided, previousOutput, previousRivalled);
    // Taking the larger value lengthens a missing suppression to one frame without shortening a
    // longer one set by the filter.
    for (int n = 28; n <= 91; ++n)
        if (rivalled & NoteBit (n))
            suppression[n] = std::max (suppression[n], 1);
    // Replaced only after RivalledEntries has read the previous frame's mask.
    previousRivalled = rivalled;
    const uint64_t underLowerGrids = NotesUnderTheirLowerGrids (a, decided, previousOutput, onsets);
    lastUnderLowerGrids = underLowerGrids;
    for (int n = 28; n <= 91; ++n)
        if (underLowerGrids & NoteBit (n))
            suppression[n] = std::max (suppression[n], 1);

    // Runs after all suppression is set, and may write the bridged note's age into ages, which the
    // voices and the next frame use.
    const MonoOutput out = ChooseMonoOutput (decided, suppression, previousOutput, a.firstSupportedNote,
                                             previousAges, ages);
    uint64_t kept = out.kept, output = out.output;
    const bool unstruckReturn = unstruckReturnStaysOut
                                && IsUnstruckReturn (output, endedNote, framesSinceEnd, returnHeldOut, onsets);
    // Both masks are emptied, so the frame counts as silence and the gap goes on growing.
    if (unstruckReturn)
        kept = output = 0;
    returnHeldOut = unstruckReturn;
    if (output != 0)
    {
        // Noted while the note still sounds, so it is known when the output falls empty. The first
        // empty frame then makes the gap 1, the smallest that IsUnstruckReturn accepts.
        endedNote = NoteCount (output) == 1 ? 28 + __builtin_ctzll (output) : -1;
        framesSinceEnd = 0;
    }
    else
        ++framesSinceEnd;

    int32_t partialBins[92][12];
    float partialAmps[92][12];
    // Partials are shared out among the output notes, not the decided ones, so a note held out
    // takes none from a sounding note.
    AssignPartialsToNotes (a, output, partialBins, partialAmps);

    if (voices != nullptr)
        TrackNotes (*voices, output, ages, binWidth, a, partialAmps, sampleRate, held->GetSTFT());
    if (result != nullptr)
        WriteResult (*result, output, timing.inputRms, timing.frameMs, kept != previousOutput, a, 0.0f, 0.0f);

    // Tells the filter which notes it chose but the output does not hold. From here on the state
    // is replaced for the next frame, so no rule that compares with the previous frame may come
    // later.
    filter.SetHeldOut (decided & ~output);
    previousOutput = output;
    previousDecided = decided;
    std::copy (ages, ages + 92, previousAges);
    // A counter of 1 blocks its note in this frame only, a counter of 3 in this frame and the next
    // two unless it is changed.
    for (auto& counter : suppression)
        counter = counter > 1 ? counter - 1 : 0;
    return true;
}

} // namespace strumvex
