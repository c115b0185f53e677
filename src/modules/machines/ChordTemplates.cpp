/*
 * Finds the chords that a set of notes can form, using bit masks in which bit n means a tone n
 * semitones above the root. FindChordCandidates folds the notes into twelve pitch classes and
 * tries the sounding ones as roots; for such a root MatchChordTemplates adds at most the one
 * template that fits best. Choosing between roots is left to the caller. The work is done in fixed
 * storage, so it can run on the audio thread.
 */
#include "modules/machines/ChordTemplates.h"

#include <bit>
#include <cstddef>
#include <initializer_list>

namespace strumvex
{
namespace
{
// The tones leave out the root, so bit 0 stays clear and the count is one less than the notes of
// the chord: { 4, 7 } gives bits 4 and 7 and a count of 2.
constexpr ChordTemplate chord (const char* suffix, std::initializer_list<int> tones)
{
    uint16_t bits = 0;
    uint16_t count = 0;
    for (int t : tones)
    {
        bits = (uint16_t) (bits | (1u << t));
        ++count;
    }
    return { suffix, bits, count };
}

// A template's place is its chord number, and on equal scores the earlier one wins, so reordering
// changes the names shown. The last entry has no tones: it fits a lone pitch class exactly and
// names it by its root alone.
constexpr std::array<ChordTemplate, kNumChordTemplates> templates { {
    chord ("", { 4, 7 }),
    chord ("6", { 4, 7, 9 }),
    chord ("7", { 4, 7, 10 }),
    chord ("9", { 2, 4, 7, 10 }),
    chord ("11", { 2, 4, 5, 7, 10 }),
    chord ("13", { 2, 4, 5, 7, 9, 10 }),
    chord ("maj7", { 4, 7, 11 }),
    chord ("maj9", { 2, 4, 7, 11 }),
    chord ("maj11", { 2, 4, 5, 7, 11 }),
    chord ("maj13", { 2, 4, 5, 7, 9, 11 }),
    chord ("m", { 3, 7 }),
    chord ("m6", { 3, 7, 9 }),
    chord ("m7", { 3, 7, 10 }),
    chord ("m9", { 2, 3, 7, 10 }),
    chord ("m11", { 2, 3, 5, 7, 10 }),
    chord ("m13", { 2, 3, 5, 7, 9, 10 }),
    chord ("mMaj7", { 3, 7, 11 }),
    chord ("mMaj9", { 2, 3, 7, 11 }),
    chord ("mMaj11", { 2, 3, 5, 7, 11 }),
    chord ("mMaj13", { 2, 3, 5, 7, 9, 11 }),
    chord ("aug", { 4, 8 }),
    chord ("aug7", { 4, 8, 10 }),
    chord ("aug9", { 2, 4, 8, 10 }),
    chord ("aug11", { 2, 4, 5, 8, 10 }),
    chord ("aug13", { 2, 4, 5, 8, 9, 10 }),
    chord ("augMaj7", { 4, 8, 11 }),
    chord ("augMaj9", { 2, 4, 8, 11 }),
    chord ("augMaj11", { 2, 4, 5, 8, 11 }),
    chord ("augMaj13", { 2, 4, 5, 8, 9, 11 }),
    chord ("sus2", { 2, 7 }),
    chord ("7sus2", { 2, 7, 10 }),
    chord ("maj7sus2", { 2, 7, 11 }),
    chord ("sus4", { 5, 7 }),
    chord ("7sus4", { 5, 7, 10 }),
    chord ("9sus4", { 2, 5, 7, 10 }),
    chord ("maj7sus4", { 5, 7, 11 }),
    chord ("maj9sus4", { 2, 5, 7, 11 }),
    chord ("dim", { 3, 6 }),
    chord ("dim7", { 3, 6, 9 }),
    chord ("dim9", { 2, 3, 6, 9 }),
    chord ("dim11", { 2, 3, 5, 6, 9 }),
    chord ("", {}),
} };

int positiveModulo12 (int64_t n)
{
    // In C++ the remainder takes the sign of n: -1 % 12 is -1, which becomes 11.
    const int r = (int) (n % 12);
    return r < 0 ? r + 12 : r;
}

double fitScore (int wrong, int size)
{
    if (size == 0)
        return wrong == 0 ? 0.0 : 1.0;
    return (double) wrong / size;
}
} // namespace

const std::array<ChordTemplate, kNumChordTemplates>& ChordTemplates()
{
    return templates;
}

void MatchChordTemplates (int root, uint16_t intervals, ChordCandidates& list)
{
    int best = -1;
    double bestScore = 0.0;
    int bestExtra = 0, bestMissing = 0;
    for (int i = 0; i < kNumChordTemplates; ++i)
    {
        const auto& t = templates[(size_t) i];
        // Extra tones sound but are not in the template; missing ones are the reverse. Masking
        // with the intervals also clears the high bits that the complement sets when widened to
        // int.
        const int extra = std::popcount ((unsigned) (intervals & ~t.intervals));
        const int missing = std::popcount ((unsigned) (t.intervals & ~intervals));
        const double score = fitScore (extra + missing, t.size);
        // With only C and E sounding, the major and augmented triads each miss one of two tones
        // and score 0.5; the major triad comes first and stays.
        if (best < 0 || score < bestScore)
        {
            best = i;
            bestScore = score;
            bestExtra = extra;
            bestMissing = missing;
        }
    }
    // The limit is on the number of wrong tones, not on the score, so a large chord gets no more
    // leeway than a triad. A full list drops the candidate.
    if (bestExtra + bestMissing > 2 || list.count >= (int) list.items.size())
        return;
    list.items[(size_t) list.count++] = { (uint16_t) root, (uint16_t) best, (uint16_t) bestExtra, (uint16_t) bestMissing,
                                          templates[(size_t) best].size };
}

// The key has no influence here. Octaves and repeated notes fall into the same bit, and roots are
// tried upwards from A, which fixes the order of the list.
void FindChordCandidates (int, const int64_t* notes, int numNotes, ChordCandidates& out)
{
    out.count = 0;
    unsigned classes = 0;
    for (int i = 0; i < numNotes; ++i)
        classes |= 1u << positiveModulo12 (notes[i]);
    for (int r = 0; r < 12; ++r)
    {
        if ((classes & (1u << r)) == 0)
            continue;
        uint16_t intervals = 0;
        // The distance is taken upwards from the root, wrapping at the octave: class 0 above root
        // 9 is interval 3.
        for (int p = 0; p < 12; ++p)
            if (p != r && (classes & (1u << p)) != 0)
                intervals = (uint16_t) (intervals | (1u << ((p - r + 12) % 12)));
        MatchChordTemplates (r, intervals, out);
    }
}

const char* PitchClassName (int n)
{
    static constexpr const char* names[12] = { "A", "Bb", "B", "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab" };
    // Any integer works, negative ones included: -1 gives "Ab".
    return names[positiveModulo12 (n)];
}
} // namespace strumvex
