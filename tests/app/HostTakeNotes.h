#pragma once
// What the tests that play material through the built plug-in share: the MIDI note events a host
// took from the plug-in's output, turned into notes for scoring, and a phrase moved a second later
// (a second of silence lets the restored patch settle).
#include "common/material/NoteScorer.h"
#include "common/material/Phrase.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace strumvex::test
{
// A note event of the host's output: the sample where it came, note on (1) or off (0), the key.
using NoteEventAt = std::array<int64_t, 3>;

// Each note-on closed by the next event of its key; notes still open end with the duration.
inline std::vector<NoteEvent> NotesOfEvents (const std::vector<NoteEventAt>& events, double rate, double duration)
{
    std::map<int, NoteEvent> open;
    std::vector<NoteEvent> notes;
    const auto close = [&] (int key, double seconds) {
        const auto found = open.find (key);
        if (found == open.end())
            return;
        found->second.offset = seconds;
        notes.push_back (found->second);
        open.erase (found);
    };
    for (const auto& e : events)
    {
        const double seconds = (double) e[0] / rate;
        close ((int) e[2], seconds);
        if (e[1] == 1)
            open[(int) e[2]] = { seconds, seconds, (int) e[2] };
    }
    while (! open.empty())
        close (open.begin()->first, duration);
    return notes;
}

// A second of silence, then the part, and half a second after its last note.
inline Phrase AfterASecond (const Phrase& part)
{
    Phrase phrase;
    for (auto note : part.notes)
    {
        note.onset += 1.0;
        note.offset += 1.0;
        phrase.notes.push_back (note);
    }
    phrase.duration = phrase.notes.back().offset + 0.5;
    return phrase;
}
} // namespace strumvex::test
