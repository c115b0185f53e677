/*
 * Pairs detected notes with reference notes and turns the number of pairs into precision, recall
 * and F. Every possible pair within the tolerance is listed, sorted by onset distance and taken
 * greedily while both its notes are free. The score overload for a phrase first converts its notes
 * to events and then takes the same path, so both append to the optional note list; the median
 * delay is worked out separately and does not.
 */
#include "common/material/NoteScorer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <tuple>

namespace strumvex::test
{

namespace
{
// With STRUMVEX_NOTE_LIST naming a file, every scored note list is appended to it under the running
// test's name, onsets and offsets to the microsecond: the files of two runs compare with diff.
void appendNoteList (const std::vector<NoteEvent>& detected)
{
    const char* path = std::getenv ("STRUMVEX_NOTE_LIST");
    if (path == nullptr || *path == '\0')
        return;
    FILE* file = std::fopen (path, "a");
    if (file == nullptr)
        return;
    // There is no current test outside a running one, for instance in a static initialiser; the
    // name is then written as "?".
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::fprintf (file, "# %s.%s: %zu notes\n", test != nullptr ? test->test_suite_name() : "?",
                  test != nullptr ? test->name() : "?", detected.size());
    for (const NoteEvent& e : detected)
        std::fprintf (file, "%d %.6f %.6f\n", e.note, e.onset, e.offset);
    std::fclose (file);
}
} // namespace

NoteScore NoteScorer::score (const std::vector<NoteEvent>& reference, const std::vector<NoteEvent>& detected,
                             double onsetTolerance)
{
    appendNoteList (detected);
    struct Candidate
    {
        double distance;
        std::size_t ref, det;
    };
    std::vector<Candidate> candidates;
    for (std::size_t r = 0; r < reference.size(); ++r)
        for (std::size_t d = 0; d < detected.size(); ++d)
        {
            const double distance = std::abs (detected[d].onset - reference[r].onset);
            // A hair of slack so that a tolerance written in decimal still holds its own border.
            if (detected[d].note == reference[r].note && distance <= onsetTolerance + 1.0e-9)
                candidates.push_back ({ distance, r, d });
        }
    // The indices break ties in distance, since std::sort keeps no order among equals and the
    // pairing has to be the same on every run.
    std::sort (candidates.begin(), candidates.end(), [] (const Candidate& a, const Candidate& b) {
        return std::tie (a.distance, a.ref, a.det) < std::tie (b.distance, b.ref, b.det);
    });

    NoteScore s;
    s.references = (int) reference.size();
    s.detections = (int) detected.size();
    std::vector<bool> refTaken (reference.size()), detTaken (detected.size());
    double delaySum = 0.0;
    // With references at 1.00 and 1.04 s and one detection at 1.03 s, the pair 10 ms apart comes
    // first and takes the detection, so the reference at 1.00 s stays unmatched.
    for (const Candidate& c : candidates)
    {
        if (refTaken[c.ref] || detTaken[c.det])
            continue;
        refTaken[c.ref] = detTaken[c.det] = true;
        const double delay = detected[c.det].onset - reference[c.ref].onset;
        // The first match sets the maximum, because delays can be negative: -20 and -10 ms give
        // -10, where a start from 0 would give 0.
        s.maxOnsetDelay = s.matched == 0 ? delay : std::max (s.maxOnsetDelay, delay);
        delaySum += delay;
        s.onsetDelays.push_back (delay);
        ++s.matched;
    }
    if (s.matched > 0)
        s.meanOnsetDelay = delaySum / s.matched;
    if (s.references == 0 && s.detections == 0)
        return s;
    // With 4 references, 5 detections and 3 matches, precision is 0.6, recall 0.75 and F about
    // 0.67.
    s.precision = s.detections > 0 ? (double) s.matched / s.detections : 0.0;
    s.recall = s.references > 0 ? (double) s.matched / s.references : 0.0;
    s.f = s.matched > 0 ? 2.0 * s.precision * s.recall / (s.precision + s.recall) : 0.0;
    return s;
}

// Not one to one: a detection may answer several references. References without an answer are left
// out, so missed notes do not show in the result.
double NoteScorer::medianOnsetDelayMs (const std::vector<NoteEvent>& reference, const std::vector<NoteEvent>& detected)
{
    std::vector<double> delays;
    for (const auto& r : reference)
    {
        double best = 1e9;
        for (const auto& e : detected)
            if (e.note == r.note && e.onset >= r.onset - 0.05 && e.onset <= r.onset + 0.2)
                best = std::min (best, e.onset - r.onset);
        if (best < 1e9)
            delays.push_back (best * 1000.0);
    }
    if (delays.empty())
        return 0.0;
    std::sort (delays.begin(), delays.end());
    // With an even count this is the upper of the two middle values: 10, 20, 30 and 40 give 30.
    return delays[delays.size() / 2];
}

NoteScore NoteScorer::score (const Phrase& reference, const std::vector<NoteEvent>& detected, double onsetTolerance)
{
    return score (eventsOf (reference), detected, onsetTolerance);
}

// Bends are dropped, so a bent note is expected under its unbent MIDI note.
std::vector<NoteEvent> NoteScorer::eventsOf (const Phrase& phrase)
{
    std::vector<NoteEvent> events;
    for (const PhraseNote& n : phrase.notes)
        events.push_back ({ n.onset, n.offset, n.note });
    return events;
}

std::string NoteScore::toString() const
{
    char text[160];
    if (matched > 0)
        std::snprintf (text, sizeof text, "F %.2f P %.2f R %.2f onset delay mean %.0f ms max %.0f ms (n=%d)", f,
                       precision, recall, meanOnsetDelay * 1000.0, maxOnsetDelay * 1000.0, matched);
    else
        std::snprintf (text, sizeof text, "F %.2f P %.2f R %.2f onset delay mean - max - (n=0)", f, precision, recall);
    return text;
}

std::ostream& operator<< (std::ostream& stream, const NoteScore& score) { return stream << score.toString(); }

} // namespace strumvex::test
