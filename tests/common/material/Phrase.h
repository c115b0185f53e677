#pragma once
// A phrase of notes to render as test material: when each note starts and stops, which MIDI note it
// is, how hard it is played, on which string, and how its pitch bends.

#include <cstddef>
#include <vector>

namespace strumvex::test
{

/** One point of a pitch curve: `semitones` away from the note, `time` seconds after its onset. */
struct BendPoint
{
    double time = 0.0;
    double semitones = 0.0;

    bool operator== (const BendPoint&) const = default;
};

struct PhraseNote
{
    double onset = 0.0;    // seconds from the start of the phrase
    double offset = 0.0;   // seconds from the start of the phrase; the string is damped from here
    int note = 0;          // MIDI note
    float velocity = 0.8f; // 0..1
    int string = -1;       // 0 = lowest string; -1 when no string is meant
    /** Breakpoints in time order, joined by straight lines; before the first point the pitch is
        the first point's, after the last the last point's. Empty: no bend. */
    std::vector<BendPoint> bend;

    /** The bend in semitones `secondsAfterOnset` into the note. */
    double bendAt (double secondsAfterOnset) const;
    /** The lowest and highest bend the curve reaches (0 for no bend). */
    double lowestBend() const;
    double highestBend() const;

    bool operator== (const PhraseNote&) const = default;
};

struct Phrase
{
    std::vector<PhraseNote> notes;
    double duration = 0.0; // seconds to render
};

/** The equal-tempered frequency of a (possibly fractional) MIDI note, A4 = 440 Hz. */
double noteFrequency (double midiNote);

/** Number of whole samples in `seconds` at `sampleRate`. */
std::size_t samplesIn (double seconds, double sampleRate);

/** Where a note lies in a buffer of `length` samples: from its onset, damped from its offset, cut
    `tail` seconds after it (or at the buffer's end). */
struct SampleSpan
{
    std::size_t start = 0, release = 0, end = 0;

    SampleSpan (const PhraseNote& note, double sampleRate, double tail, std::size_t length);
    bool empty() const { return start >= end; }
};

} // namespace strumvex::test
