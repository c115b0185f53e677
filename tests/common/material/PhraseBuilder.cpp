/*
 * Makes up random but playable phrases: single lines for guitar, bass and bowed strings, strummed
 * chords and arpeggios. Each one moves a time cursor on from the lead-in, adds notes in playing
 * order, and sets the duration to the last offset plus a tail. All draws come from the one shared
 * `random`, so a phrase depends on what was built before it, and on the order of the draws within
 * it.
 */
#include "common/material/PhraseBuilder.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <set>

namespace strumvex::test
{
namespace
{
// The string that plays `note` with its fret nearest the hand's position (-1 if none can).
int stringFor (int note, const int* strings, int stringCount, int frets, int position)
{
    int best = -1, bestDistance = 0;
    for (int s = 0; s < stringCount; ++s)
    {
        const int fret = note - strings[s];
        if (fret < 0 || fret > frets)
            continue;
        // An open string needs no reach and counts as distance 0. Ties keep the lower index. With
        // open strings 40 and 45 and the hand at fret 5, note 50 goes to the second string, fret 5
        // instead of fret 10.
        const int distance = fret == 0 ? 0 : std::abs (fret - position);
        if (best < 0 || distance < bestDistance)
        {
            best = s;
            bestDistance = distance;
        }
    }
    return best;
}

double endOf (const std::vector<PhraseNote>& notes)
{
    double end = 0.0;
    for (const PhraseNote& n : notes)
        end = std::max (end, n.offset);
    return end;
}
} // namespace

Phrase PhraseBuilder::line (int notes, const int* strings, int stringCount, int frets, int widestStep,
                            double shortest, double longest, double widestGap)
{
    // The strings must be given from low to high, and the range has to span at least 13 semitones
    // for the first draw below to have a valid interval.
    const int lowest = strings[0], highest = strings[stringCount - 1] + frets;
    Phrase phrase;
    double t = leadIn;
    int note = random.integer (lowest + 5, highest - 8);
    int position = 5;
    for (int i = 0; i < notes; ++i)
    {
        if (i > 0)
        {
            const int step = random.integer (1, widestStep) * (random.chance (0.5) ? 1 : -1);
            note = std::clamp (note + step, lowest, highest);
            // The clamp can undo the step: at the highest note a step up lands on the same note
            // again. Moving one semitone inwards keeps neighbouring notes different.
            if (note == phrase.notes.back().note)
                note += note < highest ? 1 : -1;
        }
        PhraseNote n;
        n.note = note;
        n.string = stringFor (note, strings, stringCount, frets, position);
        // An open string says nothing about the hand, so the position stays. The lookup needs
        // stringFor to have found a string, which holds while neighbouring open strings are at
        // most frets + 1 semitones apart.
        if (n.note > strings[n.string])
            position = n.note - strings[n.string];
        n.velocity = (float) random.between (0.5, 1.0);
        n.onset = t;
        n.offset = t + random.between (shortest, longest);
        // Three in ten notes are followed at once, without a gap.
        t = n.offset + (random.chance (0.3) ? 0.0 : random.between (0.02, widestGap));
        phrase.notes.push_back (n);
    }
    phrase.duration = endOf (phrase.notes) + tail;
    return phrase;
}

Phrase PhraseBuilder::singleNoteLine (int notes, int bentNotes)
{
    Phrase phrase = line (notes, guitarStrings.data(), (int) guitarStrings.size(), guitarFrets, 5, 0.22, 0.5, 0.12);
    // Bent notes are held longer, so later onsets move on by the time added.
    std::set<int> bent;
    // The set ignores repeats, so this draws until enough different notes are chosen. Without the
    // min it would never end when more bends than notes are asked for.
    while ((int) bent.size() < std::min (bentNotes, notes))
        bent.insert (random.integer (0, notes - 1));
    double shift = 0.0;
    for (int i = 0; i < notes; ++i)
    {
        PhraseNote& n = phrase.notes[(std::size_t) i];
        // Every note moves by the time added so far, before the test for a bend, so the gaps stay
        // as they were drawn.
        n.onset += shift;
        n.offset += shift;
        if (! bent.contains (i))
            continue;
        const double start = random.between (0.08, 0.15);
        const double rise = random.between (0.1, 0.2);
        const double hold = random.between (0.2, 0.4);
        n.bend = { { start, 0.0 }, { start + rise, (double) random.integer (1, 2) } };
        const double length = start + rise + hold;
        // A 0.3 s note that needs 0.5 s for its bend grows by 0.2 s, and all later notes start 0.2
        // s later. A note that is long enough is left alone.
        if (n.offset - n.onset < length)
        {
            shift += length - (n.offset - n.onset);
            n.offset = n.onset + length;
        }
    }
    // The duration set by line() does not include the added time.
    phrase.duration = endOf (phrase.notes) + tail;
    return phrase;
}

// Counts the fretting fingers. Frets 1 3 3 2 1 1 need three: a barre at 1, one finger at 2, and
// one for the neighbouring strings at 3. Strings must be 0 to 5.
int PhraseBuilder::fingersFor (const std::vector<std::pair<int, int>>& shape)
{
    int fretOf[6];
    std::fill (std::begin (fretOf), std::end (fretOf), -1); // -1: string not played
    for (const auto& [string, note] : shape)
        fretOf[string] = note - guitarStrings[(std::size_t) string];
    std::set<int> frets;
    for (int fret : fretOf)
        if (fret > 0)
            frets.insert (fret);
    int fingers = 0;
    for (int fret : frets)
    {
        int first = -1, last = -1;
        for (int s = 0; s < 6; ++s)
            if (fretOf[s] == fret)
            {
                first = first < 0 ? s : first;
                last = s;
            }
        // Only the lowest fret can be a barre, and only if no string between its ends is open,
        // unplayed or fretted lower.
        bool barre = fret == *frets.begin();
        for (int s = first; barre && s <= last; ++s)
            barre = fretOf[s] >= fret;
        if (barre)
        {
            ++fingers;
            continue;
        }
        // Without a barre each run of neighbouring strings at this fret takes one finger.
        for (int s = first; s <= last; ++s)
            if (fretOf[s] == fret && (s == first || fretOf[s - 1] != fret))
                ++fingers;
    }
    return fingers;
}

// Draws whole shapes until one passes; `size` must not exceed the number of strings.
std::vector<std::pair<int, int>> PhraseBuilder::chordShape (int size)
{
    for (;;)
    {
        const int first = random.integer (0, (int) guitarStrings.size() - size);
        const int position = random.integer (0, 15);
        std::vector<std::pair<int, int>> shape;
        std::set<int> notes;
        for (int s = first; s < first + size; ++s)
        {
            // Open strings are mixed in only near the nut. Otherwise the frets stay within the
            // four from the position on, and never 0.
            const int fret = position <= 3 && random.chance (0.3) ? 0 : random.integer (std::max (position, 1), position + 3);
            shape.emplace_back (s, guitarStrings[(std::size_t) s] + fret);
            notes.insert (shape.back().second);
        }
        // The set is smaller than the shape if two strings sound the same note.
        if ((int) notes.size() != size || fingersFor (shape) > 4)
            continue;
        // The set is sorted, so comparing neighbours is enough to find two notes a semitone apart.
        if (std::adjacent_find (notes.begin(), notes.end(), [] (int a, int b) { return b - a == 1; }) == notes.end())
            return shape;
    }
}

// Starts the notes `step` apart in the order of the shape and ends them together, so the caller
// sets the direction by reordering the shape.
void PhraseBuilder::play (Phrase& phrase, const std::vector<std::pair<int, int>>& shape, double start, double step,
                          double end, double softest, double loudest)
{
    for (std::size_t i = 0; i < shape.size(); ++i)
    {
        PhraseNote n;
        n.string = shape[i].first;
        n.note = shape[i].second;
        n.onset = start + step * (double) i;
        n.offset = end;
        n.velocity = (float) std::clamp (random.between (softest, loudest), 0.0, 1.0);
        phrase.notes.push_back (n);
    }
}

Phrase PhraseBuilder::chords (int count, int fewest, int most)
{
    fewest = std::clamp (fewest, 1, (int) guitarStrings.size());
    // `fewest` is limited first, since std::clamp needs its lower bound not to exceed the upper.
    most = std::clamp (most, fewest, (int) guitarStrings.size());
    Phrase phrase;
    double t = leadIn;
    for (int c = 0; c < count; ++c)
    {
        auto shape = chordShape (random.integer (fewest, most));
        if (random.chance (0.3))
            std::reverse (shape.begin(), shape.end()); // an up-strum
        const double spread = random.between (0.003, 0.012);
        const double velocity = random.between (0.55, 0.95);
        // Counted from the last string's onset, so that string also rings for at least 0.9 s.
        const double end = t + spread * (double) (shape.size() - 1) + random.between (0.9, 1.5);
        play (phrase, shape, t, spread, end, velocity - 0.08, velocity + 0.08);
        t = end + random.between (0.0, 0.25);
    }
    phrase.duration = endOf (phrase.notes) + tail;
    return phrase;
}

Phrase PhraseBuilder::arpeggios (int count)
{
    Phrase phrase;
    double t = leadIn;
    for (int a = 0; a < count; ++a)
    {
        auto shape = chordShape (random.integer (3, 6));
        // A shuffle that makes every order equally likely; the other arpeggios run from the lowest
        // string up.
        if (random.chance (0.4))
            for (std::size_t i = shape.size() - 1; i > 0; --i)
                std::swap (shape[i], shape[(std::size_t) random.integer (0, (int) i)]);
        const double step = random.between (0.12, 0.25);
        const double end = t + step * (double) (shape.size() - 1) + random.between (0.5, 0.9);
        play (phrase, shape, t, step, end, 0.5, 0.9);
        t = end + random.between (0.05, 0.2);
    }
    phrase.duration = endOf (phrase.notes) + tail;
    return phrase;
}

Phrase PhraseBuilder::bassLine (int notes)
{
    return line (notes, bassStrings.data(), (int) bassStrings.size(), bassFrets, 7, 0.2, 0.6, 0.1);
}

Phrase PhraseBuilder::bowedLine (int notes)
{
    Phrase phrase;
    double t = leadIn;
    int note = random.integer (lowestBowed + 7, highestBowed - 12);
    for (int i = 0; i < notes; ++i)
    {
        if (i > 0)
        {
            const int step = random.integer (1, 5) * (random.chance (0.5) ? 1 : -1);
            note = std::clamp (note + step, lowestBowed, highestBowed);
            if (note == phrase.notes.back().note)
                note += note < highestBowed ? 1 : -1;
        }
        PhraseNote n;
        n.note = note;
        n.velocity = (float) random.between (0.6, 0.9);
        n.onset = t;
        n.offset = t + random.between (0.4, 0.9);
        t = n.offset;
        phrase.notes.push_back (n);
    }
    phrase.duration = endOf (phrase.notes) + tail;
    return phrase;
}

} // namespace strumvex::test
