/*
 * Builds random phrases from fixed seeds and checks that they could be played. The table from
 * kinds() pairs each builder call with the limits of its instrument, and the general tests run
 * over that table. Separate tests look at what is particular to chords, arpeggios, bent lines and
 * bowed lines. A builder carries its random state from one call to the next, so the order of calls
 * on one builder matters.
 */
#include "common/material/PhraseBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

namespace strumvex::test
{
namespace
{
// One way of building a phrase, with the limits its notes must keep.
struct Kind
{
    std::string name;
    // Takes the builder by reference, so that calling it twice on one builder gives two successive
    // phrases.
    std::function<Phrase (PhraseBuilder&)> build;
    const int* strings; // open notes, nullptr when the notes name no string
    // The highest fret allowed, then the lowest and highest note allowed.
    int stringCount, frets, lowest, highest;
    // When true, a note may not start before the previous one has ended.
    bool oneAtATime;
};

std::vector<Kind> kinds()
{
    const int* guitar = PhraseBuilder::guitarStrings.data();
    const int* bass = PhraseBuilder::bassStrings.data();
    return {
        { "single-note line", [] (PhraseBuilder& b) { return b.singleNoteLine (12, 3); }, guitar, 6, 20, 40, 88, true },
        { "chords", [] (PhraseBuilder& b) { return b.chords (6); }, guitar, 6, 20, 40, 88, false },
        { "six-note chords", [] (PhraseBuilder& b) { return b.chords (3, 6, 6); }, guitar, 6, 20, 40, 88, false },
        { "arpeggios", [] (PhraseBuilder& b) { return b.arpeggios (4); }, guitar, 6, 20, 40, 88, false },
        { "bass line", [] (PhraseBuilder& b) { return b.bassLine (12); }, bass, 4, 12, 28, 55, true },
        { "bowed line", [] (PhraseBuilder& b) { return b.bowedLine (12); }, nullptr, 0, 0, 36, 84, true },
    };
}

// Notes in onset order, grouped by their common offset (a chord or arpeggio ends together).
std::map<double, std::vector<PhraseNote>> byOffset (const Phrase& phrase)
{
    // The key is the exact double, so notes fall into one group only if their offsets are
    // identical to the last bit. The map then yields the groups in order of their end.
    std::map<double, std::vector<PhraseNote>> groups;
    for (const PhraseNote& n : phrase.notes)
        groups[n.offset].push_back (n);
    return groups;
}

TEST (PhraseBuilder, PhrasesArePlayableOnTheirInstrument)
{
    for (std::uint64_t seed : { 1, 2, 3, 4, 5 })
        for (const Kind& kind : kinds())
        {
            // A fresh builder for each kind keeps the result independent of the kinds tested
            // before it.
            PhraseBuilder builder (seed);
            const Phrase phrase = kind.build (builder);
            const std::string name = kind.name + " seed " + std::to_string (seed);
            ASSERT_FALSE (phrase.notes.empty()) << name;
            EXPECT_GE (phrase.notes.front().onset, PhraseBuilder::leadIn) << name;
            double lastOffset = 0.0;
            for (std::size_t i = 0; i < phrase.notes.size(); ++i)
            {
                const PhraseNote& n = phrase.notes[i];
                // Notes are in onset order, but the last to start need not be the last to end, so
                // the latest offset is gathered along the way.
                lastOffset = std::max (lastOffset, n.offset);
                EXPECT_GE (n.note, kind.lowest) << name;
                EXPECT_LE (n.note, kind.highest) << name;
                EXPECT_GT (n.offset, n.onset) << name;
                EXPECT_GT (n.velocity, 0.0f) << name;
                EXPECT_LE (n.velocity, 1.0f) << name;
                if (i > 0)
                    EXPECT_GE (n.onset, phrase.notes[i - 1].onset) << name;
                if (i > 0 && kind.oneAtATime)
                    EXPECT_GE (n.onset, phrase.notes[i - 1].offset) << name;
                // There is no table of open strings here, so the fret check below would read
                // through a null pointer.
                if (kind.strings == nullptr)
                {
                    EXPECT_EQ (n.string, -1) << name;
                    continue;
                }
                // These two assert rather than expect, because the string number indexes the table
                // of open notes next.
                ASSERT_GE (n.string, 0) << name;
                ASSERT_LT (n.string, kind.stringCount) << name;
                const int fret = n.note - kind.strings[n.string];
                EXPECT_GE (fret, 0) << name;
                EXPECT_LE (fret, kind.frets) << name;
                // A string sounds one note at a time.
                for (std::size_t j = 0; j < i; ++j)
                    if (phrase.notes[j].string == n.string)
                        EXPECT_LE (phrase.notes[j].offset, n.onset) << name << " string " << n.string;
            }
            EXPECT_NEAR (phrase.duration, lastOffset + PhraseBuilder::tail, 1e-9) << name;
            EXPECT_GT (phrase.duration, 2.0) << name;
            EXPECT_LT (phrase.duration, 15.0) << name;
        }
}

TEST (PhraseBuilder, TheSeedDecidesThePhrase)
{
    for (const Kind& kind : kinds())
    {
        PhraseBuilder first (9), again (9), other (10);
        const Phrase a = kind.build (first);
        EXPECT_EQ (a.notes, kind.build (again).notes) << kind.name;
        EXPECT_NE (a.notes, kind.build (other).notes) << kind.name;
        // The first builder has already made one phrase, so this call gets its second, which must
        // differ from the first.
        EXPECT_NE (a.notes, kind.build (first).notes) << kind.name << ": the next phrase of a builder is new";
    }
}

TEST (PhraseBuilder, ChordsAreStrumsOfDistinctNotesOnAdjacentStrings)
{
    // The pairs are the fewest and most notes in a chord; 2, 2 and 6, 6 fix the size exactly.
    for (std::uint64_t seed : { 1, 2, 3, 4, 5 })
        for (auto [fewest, most] : { std::pair { 2, 6 }, std::pair { 2, 2 }, std::pair { 6, 6 } })
        {
            PhraseBuilder builder (seed);
            const Phrase phrase = builder.chords (5, fewest, most);
            // Five chords must have five different ends, or two of them would merge into one group
            // here.
            EXPECT_EQ (byOffset (phrase).size(), 5u);
            for (const auto& [end, chord] : byOffset (phrase))
            {
                EXPECT_GE ((int) chord.size(), fewest);
                EXPECT_LE ((int) chord.size(), most);
                std::vector<int> strings, notes;
                for (std::size_t i = 0; i < chord.size(); ++i)
                {
                    strings.push_back (chord[i].string);
                    notes.push_back (chord[i].note);
                    if (i > 0)
                    {
                        // Strummed: each string a few milliseconds after the one before.
                        const double gap = chord[i].onset - chord[i - 1].onset;
                        // From 3 to 12 ms; the 1e-9 absorbs the rounding left by subtracting two
                        // onsets.
                        EXPECT_GE (gap, 0.003 - 1e-9);
                        EXPECT_LE (gap, 0.012 + 1e-9);
                        // The absolute value allows a strum in either direction across the
                        // strings.
                        EXPECT_EQ (std::abs (chord[i].string - chord[i - 1].string), 1);
                    }
                }
                // Sorting puts equal notes and semitone neighbours side by side, where
                // adjacent_find can see them.
                std::sort (notes.begin(), notes.end());
                EXPECT_EQ (std::adjacent_find (notes.begin(), notes.end()), notes.end()) << "a note twice in one chord";
                EXPECT_EQ (std::adjacent_find (notes.begin(), notes.end(), [] (int a, int b) { return b - a == 1; }),
                           notes.end())
                    << "a semitone cluster";
                std::vector<std::pair<int, int>> shape;
                for (const PhraseNote& n : chord)
                    shape.emplace_back (n.string, n.note);
                // Four is what a fretting hand has without the thumb.
                EXPECT_LE (PhraseBuilder::fingersFor (shape), 4) << "seed " << seed;
            }
        }
}

// The counts fit one rule: strings at the same fret share a finger if every string between them is
// fretted there or higher. In the F barre one finger holds fret 1, one fret 2 and one both strings
// at fret 3, so 3. An open string inside breaks the barre: 5, 7, 0, 6, 5 needs two fingers at fret
// 5, so 4.
TEST (PhraseBuilder, FingersOfAChordShape)
{
    struct Case
    {
        const char* name;
        int frets[6]; // lowest string first; -1 not played
        int fingers;
    } cases[] = {
        { "open E major", { 0, 2, 2, 1, 0, 0 }, 2 },
        { "F barre", { 1, 3, 3, 2, 1, 1 }, 3 },
        { "barre with an open string inside", { 5, 7, 0, 6, 5, -1 }, 4 },
        { "A minor seventh on four strings", { -1, 5, 7, 5, 5, -1 }, 2 },
        { "six frets in a box", { 15, 13, 16, 14, 16, 15 }, 6 },
        { "open strings only", { 0, 0, 0, -1, -1, -1 }, 0 },
    };
    for (const Case& c : cases)
    {
        std::vector<std::pair<int, int>> shape;
        // Adds the fret to the open note, since fingersFor takes string and note. Unplayed strings
        // are left out, but open ones go in, as they can break a barre.
        for (int s = 0; s < 6; ++s)
            if (c.frets[s] >= 0)
                shape.emplace_back (s, PhraseBuilder::guitarStrings[(std::size_t) s] + c.frets[s]);
        EXPECT_EQ (PhraseBuilder::fingersFor (shape), c.fingers) << c.name;
    }
}

TEST (PhraseBuilder, ArpeggiosPickAChordOneStringAtATime)
{
    PhraseBuilder builder (6);
    const Phrase phrase = builder.arpeggios (6);
    // The notes of an arpeggio start apart but ring to a common end, so grouping by offset
    // recovers the six arpeggios.
    EXPECT_EQ (byOffset (phrase).size(), 6u);
    for (const auto& [end, arpeggio] : byOffset (phrase))
    {
        EXPECT_GE (arpeggio.size(), 3u);
        EXPECT_LE (arpeggio.size(), 6u);
        for (std::size_t i = 1; i < arpeggio.size(); ++i)
        {
            EXPECT_GE (arpeggio[i].onset - arpeggio[i - 1].onset, 0.12 - 1e-9);
            EXPECT_LE (arpeggio[i].onset - arpeggio[i - 1].onset, 0.25 + 1e-9);
        }
        // Even the last string picked rings for at least half a second.
        EXPECT_GE (end - arpeggio.back().onset, 0.5 - 1e-9);
    }
}

TEST (PhraseBuilder, LinesBendAndBowedLinesAreLegato)
{
    for (std::uint64_t seed : { 1, 2, 3 })
    {
        PhraseBuilder builder (seed);
        const Phrase line = builder.singleNoteLine (10, 2);
        int bent = 0;
        for (const PhraseNote& n : line.notes)
        {
            if (n.bend.empty())
                continue;
            ++bent;
            // Starts on the note, ends one or two semitones up before the note ends.
            EXPECT_EQ (n.bendAt (0.0), 0.0);
            // bendAt counts time from the note's onset, so the note's length gives the bend at its
            // very end.
            const double target = n.bendAt (n.offset - n.onset);
            EXPECT_TRUE (target == 1.0 || target == 2.0) << target;
            EXPECT_LE (n.bend.back().time, n.offset - n.onset);
        }
        // The second argument of singleNoteLine is the number of bent notes.
        EXPECT_EQ (bent, 2);

        const Phrase bowed = builder.bowedLine (8);
        for (std::size_t i = 1; i < bowed.notes.size(); ++i)
        {
            // Compared exactly: legato leaves neither a gap nor an overlap between neighbours.
            EXPECT_EQ (bowed.notes[i].onset, bowed.notes[i - 1].offset);
            EXPECT_NE (bowed.notes[i].note, bowed.notes[i - 1].note);
        }
    }
}
} // namespace
} // namespace strumvex::test
