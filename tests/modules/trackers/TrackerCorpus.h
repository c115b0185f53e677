#pragma once
// The tracker corpus scripts/make-tracker-corpus renders: its index, one file played through a tracker
// module as the trackers' own tests play it, and the figures of a group of files scored against each
// note's audible onset. The corpus score tool and the corpus quality test share it.
//
// The index ("index.tsv" in the corpus folder) has one line a file:
//   <name> <half> <instrument> <source> <content> <rate>
// the WAV file is <half>/<name>.wav with its note list beside it; half is "development" or "heldout",
// instrument "guitar", "bass" or "bowed".
#include "common/material/NoteScorer.h"

#include <juce_core/juce_core.h>

#include <map>
#include <string>
#include <cstdint>
#include <vector>

namespace strumvex::test
{
struct CorpusEntry
{
    std::string name, half, instrument, source, content;
    int rate = 0;
    juce::File wav;
};

/** The files of the corpus in folder, in the index's order; empty when there is no readable index. */
std::vector<CorpusEntry> readCorpusIndex (const juce::File& folder);

/** The trackers a file of the instrument is played through: the guitar tracker's three models
    ("monophonic", "nobends", "expressive"), the bass tracker ("bass") or the bowed-string tracker ("bowed"). */
std::vector<std::string> corpusTrackersFor (const std::string& instrument);

/** The notes a tracker played over the file, each voice one note from the end of the analysis block that
    started it; a violin source runs the bowed tracker from G3, every other bowed source from C2. Empty
    when the file or its note list cannot be read. decisionRulesOff switches decision steps of the guitar
    tracker's polyphonic recogniser off (Strumvex2Module::SetDecisionRulesOff), bowedRulesOff rules of the
    bowed-string tracker's final stage (FinalTracker3Module::SetRulesOff), bassRulesOff rules of the bass
    tracker (Level1TrackingModule::SetRulesOff), highwayRulesOff rules of the Expressive model's highway
    stage (Strumvex2Module::SetHighwayRulesOff). */
std::vector<NoteEvent> trackCorpusFile (const std::string& tracker, const CorpusEntry& entry,
                                        uint64_t decisionRulesOff = 0, uint32_t bowedRulesOff = 0,
                                        uint64_t bassRulesOff = 0, uint32_t highwayRulesOff = 0);

/** The reference notes of the file (its note list), empty when unreadable. */
std::vector<NoteEvent> corpusReference (const CorpusEntry& entry);

/** Figures over any number of files: the notes the note scorer matches one to one within 50 ms of the
    audible onset, and the delay of each match. */
struct CorpusFigures
{
    static constexpr double tolerance = 0.05;

    int files = 0, references = 0, detections = 0, matched = 0;
    std::vector<double> delaysMs;

    void add (const std::vector<NoteEvent>& reference, const std::vector<NoteEvent>& detected);
    void add (const CorpusFigures& other);
    double precision() const;
    double recall() const;
    double f() const;
    /** The delay below which the fraction q of the matches lie (0 without matches). */
    double delayQuantileMs (double q) const;
    /** "F 0.93 P 0.95 R 0.91 median 18 ms p90 30 ms (92 notes, 4 files)" */
    std::string toString() const;
};
} // namespace strumvex::test
