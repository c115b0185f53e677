#pragma once
// Seeded phrases to render as tracker test material: single-note lines with bends, strummed chords,
// arpeggios, bass lines and bowed legato lines. Guitar notes are played in standard tuning on frets
// 0..20 with at most one note sounding per string; bass notes on a four-string bass, frets 0..12.
// The same seed and the same calls give the same phrases.

#include "common/material/MaterialRandom.h"
#include "common/material/Phrase.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace strumvex::test
{

class PhraseBuilder
{
public:
    static constexpr std::array<int, 6> guitarStrings { 40, 45, 50, 55, 59, 64 }; // E2 A2 D3 G3 B3 E4
    static constexpr std::array<int, 4> bassStrings { 28, 33, 38, 43 };           // E1 A1 D2 G2
    static constexpr int guitarFrets = 20;
    static constexpr int bassFrets = 12;
    static constexpr int lowestBowed = 36, highestBowed = 84;
    /** Silence before the first onset and after the last offset. */
    static constexpr double leadIn = 0.25, tail = 0.5;

    explicit PhraseBuilder (std::uint64_t seed) : random (seed) {}

    /** Fingers the fretted notes of (string, note) pairs on the guitar take: the lowest fret may be
        barred across its outer strings when every string between them is fretted there or higher;
        a higher fret takes one finger per run of neighbouring strings fretted there. */
    static int fingersFor (const std::vector<std::pair<int, int>>& shape);

    /** One note at a time, some legato; `bentNotes` of them bend up one or two semitones. */
    Phrase singleNoteLine (int notes, int bentNotes = 1);
    /** Strummed chords of fewest..most notes on adjacent strings, the strings a few ms apart. */
    Phrase chords (int count, int fewest = 2, int most = 6);
    /** Chord shapes of three to six strings picked one string at a time, each note ringing until the
        arpeggio ends. */
    Phrase arpeggios (int count);
    /** One note at a time in E1..G3. */
    Phrase bassLine (int notes);
    /** Legato: each note starts as the one before it ends. */
    Phrase bowedLine (int notes);

private:
    // (string, note) pairs of a chord on `size` adjacent strings that one hand can finger: no MIDI
    // note twice, no two notes a semitone apart, at most four fingers.
    std::vector<std::pair<int, int>> chordShape (int size);
    // Appends the shape's notes in its order, `step` seconds apart, all ending at `end`.
    void play (Phrase& phrase, const std::vector<std::pair<int, int>>& shape, double start, double step, double end,
               double softest, double loudest);
    // A line of single notes on the given strings, each step one to `widestStep` semitones.
    Phrase line (int notes, const int* strings, int stringCount, int frets, int widestStep,
                 double shortest, double longest, double widestGap);

    MaterialRandom random;
};

} // namespace strumvex::test
