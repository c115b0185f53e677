/*
 * Reads the corpus index, plays a listed file through one tracker offline, and pools the match
 * counts and onset delays of many files into precision, recall, F and delay quantiles. A tracker
 * name picks one of three helpers, each of which builds a fresh rig, sets its rules and options,
 * feeds the samples in order and returns the notes. The reference notes come from the same
 * material file as the audio. Figures keep raw counts and delays, and the ratios are worked out
 * only when asked for, so groups can be merged at any time.
 */
#include "TrackerCorpus.h"

#include "BowedTrackerRig.h"
#include "ResonatorTrackerRig.h"
#include "TrackerRig.h"

#include "common/material/FrameNotes.h"
#include "common/material/MaterialFile.h"
#include "modules/trackers/FinalTracker3Module.h"
#include "modules/trackers/Lowvane3Module.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace strumvex::test
{
namespace
{
constexpr int kAnalysisBlock = 256;
// The bass tracker is fed blocks half as long as the guitar tracker's. Each loop steps by its own
// size and leaves out a shorter tail.
constexpr int kBassBlock = 128;
// The bass tracker in two voices and the bowed tracker's lowest-note items, as the note trace plays them.
constexpr int kBassPolyphony = 2;
constexpr int kBowedFromC2 = 1;
constexpr int kBowedFromG3 = 3;

std::vector<NoteEvent> trackGuitar (float model, const MaterialFile::Material& m, uint64_t rulesOff,
                                    uint32_t highwayRulesOff)
{
    // Model and switched-off rules are set before PrepareWorker, and one host block runs before
    // the first analysis. Blocks that give no frame are skipped, but time still follows the sample
    // position, so later notes are not shifted.
    TrackerRig rig;
    rig.setModel (model);
    rig.module->SetDecisionRulesOff (rulesOff);
    rig.module->SetHighwayRulesOff (highwayRulesOff);
    rig.module->PrepareWorker ((int) m.sampleRate);
    rig.hostBlock();
    FrameNotes notes;
    for (size_t s = 0; s + kAnalysisBlock <= m.samples.size(); s += kAnalysisBlock)
        if (const OstinelFrame* frame = rig.analyse (m.samples.data() + s))
            notes.Take (*frame, (double) (s + kAnalysisBlock) / m.sampleRate);
    return notes.Finish();
}

std::vector<NoteEvent> trackBass (const MaterialFile::Material& m, uint64_t rulesOff)
{
    ResonatorTrackerRig<Lowvane3Module> rig;
    rig.module->SetRulesOff (rulesOff);
    // The selector counts from 0, so two voices are position 1.
    rig.module->GetPolyphonySelector().DoAction (kBassPolyphony - 1);
    rig.module->PrepareWorker ((int) m.sampleRate);
    rig.hostBlock();
    FrameNotes notes;
    for (size_t s = 0; s + kBassBlock <= m.samples.size(); s += kBassBlock)
        if (const OstinelFrame* frame = rig.analyse (m.samples.data() + s))
            notes.Take (*frame, (double) (s + kBassBlock) / m.sampleRate);
    return notes.Finish();
}

std::vector<NoteEvent> trackBowed (const MaterialFile::Material& m, bool violin, uint32_t rulesOff)
{
    // The rate goes in through the rig's constructor, so there is no PrepareWorker call here as in
    // the other two helpers.
    BowedTrackerRig rig (BaseTrackerModule::kBowed, (int) m.sampleRate);
    rig.module->GetFinalStage3()->SetRulesOff (rulesOff);
    rig.module->GetLowestNoteSelector().DoAction (violin ? kBowedFromG3 : kBowedFromC2);
    return rig.notesOf (m.samples);
}
} // namespace

std::vector<CorpusEntry> readCorpusIndex (const juce::File& folder)
{
    std::vector<CorpusEntry> entries;
    juce::StringArray lines;
    folder.getChildFile ("index.tsv").readLines (lines);
    for (const auto& line : lines)
    {
        if (line.startsWith ("#") || line.trim().isEmpty())
            continue;
        juce::StringArray f;
        // Splits at tabs only. The empty last argument means that quote marks are ordinary
        // characters. A line that does not give exactly six fields is skipped, and a rate that is
        // not a number reads as 0.
        f.addTokens (line, "\t", "");
        if (f.size() != 6)
            continue;
        // clang-format off
        CorpusEntry e { f[0].toStdString(), f[1].toStdString(), f[2].toStdString(), f[3].toStdString(),
                        f[4].toStdString(), f[5].getIntValue(), {} };
        e.wav = folder.getChildFile(f[1]).getChildFile(f[0] + ".wav");
        entries.push_back(std::move(e));
        // clang-format on
    }
    return entries;
}

std::vector<std::string> corpusTrackersFor (const std::string& instrument)
{
    if (instrument == "bass")
        return { "bass" };
    if (instrument == "bowed")
        return { "bowed" };
    // Any instrument other than bass or bowed ends up here, including a misspelt one.
    return { "monophonic", "nobends", "expressive" };
}

std::vector<NoteEvent> trackCorpusFile (const std::string& tracker, const CorpusEntry& entry, uint64_t decisionRulesOff,
                                        uint32_t bowedRulesOff, uint64_t bassRulesOff, uint32_t highwayRulesOff)
{
    const auto m = MaterialFile::read (entry.wav);
    if (! m)
        return {};
    // Each tracker receives only its own rule switches and ignores the rest. A name that matches
    // none of those tested runs the guitar tracker with model 1, the same as "expressive".
    std::vector<NoteEvent> notes = tracker == "bass"    ? trackBass (*m, bassRulesOff)
                                   : tracker == "bowed" ? trackBowed (*m, entry.source.find ("violin") != std::string::npos, bowedRulesOff)
                                                        : trackGuitar (tracker == "monophonic" ? 0.0f
                                                                       : tracker == "nobends"  ? 0.5f
                                                                                               : 1.0f,
                                                                       *m, decisionRulesOff, highwayRulesOff);
    std::sort (notes.begin(), notes.end(), [] (const NoteEvent& a, const NoteEvent& b) { return a.onset < b.onset; });
    return notes;
}

std::vector<NoteEvent> corpusReference (const CorpusEntry& entry)
{
    std::vector<NoteEvent> reference;
    const auto m = MaterialFile::read (entry.wav);
    if (m)
        for (const auto& n : m->notes)
            reference.push_back ({ n.onset, n.offset, n.note });
    return reference;
}

void CorpusFigures::add (const std::vector<NoteEvent>& reference, const std::vector<NoteEvent>& detected)
{
    // The scorer's delays are in seconds and are stored in milliseconds, so 0.018 becomes 18.
    const NoteScore score = NoteScorer::score (reference, detected, tolerance);
    for (double delay : score.onsetDelays)
        delaysMs.push_back (delay * 1000.0);
    matched += score.matched;
    ++files;
    references += (int) reference.size();
    detections += (int) detected.size();
}

// Adding counts weighs every note alike, not every file. 9 of 10 notes found in one group and 10
// of 30 in another give a recall of 19 / 40 = 0.475, not the mean of 0.9 and 0.33.
void CorpusFigures::add (const CorpusFigures& other)
{
    files += other.files;
    references += other.references;
    detections += other.detections;
    matched += other.matched;
    delaysMs.insert (delaysMs.end(), other.delaysMs.begin(), other.delaysMs.end());
}

// clang-format off
double CorpusFigures::precision() const { return detections > 0 ? (double) matched / detections : references == 0 ? 1.0 : 0.0; }
// With no reference notes, recall is 1 if nothing was detected and 0 otherwise. Precision mirrors
// this, so a silent file left silent scores a full F.
double CorpusFigures::recall() const { return references > 0 ? (double) matched / references : detections == 0 ? 1.0 : 0.0; }
// clang-format on
double CorpusFigures::f() const
{
    // When nothing matches, both can be 0, and the check avoids dividing 0 by 0.
    const double p = precision(), r = recall();
    return p + r > 0.0 ? 2.0 * p * r / (p + r) : 0.0;
}

double CorpusFigures::delayQuantileMs (double q) const
{
    if (delaysMs.empty())
        return 0.0;
    // Sorts a copy, so the stored delays keep their order.
    std::vector<double> sorted = delaysMs;
    std::sort (sorted.begin(), sorted.end());
    // For delays 10, 20, 30 and 40, q = 0.5 gives index 2, which is 30, the upper of the middle
    // two. q = 1 would give index 4, past the end, and is held to 3.
    const size_t at = std::min (sorted.size() - 1, (size_t) std::floor (q * (double) sorted.size()));
    return sorted[at];
}

std::string CorpusFigures::toString() const
{
    // snprintf cuts a longer text to fit the buffer and still ends it with a null.
    char text[160];
    std::snprintf (text, sizeof text, "F %.2f P %.2f R %.2f median %.0f ms p90 %.0f ms (%d notes, %d files)", f(),
                   precision(), recall(), delayQuantileMs (0.5), delayQuantileMs (0.9), references, files);
    return text;
}
} // namespace strumvex::test
