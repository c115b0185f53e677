#pragma once
// The strings of a fretted instrument: how many there are (0 to 7) and which MIDI note each sounds open,
// plus a transposition that the note operations add to every open note. A small value type, copied freely;
// no operation allocates, so any thread may use its own copy, the audio thread included.
//
// Note masks: bit i stands for MIDI note 28 + i (E1 to G6); notes outside 28..91 have no bit. String
// indices run from 0 (the lowest string); an index outside 0..6 reads as 0 and changes nothing.

#include <cstdint>

namespace strumvex
{
class StringTuning
{
public:
    /** Standard guitar tuning E2 A2 D3 G3 B3 E4 (seventh slot A4). */
    StringTuning();
    /** Six strings; the seventh slot is a fourth above the sixth string. */
    StringTuning (int s0, int s1, int s2, int s3, int s4, int s5);
    /** count strings (at most 7) from notes; the slots above the count are 0. */
    StringTuning (int count, const uint8_t* notes);

    /** Stores the note in the string's slot as given (the transposition is not taken off). */
    void SetOpenNote (int string, int note);

    int GetStringCount() const { return count; }
    int8_t GetTransposition() const { return transposition; }
    /** Semitones added to every open note by the note operations (8-bit wrap-around). */
    void SetTransposition (int8_t semitones) { transposition = semitones; }

    /** The open note plus the transposition, 8-bit. */
    uint8_t OpenNote (int string) const;
    uint8_t NoteAt (int string, int fret) const;
    /** note - open note: negative below the open string. */
    int FretOf (int string, int note) const;
    /** The lowest open note; 255 without strings. */
    uint8_t LowestNote() const;
    /** The stored open notes (no transposition) as a note mask. */
    uint64_t OpenStringMask() const;
    /** Whether the notes can be fingered as one chord: at most 7 notes, the lowest three fit the lowest
        strings, and the fretted notes (those not equal to an open string) are at most 6 and span at most the
        tuning's range plus 4 semitones (5 without strings). */
    bool IsPlayableChord (uint64_t notes) const;

    /** The span in semitones the fretted notes of one chord may cover: the tuning's range plus
        kReachBeyondRange, or kReachWithoutStrings without strings. */
    int FrettedReach() const;
    /** The span in semitones of the fretted notes (those not equal to an open string) of notes, 0 for none. */
    int FrettedSpan (uint64_t notes) const;
    static constexpr int kReachBeyondRange = 4;
    static constexpr int kReachWithoutStrings = 5;

    /** Equal counts, transpositions and extra bytes, and equal open notes of the strings in use. */
    bool operator== (const StringTuning& other) const;

private:
    static bool validString (int string) { return string >= 0 && string < 7; }

    uint8_t count = 6;
    uint8_t notes[7] = { 40, 45, 50, 55, 59, 64, 69 };
    int8_t transposition = 0;
    uint8_t extra = 0;
};
} // namespace strumvex
