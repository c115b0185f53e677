/*
 * Checks how a StringTuning keeps its open notes and turns them into frets, note masks and chord
 * decisions. Tunings come from the default constructor, from six explicit notes or from a count
 * with an array, and are then queried directly. Stored notes and transposed notes are kept apart:
 * some answers move with the transposition while the mask does not. The last test covers string
 * indexes, notes and counts beyond what a tuning can hold.
 */
#include "modules/framework/voice/StringTuning.h"
#include "common/NoteMask.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace strumvex
{
namespace
{
TEST (StringTuning, StandardTuningNotes)
{
    const StringTuning standard;
    EXPECT_EQ (standard.GetStringCount(), 6);
    EXPECT_EQ (standard.LowestNote(), 40);
    EXPECT_EQ (standard.OpenNote (5), 64);
    EXPECT_EQ (standard.OpenNote (6), 69);
    EXPECT_EQ (standard.NoteAt (0, 5), 45);
    // A fret is the note minus the open note and may be negative: 38 - 40 = -2.
    EXPECT_EQ (standard.FretOf (0, 38), -2);
    EXPECT_EQ (standard.FretOf (5, 67), 3);
    // Bit 0 stands for note 28, so open note 40 sets bit 12 and 64 sets bit 36.
    EXPECT_EQ (standard.OpenStringMask(), (uint64_t { 1 } << 12) | (uint64_t { 1 } << 17) | (uint64_t { 1 } << 22)
                                              | (uint64_t { 1 } << 27) | (uint64_t { 1 } << 31) | (uint64_t { 1 } << 36));
    EXPECT_EQ (standard, StringTuning (40, 45, 50, 55, 59, 64));

    const StringTuning dropD (38, 45, 50, 55, 59, 64);
    // Six explicit notes leave 69 in the seventh slot, which can be read although it is not
    // counted as a string.
    EXPECT_EQ (dropD.OpenNote (6), 69);
    EXPECT_EQ (dropD.LowestNote(), 38);
}

TEST (StringTuning, PlayableChords)
{
    const StringTuning standard;
    const uint8_t none[1] = { 0 };
    const StringTuning empty (0, none);
    // Each note needs its own string. 40 and 41 both need the lowest one, since the next starts at
    // 45; of 40, 46 and 48 the third fails because only two strings start at or below 48.
    struct Case
    {
        // Held by reference, so both tunings above must outlive the table.
        const StringTuning& tuning;
        uint64_t notes;
        bool playable;
        const char* what;
    } cases[] = {
        { standard, 0, true, "nothing" },
        { standard, test::noteMask ({ 40, 47, 52, 56, 59, 64 }), true, "open E major" },
        { standard, test::noteMask ({ 40, 41, 42, 43, 44, 45, 46, 47 }), false, "eight notes" },
        { standard, test::noteMask ({ 39, 47 }), false, "below the lowest string" },
        { standard, test::noteMask ({ 40, 41 }), false, "two notes below A2" },
        { standard, test::noteMask ({ 40, 46, 48 }), false, "third note without a string" },
        { standard, test::noteMask ({ 41, 70 }), false, "fretted notes 29 apart" },
        { standard, test::noteMask ({ 41, 69 }), true, "fretted notes 28 apart" },
        { standard, test::noteMask ({ 45, 47, 48, 49, 50, 51, 52 }), true, "seven notes, one an open string" },
        { empty, test::noteMask ({ 40, 41, 42, 43, 44, 45 }), true, "no strings: six notes over 5 semitones" },
        { empty, test::noteMask ({ 40, 41, 42, 43, 44, 45, 46 }), false, "no strings: seven notes" },
        { empty, test::noteMask ({ 40, 46 }), false, "no strings: 6 semitones" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.tuning.IsPlayableChord (c.notes), c.playable) << c.what;
}

TEST (StringTuning, CountedTuningsAndEquality)
{
    const uint8_t bass[4] = { 28, 33, 38, 43 };
    const StringTuning four (4, bass);
    EXPECT_EQ (four.GetStringCount(), 4);
    EXPECT_EQ (four.LowestNote(), 28);
    EXPECT_EQ (four.OpenStringMask(), test::noteMask ({ 28, 33, 38, 43 }));
    const uint8_t none[1] = { 0 };
    const StringTuning empty (0, none);
    // With no strings there is no minimum to report, and the result is the largest uint8_t value.
    EXPECT_EQ (empty.LowestNote(), 255);
    EXPECT_EQ (empty.OpenStringMask(), 0u);

    StringTuning a, b;
    b.SetOpenNote (6, 70);
    EXPECT_EQ (a, b); // the seventh slot is not a string of a six-string tuning
    b.SetOpenNote (5, 65);
    EXPECT_FALSE (a == b);

    StringTuning capo;
    capo.SetTransposition (2);
    EXPECT_FALSE (capo == StringTuning());
    // Transposition is added on reading: 40 + 2 = 42, and note 45 then lies at fret 45 - 42 = 3.
    EXPECT_EQ (capo.OpenNote (0), 42);
    EXPECT_EQ (capo.LowestNote(), 42);
    EXPECT_EQ (capo.FretOf (0, 45), 3);
    // The mask and the chord test's lowest-strings checks use the stored notes.
    EXPECT_EQ (capo.OpenStringMask(), StringTuning().OpenStringMask());
    EXPECT_TRUE (capo.IsPlayableChord (test::noteMask ({ 40, 47 })));
    StringTuning down;
    down.SetTransposition (-50);
    // The sum wraps in uint8_t instead of stopping at 0: 40 - 50 = -10 reads as 246.
    EXPECT_EQ (down.OpenNote (0), (uint8_t) (40 - 50));

    const uint8_t sevenNotes[7] = { 35, 40, 45, 50, 55, 59, 64 };
    const uint8_t sevenOther[7] = { 35, 40, 45, 50, 55, 59, 65 };
    // With seven strings the last slot does count, so 64 against 65 makes the tunings differ.
    EXPECT_FALSE (StringTuning (7, sevenNotes) == StringTuning (7, sevenOther));
    // The first six notes agree here; the string count alone makes them unequal.
    EXPECT_FALSE (StringTuning (7, sevenNotes) == StringTuning (6, sevenNotes));
}

TEST (StringTuning, StringsAndNotesOutsideTheirRanges)
{
    StringTuning t;
    // 7 is the first index past the seven slots. Reads give 0 and writes change nothing.
    for (int string : { -1, 7, 1000 })
    {
        EXPECT_EQ (t.OpenNote (string), 0) << string;
        EXPECT_EQ (t.NoteAt (string, 3), 0) << string;
        EXPECT_EQ (t.FretOf (string, 50), 0) << string;
        t.SetOpenNote (string, 30);
        EXPECT_EQ (t, StringTuning()) << string;
    }
    // Open notes outside 28..91 have no bit in a note mask.
    const uint8_t low[3] = { 20, 40, 100 };
    EXPECT_EQ (StringTuning (3, low).OpenStringMask(), test::noteMask ({ 40 }));
    const uint8_t many[7] = { 40, 45, 50, 55, 59, 64, 69 };
    // The count is limited to 7, so the array needs no more than seven entries.
    EXPECT_EQ (StringTuning (12, many).GetStringCount(), 7);
}
} // namespace
} // namespace strumvex
