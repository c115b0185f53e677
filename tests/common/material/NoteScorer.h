#pragma once
// Note-level scoring of a tracker's output against the notes a phrase was rendered from: a
// detected note counts when its MIDI note is right and its onset lies within the tolerance of a
// reference onset. Matching is one to one, closest onsets first, so a reference note is matched
// at most once and a repeated detection counts as a false one.

#include "common/material/Phrase.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace strumvex::test
{

struct NoteEvent
{
    double onset = 0.0;  // seconds
    double offset = 0.0; // seconds
    int note = 0;        // MIDI note
};

struct NoteScore
{
    int references = 0;
    int detections = 0;
    int matched = 0;
    /** Nothing to find and nothing found is a perfect score; otherwise an empty side scores 0,
        so that a tracker cannot pass a precision floor by staying silent. */
    double precision = 1.0;
    double recall = 1.0;
    double f = 1.0;
    /** Detected minus reference onset over the matched notes, seconds (0 without matches). */
    double meanOnsetDelay = 0.0;
    double maxOnsetDelay = 0.0;
    /** Each match's detected minus reference onset, seconds, in the order matched. */
    std::vector<double> onsetDelays;

    /** "F 0.93 P 0.95 R 0.91 onset delay mean 23 ms max 41 ms (n=37)" */
    std::string toString() const;
};

std::ostream& operator<< (std::ostream& stream, const NoteScore& score);

class NoteScorer
{
public:
    static constexpr double defaultTolerance = 0.05;

    static NoteScore score (const std::vector<NoteEvent>& reference, const std::vector<NoteEvent>& detected,
                            double onsetTolerance = defaultTolerance);
    static NoteScore score (const Phrase& reference, const std::vector<NoteEvent>& detected,
                            double onsetTolerance = defaultTolerance);

    static std::vector<NoteEvent> eventsOf (const Phrase& phrase);

    // The median delay from each known onset to the note-on of the same note that answered it (the first
    // within 50 ms before to 200 ms after), in milliseconds; 0 when no note answered.
    static double medianOnsetDelayMs (const std::vector<NoteEvent>& reference, const std::vector<NoteEvent>& detected);
};

} // namespace strumvex::test
