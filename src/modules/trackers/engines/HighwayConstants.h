#pragma once
// Every threshold of the highway tracker's block and of its hypothesis scoring, in one table. Those marked
// "fixed by the tracker's design" belong to its continuation, extension, removal and scoring of voice sets;
// the others belong to the rules this tracker adds around its search (HighwayTrackerModule.cpp lists its
// steps), each named after the decision it serves.

namespace strumvex::highway
{

// --- Fixed by the tracker's design ------------------------------------------------------------------------
// clang-format off
constexpr int maxOnsetAge = 9;               // a recognised note this young is a candidate for a new voice
constexpr int maxHintAge = 4;                // the single-note hint starts a voice while this young
constexpr float silentLevel = 1.0f;          // a voice below this level ends
constexpr float decayedRatio = 0.324f;       // a voice whose harmonics kept less of their energy ends
constexpr float sustainDecay = 0.95f;        // the sustain level of each note decays so per block
constexpr int lowestSustainNote = 1, highestSustainNote = 126; // the notes whose sustain level is kept
constexpr float newNoteOverSustain = 1.1f;   // a new note's level must exceed its sustain level this much
constexpr float riseFactor = 1.03f;          // a voice's measured partials may rise so per block
constexpr float nearVoiceSemitones = 0.66f;  // a new note this close to a voice adds none
// clang-format on
constexpr float replacementNearest = 0.667f, replacementFarthest = 3.5f; // semitones a replacement lies from its voice
// clang-format off
constexpr int maxFundamentalHarmonic = 7;    // the harmonics a fundamental is estimated from
constexpr int chosenHarmonics = 5;           // ... and those it may be chosen from
// clang-format on
constexpr int scoredPeaksPerVoice = 2;
constexpr int scoredRegions = 256;
constexpr float loneVoiceShortAboveHz = 112.0f;     // a lone young voice above it is scored on the short spectrum
constexpr float initialFundamentalScore = 100.0f;   // a fundamental candidate's score to beat
constexpr float lowestVoiceLevel = 1.0f;            // a voice's level is taken as at least this
constexpr float fundamentalAmplitudeSpread = 1.06f; // ^ sqrt(voices): how far an old voice's partial may grow
constexpr float frequencyRatio = 1.02f;             // a peak this near in ratio matches a frequency
constexpr float frequencyDistanceHz = 2.0f;         // ... or this near in Hz
constexpr int oldVoiceAge = 11;                     // a voice this old keeps its partials' amplitudes
constexpr float oldVoiceFall = 1.15f;               // ... and may fall no further than this
constexpr float youngVoiceSpread = 2.0f;            // a young voice's partial within this factor
constexpr float lowestScoredPitch = 1.0f, highestScoredPitch = 127.0f;
// A new voice set is playable with at most one, two and three voices below these pitches.
constexpr float playableBelow[3] = { 44.67f, 49.67f, 54.67f };
constexpr float sharedHarmonicHz = 20.0f;     // harmonics this near belong to both voices
constexpr int sharedHarmonics = 3;            // the harmonics of a higher voice that may share a partial
constexpr float goodMatchBase = 1.18f;        // ^ sqrt(voices): a partial within it of its held one matches well
constexpr float stableAbove = 0.8f;           // below it a lone voice may not move to another note
constexpr double highestHarmonicHz = 20000.0; // partials above it are not read
constexpr float highestVoiceLevel = 10000.0f; // a new voice's level at most
constexpr int lowestVoiceNote = 2, highestVoiceNote = 127;
constexpr float highestCandidateHz = 1400.0f; // candidates for a new voice lie below it
constexpr float lowestCandidateLevel = 1.0f;
constexpr int youngAgeLong = 12, youngAge = 6; // a voice this young takes its new partial when it rose
constexpr float requiredGoodShare = 0.1f;      // of the tested partials, at least one, match well

// --- Ours: the rules around the search --------------------------------------------------------------------
// A strum's strings, a few blocks past their onsets: put back while the recognisers report them.
constexpr int maxKeptAge = 20;
// A voice and a recognised note, or the hint, within this many semitones are the same note.
constexpr float sameNoteSemitones = 0.5f;
// The harmonics a hinted voice may lie on above a note the recognisers report as just started.
constexpr int lowestHintedHarmonic = 2, highestHintedHarmonic = 8;
// A voice younger than this may have risen past twice its partials' amplitudes: the plucked string is
// still rising, or the window still filling.
constexpr int risingAge = 6;
// The harmonics a voice the hint started shows on the short spectrum, unless it holds the strongest peak.
constexpr int loneVoiceMatches = 3;
// A note the recognisers strike again under its voice must rise over the lowest sustain level of its note
// in this many blocks, this one's and those before: the old voice followed the strike's rise into that
// level in the blocks before the recognisers struck the note.
constexpr int struckLevelBlocks = 5;

} // namespace strumvex::highway
