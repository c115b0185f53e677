// Scores the trackers over the corpus scripts/make-tracker-corpus renders: every file through each tracker
// its instrument has (the guitar tracker in its three models, the bass tracker, the bowed-string tracker),
// matched at 50 ms against each note's audible onset, and prints F, precision, recall and the median and
// 90th-percentile delay for the development and the held-out half side by side: per group (tracker,
// source, content, rate), then per tracker, source and content over both rates, then per tracker and
// content. For the bass tracker the same figures follow per octave of the note (E1-B1, C2-B2, C3-G3; a
// note found outside those octaves counts in the nearest), per content over every source and rate.
//
//   strumvex_corpus_score <corpus folder> [--jobs n] [--half development|heldout] [--tracker t]
//                         [--source s] [--content c] [--files [--digest]] [--without rule]...
//
// --tracker may be given more than once. --files also prints each file's figures; --digest adds to each file's
// line a digest of its detected notes (pitch, onset and offset to the bit), so that two builds' note lists can be
// compared file by file without listing a note. --without switches a
// decision step of the guitar tracker's polyphonic recogniser (ChordDecisionSteps), a rule of the bass tracker
// (Level1TrackingModule::Rules) or a rule of the bowed-string tracker (BowedRules) off; the note trace's usage
// lists them all; it may be given more than once. The second form renders one of our own string models for the
// corpus script: the note list on stdin, 32-bit float samples at the rate on stdout (the notes' length plus
// the model's release).
//
//   strumvex_corpus_score --render <plucked|modal|modalbass|bowed> <rate> <seed> [attack vibratoHz vibratoCents]
#include "modules/trackers/TrackerCorpus.h"

#include "common/material/BowedToneRenderer.h"
#include "common/material/ModalStringRenderer.h"
#include "common/material/NoteListFile.h"
#include "common/material/PluckedStringRenderer.h"
#include "RuleSwitches.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
using namespace strumvex;
using test::CorpusEntry;
using test::CorpusFigures;

constexpr double kReleaseTail = 0.3;

// The bass octaves the figures are split into: E1-B1, C2-B2, C3 up (G3 the highest note of the corpus).
constexpr int kBassOctaveC2 = 36, kBassOctaveC3 = 48;

const char* bassOctave (int note)
{
    // clang-format off
    return note < kBassOctaveC2 ? "E1-B1" : note < kBassOctaveC3 ? "C2-B2" : "C3-G3";
    // clang-format on
}

// The figures of one file per bass octave: reference and detected notes of an octave matched alone, so a
// note found an octave off counts as false in its own octave and missed in the other.
std::map<std::string, CorpusFigures> byBassOctave (const std::vector<test::NoteEvent>& reference,
                                                   const std::vector<test::NoteEvent>& detected)
{
    std::map<std::string, CorpusFigures> figures;
    for (const char* octave : { "E1-B1", "C2-B2", "C3-G3" })
    {
        std::vector<test::NoteEvent> r, d;
        for (const auto& n : reference)
            if (std::strcmp (bassOctave (n.note), octave) == 0)
                r.push_back (n);
        for (const auto& n : detected)
            if (std::strcmp (bassOctave (n.note), octave) == 0)
                d.push_back (n);
        if (! r.empty() || ! d.empty())
            figures[octave].add (r, d);
    }
    return figures;
}

int render (int argc, char** argv)
{
    if (argc != 5 && argc != 8)
    {
        std::fprintf (stderr, "usage: %s --render <plucked|modal|modalbass|bowed> <rate> <seed> [attack vibratoHz vibratoCents]\n",
                      argv[0]);
        return 2;
    }
    const std::string model = argv[2];
    const double rate = std::atof (argv[3]);
    const auto seed = (std::uint64_t) std::strtoull (argv[4], nullptr, 10);
    const std::string text (std::istreambuf_iterator<char> (std::cin), {});
    const auto notes = test::NoteListFile::parse (text);
    if (! notes || rate <= 0.0)
    {
        std::fprintf (stderr, "no note list on stdin or no rate\n");
        return 1;
    }
    test::Phrase phrase;
    phrase.notes = *notes;
    for (const auto& n : phrase.notes)
        phrase.duration = std::max (phrase.duration, n.offset + kReleaseTail);
    std::vector<float> x;
    if (model == "plucked")
        x = test::PluckedStringRenderer (seed).render (phrase, rate);
    else if (model == "modal" || model == "modalbass")
        x = test::ModalStringRenderer (model == "modal" ? test::ModalStringRenderer::Instrument::guitar
                                                        : test::ModalStringRenderer::Instrument::bass,
                                       seed)
                .render (phrase, rate);
    else if (model == "bowed")
    {
        test::BowedToneRenderer::Style style;
        if (argc == 8)
        {
            style.attackSeconds = std::atof (argv[5]);
            style.vibratoHz = std::atof (argv[6]);
            style.vibratoCents = std::atof (argv[7]);
        }
        x = test::BowedToneRenderer (seed, style).render (phrase, rate);
    }
    else
    {
        std::fprintf (stderr, "unknown model %s\n", model.c_str());
        return 2;
    }
    return std::fwrite (x.data(), sizeof (float), x.size(), stdout) == x.size() ? 0 : 1;
}

// FNV-1a over every detected note's pitch and the bits of its onset and offset, in the tracker's order.
std::uint64_t noteDigest (const std::vector<test::NoteEvent>& notes)
{
    std::uint64_t h = 14695981039346656037ull;
    const auto mix = [&h] (std::uint64_t v) {
        for (int b = 0; b < 8; ++b, v >>= 8)
            h = (h ^ (v & 0xffu)) * 1099511628211ull;
    };
    for (const auto& n : notes)
    {
        std::uint64_t on = 0, off = 0;
        std::memcpy (&on, &n.onset, sizeof on);
        std::memcpy (&off, &n.offset, sizeof off);
        mix ((std::uint64_t) (std::int64_t) n.note);
        mix (on);
        mix (off);
    }
    return h;
}

struct Key
{
    std::string tracker, source, content;
    int rate;
    bool operator<(const Key& o) const
    {
        return std::tie (tracker, source, content, rate) < std::tie (o.tracker, o.source, o.content, o.rate);
    }
};

void printTable (const char* title, const std::map<Key, std::map<std::string, CorpusFigures>>& groups, bool withSource,
                 bool withRate)
{
    std::printf ("\n%s\n%-11s %-18s %-11s %-6s | %-58s | %s\n", title, "tracker", withSource ? "source" : "", "content",
                 withRate ? "rate" : "", "development", "held-out");
    for (const auto& [key, halves] : groups)
    {
        const auto dev = halves.find ("development"), held = halves.find ("heldout");
        std::printf ("%-11s %-18s %-11s %-6s | %-58s | %s\n", key.tracker.c_str(), key.source.c_str(), key.content.c_str(),
                     withRate ? std::to_string (key.rate).c_str() : "",
                     dev != halves.end() ? dev->second.toString().c_str() : "-",
                     held != halves.end() ? held->second.toString().c_str() : "-");
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc >= 2 && std::strcmp (argv[1], "--render") == 0)
        return render (argc, argv);
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s <corpus folder> [--jobs n] [--half h] [--tracker t]... [--source s] [--content c] [--files [--digest]] [--without rule]...\n",
                      argv[0]);
        return 2;
    }
    std::string half, source, content;
    std::vector<std::string> trackers;
    int jobs = (int) std::max (1u, std::thread::hardware_concurrency());
    bool perFile = false, digest = false;
    notetrace::RulesOff rulesOff;
    for (int i = 2; i < argc; ++i)
    {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--jobs" && more)
            jobs = std::max (1, std::atoi (argv[++i]));
        else if (a == "--half" && more)
            half = argv[++i];
        else if (a == "--tracker" && more)
            trackers.push_back (argv[++i]);
        else if (a == "--source" && more)
            source = argv[++i];
        else if (a == "--content" && more)
            content = argv[++i];
        else if (a == "--without" && more)
        {
            if (! notetrace::SwitchRuleOff (argv[++i], rulesOff))
            {
                std::fprintf (stderr, "no rule \"%s\" to switch off\n", argv[i]);
                return 2;
            }
        }
        else if (a == "--digest")
            digest = true;
        else if (a == "--files")
            perFile = true;
        else
        {
            std::fprintf (stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const auto entries = test::readCorpusIndex (folder);
    if (entries.empty())
    {
        std::fprintf (stderr, "no corpus index in %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }
    struct Job
    {
        const CorpusEntry* entry;
        std::string tracker;
        CorpusFigures figures;
        std::map<std::string, CorpusFigures> octaves;
    };
    std::vector<Job> work;
    for (const auto& e : entries)
        if ((half.empty() || e.half == half) && (source.empty() || e.source == source) && (content.empty() || e.content == content))
            for (const auto& t : test::corpusTrackersFor (e.instrument))
                if (trackers.empty() || std::find (trackers.begin(), trackers.end(), t) != trackers.end())
                    work.push_back ({ &e, t, {} });

    std::atomic<size_t> next { 0 };
    std::mutex printing;
    std::vector<std::thread> threads;
    for (int t = 0; t < jobs; ++t)
        threads.emplace_back ([&] {
            for (size_t i = next++; i < work.size(); i = next++)
            {
                Job& job = work[i];
                const auto reference = test::corpusReference (*job.entry);
                const auto detected = test::trackCorpusFile (job.tracker, *job.entry, rulesOff.decisionSteps, rulesOff.bowed, rulesOff.bass,
                                                             rulesOff.highway);
                job.figures.add (reference, detected);
                if (job.tracker == "bass")
                    job.octaves = byBassOctave (reference, detected);
                if (perFile)
                {
                    const std::lock_guard<std::mutex> lock (printing);
                    std::printf ("%-11s %-9s %s: %s", job.tracker.c_str(), job.entry->half.c_str(), job.entry->name.c_str(),
                                 job.figures.toString().c_str());
                    if (digest)
                        std::printf (" notes %zu digest %016llx", detected.size(), (unsigned long long) noteDigest (detected));
                    std::printf ("\n");
                }
            }
        });
    for (auto& t : threads)
        t.join();

    std::map<Key, std::map<std::string, CorpusFigures>> byGroup, bySource, byContent, byOctave, byTracker;
    for (const Job& job : work)
    {
        const CorpusEntry& e = *job.entry;
        byGroup[{ job.tracker, e.source, e.content, e.rate }][e.half].add (job.figures);
        bySource[{ job.tracker, e.source, e.content, 0 }][e.half].add (job.figures);
        byContent[{ job.tracker, "", e.content, 0 }][e.half].add (job.figures);
        for (const auto& [octave, figures] : job.octaves)
        {
            byOctave[{ job.tracker, octave, e.content, 0 }][e.half].add (figures);
            byOctave[{ job.tracker, octave, "all", 0 }][e.half].add (figures);
        }
        byTracker[{ job.tracker, "", "", 0 }][e.half].add (job.figures);
    }
    printTable ("per group", byGroup, true, true);
    printTable ("per source and content, both rates", bySource, true, false);
    printTable ("per content, every source and rate", byContent, false, false);
    if (! byOctave.empty())
        printTable ("per octave and content, every source and rate (octave in the source column)", byOctave, true, false);
    // Over every file, precise enough to compare runs that differ in a few notes.
    std::printf ("\nper tracker, every file\n");
    for (const auto& [key, halves] : byTracker)
        for (const auto& [name, f] : halves)
            std::printf ("%-11s %-11s F %.4f P %.4f R %.4f median %.1f ms p90 %.1f ms (%d matched, %d detected, %d notes)\n",
                         key.tracker.c_str(), name.c_str(), f.f(), f.precision(), f.recall(), f.delayQuantileMs (0.5),
                         f.delayQuantileMs (0.9), f.matched, f.detections, f.references);
    return 0;
}
