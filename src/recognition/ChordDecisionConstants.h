#pragma once
// Every threshold the polyphonic recogniser's decisions use, in one table. Those marked "fixed by the
// recogniser's design" belong to its front end, its consistency rule, its onset hold-off and its spectral-
// change gate; the others belong to the rules this recogniser adds to steady the chosen set, each named
// after the decision it serves (ChordDecisionSteps.h lists the rules).

#include "recognition/NoteRange.h"

#include <cstdint>

namespace strumvex::chord
{

// --- Fixed by the recogniser's design ---------------------------------------------------------------------
constexpr float inputScale = 0.66f;               // the samples enter the front end so scaled
constexpr int peakExponent = 8;                   // the spectrum analysis's exponent
constexpr float acceptThresholdPerGate = 10.0f;   // accept threshold = gate x this
constexpr int candidatesExtended = 8;             // accepted candidates the filter extends parents by
constexpr int partialsSummed = 11;                // partials 1 to 11 in each per-note sum
constexpr int amplitudeRiseFrames = 11;           // amplitudeRise: the amplitude sum against this many frames back
constexpr int recentChangeFrames = 10;            // the filter's recent change: the newest this many change values
constexpr float poorFit = 0.55f;                  // a set fitting the spectrum at most this keeps its consistent notes
constexpr int consistentOutputs = 6;              // ... those in each of this many newest outputs
constexpr float holdOffOnsetClass = 0.5f;         // a new note's onset class from which it adds a hold-off
constexpr int newNotesHeldOff = 6;                // new notes (lowest first) that add a hold-off in a frame
constexpr float envelopeDecay = 0.95f;            // the peak-decay envelope the spectral change compares
constexpr float changeDecay = 0.92f;              // the newest spectral change keeps this share of the one before
constexpr float gateStrength = 0.0204f;           // new notes start when fit^2 x sqrt(change) exceeds this,
constexpr float gateStrengthAfterQuiet = 0.0272f; // ... or this after quietOutputs empty outputs
constexpr int quietOutputs = 10;
constexpr int settledChangeFrom = 3, settledChangeTo = 9; // the change values the gate reads, frames back
constexpr int outputHistory = 20;                         // output masks kept
constexpr int changeHistory = 50;                         // spectral change values kept
// The level the recogniser shows: 11 / min(5000 Hz / f, 11) x ((n - 40) / 47 x 0.3 + 0.7) x score / 10.
constexpr double levelBandHz = 5000.0, levelPartials = 11.0, levelPivotNote = 40.0, levelNoteSpan = 47.0,
                 levelTilt = 0.3, levelBase = 0.7, levelScale = 10.0;

// --- Ours: the rules that steady the chosen set -----------------------------------------------------------
// Silence: frames in a row without an accepted candidate after which no note sounds any more.
constexpr int framesToSilence = 3;
// Partials of a lower note: the candidates it looks among for a lower note not chosen yet.
constexpr int candidatesLooked = 11;
// ... a note first accepted ahead of a lower string holds at most this share of that string's score ...
constexpr float partialScoreShare = 1.3f;
// ... where the lower string sounds its fundamental: at least this share of its 2nd or 3rd partial.
constexpr float fundamentalShare = 0.25f;
// ... the frames back a first acceptance is looked for (about 90 ms, a strum of six strings).
constexpr int acceptedAheadFrames = 16;
// ... an octave over a started note is a string when its partials rose this much more than the half-way
// points between them.
constexpr float octaveRiseOverMidpoints = 2.0f;
// ... frames over which a partial's rise is compared with its lower note's.
constexpr int recentRiseFrames = 3;
// Partials of a lone note: while no note but a lower note and its harmonics holds an onset, a new note on one
// of its harmonics is a string only where its partials rose more than this many times as much as the lower
// note's over recentRiseFrames: a pluck's own upper partials come up at its pace or a little faster.
constexpr float loneNoteRiseMargin = 1.1f;
// ... a lower note counts as alone for this many frames after the last frame it was: a weak onset elsewhere
// a frame later leaves the partial judged while the octave checks take their frames.
constexpr int loneNoteHeldFrames = 2;
// Octave waits: frames an octave waits for its lower note, and a harmonic for a lower note that is itself
// an accepted candidate not yet chosen.
constexpr uint8_t framesToWaitForTheFundamental = 1, framesToWaitForAnAcceptedFundamental = 2;
// ... and up to this many frames while its lower note is an accepted candidate whose fundamental stands out of
// the floor and still rises: a low pluck's octave, its 2nd partial, is chosen while the string's fundamental
// is still coming up, frames before the string itself is chosen.
constexpr uint8_t framesToWaitForARisingFundamental = 4;
// ... an octave waits too for a lower note accepted in the last this many frames without an onset class.
constexpr int framesAcceptedWithoutOnset = 1;
// ... an octave waits the longer count while its lower note's fundamental stands this far over the floor.
constexpr float fundamentalOverFloor = 1.5f;
// ... beside this many strings of the set with an onset an octave is a string of a strum and waits for none.
constexpr int strumStrings = 3;
// ... with its lower note chosen, the octave is a partial while the lower note's 2nd partial stays below this
// share of the stronger of its 1st and 3rd.
constexpr float secondPartialShare = 0.75f;
// ... or while its own 2nd partial, the lower note's 4th, stays below this share of the stronger of its 1st and 3rd.
constexpr float octaveSecondPartialShare = 0.35f;
// ... a high harmonic waits while at least this many other new candidates lie on the lower note's series.
constexpr int seriesCandidates = 2;
// Unrisen notes: a string that starts lifts its partials this much over amplitudeRiseFrames and over the last
// startingRiseFrames: a note entering the set later than that after its rise is a partial or a neighbour the
// rise lifted ...
constexpr float startingRise = 1.5f;
constexpr int startingRiseFrames = 5;
// ... but a string struck under strings of the set sounding on its partials has its sum held up by theirs: it
// rose where its partials lie on none of the set's other notes' partials (within sharedPartialBins) this much
// over startingRiseFrames.
constexpr float ownPartialsRise = 2.5f;
constexpr int sharedPartialBins = 2;
// ... or a string of a strum coming in whose fundamental formed a peak of its own: below about A2 the window's
// main lobe carries the earlier strings' level onto the string's fundamental bin, so no level read there is its
// own, but a peak of the square-root spectrum standing at that bin (or newPeakBins either side) where none stood
// in any of the frames newPeakFramesFrom to newPeakFramesTo back is. A strum's strings come in order, each at
// most strumStringFrames (about 40 ms) after the last: the new string lies under the strings of an up strum
// started since, its newest start the lowest and its oldest the highest, within strumStringStep semitones of
// its lowest; or over those of a down strum.
constexpr int newPeakBins = 1;
constexpr int newPeakFramesFrom = 3, newPeakFramesTo = 5;
constexpr int strumStringFrames = 7;
constexpr int strumStringStep = 7;
// ... and a ringing string struck again this much over the last restruckRiseFrames, with an onset of its own:
// less is its partials beating in the decay, and without the onset a string struck on its partials raised
// them. Over a longer span a string struck again soon after its last strike reads that strike's level.
constexpr float restruckRise = 1.7f;
constexpr int restruckRiseFrames = 5;
// ... the onset class from which it is its own: a lower class is the rank of a partial sum the new string lifts.
constexpr float restruckOnsetClass = 0.5f;
// ... an onset class counts as recent within this many frames.
constexpr int recentOnsetFrames = 10;
// The spectrum analysis caps a new string's partials, on the flanks of sounding strings' peaks, at this share
// of its strongest one.
constexpr float capShareOfStrongestPartial = 0.25f;
// Ages of notes taken up in their attack: a restart counts as a strike only this many frames after the voice's.
constexpr int framesBetweenStrikes = 10;
// A partial took over: the strings of the set before that must stay for the dropped string to be kept.
constexpr int chordStringsKept = 3;
// A struck lowest string passes the consistency rule from this onset class on.
constexpr float struckOnsetClass = 0.5f;
// Lone peaks under higher notes: a new note's partial above its fundamental is its own, not a higher note's,
// when it stands over this many times the floor outside those notes' partials.
constexpr float ownPartialOverFloor = 1.0f;
// ... and a note held back from the output is judged so again in each frame until it starts: a body's tone
// enters the set in a pluck's first frames, its partials lifted over the floor by the pluck's noise or the
// string above it not yet risen, and only frames later stands out at its fundamental and that string's
// partials alone. Not beside strumStrings notes of the set with a recent onset of this class: in a strum a
// string enters under the others before its own partials clear the floor.
constexpr float lonePeakStrumOnsetClass = 0.5f;
// Low strings' floor: the hold-off's floor test, which wants nine in ten of a new note's partials clear of the
// floor, judges only the notes from this one (G#3) up. Below it a string's upper partials stand under the
// floor in its first frames (a palm-muted string's all but its first few) and the test held a low string back
// a frame for the partials it lacks. Fitted over the development half (F#3 to A#3 within 0.0003 of F).
constexpr int floorHoldOffFrom = 56;
// ... but it judges them all while a note entered the output in the last this many frames (about 17 ms): in
// a strum coming in, a low string let out ahead of its turn breaks the order the strings after it are judged
// by. The fewest frames that keep the strings struck last in an up strum in time (one or two frames gain a
// little more on the development half and let such a string out early).
constexpr int outputGrewFrames = 3;
// Semitone steps: a step lands on a note whose partials rose at least this much over amplitudeRiseFrames.
constexpr float stepRise = 1.0f;
// ... and whose partial sum holds at least this share of the sum the note it left had amplitudeRiseFrames
// before: a hammer-on or slide carries the string's level over (a quarter of it or more); the peaks of a note
// fading or cut off, spread onto the semitone beside it, carry an eighth or less.
constexpr float fadingStepShare = 0.15f;
// Out of reach: a note struck beyond the hand's reach of a fretted note (the tuning's fretted reach) sounding
// this many frames at least (about a third of a second) lets it go: the hand moved and lifted its finger
// from it ...
constexpr int framesBeforeOutOfReach = 60;
// ... when the struck note has at least this onset class.
constexpr float outOfReachOnsetClass = 0.5f;
// Gaps in the choice: a note of the output that the choice lets go is held on over at most this many frames,
// and goes on as the same note when it is chosen back within them; a string still sounding drops out of the
// best set for a frame or two while the chain that holds it dies and another takes it up.
constexpr int framesBridged = 3;
// ... but it ends at once where a note new to the output, released or chosen, lies within this many semitones
// of it (its string moved: the span a hand reaches on one string without shifting, up to the next string's
// open note), or where the output was that one note and another entered the set.
constexpr int bridgeEndingStep = fourth;
// ... not a note chosen with a chain at least this old that the set's rules dropped: the choice took a ringing
// note's old chain back for a frame, and no string entered.
constexpr int bridgeOldChainAge = 10;

// --- Onset classes (fixed by the recogniser's design) -------------------------------------------------------
namespace onset
{
// clang-format off
constexpr float levelStep = 1.05f;         // a frame-to-frame rise of a partial sum that counts as a step
constexpr int risingSteps = 2;             // ... of the last four frames, in both sums
constexpr float steadyRise = 1.1f;         // a steady rise over three frames
constexpr float steadyStep = 1.01f;        // ... rising in every one
constexpr int recentRiseFrames = 13;       // frames back a steady rise is looked for
constexpr int holdFrames = 10;             // an onset's evidence holds so long
constexpr float lowerOctaveRise = 1.334f;  // a note's rise against its lower octave's
constexpr float lowerTwelfthRise = 2.0f;   // ... and its lower twelfth's
// clang-format on
constexpr float highestClass = 0.75f, secondClass = 0.5f, lowerClass = 0.25f; // by rank among the candidates
// clang-format off
constexpr int justRisenFrames = 5;         // JustRisenNotes: both holds set within this many frames
// clang-format on
} // namespace onset

// --- Temporal tracking (fixed by the recogniser's design, but for the re-attack's jump) -------------------------
namespace tracking
{
constexpr float lowestPitch = 1.0f, highestPitch = 127.0f;  // a voice's pitch is kept within these
constexpr float lowestLevel = 1.0f, highestLevel = 1000.0f; // ... and its level
// clang-format off
constexpr float reattackJump = 1.67f;   // ours: semitones a single note moves in its last frames when struck again
constexpr float reattackStep = 0.8f;    // a step to a held pitch
constexpr float heldPitch = 0.2f;       // ... held within this
constexpr int reattackFramesBack = 7;   // the frames a re-attack is looked for in
constexpr int quickReattackFrames = 5;  // ... within which a step is one without the fit history
constexpr float reattackFitFall = 0.8f; // the fit falls below this share of the step's
constexpr float singleNoteSearch = 5000.0f; // the relative tolerance of the pitch search around a single note
constexpr float voicePitchSearch = 0.04f;   // ... around a voice's pitch
constexpr float refinedWithin = 4.0f;       // semitones within which a voice's pitch is refined
constexpr int youngVoiceAge = 10;           // ages compared up to this
constexpr float struckStepOnset = 0.5f;     // ours: the held onset of a struck semitone step (a sharpened-sum rise)
// clang-format on
constexpr float newVoiceLevel = 100.0f;
constexpr int newestPartialAge = 1, risingPartialAge = 5; // a voice takes new partial amplitudes, then the larger
// clang-format off
constexpr float partialHold = 0.9f;         // an older voice's partial falls at most to this share per frame
constexpr float levelScale = 10.0f;         // a voice's level is its partial sum times this
// clang-format on
// The refined period: the window holds half as many periods, searched within 2 % of their length.
constexpr double periodSpacing = 1.02, periodSearch = 0.02;
constexpr int comparedSamples = 512;
} // namespace tracking

// --- The note support test -------------------------------------------------------------------------------
namespace support
{
// Fixed by the recogniser's design.
// clang-format off
constexpr float clearWinnerOverSecond = 1.5f;   // a lone first candidate this far over the second is supported
constexpr float clearWinnerShare = 0.2f;        // ... holding this share of the unmasked peak total
constexpr float emptyPeakTotal = 0.01f;         // the total taken when there is none
constexpr float supportOnsetClass = 0.05f;      // a note needs at least this onset class
constexpr int innerVoiceNearest = 4, innerVoiceFarthest = 8; // semitones to the notes around an inner voice
constexpr float weakestShare = 0.45f;           // a note's partial sum against the weakest of the set
constexpr float strongestShare = 0.33f;         // ... and the strongest
// clang-format on
constexpr float topProminence = 1.1f, innerProminence = 1.05f; // owned partials over the subharmonics
constexpr float semitoneNeighbourRatio = 1.4f;                 // a top note over a semitone neighbour of the set
constexpr int intervalChecksFrom = 35;                         // the top note's fifth-below checks from this note
constexpr int octaveChecksAbove = 39, twelfthChecksAbove = 46;
constexpr float intervalContrast = 1.33f; // a top note's contrast over the set's fifth, octave, twelfth below
constexpr float unexplainedShare = 0.33f; // of its partials the notes above do not explain
constexpr float lowPartialPattern = 0.5f;
constexpr float floorRatio = 1.0f;         // a partial above the floor
constexpr float partialsAboveFloor = 0.7f; // share of partials above it
constexpr float octaveAboveBalance = 0.9f;
constexpr int twelfthPlayedFrom = 59; // below it the twelfth-below ratios are all 10
// The octave-below (r) and twelfth-below (t) ratios: top note, note inside a chord, inner voice.
constexpr float topR2 = 1.03f, topR1 = 1.02f, topMedian = 1.0f, topT2 = 1.05f, topT1 = 1.05f;
constexpr float insideR2 = 1.02f, insideR1 = 1.01f, insideMedian = 0.95f, insideT2 = 1.03f, insideT1 = 1.03f;
constexpr float ratioProduct = 1.2f; // of the five ratios
constexpr float addedFifthEnergy = 0.1f, addedOctaveEnergy = 0.15f, addedTwelfthEnergy = 0.15f;
constexpr float topSemitoneRatio = 1.1f;
constexpr float topContrast = 1.2f, insideContrast = 1.1f; // the interharmonic contrasts
// Ours.
constexpr float combContrastHigh = 1.33f;        // a 4th or higher harmonic standing out of its comb is a string
constexpr float combContrastLow = 1.2f;          // ... an octave or twelfth
constexpr float octaveRiseOverMidpoints = 2.0f;  // an octave that rose this much over the half-way points
constexpr float partialUnderString = 0.75f;      // a lower note's partial under a string of its octave or twelfth
constexpr float partialUnderRemoved = 1.0f;      // ... once that note was removed
constexpr float partialRoseOverMidpoints = 1.5f; // ... judged at all only where the octave or twelfth rose this much
                                                 // more at its partials than at the half-way points between them
constexpr int flankBelow = 48;                   // below it a whole tone is narrower than a fundamental's peak
} // namespace support

} // namespace strumvex::chord
