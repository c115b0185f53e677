#pragma once
// The polyphonic recogniser's decisions after its hypothesis filter, as one ordered list of named steps over
// one state: from the best hypothesis's notes to the set that sounds (`set`, kept from frame to frame) and
// the notes released to the output (`released`). Each step is a plain function; a step may be switched off
// (rulesOff, bit i for step i), which leaves the state as the step found it, to see what it decides. The
// steps marked fixed (the choice itself and the spectral change) keep the state whole and cannot be off.

#include "recognition/ChordDecisionConstants.h"
#include "recognition/NoteRange.h"

#include <cstddef>
#include <cstdint>

namespace strumvex
{

class NonRealTimeFilter;
class StringTuning;
struct NoteHistoryRing;
struct PeakAnalysis;
class PeakBinHistory;
struct RecognitionTrace;

struct ChordDecisionState
{
    // --- Kept from frame to frame ---
    int32_t holdOff[noteSlots] = {};          // frames a new note is still kept out of the output
    uint8_t previousAges[noteSlots] = {};     // the ages handed to the tracking in the last frame
    int8_t partialOf[noteSlots] = {};         // the lower note an octave or harmonic waits for
    uint8_t waitedFor[noteSlots] = {};        // ... and the frames it waited, or its judgement
    uint8_t acceptedFrames[noteSlots] = {};   // frames a note has been an accepted candidate in a row
    uint32_t acceptedHistory[noteSlots] = {}; // bit k set when the note was an accepted candidate k frames ago
    uint8_t loneFramesLeft[noteSlots] = {};   // frames a note still counts as sounding alone over its harmonics
    uint64_t outputMasks[chord::outputHistory] = {};
    int outputIndex = 0;
    float spectralChangeRing[chord::changeHistory] = {};
    int changeIndex = 0;
    static constexpr int spectrumBins = 1024;
    float previousEnvelope[spectrumBins] = {};
    double previousEnvelopeEnergy = 0.0;   // its energy, summed as the next frame would sum it (0 for a cleared one)
    uint64_t previousRawMask = 0;          // the last frame's set
    uint64_t previousOnStrings = 0;        // the last frame's chosen notes on the strings
    uint64_t heldAsPartials = 0;           // the last frame's notes held back as upper partials of a lower note
    int framesWithoutCandidates = 0;       // frames in a row in which no candidate was accepted
    uint8_t bridgedFrames[noteSlots] = {}; // frames a note of the output has been held on over a gap in its choice
    uint8_t outputAges[noteSlots] = {};    // the ages handed on with the last frame's released notes

    // --- This frame's inputs ---
    const PeakAnalysis* analysis = nullptr;
    NonRealTimeFilter* filter = nullptr;
    const StringTuning* tuning = nullptr;
    const float* onset = nullptr;                   // onset class by note
    const float* amplitudeRise = nullptr;           // by note
    const float* startingRise = nullptr;            // by note, the smaller of amplitudeRise and the rise over startingRiseFrames
    const float* restruckRise = nullptr;            // by note, the rise over restruckRiseFrames
    const NoteHistoryRing* amplitudeSums = nullptr; // by note and frame, the partial sums the rises compare
    float recentOnset[noteSlots] = {};              // the largest onset class of the last frames, by note
    const float* sqrtSpectrum = nullptr;            // for the spectral change
    const float* startingRoot = nullptr;            // the square-root spectrum startingRiseFrames before, null before it
    const PeakBinHistory* peakHistory = nullptr;    // the peak bins of the last frames, this one the newest

    // --- This frame's decision ---
    uint8_t ages[noteSlots] = {};    // the chosen hypothesis's ages, as the steps carry them on
    uint64_t chosen = 0;             // the best hypothesis's notes
    uint64_t recentOutputs = 0;      // the notes of the kept outputs
    uint64_t set = 0;                // the notes that sound
    uint64_t onStrings = 0;          // chosen on the strings
    uint64_t partialNotes = 0;       // taken out as upper partials of a lower note
    uint64_t risenAtOwnPartials = 0; // new notes that rose where their partials lie on no other note's
    uint64_t newPeakInStrum = 0;     // new notes with a new peak at their fundamental, next in a strum's order
    uint64_t ownNotes = 0;           // the set before the consistency rule
    float fit = 0.0f;                // of ownNotes
    int struck = 0;                  // a lowest string just struck, kept by the consistency rule
    uint64_t keptByHypotheses = 0;   // notes every hypothesis keeps beside the consistent ones
    uint64_t soundingBefore = 0;     // the notes the hold-off takes as sounding already
    uint64_t released = 0;           // the notes released to the output
    uint64_t bridged = 0;            // ... of them those held on over a gap in their choice
    uint64_t fadingStep = 0;         // a semitone step held back as the fading remainder of the note it left
    uint64_t risingFundamentals = 0; // accepted candidates whose fundamental still rises, which octaves wait for
    uint64_t heldOffReleased = 0;    // released as the onset hold-off and the octave waits left it
    float settledChange = 0.0f;      // the spectral change the gate reads

    // By note new to the set, the hold-off tests it failed (NonRealTimeFilter::HoldOffTest bits) and the
    // hold-off its onset class added: what the note trace names for a note the hold-off holds back.
    uint8_t holdOffTests[noteSlots] = {};
    int32_t onsetHoldOff[noteSlots] = {};

    // NoteSetFit of the frame's analysis, the last set asked kept: the fit, the gate and the result often ask it of
    // the same set, and the analysis does not change within a frame. ForgetFit when the analysis is refilled.
    float FitOf (uint64_t mask);
    void ForgetFit() { fitAnalysis = nullptr; }
    const PeakAnalysis* fitAnalysis = nullptr;
    uint64_t fitSet = 0;
    float fitOfSet = 0.0f;

    uint64_t NewestOutput (int age = 0) const
    {
        return outputMasks[(outputIndex - age + chord::outputHistory) % chord::outputHistory];
    }
    float NewestChange (int age) const
    {
        return spectralChangeRing[(changeIndex - age + chord::changeHistory) % chord::changeHistory];
    }
};

struct ChordDecisionStep
{
    const char* name;    // as the note trace names it
    const char* decides; // what it decides and why
    bool fixed;          // no rule: cannot be switched off
    bool onReleased;     // works on the notes released (else on the set)
    // Null for a rule of the hypothesis filter, which the recogniser switches there, or of the single-note
    // recogniser's tracking, which that recogniser switches.
    void (*run) (ChordDecisionState&);
    bool ownVoicesOnly = false; // serves only where this recogniser's voices are the output: off under the highway
                                // stage, which holds its own voices over the recogniser's gaps
};

/** The steps in their order. */
const ChordDecisionStep* ChordDecisionSteps (size_t& count);

/** The steps (bit i for step i) that serve only where this recogniser's voices are the output. */
uint64_t ChordDecisionStepsForOwnVoices();

/** The index of the step named name, -1 for none. */
int ChordDecisionStepIndex (const char* name);

/** Runs the steps in order, each unless its bit is set in rulesOff (fixed steps always). With a trace,
    records the notes each step leaves (trace->afterStep, set or released as the step works on). */
void RunChordDecisionSteps (ChordDecisionState& state, uint64_t rulesOff, RecognitionTrace* trace);

} // namespace strumvex
