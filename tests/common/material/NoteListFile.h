#pragma once
// The note list kept beside a rendered WAV file, one note per line:
//
//   # onset offset note velocity string [time:semitones ...]
//   0.25 0.61 52 0.8 2
//   0.63 1.4 55 0.71 3 0.1:0 0.25:2
//
// Times are seconds (the bend's from the note's onset), numbers are written so that they read
// back exactly, '#' starts a comment line and blank lines are skipped.

#include "common/material/Phrase.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace strumvex::test
{

class NoteListFile
{
public:
    static std::string format (const std::vector<PhraseNote>& notes);
    /** The notes, or nothing if any line is not a well-formed note (a time that runs backwards, a
        note outside 0..127, a velocity outside 0..1, a string below -1, bend times out of order). */
    static std::optional<std::vector<PhraseNote>> parse (std::string_view text);

    static bool write (const juce::File& file, const std::vector<PhraseNote>& notes);
    static std::optional<std::vector<PhraseNote>> read (const juce::File& file);
};

} // namespace strumvex::test
